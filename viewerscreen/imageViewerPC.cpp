/*
 * Builds and runs the desktop viewer screen's frame: the scene, the top bar, the tool column, the
 * favourite badge, the message panel and the screen's lifecycle. The steps run in a fixed order.
 * createScene sets the content size. init loads the "singleViewPC.csb" layout and a retained
 * window manager. bindControls then wires the buttons, lays out the viewer area and registers
 * every observed notification with onNotification. The first onEnterTransitionDidFinish starts the
 * series load. cleanup undoes all of this exactly once, guarded by cleanedUp, and the destructor
 * calls it only if it has not already run.
 */
#include "viewerscreen/imageViewerPC.h"

#include <cstdlib>

#include "engine/2d/Camera.h"
#include "engine/2d/Label.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/base/Director.h"
#include "engine/ui/Button.h"
#include "engine/ui/CSLoader.h"
#include "engine/ui/Helper.h"
#include "engine/ui/Text.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/data/isSharedObjects.h"
#include "imagesdk/io/isBinReader.h"
#include "imagesdk/viewers/appManager.h"
#include "imagesdk/viewers/isViewerMulti.h"
#include "imagesdk/viewers/winManager.h"
#include "online/statApplication.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dataService.h"
#include "studydb/dicomDB.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/TextRoutines.h"
#include "toolkit/core/ToolkitGlobals.h"
#include "toolkit/widgets/NSActivity.h"
#include "toolkit/widgets/NSMenu.h"
#include "toolkit/widgets/UIScrollViewBase.h"
#include "viewerscreen/ViewerMenus.h"
#include "viewerscreen/toolDisk.h"

using cocos2d::Node;
using cocos2d::Vec2;

