/*
 * Shows one slice of an image data set through an image actor, and keeps a slice plane matrix in
 * step with that slice; the matrix's fourth column is the focus point. setImageData takes the
 * actor from the actor manager, retains it and picks the first axis or slice. After that, slice
 * steps, focus moves and rotations update slicePlane and post it as JSON for the cross lines and
 * the pick value. onNotification handles each command in one of two ways: it relays the step to
 * the controller when another sender sent it, or applies it here when the controller sent it or
 * there is none. The camera and overlay helpers hold a reference to this viewer and do the
 * fitting, panning, zooming and text work.
 */
#include "imagesdk/viewers/isViewerImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/Types.h"
#include "imagesdk/data/isGeometry.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isImageFilter.h"
#include "imagesdk/data/isImagePlane.h"
#include "imagesdk/data/isImageReslice2D.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/data/isSliceInfo.h"
#include "imagesdk/render/isActorCrossLine.h"
#include "imagesdk/render/isActorImage.h"
#include "imagesdk/render/isActorManager.h"
#include "imagesdk/render/isActorOverlay.h"
#include "imagesdk/render/isActorROI.h"
#include "imagesdk/render/isInteractorImage.h"
#include "imagesdk/render/isRegionCrop.h"
#include "imagesdk/viewers/SlabDescription.h"
#include "imagesdk/viewers/ViewerColorTable.h"
#include "imagesdk/viewers/isViewerBrowser.h"
#include "imagesdk/viewers/isViewerImageGeometry.h"
#include "imagesdk/viewers/viewTypeOfSlice.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/UIJson.h"

namespace isImageSDK {

namespace {

using cocos2d::Mat4;
using cocos2d::Vec2;
using cocos2d::Vec3;
using viewerImage::column;
using viewerImage::normalised;
using viewerImage::setColumn;
using viewerImage::transformPoint;

// Angle in radians below which setSliceIndex treats the old and new slice normals as the same
// direction.
constexpr float kNormalTolerance = 1e-4f;
// Below a quarter turn (or above three quarters) the slice's rows run across the screen.
constexpr float kRowsAcrossBelow = 0.785375f;
constexpr float kRowsAcrossAbove = 2.356125f;
// Physical length in millimetres below which getImageSize gives up rather than divide by it.
constexpr float kMinReferenceLength = 0.001f;
constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
// Sum of the character codes of the four letters, so setCoronalAxis matches those four letters in
// any order.
constexpr int kCoronalSum = 'L' + 'R' + 'S' + 'I';
constexpr const char* kBlackBackground = "UIRes/black22.png";
// setClutByName compares the name it gets against this one to decide whether the background may
// turn white.
constexpr const char* kInvertedTable = "bwInverse.plist";
constexpr const char* kPlainTable = "noClut.plist";

// The plane of a slice: its matrix moved to the slice's centre.
Mat4 planeOfSlice(const isSliceInfo* slice) {
    Mat4 plane = slice->matrix;
    // The centre is the origin plus half of (count - 1) pixel steps along each in-plane axis, with
    // the first two columns taken as unit directions. For example, 512 columns at 0.5 mm put the
    // centre 511 * 0.5 * 0.5 = 127.75 mm along the first axis.
    const Vec3 centre = column(plane, 3) +
                        column(plane, 0) * ((slice->width - 1) * slice->pixelSpacingX * 0.5f) +
                        column(plane, 1) * ((slice->height - 1) * slice->pixelSpacingY * 0.5f);
    // Only the fourth column is replaced, so the plane keeps the slice's three axis columns and
    // its orientation.
    setColumn(plane, 3, centre);
    return plane;
}

// The point moved along the slice normal onto the slice's plane: the focus keeps its place in
// the picture and takes the slice's depth.
Vec3 ontoSlicePlane(const Vec3& point, const Vec3& origin, const Vec3& normal) {
    // The normal is normalised first so that the dot product gives a distance. For example, normal
    // (0,0,2), origin z = 10 and point z = 13 give a result at z = 10 with x and y unchanged.
    const Vec3 n = normalised(normal);
    return point - n * (point - origin).dot(n);
}

// Writes twelve keys: columns 0 to 2 as the nx, ny and nz triples, and column 3 as x, y and z.
// Mat4 stores columns contiguously, so m[c * 4 + r] is row r of column c.
std::string jsonOf(const Mat4& plane) {
    std::string json;
    char text[32];
    const char* names[4][3] = {
        {"nx1", "nx2", "nx3"}, {"ny1", "ny2", "ny3"}, {"nz1", "nz2", "nz3"}, {"x", "y", "z"}};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 3; ++r) {
            // Each value is formatted with six decimals, and snprintf truncates anything longer
            // than the 32-byte buffer.
            std::snprintf(text, sizeof(text), "%.6f", plane.m[c * 4 + r]);
            NSUI::UIJson::setString(json, names[c][r], text);
        }
    }
    return json;
}

float jsonFloat(const NSUI::NSNotificationData* data, const char* key) {
    // Null data gives 0, and 0 is also passed as the fallback for a missing key, so callers cannot
    // tell an absent value from a real zero.
    return data != nullptr ? NSUI::UIJson::getFloat(data->stringValue, key, 0.0f) : 0.0f;
}

// Byte count per pixel for the crop copy in favouriteCrop. Codes outside the listed ones take 2
// bytes.
int cropBytesPerPixel(int pixelType) {
    switch (pixelType) {
    case 0:
        return 1;
    case 1:
    case 3:
        return 2;
    case 2:
        return 4;
    case 4:
        return 3;
    default:
        return 2;
    }
}

// The record the actor shows, read from the filter that cuts it: the plane's output in
// orthogonal mode, the reslicer's otherwise.
isSliceInfo* shownSlice(isActorImage* actor) {
    if (actor == nullptr || actor->getImageData() == nullptr) {
        return nullptr;
    }
    isImageFilter* filter = actor->isOrthogonal()
                                ? static_cast<isImageFilter*>(actor->getPlane())
                                : static_cast<isImageFilter*>(actor->getReslice());
    // An actor with no cutting filter falls back to its own slice record.
    if (filter == nullptr) {
        return actor->getSliceInfo();
    }
    // The filter runs before its output is read, so the record matches the actor's current index
    // or oblique matrix.
    filter->update();
    isImageData* output = filter->getOutputImage();
    if (output == nullptr || output->slices.empty()) {
        return nullptr;
    }
    // Only the first slice of the output is used. An empty output gives null, which every caller
    // treats as nothing shown.
    return output->slices.front();
}

// The teardown paths call getExistingInstance instead and skip their work when it returns null.
NSUI::NSNotificationCenter* centre() {
    return NSUI::NSNotificationCenter::getInstance();
}

}  // namespace

// type starts at VIEW_NONE, so setSliceAxis's early return for an unchanged axis cannot fire the
// first time.
isViewerImage::isViewerImage() : camera(*this), overlay(*this) {
    type = VIEW_NONE;
    linked = true;
}

// cleanup does the same three steps. The null check and reset on imageActor keep the actor from
// being released twice when both run.
isViewerImage::~isViewerImage() {
    if (imageActor != nullptr) {
        imageActor->release();
        imageActor = nullptr;
    }
    removeViewerObservers();
    postViewerRemoved();
}

// The base window must initialise first. A failed interactor creation leaves init returning false
// with no observers added.
bool isViewerImage::init() {
    if (!isRenderWindow::init()) {
        return false;
    }
    isInteractorImage* interactor = isInteractorImage::create();
    if (interactor == nullptr) {
        return false;
    }
    setInteractor(interactor);
    frameShown = false;
    actorHiddenForResize = false;
    overlay.init();
    NSUI::NSNotificationCenter* center = centre();
    // Every observed key reaches onNotification with the unsigned key cast to int.
    const auto callback = [this](cocos2d::Ref* sender, unsigned key,
                                 NSUI::NSNotificationData* data) {
        onNotification(static_cast<int>(key), data, sender);
    };
    // The two info keys are registered with a null second argument, and the three quick-tool keys
    // below with this viewer as the second argument.
    for (int key : {NOTIFY_DCM_INFO_HIDE, NOTIFY_DCM_INFO_SHOW}) {
        center->addObserver(this, nullptr, callback, key);
    }
    for (int key : {NOTIFY_QUICK_REFORMAT, NOTIFY_ROI_TO_VIEW, NOTIFY_TEXT_NODE_TO_VIEW}) {
        center->addObserver(this, this, callback, key);
    }
    return true;
}

