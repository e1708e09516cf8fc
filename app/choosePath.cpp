/*
 * Drives the move screen through a tick every 0.05 s. begin() checks the typed folder and either
 * closes the database (kStopServer) or goes straight to kMove. The tick moves kStopServer on to
 * kMove once the database reports it is closed. It then starts the mover, which either ends at
 * once or runs a copy that the tick polls in kCopying until kMoved or kCopyFailed. The recorder
 * set in init() writes each new place to "app_dicom_path". goBack() reopens the database and the
 * node on whatever place is recorded.
 */
#include "app/choosePath.h"

#include "app/HomeScene.h"
#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "engine/ui/Button.h"
#include "engine/ui/CSLoader.h"
#include "engine/ui/Helper.h"
#include "engine/ui/Text.h"
#include "studydb/LibraryLock.h"
#include "studydb/dataService.h"
#include "studydb/dicomDB.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/FileRoutines.h"
#include "toolkit/core/TextRoutines.h"
#include "toolkit/core/UILocalConfig.h"
#include "toolkit/widgets/NSTextField.h"

namespace {

const char* const kTickKey = "choosePath.move";

// Example: "D:/dicom" becomes "D:/dicom/"; an empty path or one already ending in "/" is returned
// as it is.
std::string withSlash(const std::string& path) {
    return path.empty() || path.back() == '/' ? path : path + "/";
}

}  // namespace

cocos2d::Scene* choosePath::createScene() {
    cocos2d::Scene* scene = cocos2d::Scene::create();
    choosePath* layer = choosePath::create();
    // The size is set before loadLayout(), so doLayout() fits the layout to the window.
    layer->setContentSize(cocos2d::Director::getInstance()->getWinSize());
    layer->setPosition(cocos2d::Vec2::ZERO);
    layer->setAnchorPoint(cocos2d::Vec2::ZERO);
    scene->addChild(layer);
    layer->loadLayout();
    return scene;
}

choosePath::~choosePath() = default;

bool choosePath::init() {
    if (!cocos2d::Node::init()) {
        return false;
    }
    state = DataFolderMover::kIdle;
    target.clear();
    // Recorded by the mover before it removes the old folder: a program stopped after that
    // finds the library at the new place, one stopped before at the old one.
    mover.setRecorder(
        [](const std::string& folder) { NSUI::setEncodedUserDefault("app_dicom_path", folder); });
    return true;
}

void choosePath::cleanup() {
    // Unscheduled first, so no tick starts the mover again after it is cancelled.
    unschedule(kTickKey);
    // A copy still running stops; the old folder stays the library's folder.
    mover.cancel();
    cocos2d::Node::cleanup();
}

dicomDB* choosePath::database() {
    return dataService::getInstance()->getDatabase();
}

void choosePath::loadLayout() {
    cocos2d::Node* root = cocos2d::CSLoader::createNode("choosePath.csb");
    // Without the layout there are no buttons and no tick, so the screen does nothing.
    if (root == nullptr) {
        return;
    }
    root->setContentSize(getContentSize());
    addChild(root);
    cocos2d::ui::Helper::doLayout(root);
    AppConfig::getInstance()->setWidgetText(root, "");

    backButton = dynamic_cast<cocos2d::ui::Button*>(root->getChildByNameDeep("goBack"));
    beginButton = dynamic_cast<cocos2d::ui::Button*>(root->getChildByNameDeep("btnBegin"));
    // All three buttons go through onClick(), which tells them apart by name.
    for (const char* name : {"goBack", "btnSelect", "btnBegin"}) {
        if (auto* button = dynamic_cast<cocos2d::ui::Button*>(root->getChildByNameDeep(name))) {
            button->addClickEventListener([this](cocos2d::Ref* sender) { onClick(sender); });
        }
    }

    // The layout's edit box only marks the place: the text field takes its position, anchor and z
    // order, and the box is removed.
    if (cocos2d::Node* box = root->getChildByNameDeep("editBox")) {
        pathField = NSUI::NSTextField::createWithPlaceHolder("", box->getContentSize());
        if (pathField != nullptr) {
            pathField->setName("pathField");
            pathField->setPosition(box->getPosition());
            pathField->setAnchorPoint(box->getAnchorPoint());
            pathField->setFontSize(25);
            pathField->setPlaceHolderFontSize(25);
            pathField->setTextColor(cocos2d::Color3B(222, 222, 222));
            pathField->setPlaceHolderColor(cocos2d::Color3B(100, 100, 100));
            pathField->setPlaceHolder("Select the folder");
            pathField->setLightCursor();
            pathField->showEditBackground();
            box->getParent()->addChild(pathField, box->getLocalZOrder());
            box->removeFromParent();
        }
    }
    status = dynamic_cast<cocos2d::ui::Text*>(root->getChildByNameDeep("status"));

    std::string current = NSUI::getEncodedUserDefault("app_dicom_path", "");
    // On a first run the database's current root is recorded, so checkTarget() and the mover
    // always read a recorded old place.
    if (current.empty()) {
        current = database()->getDicomRoot();
        NSUI::setEncodedUserDefault("app_dicom_path", current);
    }
    if (status != nullptr) {
        status->setString(current);
    }
    // Every 0.05 s after a 0.1 s delay, for as long as the screen lives.
    schedule([this](float dt) { onMoveTick(dt); }, 0.05f, CC_REPEAT_FOREVER, 0.1f, kTickKey);
}

std::string choosePath::getStatus() const {
    return status != nullptr ? status->getString() : std::string();
}

