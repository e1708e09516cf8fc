/*
 * Builds and runs the DICOM node screen, which has three panels behind tabs: one to send to known
 * nodes, one showing this device's own node, and one listing send and retrieve tasks that have not
 * finished. Each factory first creates the screen, whose init loads the layout, and then calls
 * setupPanels, which builds every panel, binds buttons, subscribes to study notifications and
 * shows the send panel. restartCount is shared by startRestart, visit, finishRestart and cleanup,
 * and drives a restart of the local DICOM server that is spread over several frames. All screens
 * share one statistics recorder, which receives an event when a screen opens and when it is left.
 */
#include "studydb/dcmSend.h"

#include <vector>

#include "engine/2d/Layer.h"
#include "engine/2d/Sprite.h"
#include "engine/base/Director.h"
#include "engine/ui/Button.h"
#include "engine/ui/CSLoader.h"
#include "engine/ui/Helper.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextField.h"
#include "studydb/LocalNetwork.h"
#include "studydb/RecentlySeen.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dataService.h"
#include "studydb/dcmTask.h"
#include "studydb/dicomDB.h"
#include "studydb/sniffer.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/TextRoutines.h"
#include "toolkit/widgets/FittedText.h"
#include "toolkit/widgets/NSListView.h"
#include "toolkit/widgets/NSResponseWindow.h"
#include "toolkit/widgets/NSTextField.h"

using cocos2d::Color3B;
using cocos2d::Node;
using cocos2d::Ref;
using cocos2d::Size;
using cocos2d::Vec2;
using cocos2d::ui::Button;

namespace {

// Also used as the layout node's name, so the layout can be found among the screen's children.
const char* const kLayoutFile = "dcmNode.csb";
const char* const kHelpName = "helpbk";
// On phones the node table gets a fixed height and the send panel is made taller by
// kPhoneExtraPanelHeight.
const float kPhoneNodeTableHeight = 670.0f;
const float kPhoneExtraPanelHeight = 60.0f;
// The send bar at the bottom of the screen; the panels sit on it.
const float kSendBarHeight = 60.0f;
const float kHelpScale = 0.7f;
const int kTableZOrder = 100;
const int kHelpZOrder = 101;
const int kBackZOrder = 200;
// Statistics events: the screen opened and left.
const int kStatOpened = 9;
const int kStatLeft = 10;
const Color3B kTabChosen(255, 165, 0);
const Color3B kTabOther(21, 170, 254);
const Color3B kTitleFieldColour(191, 191, 191);
const cocos2d::Color4B kBackdrop(0, 0, 0, 150);

// A function-local static, so every screen reports through the same recorder and it exists before
// the first screen is built.
dcmSend::StatisticRecorder& statisticRecorder() {
    static dcmSend::StatisticRecorder recorder;
    return recorder;
}

bool isPhone() {
    return AppConfig::getInstance()->isPhone;
}

// The first adapter address, or empty.
std::string ownAddress() {
    std::string host;
    std::string addresses;
    studydb::LocalNetwork::getNetworkInfo(host, addresses);
    return addresses.substr(0, addresses.find(','));
}

// Does nothing when no descendant has that name or when it is not a Text widget, so a changed
// layout leaves labels blank instead of failing.
void setText(Node* root, const std::string& name, const std::string& text) {
    if (auto* label = dynamic_cast<cocos2d::ui::Text*>(root->getChildByNameDeep(name))) {
        label->setString(text);
    }
}

}  // namespace

// Replaces the shared recorder for every screen, including screens already open.
void dcmSend::setStatisticRecorder(const StatisticRecorder& recorder) {
    statisticRecorder() = recorder;
}

// Does nothing until a recorder has been set; the event is passed with an empty detail string.
void dcmSend::recordStatistic(int event) {
    if (statisticRecorder()) {
        statisticRecorder()(event, "");
    }
}

// --- forms ---