// Base cleanup runs first, then this viewer releases the actor, drops its observers and announces
// its removal.
void isViewerImage::cleanup() {
    isRenderWindow::cleanup();
    if (imageActor != nullptr) {
        imageActor->release();
        imageActor = nullptr;
    }
    removeViewerObservers();
    postViewerRemoved();
}

void isViewerImage::removeViewerObservers() {
    if (NSUI::NSNotificationCenter* center = NSUI::NSNotificationCenter::getExistingInstance()) {
        center->removeObserver(this);
    }
}

int isViewerImage::referenceId() const {
    return static_cast<int>(getRefID());
}

// The notice carries this viewer's reference id in intValue2 and is tagged with the module key so
// that receivers can filter it. The last argument true is the next-tick flag also used by the
// relays.
void isViewerImage::postViewerRemoved() {
    NSUI::NSNotificationCenter* center = NSUI::NSNotificationCenter::getExistingInstance();
    if (center == nullptr) {
        return;
    }
    NSUI::NSNotificationData* data = NSUI::NSNotificationData::create();
    data->intValue2 = referenceId();
    data->setNotificationKey(NSNotificationKey::key, nullptr);
    center->postNotification(nullptr, NOTIFY_VIEWER_REMOVED, data, nullptr, true);
}

// The actor pointer is dropped without a release, so later cleanup or destruction will not release
// it.
void isViewerImage::forgetLinks() {
    isRenderWindow::forgetLinks();
    imageActor = nullptr;
}

// Appended after the base class's keys. Each key listed here is handled in onNotification or falls
// through to the base class there.
void isViewerImage::addObservedKeys() {
    isRenderWindow::addObservedKeys();
    const int keys[] = {NOTIFY_INTERACT_9077,  NOTIFY_INTERACT_9078,  NOTIFY_INTERACT_9076,
                        NOTIFY_INTERACT_9082,  NOTIFY_CINE_SPEED,     NOTIFY_VIEW_CMD_9100,
                        NOTIFY_INTERACT_9083,  NOTIFY_SYNC_POSITION,  NOTIFY_SYNC_PAN,
                        NOTIFY_SYNC_ZOOM,      NOTIFY_SYNC_ZOOM_ALT,  NOTIFY_SYNC_FOCAL_ZOOM,
                        NOTIFY_WHEEL_UP,       NOTIFY_WHEEL_DOWN,     NOTIFY_WW_BY_MOUSE,
                        NOTIFY_TOOL_MOVE,      NOTIFY_TOOL_ZOOM,      NOTIFY_WW_DEFAULT,
                        NOTIFY_OPACITY_LINEAR, NOTIFY_OPACITY_LOG10,  NOTIFY_OPACITY_LOG10_INVERSE,
                        NOTIFY_WW_PRESET,      NOTIFY_VIEW_ACTIVATED, NOTIFY_ROTATE_VIEW,
                        NOTIFY_VIEW_SYNC_9021, NOTIFY_ROI_LINE,       NOTIFY_ROI_POINT,
                        NOTIFY_ROI_ANGLE,      NOTIFY_ROI_CIRCLE,     NOTIFY_ROI_POLYGON,
                        NOTIFY_ROI_LABEL,      NOTIFY_ROI_SELECT,     NOTIFY_EDIT_WW_OPEN};
    _observedKeys.insert(_observedKeys.end(), std::begin(keys), std::end(keys));
}

// A type from VIEW_SLICE to VIEW_OBLIQUE runs its command key through onNotification with the
// controller as sender, so relayUnlessFromController returns false and the change is applied here.
// type is then set directly, overriding whatever the handler chose.
void isViewerImage::setViewType(int viewType) {
    if (viewType == type) {
        return;
    }
    if (viewType >= VIEW_SLICE && viewType <= VIEW_OBLIQUE) {
        onNotification(viewTypeCommandKey(viewType), nullptr, getController());
    }
    type = viewType;
}

void isViewerImage::retainViewer() {
    retain();
}

void isViewerImage::releaseViewer() {
    release();
}

isImageData* isViewerImage::getImageData() {
    return isRenderWindow::getImageData();
}

void isViewerImage::setViewerVisible(bool visible) {
    setVisible(visible);
}

// Ref::equal against the current data returns early. When there is no current data the call always
// proceeds, even for null data.
void isViewerImage::setImageData(isImageData* data) {
    isImageData* current = isRenderWindow::getImageData();
    if (current != nullptr && cocos2d::Ref::equal(current, data)) {
        return;
    }
    isRenderWindow::setImageData(data);
    // The old actor is released before the manager's image actor is taken and retained, so this
    // viewer holds at most one reference.
    if (imageActor != nullptr) {
        imageActor->release();
        imageActor = nullptr;
    }
    if (getActorManager() == nullptr) {
        return;
    }
    imageActor = getActorManager()->getImageActor();
    if (imageActor == nullptr) {
        return;
    }
    imageActor->retain();
    imageActor->setImageData(data);
    // Null data leaves the actor empty and loads the plain table without choosing an axis or
    // slice.
    if (data == nullptr) {
        setClutByName(kPlainTable);
        return;
    }
    data->update();
    // A volume starts on axis 0 through setSliceAxis. Anything else is shown as a single slice at
    // index 0, with the camera fitted to it and the slice label posted.
    if (data->isVolume()) {
        setSliceAxis(0);
        if (isSliceInfo* slice = shownSlice(imageActor)) {
            slicePlane = planeOfSlice(slice);
            postSlicePlane();
        }
    } else {
        type = VIEW_SLICE;
        imageActor->setSliceIndex(0);
        if (isSliceInfo* slice = shownSlice(imageActor)) {
            slicePlane = planeOfSlice(slice);
            camera.fitToSlice(slice);
            postSlicePlane();
        }
        overlay.postViewLabel(viewTypeLabel(VIEW_SLICE));
    }
    applyDefaultClut();
}

// The inverted table is chosen when the first slice's modality is 1 or 5 or its signCode is above
// 1. Otherwise the plain table is chosen, as it is with no data or no first slice.
void isViewerImage::applyDefaultClut() {
    isImageData* data = isRenderWindow::getImageData();
    const isSliceInfo* first = data != nullptr ? data->getSlice(0) : nullptr;
    const bool inverted =
        first != nullptr && (first->modality == 1 || first->modality == 5 || first->signCode > 1);
    setClutByName(inverted ? kInvertedTable : kPlainTable);
}

// A table that fails to load changes nothing. Otherwise the white background is cleared first, so
// only the inverted-table check below can leave it on.
void isViewerImage::setClutByName(const std::string& name) {
    unsigned char table[kColorTableBytes];
    if (!loadColorTable(name, false, table)) {
        return;
    }
    if (_whiteBackground) {
        setWhiteBackground(false);
    }
    if (imageActor != nullptr) {
        imageActor->setColorTable(table);
    }
    if (name == kInvertedTable) {
        isImageData* data = isRenderWindow::getImageData();
        const isSliceInfo* first = data != nullptr ? data->getSlice(0) : nullptr;
        const bool monochrome1 = first != nullptr && first->signCode > 1;
        // A signCode above 1 keeps the background dark even with the inverted table.
        if (!monochrome1 && !_whiteBackground) {
            setWhiteBackground(true);
        }
    }
}

// A null table is ignored. The table must have at least three bytes, because its first three
// entries decide the background.
void isViewerImage::setColorTable(const unsigned char* table) {
    if (table == nullptr) {
        return;
    }
    if (imageActor != nullptr) {
        imageActor->setColorTable(table);
    }
    // A first entry of pure white turns the background white. Any other first entry turns a white
    // background off and repaints it.
    if (table[0] == 255 && table[1] == 255 && table[2] == 255) {
        setWhiteBackground(true);
    } else if (_whiteBackground) {
        setWhiteBackground(false);
        updateBackground();
    }
}