namespace {

// Stat codes given to statApplication::addStat: kStatEnter in init, kStatLeave in onExit and in
// cleanup.
constexpr int kStatEnter = 7;
constexpr int kStatLeave = 8;
// Z orders. The badge pieces are added at the favourite button's own z plus kBadgeZ or
// kBadgeLabelZ, so the count label always draws above its background sprite.
constexpr int kTopButtonZ = 1000;
constexpr int kMadeButtonZ = 10000;
constexpr int kPanelButtonZ = 100;
constexpr int kMessagePanelZ = 1000;
constexpr float kMessageBottom = 100.0f;
constexpr int kBadgeZ = 10000;
constexpr int kBadgeLabelZ = 10002;
// The protocol icons are drawn 96 x 60: this makes them as tall as the bar's other buttons.
constexpr float kProtocolIconScale = 0.6f;

// Names looked up deep inside whichever panel showToolPanel loads. Names a panel lacks are
// skipped, so one list serves all three panel files.
const char* const kPanelButtons[] = {
    "btnTile1x1",      "btnTile1x2",      "btnTile2x1",     "btnTile2x2",  "btnTileAuto",
    "btnViewAxial",    "btnViewSagittal", "btnViewCoronal", "btnViewVR",   "btnCmdSelection",
    "btnCmdMove",      "btnCmdZoom",      "btnCmdRotate",   "btnCmdFlipX", "btnCmdFlipY",
    "btnCmdPlay",      "btnCmdPrior",     "btnCmdNext",     "btnCmdOriS",  "btnCmdOriI",
    "btnCmdOriA",      "btnCmdOriP",      "btnCmdOriR",     "btnCmdOriL",  "btnCmdWL",
    "btnCmdClut",      "btnCmdWLOpaticy", "btnCmdSlab",     "btnCmdPoint", "btnCmdLine",
    "btnCmdAngle",     "btnCmdPolygon",   "btnCmdCircle",   "btnROILabel", "btnROISelection",
    "btnCmdRemoveROI", "btnCmdCapture"};

// Indexed by panel kind 0, 1 or 2; showToolPanel leaves the column empty for any other kind.
const char* const kPanelFiles[] = {"2DTool.csb", "3DTool.csb", "3DVRTool.csb"};

// One notification key to observe. ownGroup chooses whether bindControls passes the screen itself
// or null as the second argument of addObserver.
struct ObservedKey {
    int key;
    bool ownGroup;
};

// Every key in this table is registered in bindControls, and each is routed to onNotification.
const ObservedKey kObserved[] = {
    {isImageSDK::NOTIFY_SERIES_LOADED, true},      {isImageSDK::NOTIFY_WW_APPLY, false},
    {isImageSDK::NOTIFY_ACTIVE_CELL_VOLUME, true}, {isImageSDK::NOTIFY_DCM_INFO_OPEN, true},
    {isImageSDK::NOTIFY_SERIES_CACHED, false},     {NSUI::NOTIFY_CAPTURE_SAVED, false},
    {isImageSDK::NOTIFY_QUICK_TOOL_OPEN, false},   {isImageSDK::NOTIFY_QUICK_TOOL_ANCHOR, false},
    {isImageSDK::NOTIFY_VIEWER_REMOVED, false},    {isImageSDK::NOTIFY_PROTOCOL_SELECTED, true},
    {isImageSDK::NOTIFY_ROI_COUNT_CHANGED, false}, {isImageSDK::NOTIFY_CINE_PLAYING, true},
    {studydb::NOTIFY_SERIES_CHOSEN, true},         {studydb::NOTIFY_DICOM_MENU_OPEN, false},
    {studydb::NOTIFY_QUICK_CAPTURE, false},        {isImageSDK::NOTIFY_VIEW_CAPTURED, false},
    {isImageSDK::NOTIFY_FAVORITE_SAVED, false},    {isImageSDK::NOTIFY_CAPTURE_VIEW, true},
    {isImageSDK::NOTIFY_CAPTURE_ALL, true},        {isImageSDK::NOTIFY_CAPTURE_SCREEN, true},
    {isImageSDK::NOTIFY_VIEW_ACTIVATED, true},     {isImageSDK::NOTIFY_PHASE_CHOSEN, true},
    {isImageSDK::NOTIFY_SAVE_REFORMAT, false},     {isImageSDK::NOTIFY_EDIT_WW_OPEN, true},
    {isImageSDK::NOTIFY_CHOOSE_PATIENT, false},    {studydb::NOTIFY_SERIES_IMAGE_REPLACED, false},
};

// Uses the same image for the normal, pressed and disabled states. Returns null when creation
// fails, and the caller then skips that button.
cocos2d::ui::Button* makeTopButton(const char* name, const Vec2& anchor, const Vec2& position,
                                   const char* image, float scale) {
    cocos2d::ui::Button* button = cocos2d::ui::Button::create(image, image, image);
    if (!button) {
        return nullptr;
    }
    button->setName(name);
    button->setAnchorPoint(anchor);
    button->setPosition(position);
    button->setScale(scale);
    button->setPressedActionEnabled(true);
    return button;
}

}  // namespace

// The screen is added and sized before bindControls because bindControls reads the content size to
// place the top-bar buttons. The name "imageViewPC" is how open finds the screen again. If create
// fails, the scene is returned empty.
cocos2d::Scene* imageViewerPC::createScene(const std::string& seriesText) {
    cocos2d::Scene* scene = cocos2d::Scene::create();
    scene->enableAndroidReturnKey(true);
    imageViewerPC* screen = imageViewerPC::create();
    if (!screen) {
        return scene;
    }
    screen->setPosition(Vec2::ZERO);
    screen->setContentSize(AppConfig::getInstance()->getDesignSize());
    scene->addChild(screen);
    screen->bindControls();
    screen->setName("imageViewPC");
    screen->setSeriesList(seriesText);
    return scene;
}

// Runs cleanup only when the engine has not already called it, so teardown happens once either
// way.
imageViewerPC::~imageViewerPC() {
    if (!cleanedUp) {
        cleanup();
    }
}