NSUI::NSResponseWindow* dcmSend::createWindow() {
    // Hosts the screen as a pop-up inside a response window, sized to the screen's own layout
    // rather than to the window.
    NSUI::NSResponseWindow* window = NSUI::NSResponseWindow::create();
    dcmSend* screen = create();
    // If either object could not be created, the window is returned as it is (possibly null) and
    // holds no screen.
    if (window == nullptr || screen == nullptr) {
        return window;
    }
    screen->setupPanels();
    // Anchored at its top centre and placed at the window's top edge, so a screen shorter than the
    // window hangs from the top.
    const Size size = window->getContentSize();
    screen->setAnchorPoint(Vec2(0.5f, 1.0f));
    screen->setPosition(Vec2(size.width / 2.0f, size.height));
    window->setAnchorPoint(Vec2::ZERO);
    window->setPosition(Vec2::ZERO);
    // The screen below stays visible but dimmed, so the pop-up reads as the one in charge.
    if (auto* dim = cocos2d::LayerColor::create(kBackdrop, size.width, size.height)) {
        window->addChild(dim);
    }
    // Added after the dim layer, so it is drawn above it.
    window->addChild(screen, window->getLocalZOrder());
    return window;
}

cocos2d::Scene* dcmSend::createScene() {
    // Hosts the screen as a full scene instead. The Android back key and the frame's back button
    // both pop the scene.
    dcmSendScene* scene = dcmSendScene::create();
    if (scene == nullptr) {
        return nullptr;
    }
    scene->enableAndroidReturnKey(true);
    const Size window = cocos2d::Director::getInstance()->getWinSize();
    // The shared frame supplies the background and the back button; its title is hidden because
    // the screen draws its own.
    if (Node* frame = cocos2d::CSLoader::createNode("bkScene.csb", true)) {
        frame->setContentSize(window);
        cocos2d::ui::Helper::doLayout(frame);
        AppConfig::getInstance()->setWidgetText(frame, "");
        scene->addChild(frame);
        if (auto* back = dynamic_cast<Button*>(frame->getChildByNameDeep("goBack"))) {
            back->setLocalZOrder(kBackZOrder);
            back->addClickEventListener([](Ref*) { cocos2d::Director::getInstance()->popScene(); });
        }
        if (Node* title = frame->getChildByNameDeep("title")) {
            title->setVisible(false);
        }
    }
    dcmSend* screen = create();
    if (screen == nullptr) {
        return scene;
    }
    // The screen and its layout are resized to the window before setupPanels, because loadPanel
    // takes each panel's width from the screen's content size.
    screen->setContentSize(window);
    screen->setAnchorPoint(Vec2::ZERO);
    screen->setPosition(Vec2::ZERO);
    if (screen->layout != nullptr) {
        screen->layout->setContentSize(window);
        cocos2d::ui::Helper::doLayout(screen->layout);
    }
    screen->setupPanels();
    scene->addChild(screen);
    return scene;
}

// Back on the scene pops it, the same as the frame's back button.
bool dcmSendScene::onResponseReturn() {
    cocos2d::Director::getInstance()->popScene();
    return true;
}

// --- life cycle ---

dcmSend::~dcmSend() {
    // A screen that never entered the scene was never cleaned up.
    if (auto* centre = NSUI::NSNotificationCenter::getExistingInstance()) {
        centre->removeObserver(this);
    }
}

// Init returns true even if the layout file fails to load; setupPanels then returns at once and
// the screen stays empty.
bool dcmSend::init() {
    if (!Node::init()) {
        return false;
    }
    NSUI::UIControlBase::owner = this;
    recordStatistic(kStatOpened);
    restartCount = kRestartIdle;
    firstEntry = true;
    sendPath.clear();
    sendLabel.clear();
    setName("dcmSend");
    layout = cocos2d::CSLoader::createNode(kLayoutFile);
    if (layout != nullptr) {
        AppConfig::getInstance()->setWidgetText(layout, "");
        cocos2d::ui::Helper::doLayout(layout);
        layout->setAnchorPoint(Vec2::ZERO);
        layout->setName(kLayoutFile);
        addChild(layout);
        // The screen takes the layout's size, which is the size createWindow works with.
        setContentSize(layout->getContentSize());
    }
    return true;
}