void choosePath::setState(int value) {
    // States from kStopServer to kCopying grey out the back button; kIdle and every other value
    // enable it again.
    state = value;
    // The library is closed, or on its way to another place: nothing may open it meanwhile.
    const bool closed = value == DataFolderMover::kStopServer || value == DataFolderMover::kMove ||
                        value == DataFolderMover::kCopying;
    if (backButton != nullptr) {
        backButton->setEnabled(!closed);
        backButton->setBright(!closed);
    }
}

void choosePath::onClick(cocos2d::Ref* sender) {
    auto* node = dynamic_cast<cocos2d::Node*>(sender);
    if (node == nullptr) {
        return;
    }
    const std::string& name = node->getName();
    if (name == "goBack") {
        goBack();
    } else if (name == "btnSelect") {
        const std::string chosen = NSUI::chooseSavePath(false);
        // Nothing chosen leaves the field as it was.
        if (!chosen.empty() && pathField != nullptr) {
            pathField->setString(chosen);
        }
    } else if (name == "btnBegin") {
        begin();
    }
}

void choosePath::goBack() {
    // Refused in the same three states that setState() greys the button for.
    if (state == DataFolderMover::kStopServer || state == DataFolderMover::kMove ||
        state == DataFolderMover::kCopying) {
        return;
    }
    dicomDB* db = database();
    db->makeDataPaths();
    // A copy's new folder stayed locked from the copy's end; the database's lock takes it over.
    studydb::LibraryLock kept;
    mover.handOverTargetLock(kept);
    db->adoptLibraryLock(kept);
    // The node files into the library it serves: it starts only once this process holds it.
    db->reopenDatabase();
    // When the library is refused, the screen stays and shows the reason; the node is not started.
    const std::string refusal = db->libraryRefusal();
    if (!refusal.empty()) {
        // Said here: the home screen would show an empty library without a word.
        status->setString(refusal);
        return;
    }
    if (db->ready()) {
        // The node starts only on a database that opened ready.
        db->getServer().BeginDicomServer();
    }
    cocos2d::Director::getInstance()->replaceScene(createHomeScene());
}

void choosePath::begin() {
    // Any state from kStopServer up means a move is under way, so a second press does nothing.
    if (pathField == nullptr || state >= DataFolderMover::kStopServer) {
        return;
    }
    target.clear();
    // The length counts what was typed, before the separator is added.
    const std::string typed = pathField->getString();
    // Example: "D:/" (3 characters) is refused; "/abc" passes and becomes "/abc/".
    if (typed.size() <= 3) {
        status->setString("Path is not valid.");
        return;
    }
    const std::string path = withSlash(typed);
    const std::string current = NSUI::getEncodedUserDefault("app_dicom_path", "");
    switch (DataFolderMover::checkTarget(current, path)) {
    case DataFolderMover::Check::NotValid:
        status->setString("Path is not valid.");
        return;
    case DataFolderMover::Check::SamePlace:
        status->setString("Please select a different path.");
        return;
    case DataFolderMover::Check::NotEmpty:
        status->setString(NSUI::formatString("Please delete the files in %s", path.c_str()));
        return;
    case DataFolderMover::Check::Accepted:
        break;
    }
    // Kept for the tick, which hands it to the mover in kMove.
    target = path;
    // A library that is open or serving must be closed first; otherwise the move starts on the
    // next tick.
    if (database()->getServer().isRunning() || database()->ready()) {
        status->setString("Stopping the dicom server.");
        setState(DataFolderMover::kStopServer);
        // Closed off the main loop: the screen draws on and tells what is still filed.
        database()->closeDatabase();
    } else {
        status->setString("");
        setState(DataFolderMover::kMove);
    }
    if (beginButton != nullptr) {
        // Hidden until finishMove(), so one move runs at a time.
        beginButton->setVisible(false);
    }
}

void choosePath::finishMove(const std::string& text) {
    status->setString(text);
    setState(DataFolderMover::kIdle);
    if (beginButton != nullptr) {
        beginButton->setVisible(true);
    }
}

void choosePath::onMoveTick(float dt) {
    (void)dt;
    switch (state) {
    case DataFolderMover::kStopServer:
        if (database()->databaseClosed()) {
            setState(DataFolderMover::kMove);
            status->setString("");
        } else if (const std::size_t unfiled = dicomDB::unfiledArrivals(); unfiled > 0) {
            status->setString(
                NSUI::formatString("Filing %zu received objects before the move.", unfiled));
        }
        break;
    case DataFolderMover::kMove: {
        // The old place is read from the record at the moment of the move, not from when begin()
        // checked it.
        const std::string old = NSUI::getEncodedUserDefault("app_dicom_path", "");
        // A true answer ends the move within this tick; otherwise the tick polls the mover's state
        // in kCopying.
        if (mover.start(old, target, forceCopy)) {
            finishMove(NSUI::formatString("Dicom DB is moved to %s", target.c_str()));
        } else {
            setState(DataFolderMover::kCopying);
        }
        break;
    }
    case DataFolderMover::kCopying:
        switch (mover.getState()) {
        case DataFolderMover::kMoved:
            // Joined before the screen goes idle, so the copy thread is done before goBack() can
            // hand over the target lock.
            mover.join();
            finishMove(NSUI::formatString("Dicom DB is moved to %s", target.c_str()));
            break;
        case DataFolderMover::kCopyFailed:
            mover.join();
            finishMove(NSUI::formatString("Failed to copy %s", mover.getCurrentFile().c_str()));
            break;
        default:
            // On each tick while copying, the file the mover is at is shown.
            status->setString(NSUI::formatString("Copying %s", mover.getCurrentFile().c_str()));
            break;
        }
        break;
    default:
        break;
    }
}
