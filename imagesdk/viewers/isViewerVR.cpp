/*
 * Shows one image volume through the VR actor that the actor manager provides, as a volume render
 * or as a maximum-intensity projection, and drives it from notifications. setImageData binds the
 * data, retains the actor, gives float PET data a grey table, remembers the caster's own render
 * mode and frames the volume with orientation preset 3. Interaction modes, window level, colour
 * tables, orientation presets, a scheduled spin and the maximise/restore layout all arrive through
 * onNotification. The retained actor is released on rebinding, in cleanup or in the destructor.
 * cleanup stops the spin before the base cleanup runs, then cleans and releases the actor, and
 * only then announces that the viewer is gone.
 */
#include "imagesdk/viewers/isViewerVR.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "imagesdk/data/isGeometry.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/data/isSliceInfo.h"
#include "imagesdk/render/isActorManager.h"
#include "imagesdk/render/isActorOverlay.h"
#include "imagesdk/render/isInteractorImage.h"
#include "imagesdk/viewers/PlaneOrientation.h"
#include "imagesdk/viewers/ViewerColorTable.h"
#include "imagesdk/viewers/isViewerImageGeometry.h"
#include "imagesdk/vr/isActorVR.h"
#include "imagesdk/vr/vrRayKernels.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/UIJson.h"