// Always returns true after the base init succeeds, even when the layout file fails to load; later
// lookups of "root" then find nothing and do nothing.
bool imageViewerPC::init() {
    if (!NSUI::NSLayout::init()) {
        return false;
    }
    statApplication::getInstance()->addStat(kStatEnter, "");
    // The window manager below is given this same key, so it and the screen share one notification
    // key.
    setNotificationKey(static_cast<unsigned>(getRefID()), nullptr);
    waitingForCache = false;
    windowManager = isImageSDK::winManager::create();
    if (windowManager) {
        // Retained here and released in cleanup after teardown.
        windowManager->retain();
        windowManager->screen = this;
        windowManager->setNotificationKey(key, nullptr);
    }
    protocolCode = 0;
    firstEntry = true;
    toolScrollView = nullptr;
    toolPanelKind = -1;
    pendingSliceIndex = -1;
    lastFrame = 0;
    toolPanelWidth = 300;
    // Named "root" because setFavoriteToolsVisible, showToolPanel and updateFavoriteBadge find the
    // layout through getChildByName("root").
    Node* root = cocos2d::CSLoader::createNode("singleViewPC.csb");
    if (root) {
        root->setName("root");
        root->setContentSize(AppConfig::getInstance()->getWinSize());
        AppConfig::getInstance()->setWidgetText(root, "");
        cocos2d::ui::Helper::doLayout(root);
        addChild(root);
        setTouchEnabled(true);
        if (Node* tool = root->getChildByName("tool")) {
            tool->setVisible(false);
            // The hidden layout node only lends its width. The viewer area and the message panel
            // are placed to the right of this width, and the real column is built in
            // showToolPanel. The width stays 300 when the node is missing.
            toolPanelWidth = static_cast<int>(tool->getContentSize().width);
        }
        setFavoriteToolsVisible(false);
    }
    return true;
}

// Must run after the screen has its final content size. Example: with h = 1080 and a top bar of
// 60, every made button sits at y = 1050. The right-anchored buttons stand at w - 120 and w - 80,
// and the left-anchored ones at 300, 340 and 400.
void imageViewerPC::bindControls() {
    const float w = getContentSize().width;
    const float h = getContentSize().height;
    const auto click = [this](cocos2d::Ref* sender) { onClick(sender); };
    if (auto* back = dynamic_cast<cocos2d::ui::Button*>(getChildByNameDeep("goBack"))) {
        back->addClickEventListener(click);
        back->setLocalZOrder(kTopButtonZ);
    }
    topBarHeight = kTopBarHeight;
    for (const char* name : {"btnCmdToolbox", "btnCmdFavorite"}) {
        if (auto* button = dynamic_cast<cocos2d::ui::Button*>(getChildByNameDeep(name))) {
            button->addClickEventListener(click);
            button->setLocalZOrder(kTopButtonZ);
            button->setPressedActionEnabled(true);
        }
    }
    const Vec2 middleRight(1.0f, 0.5f);
    const Vec2 middleLeft(0.0f, 0.5f);
    const float y = h - topBarHeight * 0.5f;
    struct Made {
        const char* name;
        Vec2 anchor;
        Vec2 position;
        const char* image;
        float scale;
    };
    const Made made[] = {
        {"btnCmdProtocal", middleRight, Vec2(w - 120, y), "protocal/2dview.png",
         kProtocolIconScale},
        {"btnCmdProtocalArrow", middleRight, Vec2(w - 80, y), "res/arrowDown.png", 0.6f},
        {"btnCmdChoosePatient", middleLeft, Vec2(400, y), "res/patient.png", 0.7f},
        {"btnCmdWindowArrow", middleLeft, Vec2(340, y), "res/arrowDown.png", 0.6f},
        {"btnCmdWindow", middleLeft, Vec2(300, y), "res/app1x2.png", 0.7f},
    };
    for (const Made& m : made) {
        if (auto* button = makeTopButton(m.name, m.anchor, m.position, m.image, m.scale)) {
            button->addClickEventListener(click);
            // Added to the screen itself rather than to root, above the layout's own buttons.
            addChild(button, kMadeButtonZ);
        }
    }
    if (windowManager) {
        // Regions made later join the parent of the first region's multi-viewer.
        if (isImageSDK::appManager* region = currentRegion()) {
            attachViewerMulti(region->getViewerMulti());
        }
        // Example: w = 1920, h = 1080 and a column 300 wide give Rect(300, 0, 1620, 1020), which
        // is everything right of the column and below the top bar.
        windowManager->setRect(
            cocos2d::Rect(toolPanelWidth, 0, w - toolPanelWidth, h - topBarHeight));
    }
    NSUI::NSNotificationCenter* center = NSUI::NSNotificationCenter::getInstance();
    const auto handler = [this](cocos2d::Ref* sender, unsigned k, NSUI::NSNotificationData* d) {
        onNotification(sender, k, d);
    };
    for (const ObservedKey& observed : kObserved) {
        // Each key gets the same handler, so onNotification must tell keys apart by its key
        // argument.
        center->addObserver(this, observed.ownGroup ? this : nullptr, handler, observed.key);
    }
}