void isViewerImage::setSliceAxis(int axis) {
    isImageData* data = isRenderWindow::getImageData();
    if (imageActor == nullptr || data == nullptr) {
        return;
    }
    // A non-volume data set always gets the slice label, and only axis 0 goes on to reset the
    // actor.
    if (!data->isVolume()) {
        overlay.postViewLabel(viewTypeLabel(VIEW_SLICE));
        if (axis != 0) {
            return;
        }
    }
    // An orthogonal actor already on this axis is left alone unless type is VIEW_NONE or
    // VIEW_OBLIQUE, and those two always redo the set-up.
    if (imageActor->isOrthogonal() && imageActor->getViewOrientation() == axis &&
        type != VIEW_NONE && type != VIEW_OBLIQUE) {
        return;
    }
    // Any selected region of interest is deselected before the view changes under it.
    if (auto* interactor = dynamic_cast<isInteractorImage*>(getInteractor())) {
        interactor->deselectROI();
    }
    // Axis 1 selects sagittal and 2 coronal; any other value, including negatives, selects axial.
    if (axis == 1) {
        imageActor->setSagittalView();
    } else if (axis == 2) {
        imageActor->setCoronalView();
    } else {
        imageActor->setAxialView();
    }
    // Starts in the middle; for example, 120 positions give index 60. The max keeps the index at 0
    // if the actor reports a negative count.
    imageActor->setSliceIndex(std::max(0, imageActor->getNumberOfPositions() / 2));
    camera.fitToData(axis);
    isSliceInfo* slice = shownSlice(imageActor);
    // For a volume the type is read from the slice now shown, so an axis may end up with a type
    // other than its name.
    type = data->isVolume() ? viewTypeOfSlice(slice) : VIEW_SLICE;
    if (slice != nullptr) {
        slicePlane = planeOfSlice(slice);
    }
    if (getActorManager() != nullptr) {
        if (isActorCrossLine* lines = getActorManager()->getCrossLineActor()) {
            // The frame colour follows the actor's orientation, not the requested axis.
            lines->setFrameColor(imageActor->getViewOrientation());
        }
    }
    setCrossLineVisible(true);
    postSlicePlane();
    // The view label is posted only for the axial to coronal range of types.
    if (type >= VIEW_AXIAL && type <= VIEW_CORONAL) {
        overlay.postViewLabel(viewTypeLabel(type));
    }
}