// The order matters: bindButtons caches the tab buttons that selectPanel colours, so the tabs must
// be bound before selectPanel runs.
void dcmSend::setupPanels() {
    if (layout == nullptr) {
        return;
    }
    setupReceivePanel();
    setupSendPanel();
    setupFields();
    setupSendingPanel();
    bindButtons();
    observe();
    selectPanel(kPanelSend);
}

// The panels fill the screen below its title and tab bars.
namespace {

// Widens the panel to the screen's width, keeps the file's own height plus extraHeight, and places
// it just above the send bar.
Node* loadPanel(Node* screen, const std::string& file, float extraHeight) {
    Node* panel = cocos2d::CSLoader::createNode(file);
    if (panel == nullptr) {
        return nullptr;
    }
    panel->setContentSize(
        Size(screen->getContentSize().width, panel->getContentSize().height + extraHeight));
    cocos2d::ui::Helper::doLayout(panel);
    AppConfig::getInstance()->setWidgetText(panel, "");
    panel->setAnchorPoint(Vec2::ZERO);
    panel->setPosition(Vec2(0.0f, kSendBarHeight));
    screen->addChild(panel);
    return panel;
}

}  // namespace

void dcmSend::setupReceivePanel() {
    receivePanel = loadPanel(this, "dcmNodeUIReceive.csb", 0.0f);
    if (receivePanel == nullptr) {
        return;
    }
    receivePanel->setVisible(false);
    // Moves each value label 10 points to the right of its title's x position, so value and title
    // line up whatever the translated title's length.
    for (const auto& pair : {std::make_pair("dcmTxtIP", "dcmTxtIPTitle"),
                             std::make_pair("dcmTxtPort", "dcmTxtPortTitle"),
                             std::make_pair("dcmTxtTitle", "dcmTxtTitleTitle")}) {
        Node* value = receivePanel->getChildByNameDeep(pair.first);
        Node* title = receivePanel->getChildByNameDeep(pair.second);
        if (value != nullptr && title != nullptr) {
            value->setPositionX(title->getPositionX() + 10.0f);
        }
    }
    const std::string address = ownAddress();
    // With no usable address, the IP line asks the user to check Wi-Fi and the port is left blank,
    // because the port alone would be no help to a sender.
    if (address.empty() || address == "0.0.0.0") {
        setText(receivePanel, "dcmTxtIP",
                AppConfig::getInstance()->getTextOrKey("Check Wifi Status"));
        setText(receivePanel, "dcmTxtPort", "");
    } else {
        setText(receivePanel, "dcmTxtIP", address);
        setText(receivePanel, "dcmTxtPort", dicomDB::getNodePort());
    }
    setText(receivePanel, "dcmTxtTitle", dicomDB::getNodeTitle());
    showNodeState();
}

// Reads the local server's state on each call; finishRestart calls it again so the line shows the
// result of the restart.
void dcmSend::showNodeState() {
    auto* line =
        receivePanel != nullptr
            ? dynamic_cast<cocos2d::ui::Text*>(receivePanel->getChildByNameDeep("dcmTxtState"))
            : nullptr;
    dicomDB* database = dataService::getInstance()->getDatabase();
    if (line == nullptr || database == nullptr) {
        return;
    }
    AppConfig* config = AppConfig::getInstance();
    if (database->getServer().isRunning()) {
        line->setString(config->getTextOrKey("Running"));
        line->setTextColor(cocos2d::Color4B(120, 200, 120, 255));
        return;
    }
    // An empty start error gives a plain "Not running"; otherwise the reason is placed into the
    // translated message.
    const std::string reason = database->getServer().getStartError();
    line->setString(
        reason.empty()
            ? config->getTextOrKey("Not running")
            : NSUI::formatString(config->getTextOrKey("The DICOM node is not running: %s").c_str(),
                                 reason.c_str()));
    line->setTextColor(cocos2d::Color4B(230, 90, 90, 255));
}