// Re-asking for the current kind does nothing. The scroll view is built once, inside a holder
// sized to the column width by the height below the top bar, and is reused. Each later switch
// first clears the old panel.
void imageViewerPC::showToolPanel(int kind) {
    if (kind == toolPanelKind) {
        return;
    }
    toolPanelKind = kind;
    const float h = getContentSize().height;
    if (!toolScrollView) {
        Node* root = getChildByName("root");
        if (!root || !root->getChildByName("tool")) {
            return;
        }
        const cocos2d::Size size(toolPanelWidth, h - topBarHeight);
        toolScrollView = NSUI::UIScrollViewBase::create();
        toolScrollView->setContentSize(size);
        toolScrollView->setAnchorPoint(Vec2::ZERO);
        auto* holder = cocos2d::ui::Layout::create();
        holder->setAnchorPoint(Vec2::ZERO);
        holder->setPosition(Vec2::ZERO);
        holder->setContentSize(size);
        holder->addChild(toolScrollView);
        addChild(holder);
        toolScrollView->setDirection(NSUI::scrollVertical);
        toolScrollView->setName("imageTool");
    }
    toolScrollView->removeAllChildren();
    // Kinds outside 0..2 leave the column empty but remembered as that kind.
    if (kind < 0 || kind > 2) {
        return;
    }
    Node* panel = cocos2d::CSLoader::createNode(kPanelFiles[kind]);
    if (!panel) {
        return;
    }
    AppConfig::getInstance()->setWidgetText(panel, "");
    // Short panels are stretched to fill the column; tall ones keep their height and scroll.
    // Example: h = 1080 leaves 1020; an 800-high panel becomes 1020 and is laid out again, while a
    // 1400-high one stays 1400.
    if (h - topBarHeight > panel->getContentSize().height) {
        panel->setContentSize(cocos2d::Size(panel->getContentSize().width, h - topBarHeight));
        cocos2d::ui::Helper::doLayout(panel);
    }
    panel->setPosition(Vec2::ZERO);
    toolScrollView->addChild(panel);
    // The inner container takes the panel's height, which is what makes a tall panel scrollable.
    toolScrollView->setInnerContainerSize(panel->getContentSize());
    const auto click = [this](cocos2d::Ref* sender) { onClick(sender); };
    for (const char* name : kPanelButtons) {
        if (auto* button = dynamic_cast<cocos2d::ui::Button*>(panel->getChildByNameDeep(name))) {
            button->setPressedActionEnabled(true);
            button->addClickEventListener(click);
            button->setLocalZOrder(kPanelButtonZ);
        }
    }
    if (Node* play = panel->getChildByNameDeep("btnCmdPlay")) {
        // A fresh panel always starts in the not-playing state; onClick reads this tag to pick the
        // play button's command.
        play->setTag(kNotPlaying);
    }
    if (auto* slider =
            dynamic_cast<cocos2d::ui::Slider*>(panel->getChildByNameDeep("sliderSlice"))) {
        slider->setTouchScaled(1.0f, 2.0f);
        slider->setLocalZOrder(kPanelButtonZ);
        slider->addEventListener(
            [this](cocos2d::Ref* sender, cocos2d::ui::Slider::EventType event) {
                onSliceSlider(sender, event);
            });
    }
    if (Node* list = panel->getChildByNameDeep("roiList")) {
        list->setVisible(false);
    }
    // Searched on the whole screen, not only on the new panel.
    if (Node* remove = getChildByNameDeep("btnCmdRemoveROI")) {
        remove->setVisible(false);
    }
}