// Already coronal, no actor or no data returns without change.
void isViewerImage::setCoronalAxis() {
    isImageData* data = isRenderWindow::getImageData();
    if (type == VIEW_CORONAL || imageActor == nullptr || data == nullptr) {
        return;
    }
    const Mat4& m = data->worldMatrix;
    const int pairs[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    int chosen = 0;
    for (int axis = 0; axis < 3; ++axis) {
        // Twelve zeroed characters; letters are read at 0, 3, 6 and 9, one per label.
        char labels[12] = {};
        computeOrientationLabels(column(m, pairs[axis][0]), column(m, pairs[axis][1]),
                                 data->headFeetCode, data->orientationCode, labels);
        if (labels[0] + labels[3] + labels[6] + labels[9] == kCoronalSum) {
            chosen = axis;
            break;
        }
    }
    setSliceAxis(chosen);
}

void isViewerImage::fitCamera(const int dimensions[3], const float spacing[3], const Mat4& matrix,
                              int axis) {
    camera.fit(dimensions, spacing, matrix, axis);
}

// With no actor the viewer is hidden and nothing else happens.
void isViewerImage::setSliceIndex(int index, bool refit) {
    if (imageActor == nullptr) {
        setVisible(false);
        return;
    }
    isImageData* data = isRenderWindow::getImageData();
    // The old normal and placement are read before the index changes, so they can be compared with
    // the new slice.
    const isSliceInfo* before = shownSlice(imageActor);
    const Vec3 oldNormal = before != nullptr ? normalised(column(before->matrix, 2)) : Vec3();
    const bool wasPlaced = isShownSlicePlaced();
    imageActor->setSliceIndex(index);
    const int count = imageActor->getNumberOfPositions();
    // An orthogonal actor with an index outside 0 to count - 1 hides the viewer but keeps the
    // requested index.
    if (imageActor->isOrthogonal() && (index < 0 || index >= count)) {
        setVisible(false);
    } else {
        setVisible(true);
        if (isSliceInfo* slice = shownSlice(imageActor)) {
            const Vec3 newNormal = normalised(column(slice->matrix, 2));
            // The dot product is clamped to [-1, 1] before acos so that rounding cannot produce
            // NaN. With no previous slice the old normal is zero, the dot product is 0 and the
            // angle is pi/2, so a non-volume refits.
            const float angle =
                std::acos(std::max(-1.0f, std::min(1.0f, oldNormal.dot(newNormal))));
            const bool volume = data != nullptr && data->isVolume();
            // A tilted single slice, or an explicit refit, fits the camera and recentres the
            // plane. Otherwise the focus keeps its in-plane place and takes the new slice's depth;
            // for example, normal (0,0,1) with a new origin at z = 12 moves the focus to z = 12.
            if ((!volume && angle >= kNormalTolerance) || refit) {
                camera.fitToSlice(slice);
                slicePlane = planeOfSlice(slice);
            } else {
                setFocus(ontoSlicePlane(focusPoint(), column(slice->matrix, 3), newNormal));
            }
            postSlicePlane();
        }
    }
    // A series may mix slices with and without a place: the letters follow the slice shown.
    if (isShownSlicePlaced() != wasPlaced) {
        onViewChanged();
    }
    // Slice-type views hide the cross lines after every step.
    if (type == VIEW_SLICE) {
        setCrossLineVisible(false);
    }
}

// Returns 0 with no actor and -1 when the actor is not orthogonal or has no plane filter. Only the
// orthogonal case gives a position count.
int isViewerImage::getSliceCount() {
    if (imageActor == nullptr) {
        return 0;
    }
    if (imageActor->isOrthogonal() && imageActor->getPlane() != nullptr) {
        return imageActor->getNumberOfPositions();
    }
    return -1;
}

// Leaves step untouched when there is no volume or no shown slice, so callers must initialise it.
void isViewerImage::getSliceStep(Vec3& step) {
    isImageData* data = isRenderWindow::getImageData();
    if (imageActor == nullptr || data == nullptr || !data->isVolume()) {
        return;
    }
    const isSliceInfo* slice = shownSlice(imageActor);
    if (slice == nullptr) {
        return;
    }
    float spacing[3];
    data->getSpacing(spacing);
    const int axis = imageActor->getViewOrientation();
    // Orientation 1 steps by the x spacing, 2 by the y spacing and any other by the z spacing. For
    // example, orientation 2 with spacing (0.7, 0.7, 2.5) gives 0.7 mm along the slice normal.
    const float distance = axis == 1 ? spacing[0] : axis == 2 ? spacing[1] : spacing[2];
    step = normalised(column(slice->matrix, 2)) * distance;
}

isSliceInfo* isViewerImage::getShownSlice() const {
    return shownSlice(imageActor);
}

// With no slice shown, both this check and the next one answer true.
bool isViewerImage::isShownSlicePlaced() const {
    const isSliceInfo* slice = shownSlice(imageActor);
    return slice == nullptr || slice->geometryValid;
}

bool isViewerImage::isShownSliceMeasured() const {
    const isSliceInfo* slice = shownSlice(imageActor);
    return slice == nullptr || slice->hasPixelSpacing;
}

Vec3 isViewerImage::focusPoint() const {
    return column(slicePlane, 3);
}

// Changes only the fourth column and posts nothing; callers post the plane when they are done.
void isViewerImage::setFocus(const Vec3& point) {
    setColumn(slicePlane, 3, point);
}

// Only volumes move. An orthogonal actor first jumps to the slice through the point, and the
// viewer is hidden when no valid slice results.
void isViewerImage::focusOnPoint(const Vec3& point) {
    isImageData* data = isRenderWindow::getImageData();
    if (imageActor == nullptr || data == nullptr || !data->isVolume()) {
        return;
    }
    setFocus(point);
    if (imageActor->isOrthogonal()) {
        imageActor->setSliceAtPoint(point);
    }
    if (!imageActor->hasValidSlice()) {
        setVisible(false);
        return;
    }
    setVisible(true);
    postSlicePlane();
    // The camera pans only as far as needed to bring the point's screen position inside its
    // margins.
    camera.panIntoMargins(worldToScreen(point));
}

bool isViewerImage::pickPoint(const Vec2& windowPoint, Vec3& worldPoint) {
    if (imageActor == nullptr) {
        return false;
    }
    const isSliceInfo* slice = shownSlice(imageActor);
    if (slice == nullptr) {
        return false;
    }
    Vec3 nearPoint;
    Vec3 farPoint;
    // Screen depths 0 and 1 unproject to the near and far ends of the ray under the window point.
    getMainCamera()->screenToWorld(Vec3(windowPoint.x, windowPoint.y, 0.0f), nearPoint);
    getMainCamera()->screenToWorld(Vec3(windowPoint.x, windowPoint.y, 1.0f), farPoint);
    const Vec3 normal = normalised(column(slice->matrix, 2));
    const Vec3 direction = farPoint - nearPoint;
    const float along = direction.dot(normal);
    // A ray almost parallel to the slice plane has no usable crossing, so the pick fails.
    if (std::fabs(along) < 1e-12f) {
        return false;
    }
    // The ray parameter to the plane. For example, near z = 100, far z = -100 and a plane at z = 0
    // with normal (0,0,1) give t = -100 / -200 = 0.5 and a point at z = 0. t is not limited to [0,
    // 1].
    const float t = (column(slice->matrix, 3) - nearPoint).dot(normal) / along;
    worldPoint = nearPoint + direction * t;
    return true;
}

bool isViewerImage::isFocusVisible() const {
    const Vec2 at = worldToScreen(focusPoint());
    const cocos2d::Size size = getContentSize();
    // The bounds are inclusive, so a focus exactly on the window edge counts as visible.
    return at.x >= 0.0f && at.x <= size.width && at.y >= 0.0f && at.y <= size.height;
}

std::string isViewerImage::getFilePath() {
    if (imageActor == nullptr) {
        return std::string();
    }
    const isSliceInfo* slice = shownSlice(imageActor);
    return slice != nullptr ? slice->path : std::string();
}

// The returned size keeps the longer pixel dimension as its base and applies the shape in
// millimetres as shown on screen.
bool isViewerImage::getImageSize(cocos2d::Size& size) {
    if (imageActor == nullptr) {
        return false;
    }
    const isSliceInfo* slice = shownSlice(imageActor);
    if (slice == nullptr) {
        return false;
    }
    const Vec3 rows = normalised(column(slice->matrix, 0));
    const float angle =
        std::acos(std::max(-1.0f, std::min(1.0f, rows.dot(normalised(getCameraState().right())))));
    // The rows count as running across when they lie within a quarter of pi of the camera's right
    // vector, pointing either way.
    const bool rowsAcross = angle < kRowsAcrossBelow || angle > kRowsAcrossAbove;
    const float physicalWidth = slice->width * slice->pixelSpacingX;
    const float physicalHeight = slice->height * slice->pixelSpacingY;
    // Shown width and height in millimetres; the reference is the shown height.
    const float shownWidth = rowsAcross ? physicalWidth : physicalHeight;
    const float reference = rowsAcross ? physicalHeight : physicalWidth;
    if (reference < kMinReferenceLength) {
        return false;
    }
    const float pixels = static_cast<float>(std::max(slice->width, slice->height));
    const float aspect = shownWidth / reference;
    // For example, 512 by 512 pixels at 0.5 by 1.0 mm with rows across give 256 by 512 mm, aspect
    // 0.5 and a size of 256 by 512.
    size = aspect >= 1.0f ? cocos2d::Size(pixels, pixels / aspect)
                          : cocos2d::Size(pixels * aspect, pixels);
    return true;
}

// The frame's visibility follows frameShown only; the cross lines themselves are not touched here.
void isViewerImage::showViewFrame() {
    if (getActorManager() == nullptr) {
        return;
    }
    if (isActorCrossLine* lines = getActorManager()->getCrossLineActor()) {
        lines->setFrameVisible(frameShown);
    }
}

void isViewerImage::setFrameShown(bool shown) {
    frameShown = shown;
    showViewFrame();
}

// The mouse position text follows the request even when cross lines are not allowed.
void isViewerImage::setCrossLineVisible(bool on) {
    isActorManager* actors = getActorManager();
    if (actors == nullptr) {
        return;
    }
    if (isActorOverlay* texts = actors->getOverlayActor()) {
        texts->setTextVisible("mousePos", on);
    }
    isActorCrossLine* lines = actors->getCrossLineActor();
    if (lines == nullptr) {
        return;
    }
    // Showing happens only if the lines are hidden now. The frame follows frameShown, and the
    // colour is taken from the actor, which crossLinesAllowed has already required.
    if (on && crossLinesAllowed()) {
        if (!lines->isLineVisible()) {
            lines->setLineVisible(true);
            lines->setFrameVisible(frameShown);
            lines->setFrameColor(imageActor->getViewOrientation());
            postSlicePlane();
        }
    } else {
        lines->setLineVisible(false);
        lines->setFrameVisible(false);
    }
}

// Any interaction mode from kModeLine to kModeROISelect blocks the lines, as does a view type
// outside axial to coronal.
bool isViewerImage::crossLinesAllowed() {
    const auto* interactor = dynamic_cast<isInteractorImage*>(getInteractor());
    const bool roiTool = interactor != nullptr && interactor->getInteractionMode() >= kModeLine &&
                         interactor->getInteractionMode() <= kModeROISelect;
    return !roiTool && imageActor != nullptr && type >= VIEW_AXIAL && type <= VIEW_CORONAL;
}

bool isViewerImage::carriesFocus() {
    // Without a browser controller this viewer always carries the focus. Inside a browser, only
    // the current tile does.
    const auto* browser = dynamic_cast<isViewerBrowser*>(getController());
    return browser == nullptr || browser->getCurrentTile() == this;
}

void isViewerImage::postSlicePlane() {
    isActorManager* actors = getActorManager();
    if (actors == nullptr) {
        return;
    }
    isActorCrossLine* lines = actors->getCrossLineActor();
    if (lines == nullptr) {
        return;
    }
    // The lines hide half a second after they were drawn; each new point shows them again where
    // the reader looks for the point: in the tile that carries it.
    if (!lines->isLineVisible() && carriesFocus() && crossLinesAllowed()) {
        lines->setLineVisible(true);
    }
    if (!lines->isLineVisible()) {
        return;
    }
    const std::string json = jsonOf(slicePlane);
    NSUI::NSNotificationCenter* center = centre();
    // Each post replaces any one still pending in this frame, so at most one plane per frame
    // reaches the cross lines and the value pick.
    center->cancelPostedInFrame(this, NOTIFY_CROSSLINE_UPDATE, this);
    center->postString(this, NOTIFY_CROSSLINE_UPDATE, json, this, true);
    center->cancelPostedInFrame(nullptr, NOTIFY_PICK_VALUE, this);
    center->postString(nullptr, NOTIFY_PICK_VALUE, json, this, true);
}

void isViewerImage::onImageDataChanged() {
    updateOverlayTexts(true);
}

void isViewerImage::updateOverlayTexts(bool showButtons) {
    overlay.update(showButtons);
}

// The base size is set before comparing, and an unchanged size does nothing more.
void isViewerImage::setContentSize(const cocos2d::Size& size) {
    const cocos2d::Size previous = getContentSize();
    isRenderWindow::setContentSize(size);
    if (previous.width == size.width && previous.height == size.height) {
        return;
    }
    refitCamera();
    // The image actor and regions of interest are deactivated until the next visit has drawn once
    // at the new size.
    if (imageActor != nullptr && imageActor->getImageNode() != nullptr) {
        actorHiddenForResize = true;
        imageActor->setActive(false);
        if (getActorManager() != nullptr) {
            if (isActorROI* rois = getActorManager()->getROIActor()) {
                rois->setVisible(false);
            }
        }
    }
}

void isViewerImage::visit(cocos2d::Renderer* renderer, const Mat4& parentTransform,
                          uint32_t parentFlags) {
    // A hidden or unvisited viewer skips the draw and also keeps the actor inactive until a later
    // visit.
    if (!isVisible() || !isVisitableByVisitingCamera()) {
        return;
    }
    isRenderWindow::visit(renderer, parentTransform, parentFlags);
    // The base draw above ran with the actor inactive. Reactivating after it means the image and
    // regions return on the following frame.
    if (actorHiddenForResize) {
        actorHiddenForResize = false;
        if (imageActor != nullptr) {
            imageActor->setActive(true);
        }
        if (getActorManager() != nullptr) {
            if (isActorROI* rois = getActorManager()->getROIActor()) {
                rois->setVisible(true);
            }
        }
    }
    overlay.rebuildIfAsked();
}

void isViewerImage::refitCamera() {
    // The camera change is posted even when the conditions below skip the fit.
    isRenderWindow::postCameraChanged();
    isImageData* data = isRenderWindow::getImageData();
    const cocos2d::Size size = getContentSize();
    // Only an orthogonal actor with data and a window of positive width and height is refitted to
    // its orientation.
    if (data == nullptr || !data->hasData || imageActor == nullptr || size.width <= 0.0f ||
        size.height <= 0.0f || !imageActor->isOrthogonal()) {
        return;
    }
    camera.fitToData(imageActor->getViewOrientation());
}

bool isViewerImage::relayUnlessFromController(int key, NSUI::NSNotificationData* data,
                                              cocos2d::Ref* sender, bool nextTick) {
    cocos2d::Ref* controller = getController();
    // False tells the caller to apply the step itself: there is no controller, or the controller
    // is the sender.
    if (controller == nullptr || sender == controller) {
        return false;
    }
    NSUI::NSNotificationCenter* center = centre();
    // A relay that carries a whole state (the paging drag's running total, or a bare request to
    // keep the focus in view) replaces the one queued earlier in the frame. Every other relayed
    // step (a wheel notch, a slice count, a window/level, pan or zoom step, a gesture's total)
    // is a change from the last one: each reaches the controller, however many come in a frame.
    const bool wholeState = key == NOTIFY_INTERACT_9078 || key == NOTIFY_INTERACT_9083;
    // Without nextTick nothing is cancelled, even for the whole-state keys.
    if (nextTick && wholeState) {
        center->cancelPostedInFrame(this, key, controller);
    }
    center->postNotification(this, key, data, controller, nextTick);
    return true;
}

// Does nothing unless the interactor is an image interactor.
void isViewerImage::setMode(int mode) {
    if (auto* interactor = dynamic_cast<isInteractorImage*>(getInteractor())) {
        interactor->setInteractionMode(mode);
    }
}

void isViewerImage::onNotification(int command, NSUI::NSNotificationData* data,
                                   cocos2d::Ref* sender) {
    isImageData* imageData = isRenderWindow::getImageData();
    const bool volume = imageData != nullptr && imageData->isVolume();
    // The info and quick-tool commands act only on data tagged with this module's key.
    const bool ownKey = data != nullptr && data->key == NSNotificationKey::key;
    switch (command) {
    case NOTIFY_WHEEL_UP:
    case NOTIFY_WHEEL_DOWN:
        // Up adds one to the index and down subtracts one; for example, index 10 goes to 11. The
        // step is relayed on the next tick when another sender sent it.
        if (!relayUnlessFromController(command, data, sender, true) && imageActor != nullptr) {
            setSliceIndex(imageActor->getSliceIndex() + (command == NOTIFY_WHEEL_UP ? 1 : -1),
                          false);
        }
        break;
    case NOTIFY_VIEW_CMD_9003:
        if (!relayUnlessFromController(command, data, sender, false)) {
            resetSlice();
        }
        break;
    case NOTIFY_SLAB_MODE:
        if (!relayUnlessFromController(command, data, sender, false) && imageActor != nullptr &&
            data != nullptr) {
            imageActor->setSlabMode(data->intValue);
        }
        break;
    case NOTIFY_VIEW_CMD_9007:
        if (!relayUnlessFromController(command, data, sender, false) && imageActor != nullptr &&
            data != nullptr) {
            // Adds to the current thickness, so 5 plus 2 gives 7. NOTIFY_SLAB_ORIGINAL below sets
            // the value outright instead.
            imageActor->setSlabThickness(imageActor->getSlabThickness() + data->floatValue);
        }
        break;
    case NOTIFY_SLAB_ORIGINAL:
        if (!relayUnlessFromController(command, data, sender, false) && imageActor != nullptr &&
            data != nullptr) {
            imageActor->setSlabThickness(data->floatValue);
        }
        break;
    case NOTIFY_ROTATE_VIEW:
        if (!relayUnlessFromController(command, data, sender, false) && data != nullptr) {
            rotatePlane(data->floatValue);
        }
        break;
    case NOTIFY_VIEW_AXIAL:
    case NOTIFY_VIEW_SAGITTAL:
        if (!relayUnlessFromController(command, data, sender, false) && imageActor != nullptr) {
            const int wanted = command == NOTIFY_VIEW_AXIAL ? VIEW_AXIAL : VIEW_SAGITTAL;
            // A view already of the wanted type is left alone; getSliceAxis maps 0 for axial and 1
            // for sagittal.
            if (type != wanted) {
                setSliceAxis(getSliceAxis(command == NOTIFY_VIEW_AXIAL ? 0 : 1));
            }
        }
        break;
    case NOTIFY_VIEW_CORONAL:
        if (!relayUnlessFromController(command, data, sender, false)) {
            setCoronalAxis();
        }
        break;
    case NOTIFY_VIEW_SLICE:
        if (!relayUnlessFromController(command, data, sender, false) && type != VIEW_SLICE) {
            setSliceAxis(0);
        }
        break;
    case NOTIFY_VIEW_SYNC_9021:
        if (!relayUnlessFromController(command, data, sender, false)) {
            refitCamera();
        }
        break;
    case NOTIFY_WW_DEFAULT:
        if (!relayUnlessFromController(command, data, sender, false) && imageData != nullptr &&
            imageActor != nullptr) {
            if (const isSliceInfo* first = imageData->getSlice(0)) {
                imageActor->setWindowLevel(first->windowWidth, first->windowCentre);
            }
        }
        break;
    // Always forwarded to the controller and never applied here, whoever sent it.
    case NOTIFY_EDIT_WW_OPEN:
        if (getController() != nullptr) {
            centre()->postNotification(this, command, data, getController(), false);
        }
        break;
    case NOTIFY_OPACITY_LINEAR:
    case NOTIFY_OPACITY_LOG10:
    case NOTIFY_OPACITY_LOG10_INVERSE:
        if (!relayUnlessFromController(command, data, sender, false) && imageActor != nullptr) {
            // The curve number is the key's offset from NOTIFY_OPACITY_LINEAR. It gives 0, 1 and 2
            // only while the three keys are consecutive in that order.
            imageActor->setLutCurve(command - NOTIFY_OPACITY_LINEAR);
        }
        break;
    case NOTIFY_WW_PRESET:
        if (!relayUnlessFromController(command, data, sender, false) && imageData != nullptr &&
            imageActor != nullptr) {
            imageActor->setWindowLevel(jsonFloat(data, "ww"), jsonFloat(data, "wl"));
        }
        break;
    case NOTIFY_VIEW_CMD_9035:
        if (auto* interactor = dynamic_cast<isInteractorImage*>(getInteractor())) {
            // Only window-level mode is switched back to probe; every other mode stays.
            if (interactor->getInteractionMode() == kModeWindowLevel) {
                interactor->setInteractionMode(kModeProbe);
            }
        }
        break;
    case NOTIFY_CLUT_SET:
        if (data != nullptr) {
            setClutByName(data->stringValue);
        }
        break;
    case NOTIFY_TOOL_SELECT:
    case NOTIFY_WW_BY_MOUSE:
    case NOTIFY_TOOL_ZOOM:
    case NOTIFY_TOOL_MOVE:
    case NOTIFY_TOOL_ROTATE: {
        if (!relayUnlessFromController(command, data, sender, false)) {
            // NOTIFY_TOOL_MOVE is the remaining case and selects pan.
            const int mode = command == NOTIFY_TOOL_SELECT   ? kModeProbe
                             : command == NOTIFY_WW_BY_MOUSE ? kModeWindowLevel
                             : command == NOTIFY_TOOL_ZOOM   ? kModeZoom
                             : command == NOTIFY_TOOL_ROTATE ? kModeRotate
                                                             : kModePan;
            setMode(mode);
        }
        break;
    }
    case NOTIFY_TILE_CMD_9045:
        setMode(kModeStepping);
        break;
    case NOTIFY_FLIP_X:
        flipHorizontal();
        break;
    case NOTIFY_FLIP_Y:
        flipVertical();
        break;
    case NOTIFY_FLIP_ROTATE:
        if (data != nullptr) {
            rollView(data->floatValue);
        }
        break;
    case NOTIFY_DOCUMENT_BUTTON:
        setMode(kModePaging);
        break;
    case NOTIFY_ROI_LINE:
    case NOTIFY_ROI_POINT:
    case NOTIFY_ROI_ANGLE:
    case NOTIFY_ROI_CIRCLE:
    case NOTIFY_ROI_POLYGON:
    case NOTIFY_ROI_LABEL:
    case NOTIFY_ROI_SELECT:
        if (!relayUnlessFromController(command, data, sender, false) &&
            dynamic_cast<isInteractorImage*>(getInteractor()) != nullptr) {
            // Cross lines are hidden before a region tool takes over, since crossLinesAllowed
            // rejects those modes.
            setCrossLineVisible(false);
            // The mode is kModeLine plus the key's offset from NOTIFY_ROI_LINE, so the ROI keys
            // and modes must keep the same order.
            setMode(kModeLine + (command - NOTIFY_ROI_LINE));
        }
        break;
    case NOTIFY_ROI_REMOVE:
        if (data != nullptr && getActorManager() != nullptr) {
            if (isActorROI* rois = getActorManager()->getROIActor()) {
                // The region id is carried in intValue2 and widened to 64 bits.
                rois->removeROIById(static_cast<std::uint64_t>(data->intValue2));
            }
            if (auto* interactor = dynamic_cast<isInteractorImage*>(getInteractor())) {
                interactor->deselectROI();
            }
        }
        break;
    case NOTIFY_DCM_INFO_HIDE:
    case NOTIFY_DCM_INFO_SHOW:
        if (ownKey) {
            overlay.switchFullInfo(command == NOTIFY_DCM_INFO_SHOW);
        }
        break;
    case NOTIFY_SYNC_POSITION:
        // Only a volume relays the position, and only when another sender sent it. Every other
        // case, including no controller, pans here by x and y.
        if (getController() != nullptr && sender != getController() && volume) {
            relayUnlessFromController(command, data, sender, true);
        } else {
            camera.panByDrag(Vec2(jsonFloat(data, "x"), jsonFloat(data, "y")));
        }
        break;
    case NOTIFY_SYNC_ZOOM:
        zoomWithFocus(data, sender);
        break;
    case NOTIFY_SYNC_ZOOM_ALT:
        if (getController() != nullptr && sender != getController() && volume) {
            relayUnlessFromController(command, data, sender, true);
        } else if (data != nullptr) {
            zoomBy(data->floatValue);
        }
        break;
    case NOTIFY_INTERACT_9076:
        if (!relayUnlessFromController(command, data, sender, true) && imageActor != nullptr) {
            // The ww and wl values are changes applied to the current window, not absolute values.
            imageActor->adjustWindowLevel(jsonFloat(data, "ww"), jsonFloat(data, "wl"));
        }
        break;
    case NOTIFY_INTERACT_9077:
    case NOTIFY_INTERACT_9078:
    case NOTIFY_CINE_SPEED:
        // These keys are only relayed and have no local effect, so when relaying is refused
        // nothing happens.
        relayUnlessFromController(command, data, sender, true);
        break;
    case NOTIFY_SYNC_PAN:
        // Unlike NOTIFY_SYNC_POSITION, a pan with no controller is dropped, and a non-volume drops
        // pans from other senders.
        if (getController() == nullptr) {
            break;
        }
        if (sender != getController()) {
            if (volume) {
                relayUnlessFromController(command, data, sender, true);
            }
        } else {
            camera.panByDrag(Vec2(jsonFloat(data, "x"), jsonFloat(data, "y")));
        }
        break;
    case NOTIFY_SYNC_FOCAL_ZOOM:
        syncFocalZoom(data, sender);
        break;
    case NOTIFY_INTERACT_9082:
        syncWindowLevel(data, sender);
        break;
    case NOTIFY_INTERACT_9083:
        keepFocusInView(sender);
        break;
    case NOTIFY_VIEW_CMD_9100:
        goToPoint(data, sender);
        break;
    case NOTIFY_TILE_CMD_9101:
        if (imageActor != nullptr && data != nullptr) {
            if (const isSliceInfo* slice = shownSlice(imageActor)) {
                // Moves the focus onto the current slice's plane without changing the slice.
                const Vec3 point(jsonFloat(data, "x"), jsonFloat(data, "y"), jsonFloat(data, "z"));
                setFocus(ontoSlicePlane(point, column(slice->matrix, 3), column(slice->matrix, 2)));
                postSlicePlane();
            }
        }
        break;
    case NOTIFY_FOCUS_FRAME:
        if (!relayUnlessFromController(command, data, sender, false) &&
            getActorManager() != nullptr) {
            if (isActorCrossLine* lines = getActorManager()->getCrossLineActor()) {
                lines->showFocusFrame();
            }
        }
        break;
    case NOTIFY_ROI_TO_VIEW:
        if (auto* interactor = dynamic_cast<isInteractorImage*>(getInteractor())) {
            if (data != nullptr) {
                interactor->selectROI(static_cast<isActorROIBase*>(data->buffer));
            }
        }
        break;
    case NOTIFY_TEXT_NODE_TO_VIEW:
        setMode(kModeROISelect);
        break;
    case NOTIFY_VIEW_ACTIVATED:
        activate(data);
        break;
    case NOTIFY_QUICK_MAXIMIZE:
        // Needs both the module key and a matching group before maximising or restoring.
        if (ownKey && data->group == NSNotificationKey::group) {
            maximizeOrRestore(data);
        }
        break;
    case NOTIFY_QUICK_FAVORITE:
        if (ownKey) {
            favouriteCrop(data);
        }
        break;
    case NOTIFY_QUICK_REFORMAT:
        if (ownKey) {
            reformatVisibleRegion();
        }
        break;
    default:
        // Unhandled commands go to the base render window.
        isRenderWindow::onNotification(command, data, sender);
        break;
    }
}

void isViewerImage::resetSlice() {
    if (imageActor == nullptr) {
        return;
    }
    // An orthogonal actor returns to its middle position.
    if (imageActor->isOrthogonal() && imageActor->getPlane() != nullptr) {
        imageActor->setSliceIndex(imageActor->getNumberOfPositions() / 2);
    }
    isImageData* data = isRenderWindow::getImageData();
    isSliceInfo* slice = shownSlice(imageActor);
    if (slice == nullptr) {
        return;
    }
    // A single image refits and recentres. A volume, or a viewer with no data, keeps the focus's
    // in-plane place and takes the slice's depth.
    if (data != nullptr && !data->isVolume()) {
        camera.fitToSlice(slice);
        slicePlane = planeOfSlice(slice);
    } else {
        setFocus(ontoSlicePlane(focusPoint(), column(slice->matrix, 3), column(slice->matrix, 2)));
    }
    postSlicePlane();
}

void isViewerImage::rotatePlane(float degrees) {
    if (imageActor == nullptr || getActorManager() == nullptr) {
        return;
    }
    const isActorCrossLine* lines = getActorManager()->getCrossLineActor();
    const bool crossLineShown = lines != nullptr && lines->isLineVisible();
    // Rotation needs visible cross lines or an axial to coronal view type.
    if (!crossLineShown && (type < VIEW_AXIAL || type > VIEW_CORONAL)) {
        return;
    }
    // About the plane's own vertical axis, through its point.
    Mat4 rotation;
    // For example, 90 degrees becomes about 1.5708 radians about the plane's column 1.
    Mat4::createRotation(normalised(column(slicePlane, 1)), degrees * kDegreesToRadians, &rotation);
    Mat4 rotated = slicePlane;
    for (int c = 0; c < 3; ++c) {
        // Subtracting the rotated zero point leaves only the rotation, so the axis columns turn as
        // directions. The untouched fourth column makes the focus the pivot.
        setColumn(rotated, c,
                  transformPoint(rotation, column(slicePlane, c)) -
                      transformPoint(rotation, Vec3::ZERO));
    }
    slicePlane = rotated;
    imageActor->setObliqueMatrix(slicePlane);
    camera.faceSlicePlane();
    postSlicePlane();
}

// Null data returns at once.
void isViewerImage::zoomWithFocus(NSUI::NSNotificationData* data, cocos2d::Ref* sender) {
    if (data == nullptr) {
        return;
    }
    isImageData* imageData = isRenderWindow::getImageData();
    // From another sender, image data present means a relay; without image data the zoom is
    // applied here directly.
    if (getController() != nullptr && sender != getController()) {
        if (imageData != nullptr) {
            relayUnlessFromController(NOTIFY_SYNC_ZOOM, data, sender, true);
        } else {
            zoomBy(data->floatValue);
        }
        return;
    }
    // Reached from the controller or with no controller. The flag is false only when intValue is
    // 1.
    camera.zoomKeepingFocus(data->floatValue, data->intValue != 1);
}

void isViewerImage::keepFocusInView(cocos2d::Ref* sender) {
    isImageData* imageData = isRenderWindow::getImageData();
    if (getController() != nullptr && sender != getController()) {
        if (imageData != nullptr && imageData->isVolume()) {
            // The relay carries no data. A non-volume ignores the request from other senders.
            relayUnlessFromController(NOTIFY_INTERACT_9083, nullptr, sender, true);
        }
        return;
    }
    camera.keepFocusInView();
}

// Needs a controller, data and a volume; everything else is ignored.
void isViewerImage::syncFocalZoom(NSUI::NSNotificationData* data, cocos2d::Ref* sender) {
    isImageData* imageData = isRenderWindow::getImageData();
    if (getController() == nullptr || data == nullptr || imageData == nullptr ||
        !imageData->isVolume()) {
        return;
    }
    if (sender != getController()) {
        // The camera's describeFocalZoom receives the data's string before the data is relayed
        // without waiting for the next tick.
        camera.describeFocalZoom(data->stringValue);
        relayUnlessFromController(NOTIFY_SYNC_FOCAL_ZOOM, data, sender, false);
        return;
    }
    camera.followFocalZoom(data->floatValue, data->stringValue);
}

void isViewerImage::syncWindowLevel(NSUI::NSNotificationData* data, cocos2d::Ref* sender) {
    cocos2d::Ref* controller = getController();
    if (controller == nullptr || imageActor == nullptr) {
        return;
    }
    // From another sender the incoming values are ignored. The actor's own width and centre are
    // sent to the controller instead, truncated to integers, so 400.7 becomes 400.
    if (sender != controller) {
        std::string json;
        char text[32];
        std::snprintf(text, sizeof(text), "%i", static_cast<int>(imageActor->getWindowWidth()));
        NSUI::UIJson::setString(json, "ww", text);
        std::snprintf(text, sizeof(text), "%i", static_cast<int>(imageActor->getWindowCentre()));
        NSUI::UIJson::setString(json, "wl", text);
        centre()->postString(this, NOTIFY_INTERACT_9082, json, controller, false);
        return;
    }
    // From the controller, the ww and wl values are applied as absolute settings.
    imageActor->setWindowLevel(jsonFloat(data, "ww"), jsonFloat(data, "wl"));
}

void isViewerImage::goToPoint(NSUI::NSNotificationData* data, cocos2d::Ref* sender) {
    if (data == nullptr) {
        return;
    }
    const Vec3 point(jsonFloat(data, "x"), jsonFloat(data, "y"), jsonFloat(data, "z"));
    isImageData* imageData = isRenderWindow::getImageData();
    cocos2d::Ref* controller = getController();
    // On a volume, a point from another sender goes to the controller on the next tick. This
    // viewer moves only its focus and shows the cross lines, without changing the slice.
    if (controller != nullptr && sender != controller && imageData != nullptr &&
        imageData->isVolume()) {
        centre()->postNotification(this, NOTIFY_VIEW_CMD_9100, data, controller, true);
        setFocus(point);
        setCrossLineVisible(true);
        postSlicePlane();
        return;
    }
    // Otherwise an orthogonal actor first jumps to the slice through the point.
    if (imageActor != nullptr && imageActor->isOrthogonal()) {
        imageActor->setSliceAtPoint(point);
    }
    setFocus(point);
    postSlicePlane();
}

void isViewerImage::maximizeOrRestore(NSUI::NSNotificationData* data) {
    isActorOverlay* overlayActor =
        getActorManager() != nullptr ? getActorManager()->getOverlayActor() : nullptr;
    // intValue2 names the tile being maximised. Every other tile toggles between its saved place
    // and a 128 by 128 window at (10000, 10000).
    if (data->intValue2 != referenceId()) {
        if (maximized) {
            maximized = false;
            setPosition(savedPosition);
            setContentSize(savedSize);
        } else {
            savedPosition = getPosition();
            savedSize = getContentSize();
            maximized = true;
            setPosition(Vec2(10000.0f, 10000.0f));
            setContentSize(cocos2d::Size(128.0f, 128.0f));
        }
        if (overlayActor != nullptr) {
            overlayActor->relayout();
        }
        return;
    }
    // The camera is captured first because setContentSize refits it; restoring the eye, look-at
    // and zoom afterwards undoes that refit.
    const isCameraState before = getCameraState();
    if (!maximized) {
        savedPosition = getPosition();
        savedSize = getContentSize();
        maximized = true;
        const cocos2d::Node* parent = getParent();
        // Negating the parent's position puts this tile at the parent's origin, sized from w and h
        // in the data.
        setPosition(parent != nullptr ? -parent->getPosition() : Vec2::ZERO);
        setContentSize(cocos2d::Size(jsonFloat(data, "w"), jsonFloat(data, "h")));
        if (getActorManager() != nullptr) {
            if (isActorCrossLine* lines = getActorManager()->getCrossLineActor()) {
                lines->setFrameVisible(false);
            }
        }
    } else {
        maximized = false;
        setPosition(savedPosition);
        setContentSize(savedSize);
    }
    setCameraEye(before.eye());
    setCameraLookAt(before.center(), before.up());
    setZoom(before.zoom());
    updateBackground();
    if (overlayActor != nullptr) {
        overlayActor->relayout();
    }
    // Announces the new state, 1 for maximised and 0 for restored, tagged with the module key.
    NSUI::NSNotificationData* state = NSUI::NSNotificationData::create();
    state->intValue = maximized ? 1 : 0;
    state->setNotificationKey(NSNotificationKey::key, nullptr);
    centre()->postNotification(this, NOTIFY_QUICK_TOOL_STATE, state, nullptr, false);
}

// Returns false without an actor or slice. On success, corners holds the world points of the
// slice's visible part, in order origin, +x, +x+y, +y.
bool isViewerImage::takeVisibleCorners(Vec3 corners[4]) {
    if (imageActor == nullptr) {
        return false;
    }
    const isSliceInfo* slice = shownSlice(imageActor);
    if (slice == nullptr) {
        return false;
    }
    const Vec3 o = column(slice->matrix, 3);
    // The full extent uses count times spacing, so it covers the outer edge of the last pixel.
    const Vec3 x = column(slice->matrix, 0) * (slice->width * slice->pixelSpacingX);
    const Vec3 y = column(slice->matrix, 1) * (slice->height * slice->pixelSpacingY);
    const Vec3 raw[4] = {o, o + x, o + x + y, o + y};
    const cocos2d::Size size = getContentSize();
    for (int i = 0; i < 4; ++i) {
        Vec3 onScreen;
        getMainCamera()->worldToScreen(raw[i], onScreen);
        // Each corner is clamped to the window; for example, x = -50 in an 800-wide window becomes
        // 0. The projected depth is kept when unprojecting.
        onScreen.x = std::max(0.0f, std::min(size.width, onScreen.x));
        onScreen.y = std::max(0.0f, std::min(size.height, onScreen.y));
        getMainCamera()->screenToWorld(onScreen, corners[i]);
    }
    return true;
}

void isViewerImage::reformatVisibleRegion() {
    Vec3 corners[4];
    if (takeVisibleCorners(corners)) {
        // The corners are passed in the order takeVisibleCorners wrote them.
        imageActor->startReformat(corners[0], corners[1], corners[2], corners[3]);
    }
}

void isViewerImage::favouriteCrop(NSUI::NSNotificationData* data) {
    // An id of 0 means this tile too. It is written into the data further down.
    if (data->intValue2 != referenceId() && data->intValue2 != 0) {
        return;
    }
    Vec3 corners[4];
    if (!takeVisibleCorners(corners)) {
        return;
    }
    const isSliceInfo* shown = shownSlice(imageActor);
    // A slice with no pixel buffer gives no favourite.
    if (shown->data == nullptr) {
        return;
    }
    Mat4 toPixels = shown->matrix;
    toPixels.inverse();
    float box[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    for (const Vec3& corner : corners) {
        const Vec3 p = transformPoint(toPixels, corner);
        // The inverse matrix gives millimetres in the slice's own frame, and dividing by the
        // spacing gives pixel units.
        const float px = p.x / shown->pixelSpacingX;
        const float py = p.y / shown->pixelSpacingY;
        box[0] = std::min(box[0], px);
        box[1] = std::min(box[1], py);
        box[2] = std::max(box[2], px);
        box[3] = std::max(box[3], py);
    }
    // The box is widened outwards and clamped to the grid. For example, 10.4 to 200.6 gives
    // columns 10 to 201 and a width of 191.
    const int left = std::max(0, std::min(shown->width, static_cast<int>(std::floor(box[0]))));
    const int top = std::max(0, std::min(shown->height, static_cast<int>(std::floor(box[1]))));
    const int right = std::max(0, std::min(shown->width, static_cast<int>(std::ceil(box[2]))));
    const int bottom = std::max(0, std::min(shown->height, static_cast<int>(std::ceil(box[3]))));
    const int width = right - left;
    const int height = bottom - top;
    if (width <= 0 || height <= 0) {
        return;
    }
    // The favourite keeps the image as the cell shows it: its rows run down the screen and its
    // columns across, however the slice's own grid lies under the camera (a coronal or sagittal
    // slice is made along the volume's axes and shown turned a quarter).
    const Vec3 xAxis = column(shown->matrix, 0);
    const Vec3 yAxis = column(shown->matrix, 1);
    Vec3 atOrigin;
    Vec3 alongX;
    Vec3 alongY;
    getMainCamera()->worldToScreen(column(shown->matrix, 3), atOrigin);
    getMainCamera()->worldToScreen(column(shown->matrix, 3) + xAxis, alongX);
    getMainCamera()->worldToScreen(column(shown->matrix, 3) + yAxis, alongY);
    const Vec2 xOnScreen(alongX.x - atOrigin.x, alongX.y - atOrigin.y);
    const Vec2 yOnScreen(alongY.x - atOrigin.x, alongY.y - atOrigin.y);
    // Screen y points up; the favourite's rows go down.
    const bool turned = std::fabs(xOnScreen.x) < std::fabs(xOnScreen.y);
    // Across runs backwards when the axis that maps to screen x points left. Down runs backwards
    // when the axis that maps to rows points up the screen.
    const bool acrossBackwards = turned ? yOnScreen.x < 0.0f : xOnScreen.x < 0.0f;
    const bool downBackwards = turned ? xOnScreen.y > 0.0f : yOnScreen.y > 0.0f;
    const int outWidth = turned ? height : width;
    const int outHeight = turned ? width : height;
    // The slice pixel at (column c, row r) of the favourite.
    const auto sourceOf = [&](int c, int r, int& i, int& j) {
        const int across = acrossBackwards ? outWidth - 1 - c : c;
        const int down = downBackwards ? outHeight - 1 - r : r;
        i = left + (turned ? down : across);
        j = top + (turned ? across : down);
    };
    const int bytes = cropBytesPerPixel(shown->pixelType);
    // width * height equals outWidth * outHeight, because turning only swaps the two.
    auto* pixels =
        static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(width) * height * bytes));
    if (pixels == nullptr) {
        return;
    }
    const auto* source = static_cast<const unsigned char*>(shown->data);
    for (int r = 0; r < outHeight; ++r) {
        for (int c = 0; c < outWidth; ++c) {
            int i = 0;
            int j = 0;
            sourceOf(c, r, i, j);
            // Both buffers are row-major: the output uses outWidth as its stride and the slice
            // uses its own width.
            std::memcpy(pixels + (static_cast<std::size_t>(r) * outWidth + c) * bytes,
                        source + (static_cast<std::size_t>(j) * shown->width + i) * bytes,
                        static_cast<std::size_t>(bytes));
        }
    }
    auto* crop = new isSliceInfo();
    // The crop starts as a copy of the shown slice's record. Frames, window, axes, spacing, size
    // and data are then overwritten.
    shown->copyTo(crop);
    crop->frames = 1;
    crop->windowWidth = imageActor->getWindowWidth();
    crop->windowCentre = imageActor->getWindowCentre();
    const float across = acrossBackwards ? -1.0f : 1.0f;
    const float down = downBackwards ? -1.0f : 1.0f;
    const Vec3 columnsAxis = (turned ? yAxis : xAxis) * across;
    const Vec3 rowsAxis = (turned ? xAxis : yAxis) * down;
    Vec3 normal;
    // The normal is the cross product of the new column and row axes, so a flipped axis also flips
    // the normal.
    Vec3::cross(columnsAxis, rowsAxis, &normal);
    int i0 = 0;
    int j0 = 0;
    // The world position of the favourite's first pixel becomes the crop's origin.
    sourceOf(0, 0, i0, j0);
    setColumn(crop->matrix, 0, columnsAxis);
    setColumn(crop->matrix, 1, rowsAxis);
    setColumn(crop->matrix, 2, normal);
    setColumn(crop->matrix, 3,
              transformPoint(shown->matrix,
                             Vec3(i0 * shown->pixelSpacingX, j0 * shown->pixelSpacingY, 0.0f)));
    // A turned crop swaps the spacings along with the width and height.
    crop->pixelSpacingX = turned ? shown->pixelSpacingY : shown->pixelSpacingX;
    crop->pixelSpacingY = turned ? shown->pixelSpacingX : shown->pixelSpacingY;
    crop->width = outWidth;
    crop->height = outHeight;
    crop->data = pixels;
    if (data->intValue2 == 0) {
        data->intValue2 = referenceId();
    }
    // The autoreleased carrier holds the crop in its buffer and is posted at once, not on the next
    // tick.
    auto* captured = new isCropSliceData();
    captured->init();
    captured->autorelease();
    captured->buffer = crop;
    // What the region shows beyond one slice, for whoever keeps it.
    captured->stringValue = describeShownSlab(*imageActor);
    captured->setNotificationKey(NSNotificationKey::key, nullptr);
    centre()->postNotification(nullptr, NOTIFY_VIEW_CAPTURED, captured, nullptr, false);
}

// Posts three notifications on the next tick: one naming the group as the active one, the
// activation forwarded to the controller if there is one, and a quick-tool opening request with
// this viewer as its object.
void isViewerImage::activate(NSUI::NSNotificationData* data) {
    NSUI::NSNotificationCenter* center = centre();
    NSUI::NSNotificationData* active = NSUI::NSNotificationData::create();
    active->setObject(static_cast<cocos2d::Ref*>(NSNotificationKey::group));
    center->postNotification(this, NOTIFY_ACTIVE_APPMANAGER, active, nullptr, true);
    if (getController() != nullptr) {
        center->postNotification(this, NOTIFY_VIEW_ACTIVATED, data, getController(), true);
    }
    NSUI::NSNotificationData* tool = NSUI::NSNotificationData::create();
    tool->setObject(this);
    tool->setNotificationKey(NSNotificationKey::key, nullptr);
    center->postNotification(this, NOTIFY_QUICK_TOOL_OPEN, tool, nullptr, true);
}

}  // namespace isImageSDK
