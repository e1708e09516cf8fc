/*
 * Holds a grid of image cells: plane view types get a browser cell and VR or MIP get a volume
 * cell, each recorded in a KeyViewProperty. Properties are stored in _bindings under a key built
 * from the series' and second data's ref IDs. _active is the cell that single-cell queries and
 * commands use, and it is set to the first cell added. For a linked cell the collect methods
 * gather the cells a command spreads to; an unlinked cell gets only itself back. A resize keeps
 * each cell's position and size as fractions of the container, and the add-series button stays
 * centred, hidden by the next addViewer.
 */
#include "imagesdk/viewers/isViewerMulti.h"

#include "engine/base/Director.h"
#include "engine/ui/Button.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/render/isActorCrossLine.h"
#include "imagesdk/render/isActorImage.h"
#include "imagesdk/render/isActorManager.h"
#include "imagesdk/viewers/appManager.h"
#include "imagesdk/viewers/isViewerBrowser.h"
#include "imagesdk/viewers/isViewerImage.h"
#include "imagesdk/viewers/isViewerVR.h"
#include "imagesdk/vr/isActorVR.h"
#include "toolkit/core/NSNotificationCenter.h"

namespace isImageSDK {

namespace {

const char* const kAddSeriesName = "addSeries";
const char* const kAddSeriesImage = "imageSDK/addImage.png";
constexpr int kAddSeriesZOrder = 100;
// Second data counts in the binding key in steps this large.
constexpr std::uint64_t kSecondDataFactor = 1000000;

// Relies on the view type constants' order: every value from VIEW_SLICE to VIEW_OBLIQUE counts as
// a plane type.
bool isPlaneType(int viewType) {
    return viewType >= VIEW_SLICE && viewType <= VIEW_OBLIQUE;
}

bool isVolumeType(int viewType) {
    return viewType == VIEW_VR || viewType == VIEW_MIP;
}

bool isOrthogonalType(int viewType) {
    return viewType >= VIEW_AXIAL && viewType <= VIEW_CORONAL;
}

// A property with no viewer counts as unlinked.
bool isLinked(KeyViewProperty* property) {
    return property->getViewer() != nullptr && property->getViewer()->linked;
}

}  // namespace

// Two-phase cocos2d creation: on a failed init the object is deleted; otherwise it is
// autoreleased, so it lives only if something retains it, for instance a parent node's addChild.
isViewerMulti* isViewerMulti::create() {
    auto* multi = new isViewerMulti();
    if (!multi->init()) {
        delete multi;
        return nullptr;
    }
    multi->autorelease();
    return multi;
}

isViewerMulti::~isViewerMulti() {
    // getExistingInstance is used so that tearing down does not create the notification centre.
    if (NSUI::NSNotificationCenter* center = NSUI::NSNotificationCenter::getExistingInstance()) {
        center->removeObserver(this);
    }
}

bool isViewerMulti::init() {
    if (!cocos2d::ui::Layout::init()) {
        return false;
    }
    _active = nullptr;
    // Observers are registered while the background is still black and fully opaque; addViewer
    // makes the background transparent once a cell exists.
    registerObservers();
    _owner = nullptr;
    setBackGroundColorType(BackGroundColorType::SOLID);
    setBackGroundColor(cocos2d::Color3B::BLACK);
    setBackGroundColorOpacity(255);
    cocos2d::Director::getInstance()->setClearColor(cocos2d::Color4F(0.2f, 0.2f, 0.2f, 1.0f));
    return true;
}

void isViewerMulti::cleanup() {
    // After cleanup the container holds no properties and _active is null.
    cocos2d::ui::Layout::cleanup();
    if (NSUI::NSNotificationCenter* center = NSUI::NSNotificationCenter::getExistingInstance()) {
        center->removeObserver(this);
    }
    releaseProperties();
}

void isViewerMulti::onEnterTransitionDidFinish() {
    cocos2d::ui::Layout::onEnterTransitionDidFinish();
}

void isViewerMulti::releaseProperties() {
    // Cleared first because the property it points to is about to be released.
    _active = nullptr;
    // Moved out first: releasing a viewer may run code that walks the map.
    std::map<std::uint64_t, cocos2d::Vector<KeyViewProperty*>> bindings;
    bindings.swap(_bindings);
    bindings.clear();
}

std::uint64_t isViewerMulti::bindingKey(isImageData* series, cocos2d::Ref* secondData) {
    std::uint64_t bindKey = series != nullptr ? series->getRefID() : 0;
    if (secondData != nullptr) {
        bindKey += kSecondDataFactor * secondData->getRefID();
    }
    return bindKey;
}

cocos2d::Node* isViewerMulti::nodeOf(isViewer* viewer) const {
    return dynamic_cast<cocos2d::Node*>(viewer);
}

isViewerBrowser* isViewerMulti::browserOf(KeyViewProperty* property) {
    return property != nullptr ? dynamic_cast<isViewerBrowser*>(property->getViewer()) : nullptr;
}

isViewerVR* isViewerMulti::volumeViewerOf(KeyViewProperty* property) {
    return property != nullptr ? dynamic_cast<isViewerVR*>(property->getViewer()) : nullptr;
}

// Ordered by binding key, then by insertion order within a key; every "first match" search below
// follows this order.
isViewerMulti::Properties isViewerMulti::allProperties() const {
    Properties all;
    for (const auto& entry : _bindings) {
        for (KeyViewProperty* property : entry.second) {
            all.push_back(property);
        }
    }
    return all;
}

// No cell is made when the series is null, when a non-slice type's series is not a volume, or when
// the type is neither a plane nor a volume type. The add-series button is hidden before these
// checks, so it stays hidden even when no cell is made.
void isViewerMulti::addViewer(int viewType, bool linked, const cocos2d::Rect& rect,
                              isImageData* series) {
    if (series == nullptr) {
        return;
    }
    if (cocos2d::Node* button = getChildByName(kAddSeriesName)) {
        button->setVisible(false);
    }
    if (viewType != VIEW_SLICE) {
        // update runs first so that isVolume reflects the series' current state.
        series->update();
        if (!series->isVolume()) {
            return;
        }
    }
    isViewer* viewer = nullptr;
    if (isPlaneType(viewType)) {
        isViewerBrowser* browser = isViewerBrowser::create();
        if (browser == nullptr) {
            return;
        }
        // The cell takes the container's notification key and group.
        browser->setNotificationKey(key, group);
        browser->setContentSize(rect.size);
        browser->setPosition(rect.origin);
        addChild(browser);
        browser->setOwner(this);
        // Tiles are laid out only after the cell has its size and parent.
        browser->layoutTiles();
        viewer = browser;
    } else if (isVolumeType(viewType)) {
        isViewerVR* volume = isViewerVR::create();
        if (volume == nullptr) {
            return;
        }
        volume->setNotificationKey(key, group);
        volume->setContentSize(rect.size);
        volume->setPosition(rect.origin);
        addChild(volume);
        volume->setController(this);
        if (viewType == VIEW_VR) {
            volume->setVRMode();
        } else {
            volume->setMIPMode();
        }
        viewer = volume;
    } else {
        return;
    }

    KeyViewProperty* property = KeyViewProperty::create();
    property->rect = rect;
    property->setViewer(viewer);
    // linked must be set before findPartner, because isLinked reads it from the viewer.
    viewer->linked = linked;
    property->setSeries(series);
    viewer->setImageData(series);
    viewer->setSecondData(nullptr);
    viewer->setViewType(viewType);

    // The new property is not in _bindings yet, so findPartner cannot return it.
    KeyViewProperty* partner = findPartner(property);
    if (linked && partner != nullptr) {
        syncWithPartner(property, partner, SYNC_SLICE);
    } else if (viewType >= VIEW_SLICE && viewType <= VIEW_CORONAL) {
        browserOf(property)->centerSlices();
    }
    // The first cell added becomes the active one.
    if (_bindings.empty()) {
        _active = property;
    }
    // Keyed with no second data, matching setSecondData(nullptr) above, so findPropertyOfViewer
    // finds it while the viewer's data stays the same.
    _bindings[bindingKey(series, nullptr)].pushBack(property);
    setBackGroundColorOpacity(0);
}

void isViewerMulti::removeAllViewers() {
    // Pending posts owned by the container are dropped before its cells go.
    NSUI::NSNotificationCenter::getInstance()->cancelPendingForOwner(this);
    for (KeyViewProperty* property : allProperties()) {
        if (cocos2d::Node* node = nodeOf(property->getViewer())) {
            node->removeFromParentAndCleanup(true);
        }
    }
    releaseProperties();
}

// Example: an old size of 1000 x 800 with a cell at (500, 0) sized 500 x 800 gives the fractions
// 0.5, 0, 0.5, 1; at 1200 x 900 the cell moves to (600, 0) and becomes 600 x 900.
void isViewerMulti::setContentSize(const cocos2d::Size& size) {
    const cocos2d::Size old = getContentSize();
    struct Fractions {
        cocos2d::Node* node;
        float x, y, w, h;
    };
    std::vector<Fractions> cells;
    // Cells placed in an empty container have no proportion to keep.
    if (old.width > 0.0f && old.height > 0.0f) {
        for (KeyViewProperty* property : allProperties()) {
            cocos2d::Node* node = nodeOf(property->getViewer());
            if (node == nullptr) {
                continue;
            }
            const cocos2d::Vec2& p = node->getPosition();
            const cocos2d::Size& s = node->getContentSize();
            cells.push_back({node, p.x / old.width, p.y / old.height, s.width / old.width,
                             s.height / old.height});
        }
    }
    // The base size is set only after the fractions are taken, because they divide by the old
    // size.
    cocos2d::ui::Layout::setContentSize(size);
    for (const Fractions& cell : cells) {
        cell.node->setPosition(cocos2d::Vec2(cell.x * size.width, cell.y * size.height));
        cell.node->setContentSize(cocos2d::Size(cell.w * size.width, cell.h * size.height));
        if (auto* browser = dynamic_cast<isViewerBrowser*>(cell.node)) {
            // A browser re-lays out its tiles later; a volume cell instead hides its cross-line
            // frame.
            browser->requestLayout();
        } else if (auto* volume = dynamic_cast<isViewerVR*>(cell.node)) {
            if (isActorManager* actors = volume->getActorManager()) {
                if (isActorCrossLine* frame = actors->getCrossLineActor()) {
                    frame->setFrameVisible(false);
                }
            }
        }
    }
    if (cocos2d::Node* button = getChildByName(kAddSeriesName)) {
        button->setPosition(cocos2d::Vec2(size.width * 0.5f, size.height * 0.5f));
    }
}

// Returns the first linked plane cell in allProperties order. A property that is already stored
// can be returned as its own partner.
KeyViewProperty* isViewerMulti::findPartner(KeyViewProperty* property) {
    if (!isLinked(property)) {
        return nullptr;
    }
    for (KeyViewProperty* other : allProperties()) {
        if (isLinked(other) && isPlaneType(other->getViewType())) {
            return other;
        }
    }
    return nullptr;
}

// Flags choose what is copied from the partner's browser. SYNC_SLICE copies the first tile's slice
// index into a slice cell (0 when there is no tile or actor). For an orthogonal cell it copies the
// focal point, plus the slice step when both cells have the same type. Centre and zoom are copied
// only for types from VIEW_SLICE to VIEW_CORONAL, and nothing is copied unless both cells are
// browsers.
void isViewerMulti::syncWithPartner(KeyViewProperty* property, KeyViewProperty* partner,
                                    int flags) {
    if (!isLinked(property)) {
        return;
    }
    isViewerBrowser* browser = browserOf(property);
    isViewerBrowser* source = browserOf(partner);
    if (browser == nullptr || source == nullptr) {
        return;
    }
    const int viewType = property->getViewType();
    if ((flags & SYNC_SLICE) != 0) {
        if (viewType == VIEW_SLICE) {
            isActorImage* actor =
                source->getTiles().empty() ? nullptr : source->getTiles().at(0)->getImageActor();
            browser->setFirstSlice(actor != nullptr ? actor->getSliceIndex() : 0);
        } else if (isOrthogonalType(viewType)) {
            if (partner->getViewType() == viewType) {
                browser->setFocalPoint(source->getFocalPoint(), source->getSliceStep());
            } else {
                browser->setFocalPoint(source->getFocalPoint());
            }
        }
    }
    if (viewType < VIEW_SLICE || viewType > VIEW_CORONAL) {
        return;
    }
    if ((flags & SYNC_CENTER) != 0) {
        browser->setCameraCenter(source->getCameraCenter());
    }
    if ((flags & SYNC_ZOOM) != 0) {
        browser->setZoom(source->getZoom());
    }
}

// A linked cell gets itself and every linked cell, in allProperties order.
isViewerMulti::Properties isViewerMulti::collectLinkedViewers(KeyViewProperty* property) {
    if (!isLinked(property)) {
        return {property};
    }
    Properties found;
    for (KeyViewProperty* other : allProperties()) {
        if (other == property || isLinked(other)) {
            found.push_back(other);
        }
    }
    return found;
}

// Only orthogonal cells are gathered, so a linked cell of another type is left out of the result,
// even the given one.
isViewerMulti::Properties isViewerMulti::collectLinkedOrthogonalViewers(KeyViewProperty* property) {
    if (!isLinked(property)) {
        return {property};
    }
    Properties found;
    for (KeyViewProperty* other : allProperties()) {
        if (isOrthogonalType(other->getViewType()) && (other == property || isLinked(other))) {
            found.push_back(other);
        }
    }
    return found;
}

isViewerMulti::Properties isViewerMulti::collectSameTypeViewers(KeyViewProperty* property) {
    if (!isLinked(property)) {
        return {property};
    }
    Properties found;
    for (KeyViewProperty* other : allProperties()) {
        if (other->getViewType() == property->getViewType() &&
            (other == property || isLinked(other))) {
            found.push_back(other);
        }
    }
    return found;
}

isViewerMulti::Properties isViewerMulti::collectSameSeriesViewers(KeyViewProperty* property,
                                                                  isImageData* series) {
    if (!isLinked(property)) {
        return {property};
    }
    Properties found;
    for (KeyViewProperty* other : allProperties()) {
        if (other->getSeries() == series && (other == property || isLinked(other))) {
            found.push_back(other);
        }
    }
    return found;
}

// With no unlinked early return, an unlinked property is included only if its own second data is
// the series. A null series matches nothing, because of the non-null check.
isViewerMulti::Properties isViewerMulti::collectSecondDataViewers(KeyViewProperty* property,
                                                                  isImageData* series) {
    Properties found;
    for (KeyViewProperty* other : allProperties()) {
        if (other->getSecondData() != nullptr && other->getSecondData() == series &&
            (other == property || isLinked(other))) {
            found.push_back(other);
        }
    }
    return found;
}

// Gathers only linked cells, so an unlinked cell of that type is never included.
isViewerMulti::Properties isViewerMulti::collectSyncedViewersOfType(int viewType) {
    Properties found;
    for (KeyViewProperty* other : allProperties()) {
        if (other->getViewType() == viewType && isLinked(other)) {
            found.push_back(other);
        }
    }
    return found;
}

// The lookup uses the viewer's current image and second data; if either changed after the property
// was stored, the viewer is not found under the new key.
KeyViewProperty* isViewerMulti::findPropertyOfViewer(isViewer* viewer) {
    if (viewer == nullptr) {
        return nullptr;
    }
    auto found = _bindings.find(bindingKey(viewer->getImageData(), viewer->getSecondData()));
    if (found == _bindings.end()) {
        return nullptr;
    }
    for (KeyViewProperty* property : found->second) {
        if (property->getViewer() == viewer) {
            return property;
        }
    }
    return nullptr;
}

// With no active cell this reports VIEW_SLICE.
int isViewerMulti::getCurrentViewType() {
    return _active == nullptr ? VIEW_SLICE : _active->getViewType();
}

// Returns true with out untouched when there is no active cell or its type is above VIEW_MIP. It
// returns false only when a browser has no current tile rect. Otherwise out is moved by the
// container's position into its parent's coordinates.
bool isViewerMulti::getCurrentViewerRect(cocos2d::Rect& out) {
    if (_active == nullptr || _active->getViewer() == nullptr ||
        _active->getViewType() > VIEW_MIP) {
        return true;
    }
    if (isViewerBrowser* browser = browserOf(_active)) {
        if (!browser->getCurrentTileRect(out)) {
            return false;
        }
    } else if (isViewerVR* volume = volumeViewerOf(_active)) {
        out = cocos2d::Rect(volume->getPosition(), volume->getContentSize());
    }
    out.origin += getPosition();
    return true;
}

void isViewerMulti::setWindowLevel(float width, float level) {
    if (_active == nullptr) {
        return;
    }
    // When a browser is active, the level goes to every browser in the same-series set (the active
    // cell plus the linked cells on its series). When a volume is active, only that cell gets it.
    if (browserOf(_active) != nullptr) {
        for (KeyViewProperty* property : collectSameSeriesViewers(_active, _active->getSeries())) {
            if (isViewerBrowser* browser = browserOf(property)) {
                browser->setWindowLevel(width, level);
            }
        }
    } else if (isViewerVR* volume = volumeViewerOf(_active)) {
        volume->setWindowLevel(width, level);
    }
}

// Returns true even when no actor was found, leaving width and level as the caller passed them.
bool isViewerMulti::getWindowLevel(float& width, float& level) {
    if (_active == nullptr || _active->getViewer() == nullptr ||
        _active->getViewType() > VIEW_MIP) {
        return false;
    }
    if (isViewerBrowser* browser = browserOf(_active)) {
        isActorImage* actor =
            browser->getTiles().empty() ? nullptr : browser->getTiles().at(0)->getImageActor();
        if (actor != nullptr) {
            width = actor->getWindowWidth();
            level = actor->getWindowCentre();
        }
    } else if (isViewerVR* volume = volumeViewerOf(_active)) {
        if (volume->getVRActor() != nullptr) {
            volume->getVRActor()->getWindowLevel(&width, &level);
        }
    }
    return true;
}

bool isViewerMulti::getValueRange(float& lowest, float& highest) {
    isImageData* series = _active != nullptr ? _active->getSeries() : nullptr;
    if (series == nullptr) {
        return false;
    }
    series->getValueRange(lowest, highest);
    return true;
}

// out[0] is the first tile's slice index, and out[1] is its number of positions, or -1 when the
// actor has no plane.
bool isViewerMulti::getSliceIndex(int out[2]) {
    if (_active == nullptr || _active->getViewType() < VIEW_SLICE ||
        _active->getViewType() > VIEW_CORONAL) {
        return false;
    }
    isViewerBrowser* browser = browserOf(_active);
    isActorImage* actor = browser == nullptr || browser->getTiles().empty()
                              ? nullptr
                              : browser->getTiles().at(0)->getImageActor();
    if (actor == nullptr) {
        return false;
    }
    out[0] = actor->getSliceIndex();
    out[1] = actor->getPlane() != nullptr ? actor->getNumberOfPositions() : -1;
    return true;
}

// Empty when there is no active cell or it is neither a browser nor a volume cell.
std::string isViewerMulti::getCurrentImageFile() {
    if (isViewerBrowser* browser = browserOf(_active)) {
        return browser->getCurrentImageFile();
    }
    if (isViewerVR* volume = volumeViewerOf(_active)) {
        return volume->getFilePath();
    }
    return std::string();
}

// Every cell gets the phase, linked or not; in a browser each tile's actor is set.
void isViewerMulti::setPhase(int n) {
    for (KeyViewProperty* property : allProperties()) {
        if (isViewerBrowser* browser = browserOf(property)) {
            for (isViewerImage* tile : browser->getTiles()) {
                if (tile->getImageActor() != nullptr) {
                    tile->getImageActor()->setPhase(n);
                }
            }
        } else if (isViewerVR* volume = volumeViewerOf(property)) {
            volume->setPhase(n);
        }
    }
}

bool isViewerMulti::isActiveCellPlaying() {
    if (isViewerBrowser* browser = browserOf(_active)) {
        return browser->isPlaying();
    }
    if (isViewerVR* volume = volumeViewerOf(_active)) {
        return volume->isSpinning();
    }
    return false;
}

// Each call creates and adds a new button; getChildByName finds the first one with the name. A z
// order of 100 keeps it above the cells.
void isViewerMulti::showAddSeriesButton() {
    cocos2d::ui::Button* button = cocos2d::ui::Button::create(kAddSeriesImage, "", "");
    if (button == nullptr) {
        return;
    }
    button->setName(kAddSeriesName);
    button->setAnchorPoint(cocos2d::Vec2(0.5f, 0.5f));
    const cocos2d::Size& size = getContentSize();
    button->setPosition(cocos2d::Vec2(size.width * 0.5f, size.height * 0.5f));
    button->setPressedActionEnabled(true);
    button->addClickEventListener([this](cocos2d::Ref* sender) { onAddSeriesClicked(sender); });
    addChild(button, kAddSeriesZOrder);
}

void isViewerMulti::onAddSeriesClicked(cocos2d::Ref* sender) {
    auto* widget = dynamic_cast<cocos2d::Node*>(sender);
    // Only the add-series button is acted on.
    if (widget == nullptr || widget->getName() != kAddSeriesName) {
        return;
    }
    NSUI::NSNotificationCenter* center = NSUI::NSNotificationCenter::getInstance();
    NSUI::NSNotificationData* data = NSUI::NSNotificationData::create();
    // The owner is posted as the active app manager before the patient chooser is asked for.
    data->setObject(_owner);
    center->postNotification(this, NOTIFY_ACTIVE_APPMANAGER, data, nullptr, true);
    center->postNotification(this, NOTIFY_CHOOSE_PATIENT, nullptr, nullptr, false);
}

}  // namespace isImageSDK