void imageViewerPC::setFavoriteToolsVisible(bool visible) {
    Node* root = getChildByName("root");
    if (!root) {
        return;
    }
    // Shows or hides these four layout nodes together; names the layout lacks are skipped.
    for (const char* name : {"Image_5", "btnCmdFavorite", "btnCmdToolbox", "selectLine"}) {
        if (Node* node = root->getChildByNameDeep(name)) {
            node->setVisible(visible);
        }
    }
}

// A negative count means one more than the value kept in the button's user string; any other count
// replaces it. The stored value is the running total. The badge sprite and label are made on the
// first call, 10 points left of and 15 above the button, and both are hidden while the value is
// below 1.
void imageViewerPC::updateFavoriteBadge(int count) {
    Node* root = getChildByName("root");
    Node* button = root ? root->getChildByNameDeep("btnCmdFavorite") : nullptr;
    Node* parent = button ? button->getParent() : nullptr;
    if (!parent) {
        return;
    }
    const int value = count < 0 ? std::atoi(button->getUserString().c_str()) + 1 : count;
    button->setUserString(NSUI::formatString("%i", value));
    auto* label = dynamic_cast<cocos2d::Label*>(parent->getChildByName("favoriteNodes"));
    Node* background = parent->getChildByName("favoriteNodesBK");
    if (!label) {
        const Vec2 at(button->getPositionX() - 10.0f, button->getPositionY() + 15.0f);
        // Reuses a background left from an earlier call and only makes the missing label.
        if (!background) {
            if ((background = cocos2d::Sprite::create("imgs/newFiles.png"))) {
                background->setName("favoriteNodesBK");
                background->setAnchorPoint(Vec2(0.5f, 0.5f));
                background->setPosition(at);
                background->setScale(2.0f);
                parent->addChild(background, button->getLocalZOrder() + kBadgeZ);
            }
        }
        label = cocos2d::Label::createWithSystemFont("", "", 15.0f);
        label->setName("favoriteNodes");
        label->setTextColor(cocos2d::Color4B::WHITE);
        label->setAnchorPoint(Vec2(0.5f, 0.5f));
        label->setPosition(at);
        parent->addChild(label, button->getLocalZOrder() + kBadgeLabelZ);
    }
    const bool shown = value >= 1;
    label->setVisible(shown);
    label->setString(NSUI::formatString("%i", value));
    if (background) {
        background->setVisible(shown);
    }
}

// With no panel yet and empty text, nothing is built. Example: w = 1920, column 300 and panel
// width 600 give x = (1920 - 300 - 600) / 2 + 300 = 810. h = 1080 and panel height 400 give y =
// (1080 - 100 - 400) / 2 + 100 = 390. The panel is centred right of the column and above
// kMessageBottom.
void imageViewerPC::showMessagePanel(const std::string& text) {
    Node* panel = getChildByName("imageViewerMsg");
    if (!panel) {
        if (text.empty()) {
            return;
        }
        panel = cocos2d::CSLoader::createNode("noSupport.csb");
        if (!panel) {
            return;
        }
        cocos2d::ui::Helper::doLayout(panel);
        const float w = getContentSize().width;
        const float h = getContentSize().height;
        const cocos2d::Size size = panel->getContentSize();
        panel->setAnchorPoint(Vec2::ZERO);
        panel->setPosition(Vec2((w - toolPanelWidth - size.width) * 0.5f + toolPanelWidth,
                                (h - kMessageBottom - size.height) * 0.5f + kMessageBottom));
        panel->setName("imageViewerMsg");
        addChild(panel, kMessagePanelZ);
    }
    if (auto* intro = dynamic_cast<cocos2d::ui::Text*>(panel->getChildByNameDeep("intro"))) {
        intro->setString(text);
    }
    panel->setVisible(!text.empty());
    // An empty text gives the viewers back their place, so one failed load hides nothing later.
    if (isImageSDK::isViewerMulti* multi = currentMultiViewer()) {
        multi->setVisible(text.empty());
    }
}