void dcmSend::setupSendPanel() {
    // Phones get the extra height so the taller phone node table fits.
    sendPanel = loadPanel(this, "dcmNodeUISend.csb", isPhone() ? kPhoneExtraPanelHeight : 0.0f);
    if (sendPanel == nullptr) {
        return;
    }
    sendPanel->setVisible(true);
    nodeTable = NSUI::NSListView::create();
    nodeTable->setDelegate(this);
    nodeTable->setContentSize(
        Size(getContentSize().width, isPhone() ? kPhoneNodeTableHeight : kNodeTableHeight));
    nodeTable->setAnchorPoint(Vec2::ZERO);
    nodeTable->setPosition(Vec2::ZERO);
    // Keeps the chosen row highlighted, so the node to send to stays marked while the user edits
    // fields.
    nodeTable->keepSelection = true;
    highlightEnabled = true;
    highlightColor = cocos2d::Color4B(63, 167, 214, 70);
    sendPanel->addChild(nodeTable, kTableZOrder);

    std::vector<neighborInfo> neighbours;
    if (dicomDB* database = dataService::getInstance()->getDatabase()) {
        database->getNeighbors(neighbours);
    }
    // Recently seen nodes are inserted one after another from recentRow, so they keep the
    // database's order among themselves; all other nodes are appended after them.
    ssize_t recent = recentRow;
    for (const neighborInfo& neighbour : neighbours) {
        dcmNodeObject* node = dcmNodeObject::create();
        node->id = neighbour.id;
        node->device = neighbour.device;
        node->lastTime = neighbour.lastTime;
        node->wifi = neighbour.wifi;
        node->saveType = neighbour.saveType;
        node->ip = neighbour.ip;
        node->port = neighbour.port;
        node->name = neighbour.name;
        node->appid = neighbour.appid;
        node->title = neighbour.title;
        if (studydb::isRecentlySeen(node->wifi)) {
            nodeTable->items.insert(recent++, node);
        } else {
            nodeTable->items.pushBack(node);
        }
    }
    nodeTable->reloadData();
}

NSUI::NSTextField* dcmSend::replaceField(const std::string& name, int inputMode) {
    // Swaps a layout placeholder for an editable NSTextField of the same size, position, anchor
    // and z order. If the placeholder is a ui::TextField, its font size and hint are copied;
    // otherwise size 22 is used and no hint is shown. Callers must ensure sendPanel is not null.
    Node* placeholder = sendPanel->getChildByNameDeep(name);
    if (placeholder == nullptr) {
        return nullptr;
    }
    int fontSize = 22;
    std::string hint;
    if (auto* templateField = dynamic_cast<cocos2d::ui::TextField*>(placeholder)) {
        fontSize = static_cast<int>(templateField->getFontSize());
        hint = templateField->getPlaceHolder();
    }
    NSUI::NSTextField* field = NSUI::NSTextField::create(placeholder->getContentSize());
    if (field == nullptr) {
        return nullptr;
    }
    field->setPosition(placeholder->getPosition());
    field->setAnchorPoint(placeholder->getAnchorPoint());
    field->setLocalZOrder(placeholder->getLocalZOrder());
    field->cursorImage = "UIRes/cursor.png";
    field->inputMode = inputMode;
    field->setTextColor(Color3B(228, 233, 238));
    field->setFontSize(fontSize);
    field->setPlaceHolderFontSize(fontSize);
    field->setPlaceHolderColor(Color3B(110, 120, 132));
    if (!hint.empty()) {
        field->setPlaceHolder(AppConfig::getInstance()->getTextOrKey(hint));
    }
    field->setBackgroundImages("editnormal.png", "editfocus.png");
    field->showEditBackground();
    field->setSwallowTouches();
    // The field takes the placeholder's name, so later lookups by that name find the field
    // instead.
    field->setName(name);
    // The field is added before the placeholder is removed; the placeholder's parent is read while
    // the placeholder is still attached.
    placeholder->getParent()->addChild(field);
    placeholder->removeFromParent();
    return field;
}