namespace isImageSDK {

namespace {

using cocos2d::Mat4;
using cocos2d::Vec2;
using cocos2d::Vec3;
using viewerImage::column;
using viewerImage::normalised;

// The preset that setImageData applies: code 3 maps to plane 2 (coronal), and it is not one of the
// codes 1, 4 or 5 that add a half turn.
constexpr int kDefaultPreset = 3;
// Spin speeds count scheduler ticks per frame, since spinTick steps only when spinTickCount %
// spinSpeed is 0, so a smaller number spins faster; from the default 60, "next" gives 40, 20, then
// 5 (0 is clamped up), and "prior" gives 80, 100, 120, 120.
constexpr int kFastestSpin = 5;
constexpr int kSlowestSpin = 120;
constexpr int kSpinSpeedStep = 20;
// Lower bound on the fitted perspective distance, so the eye never sits closer than this to the
// centre it looks at.
constexpr float kMinEyeDistance = 10.0f;
// v lies across column iV when their angle is within this band around a right angle.
constexpr float kAcrossLow = 1.5f;
constexpr float kAcrossHigh = 1.58f;
// Presets 1, 4 and 5 turn the view by this many radians, which shows the plane from its other
// side.
constexpr float kHalfTurn = 3.14159265358979f;
// Only a float volume whose first slice has this modality gets the grey table in setImageData.
constexpr int kModalityPT = 1;

// With no data, or when the key is missing, the result is 0 (the fallback handed to getFloat), so
// a sender that leaves out "ww" or "x" gets 0 for it.
float jsonFloat(const NSUI::NSNotificationData* data, const char* key) {
    return data != nullptr ? NSUI::UIJson::getFloat(data->stringValue, key, 0.0f) : 0.0f;
}

NSUI::NSNotificationCenter* centre() {
    return NSUI::NSNotificationCenter::getInstance();
}

}  // namespace

// Releases the actor only if cleanup or a rebinding has not already released it and set the
// pointer to null.
isViewerVR::~isViewerVR() {
    if (vrActor != nullptr) {
        vrActor->release();
        vrActor = nullptr;
    }
}

// Defaults: 36 frames make one spin turn, each shown for 60 ticks; no spin is running.
bool isViewerVR::init() {
    if (!isRenderWindow::init()) {
        return false;
    }
    spinFrameCount = 36;
    spinSpeed = 60;
    spinning = false;
    spinTickCount = 0;
    return true;
}

int isViewerVR::referenceId() const {
    return static_cast<int>(getRefID());
}

// The scheduler key for this viewer's spin, for example "vrmip:7" for reference 7; schedule and
// every unschedule must build the same string, or the callback keeps running.
std::string isViewerVR::spinKey() const {
    char text[32];
    std::snprintf(text, sizeof(text), "vrmip:%i", referenceId());
    return text;
}

// The spin is unscheduled first because its callback captures this viewer.
void isViewerVR::cleanup() {
    if (spinning) {
        spinning = false;
        cocos2d::Director::getInstance()->getScheduler()->unschedule(spinKey(), this);
    }
    isRenderWindow::cleanup();
    if (vrActor != nullptr) {
        // Whoever else still holds the actor, its casters stop with the viewer.
        vrActor->cleanup();
        vrActor->release();
        vrActor = nullptr;
    }
    // Posted last, after the actor is gone.
    postViewerRemoved();
}

// Uses getExistingInstance, so nothing is posted when no notification centre exists; the reference
// id travels in intValue2.
void isViewerVR::postViewerRemoved() {
    NSUI::NSNotificationCenter* center = NSUI::NSNotificationCenter::getExistingInstance();
    if (center == nullptr) {
        return;
    }
    NSUI::NSNotificationData* data = NSUI::NSNotificationData::create();
    data->intValue2 = referenceId();
    data->setNotificationKey(NSNotificationKey::key, nullptr);
    center->postNotification(nullptr, NOTIFY_VIEWER_REMOVED, data, nullptr, true);
}

// Drops the actor pointer without releasing it, so neither cleanup nor the destructor touches that
// actor afterwards.
void isViewerVR::forgetLinks() {
    isRenderWindow::forgetLinks();
    vrActor = nullptr;
}

void isViewerVR::addObservedKeys() {
    isRenderWindow::addObservedKeys();
    for (int observed :
         {NOTIFY_INTERACT_9076, NOTIFY_INTERACT_9082, NOTIFY_TOOL_ROTATE, NOTIFY_WW_BY_MOUSE,
          NOTIFY_SYNC_POSITION, NOTIFY_SYNC_ZOOM, NOTIFY_VIEW_ACTIVATED}) {
        _observedKeys.push_back(observed);
    }
}

bool isViewerVR::isVolumeWindow() const {
    return true;
}

bool isViewerVR::isFocusVisible() const {
    return true;
}

void isViewerVR::onImageDataChanged() {}

void isViewerVR::setViewType(int) {}

void isViewerVR::retainViewer() {
    retain();
}

void isViewerVR::releaseViewer() {
    release();
}

isImageData* isViewerVR::getImageData() {
    return isRenderWindow::getImageData();
}

// Binding data that Ref::equal finds equal to the current data does nothing, so the camera and the
// colour table are not reset.
void isViewerVR::setImageData(isImageData* data) {
    isImageData* current = isRenderWindow::getImageData();
    if (current != nullptr && cocos2d::Ref::equal(current, data)) {
        return;
    }
    isRenderWindow::setImageData(data);
    // Binding emptied the actor manager: the old actor is detached.
    if (vrActor != nullptr) {
        vrActor->release();
        vrActor = nullptr;
    }
    // Without an actor manager the viewer keeps no actor, and every actor call below is skipped.
    if (getActorManager() == nullptr) {
        return;
    }
    // The manager's actor is retained here and released again by the next rebinding, by cleanup or
    // by the destructor.
    vrActor = getActorManager()->getVRActor();
    if (vrActor == nullptr) {
        return;
    }
    vrActor->retain();
    vrActor->setImageData(data);
    if (data != nullptr && data->pixelType == PIXEL_FLOAT32) {
        const isSliceInfo* first = data->getSlice(0);
        if (first != nullptr && first->modality == kModalityPT) {
            unsigned char table[kColorTableBytes];
            fillGreyTable(true, table);
            vrActor->setColorTable(table);
        }
    }
    // Remembered so that applyRenderMode can go back to the caster's own mode after MIP, which
    // overrides it with maximum intensity.
    dataRenderMode = vrActor->getBestCaster().getRenderMode();
    if (type == VIEW_MIP) {
        applyRenderMode();
    }
    applyOrientationPreset(kDefaultPreset);
    if (!vrActor->isActive()) {
        vrActor->setActive(true);
    }
}

// Each change below ends here; with no actor, nothing is drawn.
void isViewerVR::rerender() {
    if (vrActor != nullptr) {
        vrActor->requestFrame();
    }
}

void isViewerVR::setWindowLevel(float width, float centre) {
    if (vrActor != nullptr) {
        vrActor->setWindowLevel(width, centre);
    }
    rerender();
}

// A null table leaves the actor's table unchanged, but a frame is still requested.
void isViewerVR::setClut(const unsigned char* table) {
    if (vrActor != nullptr && table != nullptr) {
        vrActor->setColorTable(table);
    }
    rerender();
}

// When the named table cannot be loaded, the current table stays.
void isViewerVR::setClutByName(const std::string& name) {
    unsigned char table[kColorTableBytes];
    if (loadColorTable(name, false, table)) {
        setClut(table);
    }
}

// The interactor is replaced only when it is not already a track interactor, so switching between
// VR and MIP keeps the current interaction mode.
void isViewerVR::takeTrackInteractor() {
    if (dynamic_cast<isInteractorTrackVR*>(getInteractor()) == nullptr) {
        setInteractor(isInteractorTrackVR::create());
    }
}

void isViewerVR::applyRenderMode() {
    if (vrActor != nullptr) {
        vrActor->setRenderMode(type == VIEW_MIP ? VR_MODE_MAX_INTENSITY : dataRenderMode);
    }
}

// Setting the mode already in use returns at once and does not touch the interactor.
void isViewerVR::setVRMode() {
    if (type == VIEW_VR) {
        return;
    }
    takeTrackInteractor();
    type = VIEW_VR;
    applyRenderMode();
}

void isViewerVR::setMIPMode() {
    if (type == VIEW_MIP) {
        return;
    }
    takeTrackInteractor();
    type = VIEW_MIP;
    applyRenderMode();
}

void isViewerVR::setFrameVisible(bool visible) {
    if (isActorManager* actors = getActorManager()) {
        actors->setFrameVisible(visible);
    }
}

void isViewerVR::setPhase(int n) {
    if (vrActor != nullptr) {
        vrActor->setPhase(n);
    }
}

// Empty when there is no data or no first slice.
std::string isViewerVR::getFilePath() {
    isImageData* data = isRenderWindow::getImageData();
    const isSliceInfo* first = data != nullptr ? data->getSlice(0) : nullptr;
    return first != nullptr ? first->path : std::string();
}

// Projects the camera centre to find its screen depth, then unprojects the window point at that
// depth, so the picked point lies at the same screen depth as the centre; the result is always
// true.
bool isViewerVR::pickPoint(const Vec2& windowPoint, Vec3& worldPoint) {
    Vec3 centreOnScreen;
    getMainCamera()->worldToScreen(getCameraCenter(), centreOnScreen);
    getMainCamera()->screenToWorld(Vec3(windowPoint.x, windowPoint.y, centreOnScreen.z),
                                   worldPoint);
    return true;
}

// Frames the volume for preset code: codes up to 2 show the axial plane, 3 and 4 the coronal
// plane, any other code the sagittal plane.
void isViewerVR::applyOrientationPreset(int code) {
    isImageData* data = isRenderWindow::getImageData();
    if (data == nullptr) {
        return;
    }
    data->update();
    int dimensions[3];
    float spacing[3];
    data->getDimensions(dimensions);
    data->getSpacing(spacing);
    const Mat4& m = data->worldMatrix;
    // 0 axial, 1 sagittal, 2 coronal.
    const int plane = code <= 2 ? 0 : code <= 4 ? 2 : 1;
    // The volume axis that getSliceAxis pairs with this plane; it picks which two columns span the
    // screen (U, V) and which one is the normal.
    const int k = getSliceAxis(plane);
    // Half the extent along each axis, in world units: 512 pixels at spacing 0.5 give (512 - 1) *
    // 0.5 * 0.5 = 127.75.
    const float half[3] = {(dimensions[0] - 1) * 0.5f * spacing[0],
                           (dimensions[1] - 1) * 0.5f * spacing[1],
                           (dimensions[2] - 1) * 0.5f * spacing[2]};
    const Vec3 cols[3] = {normalised(column(m, 0)), normalised(column(m, 1)),
                          normalised(column(m, 2))};
    // The volume's centre in world space: the origin (column 3) moved by each half extent along
    // its unit axis.
    const Vec3 c = cols[0] * half[0] + cols[1] * half[1] + cols[2] * half[2] + column(m, 3);
    // For axis 0, U and V are the first two columns and the normal is the third.
    int iU = 0;
    int iV = 1;
    Vec3 normal = cols[2];
    if (k == 1) {
        iU = 2;
        iV = 1;
        normal = -cols[0];
    } else if (k == 2) {
        iU = 2;
        iV = 0;
        normal = cols[1];
    }
    const Vec3 U = cols[iU];
    const Vec3 V = cols[iV];
    // As the image viewer shows the same plane.
    const viewerImage::ShownPlane shown =
        viewerImage::showPlane(V, U, normal, data->headFeetCode, data->orientationCode);
    // The eye sits at the centre plus eyeSide and looks back at the centre, with the up vector
    // that showPlane chose.
    const Vec3 eyeSide = shown.eyeSide;
    const Vec3 vertical = shown.up;
    setCameraEye(c + eyeSide);
    setCameraLookAt(c, vertical);
    // The angle between the chosen up vector and column V, with the dot product clamped so that
    // rounding cannot push acos out of its domain; an angle near a right angle (for example
    // 1.5708) means V runs across the screen, so U and V swap and each half extent follows its own
    // screen direction.
    const float angle = std::acos(std::max(-1.0f, std::min(1.0f, vertical.dot(cols[iV]))));
    if (angle > kAcrossLow && angle < kAcrossHigh) {
        std::swap(iU, iV);
    }
    // The four corners of the shown plane, built from the camera's right and up vectors with the
    // matching half extents, are what the camera is fitted to.
    if (vrActor != nullptr) {
        const Vec3 right = getCameraState().right();
        const Vec3 dv = vertical * half[iV];
        const Vec3 du = right * half[iU];
        const Vec3 corners[4] = {c + dv + du, c + dv - du, c - dv - du, c - dv + du};
        fitCameraToBox(corners, c);
    }
    if (code == 1 || code == 4 || code == 5) {
        rotateHorizontal(kHalfTurn);
    }
    rerender();
}

// In orthographic view the zoom is fitted first; in both views the eye then moves back along the
// current forward direction by the fitted distance (at least kMinEyeDistance), keeping the current
// up vector.
void isViewerVR::fitCameraToBox(const Vec3 corners[4], const Vec3& centre) {
    isCamera* camera = getMainCamera();
    const isCameraState state = camera->getState();
    if (!camera->isPerspective()) {
        setZoom(camera->fitOrthographic(corners));
    }
    const float distance = std::max(camera->fitPerspective(corners), kMinEyeDistance);
    setCameraEye(centre - state.forward() * distance);
    setCameraLookAt(centre, state.up());
    // The fitted view is scale 1: zoom limits and a plane cell that takes this view's zoom
    // read the pixel scale as a ratio to it.
    setBaseScale(camera->isPerspective() ? distance : camera->getZoom());
    postCameraChanged();
}

void isViewerVR::setTrackMode(int mode) {
    // Has no effect unless the interactor is a track interactor.
    if (auto* track = dynamic_cast<isInteractorTrackVR*>(getInteractor())) {
        track->setInteractionMode(mode);
    }
}

void isViewerVR::onNotification(int command, NSUI::NSNotificationData* data, cocos2d::Ref* sender) {
    isImageData* imageData = isRenderWindow::getImageData();
    switch (command) {
    case NOTIFY_ROTATE_VIEW:
        // Manual rotation is ignored while the spin is running.
        if (!spinning && data != nullptr) {
            rotateHorizontal(data->floatValue);
        }
        break;
    case NOTIFY_WW_DEFAULT:
        // Goes back to the width and centre stored with the first slice; with no data or no slice
        // nothing changes.
        if (imageData != nullptr) {
            if (const isSliceInfo* first = imageData->getSlice(0)) {
                setWindowLevel(first->windowWidth, first->windowCentre);
            }
        }
        break;
    case NOTIFY_WW_PRESET:
        setWindowLevel(jsonFloat(data, "ww"), jsonFloat(data, "wl"));
        break;
    case NOTIFY_VIEW_CMD_9035:
        if (auto* track = dynamic_cast<isInteractorTrackVR*>(getInteractor())) {
            // Only window-level mode is changed (to rotate); any other mode is kept.
            if (track->getInteractionMode() == kModeWindowLevel) {
                track->setInteractionMode(kModeRotate);
            }
        }
        break;
    case NOTIFY_CLUT_SET:
        if (data != nullptr) {
            setClutByName(data->stringValue);
        }
        break;
    case NOTIFY_WW_BY_MOUSE:
        setTrackMode(kModeWindowLevel);
        break;
    case NOTIFY_TOOL_ZOOM:
        setTrackMode(kModeZoom);
        break;
    case NOTIFY_TOOL_MOVE:
        setTrackMode(kModePan);
        break;
    case NOTIFY_TOOL_ROTATE:
        setTrackMode(kModeRotate);
        break;
    case NOTIFY_CINE_PLAY:
        toggleSpin();
        break;
    case NOTIFY_CINE_PRIOR:
        // While spinning, "prior" slows the spin by one step, up to kSlowestSpin; the tick count
        // restarts at 0, so the next tick steps at once. When not spinning it shows one frame
        // back.
        if (spinning) {
            spinSpeed = std::min(spinSpeed + kSpinSpeedStep, kSlowestSpin);
            spinTickCount = 0;
        } else {
            stepFrame(-1);
        }
        break;
    case NOTIFY_CINE_NEXT:
        // While spinning, "next" speeds the spin up, down to kFastestSpin; otherwise it shows one
        // frame forward.
        if (spinning) {
            spinSpeed = std::max(spinSpeed - kSpinSpeedStep, kFastestSpin);
            spinTickCount = 0;
        } else {
            stepFrame(1);
        }
        break;
    case NOTIFY_ORIENT_BUTTON:
        if (data != nullptr) {
            applyOrientationPreset(data->intValue);
        }
        break;
    case NOTIFY_SYNC_POSITION:
        panBy(jsonFloat(data, "x"), jsonFloat(data, "y"));
        break;
    case NOTIFY_SYNC_ZOOM:
        if (data != nullptr) {
            zoomBy(data->floatValue);
        }
        break;
    case NOTIFY_INTERACT_9076:
        // The "ww" and "wl" values go to adjustWindowLevel; a missing key reads as 0.
        if (vrActor != nullptr) {
            vrActor->adjustWindowLevel(jsonFloat(data, "ww"), jsonFloat(data, "wl"));
        }
        rerender();
        break;
    case NOTIFY_VIEW_ACTIVATED:
        activate(data, sender);
        break;
    case NOTIFY_QUICK_MAXIMIZE:
        // Acts only on data that carries this viewer's key and group.
        if (data != nullptr && data->key == NSNotificationKey::key &&
            data->group == NSNotificationKey::group) {
            maximizeOrRestore(data);
        }
        break;
    // Taken here so that the base window does not handle it.
    case NOTIFY_QUICK_FAVORITE:
        break;
    default:
        // Every other command goes to the base window.
        isRenderWindow::onNotification(command, data, sender);
        break;
    }
}

// Keeps spinFrame in 0 to spinFrameCount - 1, wrapping around: with 36 frames, back from 0 gives
// 35 and forward from 35 gives 0. A step back turns by +kSpinStep and a step forward by
// -kSpinStep.
void isViewerVR::stepFrame(int direction) {
    if (direction < 0) {
        spinFrame = spinFrame - 1 < 0 ? spinFrameCount - 1 : spinFrame - 1;
        rotateHorizontal(kSpinStep);
    } else {
        spinFrame = spinFrame + 1 >= spinFrameCount ? 0 : spinFrame + 1;
        rotateHorizontal(-kSpinStep);
    }
}

void isViewerVR::postPlaying(bool playing) {
    NSUI::NSNotificationData* data = NSUI::NSNotificationData::create();
    data->intValue = playing ? 1 : 0;
    centre()->postNotification(this, NOTIFY_CINE_PLAYING, data, getController(), true);
}

// A spin starts only for data with more than one slice; the playing state is posted even when the
// start is refused, and it is then false.
void isViewerVR::toggleSpin() {
    cocos2d::Scheduler* scheduler = cocos2d::Director::getInstance()->getScheduler();
    if (spinning) {
        spinning = false;
        scheduler->unschedule(spinKey(), this);
    } else {
        isImageData* data = isRenderWindow::getImageData();
        if (data != nullptr && data->getNumberOfSlices() > 1) {
            spinning = true;
            spinFrame = 0;
            spinTickCount = 0;
            // The callback captures this viewer and is keyed by spinKey, which is why cleanup,
            // stopSpin and the toggle all unschedule it with that key.
            scheduler->schedule([this](float) { spinTick(); }, this, kSpinInterval,
                                CC_REPEAT_FOREVER, kSpinDelay, false, spinKey());
        }
    }
    postPlaying(spinning);
}

// Unschedules and posts "not playing" even when no spin was running.
void isViewerVR::stopSpin() {
    spinFrame = 0;
    spinning = false;
    cocos2d::Director::getInstance()->getScheduler()->unschedule(spinKey(), this);
    postPlaying(false);
}

// At speed 60, frames are stepped on ticks 0, 60, 120 and so on; with one frame or none, nothing
// turns.
void isViewerVR::spinTick() {
    if (!spinning || isRenderWindow::getImageData() == nullptr) {
        return;
    }
    if (spinFrameCount > 1 && spinTickCount % spinSpeed == 0) {
        stepFrame(1);
    }
    ++spinTickCount;
}

// When a controller exists and the sender is not that controller, the viewer shows its frame,
// announces itself to the app manager, forwards the activation to the controller and opens the
// quick tool. When the sender is the controller, or there is no controller, it hides its frame and
// stops the spin.
void isViewerVR::activate(NSUI::NSNotificationData* data, cocos2d::Ref* sender) {
    cocos2d::Ref* controller = getController();
    if (controller != nullptr && sender != controller) {
        NSUI::NSNotificationCenter* center = centre();
        NSUI::NSNotificationData* active = NSUI::NSNotificationData::create();
        active->setObject(static_cast<cocos2d::Ref*>(NSNotificationKey::group));
        center->postNotification(this, NOTIFY_ACTIVE_APPMANAGER, active, nullptr, true);
        setFrameVisible(true);
        center->postNotification(this, NOTIFY_VIEW_ACTIVATED, data, controller, false);
        NSUI::NSNotificationData* tool = NSUI::NSNotificationData::create();
        tool->setObject(this);
        tool->setNotificationKey(NSNotificationKey::key, nullptr);
        center->postNotification(this, NOTIFY_QUICK_TOOL_OPEN, tool, nullptr, true);
        return;
    }
    setFrameVisible(false);
    stopSpin();
}

void isViewerVR::maximizeOrRestore(NSUI::NSNotificationData* data) {
    isActorOverlay* overlay =
        getActorManager() != nullptr ? getActorManager()->getOverlayActor() : nullptr;
    // The viewer named in intValue2 toggles between its saved layout and the size "w" by "h" at
    // the origin; any other viewer moves aside or comes back. Both cases share the maximized flag
    // and the saved position and size.
    if (data->intValue2 == referenceId()) {
        if (maximized) {
            // Copied first because the saved camera is read after the layout changes.
            const isCameraState state = savedCamera;
            maximized = false;
            setPosition(savedPosition);
            setContentSize(savedSize);
            setCameraEye(state.eye());
            setCameraLookAt(state.center(), state.up());
            setZoom(state.zoom());
        } else {
            savedPosition = getPosition();
            savedSize = getContentSize();
            savedCamera = getCameraState();
            maximized = true;
            setPosition(Vec2::ZERO);
            setContentSize(cocos2d::Size(jsonFloat(data, "w"), jsonFloat(data, "h")));
            setFrameVisible(false);
            // The saved camera is applied again after the resize, so the view keeps its eye,
            // centre, up vector and zoom.
            setCameraEye(savedCamera.eye());
            setCameraLookAt(savedCamera.center(), savedCamera.up());
            setZoom(savedCamera.zoom());
        }
        if (overlay != nullptr) {
            overlay->relayout();
        }
        NSUI::NSNotificationData* state = NSUI::NSNotificationData::create();
        state->intValue = maximized ? 1 : 0;
        state->setNotificationKey(NSNotificationKey::key, nullptr);
        centre()->postNotification(this, NOTIFY_QUICK_TOOL_STATE, state, nullptr, false);
        return;
    }
    if (maximized) {
        maximized = false;
        setPosition(savedPosition);
        setContentSize(savedSize);
        if (overlay != nullptr) {
            overlay->relayout();
        }
    } else {
        savedPosition = getPosition();
        savedSize = getContentSize();
        maximized = true;
        // Moved out of sight at (10000, 10000) with a 128 by 128 size until the next maximise or
        // restore brings it back.
        setPosition(Vec2(10000.0f, 10000.0f));
        setContentSize(cocos2d::Size(128.0f, 128.0f));
    }
    getMainCamera()->clearChanged();
}

}  // namespace isImageSDK