void imageViewerPC::onEnterTransitionDidFinish() {
    NSUI::NSLayout::onEnterTransitionDidFinish();
    // Only the first entry starts a load. Returning from a pushed scene only refreshes the
    // favourite badge.
    if (firstEntry) {
        showBusyOverlay();
        startLoad();
        firstEntry = false;
    }
    if (dataService* service = dataService::getInstance()) {
        updateFavoriteBadge(service->getDatabase()->newFavoriteCount.load());
    }
}

// The protocol is set after createScene has already set the series list. Pushing the scene keeps
// the current one underneath for the back button's popScene.
void imageViewerPC::open(const std::string& seriesText, const std::string& protocol) {
    cocos2d::Scene* scene = createScene(seriesText);
    if (auto* screen = dynamic_cast<imageViewerPC*>(scene->getChildByName("imageViewPC"))) {
        screen->setProtocol(protocol);
    }
    cocos2d::Director::getInstance()->pushScene(scene);
}

void imageViewerPC::onExit() {
    NSUI::NSLayout::onExit();
    statApplication::getInstance()->addStat(kStatLeave, "");
}

// The load is cancelled before its jobs are handed over, so nothing handed over still feeds this
// screen.
void imageViewerPC::cleanup() {
    NSUI::NSLayout::cleanup();
    cancelLoad();
    // A cancelled load ends at its next step and touches nothing of the screen: leaving does not
    // wait for it.
    jobs.handOverTo(OwnedJobs::leftBehind());
    // Only an overlay shown on this screen is hidden; one parented elsewhere is left alone.
    if (NSUI::NSActivity* busy = NSUI::getSharedActivity()) {
        if (busy->getParent() == this) {
            NSUI::NSActivity::hideActivity();
        }
    }
    if (windowManager) {
        windowManager->teardown();
        windowManager->release();
        windowManager = nullptr;
    }
    // After this, no notification reaches the screen that is being torn down.
    if (NSUI::NSNotificationCenter* center = NSUI::NSNotificationCenter::getExistingInstance()) {
        center->removeObserver(this);
    }
    // Both the current and the previous series keys are dropped from the shared registry before
    // the lists are cleared.
    unregisterSeries(seriesList);
    unregisterSeries(previousSeriesList);
    seriesList.clear();
    previousSeriesList.clear();
    if (statApplication::hasInstance()) {
        statApplication::getInstance()->addStat(kStatLeave, "");
    }
    cleanedUp = true;
}

// Returns false in every case, so the screen never keeps a touch. Each touch the base layout
// accepts still closes open menus and hides a visible tool disk.
bool imageViewerPC::onTouchBegan(cocos2d::Touch* touch, cocos2d::Event* event) {
    if (!cocos2d::ui::Layout::onTouchBegan(touch, event)) {
        return false;
    }
    closeMenus();
    if (auto* disk = dynamic_cast<toolDisk*>(getChildByNameDeep("toolDisk"))) {
        if (disk->isVisible()) {
            disk->hide();
        }
    }
    return false;
}

// Null when there is no window manager, as after cleanup.
isImageSDK::appManager* imageViewerPC::currentRegion() const {
    return windowManager ? windowManager->getCurrentAppManager() : nullptr;
}

isImageSDK::isViewerMulti* imageViewerPC::currentMultiViewer() const {
    isImageSDK::appManager* region = currentRegion();
    return region ? region->getViewerMulti() : nullptr;
}

// Null both when nothing is registered under the key and when the object there is not an
// isBinReader.
isImageSDK::isBinReader* imageViewerPC::readerOf(const std::string& key) {
    return dynamic_cast<isImageSDK::isBinReader*>(
        isImageSDK::isSharedObjects::getInstance()->getObject(key));
}

void imageViewerPC::unregisterSeries(const std::vector<std::string>& keys) {
    isImageSDK::isSharedObjects* registry = isImageSDK::isSharedObjects::getInstance();
    for (const std::string& key : keys) {
        registry->removeObject(key);
    }
}