void dcmSend::setupFields() {
    if (sendPanel == nullptr) {
        return;
    }
    ipField = replaceField("editIP", NSUI::NSTextField::DOTTED_NUMBER);
    portField = replaceField("editPort", NSUI::NSTextField::DIGITS);
    titleField = replaceField("editTitle", NSUI::NSTextField::ANY_TEXT);
    if (ipField != nullptr) {
        const std::string own = ownAddress();
        if (!own.empty() && own.find('.') != std::string::npos) {
            ipField->setString(own.substr(0, own.rfind('.') + 1));
        } else {
            ipField->setString(getStringForKey("dicomServerIP", ""));
        }
    }
    if (portField != nullptr) {
        const std::string port = getStringForKey("dicomServerPort", "");
        // The saved port is used when there is one; otherwise 4587 is filled in.
        portField->setString(port.empty() ? "4587" : port);
    }
    if (titleField != nullptr) {
        titleField->setTextColor(kTitleFieldColour);
        const std::string title = getStringForKey("dicomServerTitle", "");
        if (!title.empty()) {
            titleField->setString(title);
        }
    }
}

void dcmSend::setupSendingPanel() {
    // Matches the send panel's size so switching tabs does not move the content. Without a send
    // panel, it falls back to the screen's width and kNodeTableHeight.
    const Size size = sendPanel != nullptr ? sendPanel->getContentSize()
                                           : Size(getContentSize().width, kNodeTableHeight);
    sendingPanel = Node::create();
    sendingPanel->setContentSize(size);
    sendingPanel->setAnchorPoint(Vec2::ZERO);
    sendingPanel->setPosition(Vec2(0.0f, kSendBarHeight));
    sendingPanel->setVisible(false);
    addChild(sendingPanel);
    taskTable = NSUI::NSListView::create();
    taskTable->setDelegate(this);
    taskTable->setContentSize(size);
    taskTable->setAnchorPoint(Vec2::ZERO);
    taskTable->setPosition(Vec2::ZERO);
    sendingPanel->addChild(taskTable, kTableZOrder);

    dataService* service = dataService::getInstance();
    // Finished tasks are left out. Send tasks come first, then the retrieve tasks from a fresh
    // retrieve list.
    for (dcmSendingObject* task : service->getSendTasks()) {
        if (task->state != dcmTask::kDone) {
            taskTable->items.pushBack(task);
        }
    }
    for (dcmGetingObject* task : service->refreshGetList()) {
        if (task->state != dcmTask::kDone) {
            taskTable->items.pushBack(task);
        }
    }
    taskTable->reloadData();
    if (taskTable->getItemCount() == 0) {
        // At the screen's centre, but on the task panel: the other panels have their own content
        // there.
        if (cocos2d::Sprite* help = cocos2d::Sprite::create("imgs/drNodeHelp.png")) {
            help->setName(kHelpName);
            help->setScale(kHelpScale);
            help->setAnchorPoint(Vec2(0.5f, 0.5f));
            // The screen's centre is converted through world space into the panel's coordinates,
            // because the panel is raised by the send bar's height.
            help->setPosition(sendingPanel->convertToNodeSpace(convertToWorldSpace(
                Vec2(getContentSize().width / 2.0f, getContentSize().height / 2.0f))));
            sendingPanel->addChild(help, kHelpZOrder);
        }
    }
}

