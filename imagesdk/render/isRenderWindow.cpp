/*
 * Base render window for the viewers: touches go to the attached interactor, mouse drags become
 * zoom and pan steps applied at once with their totals handed to a controller when the button is
 * released, and command keys arriving through the notification center are funnelled into
 * onNotification. init must run before use: it creates the touch listener, the retained actor
 * manager and the observers, and registers whatever keys addObservedKeys placed in _observedKeys.
 * Binding image data empties the actor manager and reposts the edge orientation letters. cleanup
 * or the destructor undoes init, removing the listener before anything it calls into is released.
 */
#include "imagesdk/render/isRenderWindow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/EventDispatcher.h"
#include "imagesdk/data/isGeometry.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/render/isActorManager.h"
#include "imagesdk/render/isActorOverlay.h"
#include "imagesdk/render/isActorROI.h"
#include "imagesdk/render/isInteractorBase.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/UIJson.h"

namespace isImageSDK {

namespace {

// Zoom drag steps and the pixel scales beyond which they stop enlarging or shrinking further.
constexpr float kZoomInStep = 1.05f;
constexpr float kZoomOutStep = 0.95f;
constexpr float kMinPixelScale = 0.1f;
constexpr float kMaxPixelScale = 10.0f;
// A drag whose zoom total stays within this of 1, or whose pan total stays within this of zero on
// both axes, sends no total when the button is released.
constexpr float kTotalEpsilon = 0.001f;

// Fixed four decimals, so 2.5 becomes "2.5000"; snprintf truncates anything longer than the
// 32-byte buffer.
std::string formatted(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.4f", value);
    return text;
}

// Writes both coordinates as strings under the keys x and y, the form readPan parses back.
std::string panJson(const cocos2d::Vec2& pan) {
    std::string json;
    NSUI::UIJson::setString(json, "x", formatted(pan.x));
    NSUI::UIJson::setString(json, "y", formatted(pan.y));
    return json;
}

// A null notification is read as an empty JSON text instead of being dereferenced.
void readPan(const NSUI::NSNotificationData* data, float& x, float& y) {
    const std::string json = data != nullptr ? data->stringValue : std::string();
    x = static_cast<float>(std::atof(NSUI::UIJson::getString(json, "x").c_str()));
    y = static_cast<float>(std::atof(NSUI::UIJson::getString(json, "y").c_str()));
}

// Sum of the first letters of the four edges of the plane spanned by two directions.
int edgeLetterSum(const cocos2d::Vec3& row, const cocos2d::Vec3& column, int headFeetCode,
                  int orientationCode) {
    // Zeroed so that any slot computeOrientationLabels leaves untouched stays zero; the first
    // letter of each edge sits at offsets 0, 3, 6 and 9.
    char labels[12] = {};
    computeOrientationLabels(row, column, headFeetCode, orientationCode, labels);
    // Adding the letter codes ignores which edge carries which letter, so a plane matches its
    // expected sum however it is rotated or flipped.
    return labels[0] + labels[3] + labels[6] + labels[9];
}

}  // namespace

// Releases only what cleanup has not already released and nulled, so a window that went through
// cleanup releases nothing twice here.
isRenderWindow::~isRenderWindow() {
    // A window released without cleanup: its listener calls back into it, so it goes first.
    if (_touchListener != nullptr && _eventDispatcher != nullptr) {
        _eventDispatcher->removeEventListener(_touchListener);
        _touchListener = nullptr;
    }
    if (_interactor != nullptr) {
        _interactor->cleanup();
        _interactor->release();
    }
    if (_actorManager != nullptr) {
        _actorManager->release();
    }
    if (_imageData != nullptr) {
        _imageData->release();
    }
}

bool isRenderWindow::init() {
    if (!isRenderWindowBase::init()) {
        return false;
    }
    _controller = nullptr;
    _interactor = nullptr;
    // Each of the four callbacks captures the raw this pointer and forwards the touches unchanged
    // to the matching virtual handler.
    _touchListener = cocos2d::EventListenerTouchAllAtOnce::create();
    _touchListener->onTouchesBegan = [this](const std::vector<cocos2d::Touch*>& touches,
                                            cocos2d::Event* event) {
        onTouchesBegan(touches, event);
    };
    _touchListener->onTouchesMoved = [this](const std::vector<cocos2d::Touch*>& touches,
                                            cocos2d::Event* event) {
        onTouchesMoved(touches, event);
    };
    _touchListener->onTouchesEnded = [this](const std::vector<cocos2d::Touch*>& touches,
                                            cocos2d::Event* event) {
        onTouchesEnded(touches, event);
    };
    _touchListener->onTouchesCancelled = [this](const std::vector<cocos2d::Touch*>& touches,
                                                cocos2d::Event* event) {
        onTouchesCancelled(touches, event);
    };
    // A fixed-priority listener is not tied to this node's place in the scene, so the began and
    // moved handlers check visibility themselves.
    _eventDispatcher->addEventListenerWithFixedPriority(_touchListener, 100);
    // Drag totals start neutral: no pan and a zoom factor of 1.
    _mousePanTotal = cocos2d::Vec2::ZERO;
    _mouseZoomTotal = 1.0f;
    setLayoutType(5);
    _actorManager = isActorManager::create();
    if (_actorManager == nullptr) {
        return false;
    }
    // Retained here and released in cleanup or the destructor; it is then emptied, tied to this
    // window and given the window's key with no group.
    _actorManager->retain();
    _actorManager->releaseAll();
    _actorManager->setWindow(this);
    _actorManager->setNotificationKey(key, nullptr);
    _imageData = nullptr;
    // Subclass keys must be in _observedKeys by the time this returns; keys appended later are not
    // registered by this loop.
    addObservedKeys();
    NSUI::NSNotificationCenter* center = NSUI::NSNotificationCenter::getInstance();
    const auto callback = [this](cocos2d::Ref* sender, unsigned observedKey,
                                 NSUI::NSNotificationData* data) {
        notificationCallback(sender, observedKey, data);
    };
    for (int observed : _observedKeys) {
        // Each observed key is registered with this window as both the observer and the second
        // argument, while the three shared commands below pass null as the second argument.
        center->addObserver(this, this, callback, observed);
    }
    // Commands that reach every render window.
    for (int everyWindow : {NOTIFY_QUICK_MAXIMIZE, NOTIFY_QUICK_FAVORITE, NOTIFY_QUICK_LINK}) {
        center->addObserver(this, nullptr, callback, everyWindow);
    }
    return true;
}

// Runs the base cleanup first, then detaches touch input and the interactor, removes the
// observers, and only then releases the actor manager and data; each pointer is nulled so a later
// cleanup or the destructor does nothing more.
void isRenderWindow::cleanup() {
    isRenderWindowBase::cleanup();
    if (_touchListener != nullptr) {
        _eventDispatcher->removeEventListener(_touchListener);
        _touchListener = nullptr;
    }
    if (_interactor != nullptr) {
        // Gives up a gesture it owns and its reference to this window.
        _interactor->cleanup();
        _interactor->release();
        _interactor = nullptr;
    }
    removeOwnObservers();
    if (_actorManager != nullptr) {
        _actorManager->cleanup();
        _actorManager->release();
        _actorManager = nullptr;
    }
    if (_imageData != nullptr) {
        _imageData->release();
        _imageData = nullptr;
    }
}

// Clears the actor manager, data and controller pointers without releasing them, so neither
// cleanup nor the destructor releases them afterwards.
void isRenderWindow::forgetLinks() {
    isRenderWindowBase::forgetLinks();
    _actorManager = nullptr;
    _imageData = nullptr;
    _controller = nullptr;
}

void isRenderWindow::setNotificationKey(unsigned newKey, void* newGroup) {
    NSNotificationKey::setNotificationKey(newKey, newGroup);
    if (_actorManager != nullptr) {
        _actorManager->setNotificationKey(newKey, nullptr);
    }
}

void isRenderWindow::setController(cocos2d::Ref* controller) {
    _controller = controller;
}

void isRenderWindow::setInteractor(isInteractorBase* interactor) {
    // Installing the same interactor again returns at once instead of cleaning up the one in use;
    // null detaches the current one.
    if (interactor == _interactor) {
        return;
    }
    // The new interactor is retained and pointed at this window before the old one is cleaned up
    // and released.
    if (interactor != nullptr) {
        interactor->retain();
        interactor->setRenderWindow(this);
    }
    if (_interactor != nullptr) {
        _interactor->cleanup();
        _interactor->release();
    }
    _interactor = interactor;
}

void isRenderWindow::onImageDataChanged() {}

void isRenderWindow::addObservedKeys() {}

bool isRenderWindow::isVolumeWindow() const {
    return false;
}

bool isRenderWindow::isShownSlicePlaced() const {
    return true;
}

bool isRenderWindow::isShownSliceMeasured() const {
    return true;
}

void isRenderWindow::notificationCallback(cocos2d::Ref* sender, unsigned observedKey,
                                          NSUI::NSNotificationData* data) {
    onNotification(static_cast<int>(observedKey), data, sender);
}

// Retains the new data before releasing the old; null unbinds, after which onViewChanged posts
// nothing.
void isRenderWindow::setImageData(isImageData* data) {
    if (data == _imageData) {
        return;
    }
    if (data != nullptr) {
        data->retain();
    }
    if (_imageData != nullptr) {
        _imageData->release();
    }
    _imageData = data;
    if (_actorManager != nullptr) {
        // Actors built for the previous data are dropped even when the new data is null.
        _actorManager->releaseAll();
        // The measurements of the new data come back with its name.
        if (data != nullptr) {
            if (isActorROI* rois = _actorManager->getROIActor()) {
                rois->setDataName(data->getDataName());
            }
        }
    }
    // The subclass rebuilds its actors first, so the letters posted by onViewChanged follow the
    // new data.
    onImageDataChanged();
    onViewChanged();
}

void isRenderWindow::setVisible(bool visible) {
    isRenderWindowBase::setVisible(visible);
    if (_actorManager != nullptr) {
        if (isActorOverlay* overlay = _actorManager->getOverlayActor()) {
            overlay->setVisible(visible);
        }
    }
}

void isRenderWindow::setContentSize(const cocos2d::Size& size) {
    const cocos2d::Size previous = getContentSize();
    isRenderWindowBase::setContentSize(size);
    // Nothing is posted before the base sets _ready.
    if (_ready && (previous.width != size.width || previous.height != size.height)) {
        postCameraChanged();
    }
}

void isRenderWindow::onViewChanged() {
    if (_imageData == nullptr) {
        return;
    }
    // Stays all zero when the slice cannot be placed, so every edge then gets an empty letter.
    char labels[12] = {};
    // Letters over a slice that cannot be placed would name sides nobody knows.
    if (isShownSlicePlaced()) {
        const isCameraState state = getCameraState();
        // Screen right and the negated screen up are handed in as the two directions whose edge
        // letters are computed.
        computeOrientationLabels(state.right(), -state.up(), _imageData->headFeetCode,
                                 _imageData->orientationCode, labels);
    }
    std::string json;
    const char* const edges[4] = {"t", "r", "b", "l"};
    // Builds keys t, r, b and l from the first letter of each three-character slot.
    for (int edge = 0; edge < 4; ++edge) {
        const char letter[2] = {labels[edge * 3], '\0'};
        NSUI::UIJson::setString(json, edges[edge], letter);
    }
    // Sent to this window's own group, with the same final flag relay uses.
    NSUI::NSNotificationCenter::getInstance()->postString(this, NOTIFY_OVERLAY_CORNERS, json, this,
                                                          true);
}

int isRenderWindow::getSliceAxis(int plane) {
    if (_imageData == nullptr) {
        return 0;
    }
    static const int kPlaneSums[3] = {'L' + 'R' + 'A' + 'P', 'A' + 'P' + 'S' + 'I',
                                      'L' + 'R' + 'S' + 'I'};
    // An out-of-range plane returns 0, the same value as a match on the first pair or no match at
    // all.
    if (plane < 0 || plane > 2) {
        return 0;
    }
    _imageData->update();
    const cocos2d::Mat4& m = _imageData->worldMatrix;
    // Elements 0-2, 4-6 and 8-10 are taken as the three direction columns of the matrix, without
    // normalising them.
    const cocos2d::Vec3 columns[3] = {cocos2d::Vec3(m.m[0], m.m[1], m.m[2]),
                                      cocos2d::Vec3(m.m[4], m.m[5], m.m[6]),
                                      cocos2d::Vec3(m.m[8], m.m[9], m.m[10])};
    const int pairs[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    for (int axis = 0; axis < 3; ++axis) {
        if (edgeLetterSum(columns[pairs[axis][0]], columns[pairs[axis][1]],
                          _imageData->headFeetCode,
                          _imageData->orientationCode) == kPlaneSums[plane]) {
            return axis;
        }
    }
    return 0;
}

void isRenderWindow::relay(int relayedKey, NSUI::NSNotificationData* data) {
    NSUI::NSNotificationCenter::getInstance()->postNotification(this, relayedKey, data, _controller,
                                                                true);
}

void isRenderWindow::onNotification(int command, NSUI::NSNotificationData* data,
                                    cocos2d::Ref* sender) {
    // fromController needs a controller, so with none set, no sender counts as the controller.
    const bool fromController = _controller != nullptr && sender == _controller;
    switch (command) {
    case NOTIFY_VIEW_SYNC_9021:
        // Without a controller, or when the controller sends it, the window announces a camera
        // change; from any other sender it is forwarded to the controller's group with false as
        // the last argument, where relay passes true.
        if (_controller == nullptr || fromController) {
            postCameraChanged();
        } else {
            NSUI::NSNotificationCenter::getInstance()->postNotification(this, command, data,
                                                                        _controller, false);
        }
        break;
    // A drag step: the pan is applied to this window at once, whatever the sender.
    case NOTIFY_SYNC_POSITION: {
        float x = 0.0f;
        float y = 0.0f;
        readPan(data, x, y);
        panBy(x, y);
        break;
    }
    // Both zoom keys apply the factor in floatValue directly; a null payload is ignored.
    case NOTIFY_SYNC_ZOOM:
    case NOTIFY_SYNC_ZOOM_ALT:
        if (data != nullptr) {
            zoomBy(data->floatValue);
        }
        break;
    // A drag's pan total: dropped without a controller, sent to the controller when it comes from
    // any other sender (such as this window's own mouse-up), and applied only when it comes from
    // the controller.
    case NOTIFY_SYNC_PAN:
        if (_controller == nullptr) {
            break;
        }
        if (!fromController) {
            relay(command, data);
        } else {
            float x = 0.0f;
            float y = 0.0f;
            readPan(data, x, y);
            panBy(x, y);
        }
        break;
    // A drag's zoom total follows the same route as the pan total and is applied as one zoomBy
    // with the accumulated factor.
    case NOTIFY_SYNC_FOCAL_ZOOM:
        if (_controller == nullptr) {
            break;
        }
        if (!fromController) {
            relay(command, data);
        } else if (data != nullptr) {
            zoomBy(data->floatValue);
        }
        break;
    // Relayed whatever the sender, but only when a controller exists.
    case NOTIFY_VIEW_ACTIVATED:
        if (_controller != nullptr) {
            relay(command, data);
        }
        break;
    default:
        break;
    }
}

// Always reports the scroll handled, even a zero step that posts nothing.
bool isRenderWindow::onMouseScroll(float, float, float scrollY) {
    if (scrollY < 0.0f) {
        onNotification(NOTIFY_WHEEL_UP, nullptr, this);
    } else if (scrollY > 0.0f) {
        onNotification(NOTIFY_WHEEL_DOWN, nullptr, this);
    }
    return true;
}

bool isRenderWindow::onMouseDown(float, float) {
    // Starts a fresh zoom total for the drag; the pan total is reset by onMouseUp.
    _mouseZoomTotal = 1.0f;
    return true;
}

bool isRenderWindow::onMouseMove(float x, float y) {
    const cocos2d::Vec2 d = cocos2d::Vec2(x, y) - previousMousePoint;
    // The right button wins over the middle one when both are down.
    if (rightButtonDown) {
        // Only mainly vertical motion zooms: a step of (3, 4) gives factor 1.05, while (5, 4) does
        // nothing but is still reported handled.
        if (std::fabs(d.y) > std::fabs(d.x)) {
            const float factor = d.y > 0.0f ? kZoomInStep : kZoomOutStep;
            const float scale = getPixelScale();
            // The limits are tested on the scale before the step: from 9.9 one more enlarging step
            // reaches about 10.4, after which enlarging is refused while shrinking steps still
            // pass.
            const bool pastLimit = (scale < kMinPixelScale && factor < 1.0f) ||
                                   (scale > kMaxPixelScale && factor > 1.0f);
            if (!pastLimit) {
                // Only applied steps enter the total, so the total at release matches the zoom
                // actually done.
                _mouseZoomTotal *= factor;
                NSUI::NSNotificationData* step = NSUI::NSNotificationData::create();
                step->floatValue = factor;
                step->intValue = 1;
                onNotification(NOTIFY_SYNC_ZOOM, step, this);
            }
        }
        return true;
    }
    if (middleButtonDown) {
        // Horizontal motion is negated and vertical kept, in both the step and the running total,
        // so the two agree in sign.
        _mousePanTotal.x -= d.x;
        _mousePanTotal.y += d.y;
        NSUI::NSNotificationData* step = NSUI::NSNotificationData::create();
        step->stringValue = panJson(cocos2d::Vec2(-d.x, d.y));
        onNotification(NOTIFY_SYNC_POSITION, step, this);
        return true;
    }
    return false;
}

// Example: three enlarging steps leave a total of about 1.158, which is sent; one enlarging and
// one shrinking step leave 0.9975, still 0.0025 from 1 and so also sent. Both totals are reset
// after every release, with or without a button down.
bool isRenderWindow::onMouseUp(float, float) {
    bool handled = false;
    if (rightButtonDown) {
        if (std::fabs(_mouseZoomTotal - 1.0f) > kTotalEpsilon) {
            NSUI::NSNotificationData* total = NSUI::NSNotificationData::create();
            total->floatValue = _mouseZoomTotal;
            onNotification(NOTIFY_SYNC_FOCAL_ZOOM, total, this);
        }
        // Sent with a null sender, so onNotification relays it whenever a controller is set.
        onNotification(NOTIFY_VIEW_ACTIVATED, nullptr, nullptr);
        handled = true;
    } else if (middleButtonDown) {
        if (std::fabs(_mousePanTotal.x) > kTotalEpsilon ||
            std::fabs(_mousePanTotal.y) > kTotalEpsilon) {
            NSUI::NSNotificationData* total = NSUI::NSNotificationData::create();
            total->stringValue = panJson(_mousePanTotal);
            onNotification(NOTIFY_SYNC_PAN, total, this);
        }
        onNotification(NOTIFY_VIEW_ACTIVATED, nullptr, nullptr);
        handled = true;
    }
    _mousePanTotal = cocos2d::Vec2::ZERO;
    _mouseZoomTotal = 1.0f;
    return handled;
}

bool isRenderWindow::isChainVisible() const {
    // Walks from this node up through every parent; one hidden ancestor makes the whole chain
    // hidden.
    for (const cocos2d::Node* node = this; node != nullptr; node = node->getParent()) {
        if (!node->isVisible()) {
            return false;
        }
    }
    return true;
}

void isRenderWindow::onTouchesBegan(const std::vector<cocos2d::Touch*>& touches, cocos2d::Event*) {
    // Began and moved touches reach the interactor only while the window and all its ancestors are
    // visible.
    if (_interactor != nullptr && isChainVisible()) {
        _interactor->touchesBegan(touches);
    }
}

void isRenderWindow::onTouchesMoved(const std::vector<cocos2d::Touch*>& touches, cocos2d::Event*) {
    if (_interactor != nullptr && isChainVisible()) {
        _interactor->touchesMoved(touches);
    }
}

void isRenderWindow::onTouchesEnded(const std::vector<cocos2d::Touch*>& touches, cocos2d::Event*) {
    // Ended and cancelled touches skip the visibility check, so a gesture begun while visible is
    // still closed if the window is hidden meanwhile.
    if (_interactor != nullptr) {
        _interactor->touchesEnded(touches);
    }
}

void isRenderWindow::onTouchesCancelled(const std::vector<cocos2d::Touch*>& touches,
                                        cocos2d::Event*) {
    if (_interactor != nullptr) {
        _interactor->touchesCancelled(touches);
    }
}

}  // namespace isImageSDK