void dcmSend::bindButtons() {
    auto click = [this](Ref* sender) { onClick(sender); };
    // Every named button goes to onClick; buttons that are missing from the layout are skipped.
    for (const char* name : {"dcmSend", "btn_back", "dcmAddList", "dcmUISend", "dcmUIReceive",
                             "dcmUISending", "dcmRestart"}) {
        if (auto* button = dynamic_cast<Button*>(getChildByNameDeep(name))) {
            button->addClickEventListener(click);
        }
    }
    // Cached for selectPanel; any of them may be null if the layout lacks it.
    sendTab = dynamic_cast<Button*>(getChildByNameDeep("dcmUISend"));
    receiveTab = dynamic_cast<Button*>(getChildByNameDeep("dcmUIReceive"));
    sendingTab = dynamic_cast<Button*>(getChildByNameDeep("dcmUISending"));
    // The restart button is hidden on mobile platforms, so a restart can only be started
    // elsewhere.
    if (isMobilePlatform()) {
        if (Node* restart = getChildByNameDeep("dcmRestart")) {
            restart->setVisible(false);
        }
    }
}

void dcmSend::observe() {
    auto* centre = NSUI::NSNotificationCenter::getInstance();
    auto handler = [this](Ref* sender, unsigned key, NSUI::NSNotificationData* data) {
        onNotification(sender, key, data);
    };
    for (int key :
         {studydb::NOTIFY_SEND_PROGRESS, studydb::NOTIFY_SEND_DONE, studydb::NOTIFY_SEND_FAILED,
          studydb::NOTIFY_PEER_SEEN, studydb::NOTIFY_ECHO_REPLY, studydb::NOTIFY_RETRIEVE_PROGRESS,
          studydb::NOTIFY_RETRIEVE_FAILED}) {
        centre->addObserver(this, nullptr, handler, key);
    }
    // The task-remove key is registered with this screen as its second argument, unlike the other
    // keys, which pass null.
    centre->addObserver(this, this, handler, studydb::NOTIFY_SEND_TASK_REMOVE);
}

void dcmSend::setSendSource(const std::string& path, const std::string& label) {
    sendPath = path;
    sendLabel = label;
    // A non-empty path shows the send bar. onEnterTransitionDidFinish hides the bar when the path
    // is still empty, so calling this before the screen appears keeps the bar visible.
    if (!sendPath.empty()) {
        if (Node* bar = getChildByNameDeep("dcmNode_send")) {
            bar->setVisible(true);
        }
    }
    // The send bar names what a press of Send sends.
    if (auto* hint = dynamic_cast<cocos2d::ui::Text*>(getChildByNameDeep("dcmNode_sendHint"))) {
        AppConfig* config = AppConfig::getInstance();
        NSUI::setFittedText(
            hint, label.empty()
                      ? config->getTextOrKey("dcmNode_sendHint")
                      : NSUI::formatString(config->getTextOrKey("dcmNode_sendWhat").c_str(),
                                           label.c_str()));
    }
}

void dcmSend::selectPanel(int which) {
    // Any value other than receive or sending falls back to the send panel.
    panel = which == kPanelReceive || which == kPanelSending ? which : kPanelSend;
    const std::pair<Node*, Button*> panels[] = {
        {sendPanel, sendTab}, {receivePanel, receiveTab}, {sendingPanel, sendingTab}};
    // Index i is chosen when panel equals i + 1, so the array's order ties send, receive and
    // sending to panel values 1, 2 and 3.
    for (int i = 0; i < 3; ++i) {
        const bool chosen = i + 1 == panel;
        if (panels[i].first != nullptr) {
            panels[i].first->setVisible(chosen);
        }
        if (panels[i].second != nullptr) {
            panels[i].second->setTitleColor(chosen ? kTabChosen : kTabOther);
        }
    }
}

void dcmSend::onEnterTransitionDidFinish() {
    Node::onEnterTransitionDidFinish();
    // Pinging starts only on the first entry; a return to this screen does not start it again.
    if (firstEntry) {
        firstEntry = false;
        NSUI::sniffer::getInstance()->startPing();
    }
    if (sendPath.empty()) {
        if (Node* bar = getChildByNameDeep("dcmNode_send")) {
            bar->setVisible(false);
        }
    }
}

void dcmSend::onExit() {
    Node::onExit();
    recordStatistic(kStatLeft);
}

void dcmSend::cleanup() {
    Node::cleanup();
    recordStatistic(kStatLeft);
    // A screen that goes in the middle of a restart must not leave the node stopped.
    if (restartCount > kRestartStopFrame) {
        finishRestart();
    }
    restartCount = kRestartIdle;
    // Observers are removed here and again in the destructor, which covers a screen that never
    // reached cleanup.
    if (NSUI::NSNotificationCenter* center = NSUI::NSNotificationCenter::getExistingInstance()) {
        center->removeObserver(this);
    }
}

bool dcmSend::onResponseReturn() {
    // Inside a response window, the whole window goes, dim layer included; a screen hosted any
    // other way removes only itself.
    if (auto* window = dynamic_cast<NSUI::NSResponseWindow*>(getParent())) {
        window->removeFromParent();
    } else {
        removeFromParent();
    }
    return true;
}

// --- local node restart ---

void dcmSend::startRestart() {
    if (auto* button = dynamic_cast<Button*>(getChildByNameDeep("dcmRestart"))) {
        button->setTitleText(AppConfig::getInstance()->getTextOrKey("Stopping"));
    }
    // Starts the count that visit advances once per frame.
    restartCount = 1;
}

// Runs the restart one step per drawn frame. The count climbs from 1 to kRestartStopFrame, stops
// the server and the sniffer, and then climbs to kRestartStartFrame, where it starts them again
// and returns to idle. For example, with a stop frame of 5, the stop runs on the fourth visit
// after startRestart.
void dcmSend::visit(cocos2d::Renderer* renderer, const cocos2d::Mat4& parentTransform,
                    uint32_t parentFlags) {
    Node::visit(renderer, parentTransform, parentFlags);
    if (restartCount == kRestartIdle) {
        return;
    }
    // The count is never advanced when it equals the stop or start frame, because those values
    // trigger the steps below.
    if ((restartCount >= 1 && restartCount < kRestartStopFrame) ||
        (restartCount > kRestartStopFrame && restartCount < kRestartStartFrame)) {
        ++restartCount;
    }
    auto* button = dynamic_cast<Button*>(getChildByNameDeep("dcmRestart"));
    if (restartCount == kRestartStopFrame) {
        // The listener is joined here, so the start below binds a free port.
        if (dicomDB* database = dataService::getInstance()->getDatabase()) {
            database->getServer().StopDicomServer();
        }
        NSUI::sniffer::stop();
        if (button != nullptr) {
            button->setTitleText(AppConfig::getInstance()->getTextOrKey("Starting"));
        }
        // Jumping past the stop frame makes the next visits take the second climb, so the stop
        // runs only once.
        restartCount = kRestartStopFrame + 1;
    } else if (restartCount == kRestartStartFrame) {
        finishRestart();
        restartCount = kRestartIdle;
    }
}

void dcmSend::finishRestart() {
    dicomDB* database = dataService::getInstance()->getDatabase();
    // The server's start result decides the button title; without a database, the button reads
    // "Not running".
    const bool running = database != nullptr && database->getServer().BeginDicomServer();
    NSUI::sniffer::getInstance()->startPing();
    if (auto* button = dynamic_cast<Button*>(getChildByNameDeep("dcmRestart"))) {
        button->setTitleText(
            AppConfig::getInstance()->getTextOrKey(running ? "Running" : "Not running"));
    }
    showNodeState();
}

void dcmSend::showHelp(bool show) {
    // Does nothing if the help sprite was never created, which is the case whenever the task list
    // was not empty at setup.
    if (Node* help = sendingPanel != nullptr ? sendingPanel->getChildByName(kHelpName) : nullptr) {
        help->setVisible(show);
    }
}
