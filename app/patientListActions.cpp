// The home screen's actions: first-appearance jobs, imports, deletion, the row tool panel, the
// buttons that open other screens and the silent login.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/FavouritesLink.h"
#include "app/patientList.h"
#include "app/shareTo.h"
#include "engine/2d/Scene.h"
#include "engine/base/Base64.h"
#include "engine/base/Director.h"
#include "engine/base/RefPtr.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/Button.h"
#include "engine/ui/CSLoader.h"
#include "engine/ui/Helper.h"
#include "imagesdk/io/FolderBuffer.h"
#include "online/advice.h"
#include "online/login.h"
#include "online/statApplication.h"
#include "platform/FileDialogs.h"
#include "studydb/StudyNotifications.h"
#include "studydb/UnpackFolders.h"
#include "studydb/dataService.h"
#include "studydb/dcmFinder.h"
#include "studydb/dcmSend.h"
#include "studydb/dicomDB.h"
#include "studydb/importDcm.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/DateTimeRoutines.h"
#include "toolkit/core/DebugLog.h"
#include "toolkit/core/FileRoutines.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/TextChecks.h"
#include "toolkit/core/TextRoutines.h"
#include "toolkit/core/ZipRoutines.h"
#include "toolkit/net/UIHttpResponse.h"
#include "toolkit/widgets/NSActivity.h"
#include "toolkit/widgets/NSListView.h"
#include "toolkit/widgets/NSResponseWindow.h"
#include "toolkit/widgets/NSTableViewCell.h"
#include "toolkit/widgets/NSTableViewMenu.h"
#include "toolkit/widgets/NSTextField.h"

using cocos2d::Node;
using cocos2d::Ref;
using cocos2d::Size;
using cocos2d::ui::Button;

namespace {

// Appended to getServerBaseUrl() to form the address that autoLogin posts the login request to.
const char* const kLoginPath = "/lg/lg.php";

// Tests the last four characters without regard to case, so "SCAN.ZIP" and "scan.zip" both match.
// The length check keeps substr from getting a start position past the end, which would throw for
// strings shorter than four characters.
bool endsWithZip(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return tail == ".zip";
}

std::string writablePath() {
    return cocos2d::FileUtils::getInstance()->getWritablePath();
}

// Where archives are unpacked for their import.
studydb::UnpackFolders unpackFolders() {
    // Every archive import claims its folder under writablePath()/qn/tmp/unzip/, and
    // prepareExampleData calls finishLeft on the same root. Both must therefore build the path the
    // same way.
    return studydb::UnpackFolders(writablePath() + "qn" + "/" + "tmp" + "/" + "unzip" + "/");
}

}  // namespace

// --- clicks ---

void patientList::onButtonClick(Ref* sender) {
    // Dispatches on the sender's node name. Names without the "btn" prefix belong to the row tool
    // panel built in tableCellLeftMenu and carry their cell. The "btn" names act on the table's
    // selection. Senders that are not Nodes are ignored.
    auto* node = dynamic_cast<Node*>(sender);
    if (node == nullptr) {
        return;
    }
    const std::string name = node->getName();
    // A user string of "1" on the button clears the field and calls applyFilter with empty text.
    // Otherwise non-empty field text is upper-cased first, so "smith" is applied as "SMITH". An
    // empty field does nothing.
    if (name == "filter") {
        auto* filter = dynamic_cast<Button*>(node);
        if (filter != nullptr && filter->getUserString() == "1") {
            if (filterField != nullptr) {
                filterField->setString("");
            }
            applyFilter(filter, "");
        } else if (filterField != nullptr && !filterField->getString().empty()) {
            std::string text = filterField->getString();
            for (char& c : text) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            applyFilter(filter, text);
        }
    } else if (name == "writeAdvice") {
        // advice::createScene may return null; the user then sees the not-available message rather
        // than a click with no effect.
        if (cocos2d::Scene* scene = advice::createScene()) {
            cocos2d::Director::getInstance()->pushScene(scene);
        } else {
            showNotAvailable();
        }
    } else if (name == "importImage" || name == "importImageHelp") {
        platform::FileDialogRequest request;
        request.kind = platform::FileDialogKind::OpenFile;
        // The whole folder of the chosen file is imported: the title says so before the choice.
        request.title = AppConfig::getInstance()->getTextOrKey("importFolderOfFile");
        const std::string chosen = platform::showFileDialog(request).value_or("");
        // An empty optional becomes "" through value_or and fails this length test, as does a
        // one-character result.
        if (chosen.size() > 1) {
            // An archive is imported itself; any other file brings its whole folder.
            importPath(endsWithZip(chosen) ? chosen : NSUI::getParentDirectory(chosen), false);
        }
    } else if (name == "share" || name == "btnShare") {
        // Only the toolbar button demands a selection. The row-panel button passes its index to
        // share even when it is -1, and share then opens the panel without data.
        const int row = rowIndexFor(sender, name == "share");
        if (row < 0 && name == "btnShare") {
            showNoSelection();
        } else {
            share(row);
        }
    } else if (name == "del" || name == "btnDel") {
        // forgetPress drops the press that onDeletePress recorded for this touch before the
        // refusal is shown. With a real row, pressed=true makes deleteRow ask deleteGuard for
        // admission.
        const int row = rowIndexFor(sender, name == "del");
        if (getRow(row) == nullptr) {
            deleteGuard.forgetPress();
            showNoSelection();
            return;
        }
        deleteRow(row, true);
    } else if (name == "send" || name == "wifi" || name == "wifihelp") {
        // Only "send" is a row-panel button that reads its cell. "wifihelp" also selects the
        // receive panel. With no row, the screen opens without a send source.
        openDicomNodes(rowIndexFor(sender, name == "send"), name == "wifihelp");
    } else if (name == "search" || name == "searchhelp") {
        openRemoteSearch();
    } else if (name == "btnFavorite") {
        openFavourites();
    } else if (name == "logo") {
        login::show(this);
    }
}

void patientList::openRemoteSearch() {
    // Phones push the finder as a full scene; other devices add it as a popup child at
    // kPopupZOrder. In both cases the search recorder is attached first, and if finderIn finds no
    // finder, nothing is shown.
    auto recordSearch = [] { statApplication::getInstance()->addStat(18, ""); };
    if (AppConfig::getInstance()->isPhone) {
        cocos2d::Scene* scene = dcmFinder::createScene();
        if (dcmFinder* finder = dcmFinder::finderIn(scene)) {
            finder->setSearchRecorder(recordSearch);
            cocos2d::Director::getInstance()->pushScene(scene);
        }
        return;
    }
    NSUI::NSResponseWindow* window = dcmFinder::createWindow();
    if (dcmFinder* finder = dcmFinder::finderIn(window)) {
        finder->setSearchRecorder(recordSearch);
        addChild(window, kPopupZOrder);
    }
}

// Prefers the cell that tableCellLeftMenu stored as the button's user object, then falls back to
// the table's selected cell. It returns -1 when there is no cell or when the index lies outside 0
// to getItemCount()-1.
int patientList::rowIndexFor(Ref* sender, bool fromButton) const {
    NSUI::NSTableViewCell* cell = nullptr;
    if (fromButton) {
        if (auto* node = dynamic_cast<Node*>(sender)) {
            cell = dynamic_cast<NSUI::NSTableViewCell*>(node->getUserObject());
        }
    }
    if (cell == nullptr && table != nullptr) {
        cell = table->getSelectedCell();
    }
    if (cell == nullptr || cell->index < 0 || cell->index >= table->getItemCount()) {
        return -1;
    }
    return static_cast<int>(cell->index);
}

// A press is recorded only on BEGAN, with the row's patientID, or an empty ID when no row
// resolves. CANCELED releases it, and MOVED and ENDED are left alone so the click handler's
// deleteRow call can still find the press.
void patientList::onDeletePress(Ref* sender, cocos2d::ui::Widget::TouchEventType event) {
    auto* node = dynamic_cast<Node*>(sender);
    if (event != cocos2d::ui::Widget::TouchEventType::BEGAN || node == nullptr) {
        if (event == cocos2d::ui::Widget::TouchEventType::CANCELED) {
            deleteGuard.forgetPress();
        }
        return;
    }
    const listObject* item = getRow(rowIndexFor(sender, node->getName() == "del"));
    deleteGuard.pressBegan(item != nullptr ? item->patientID : std::string());
}

void patientList::showNoSelection() {
    showMessageBox(AppConfig::getInstance()->getTextOrKey("selectPatientFirst"), 1.5f);
}

void patientList::showNotAvailable() {
    showMessageBox(AppConfig::getInstance()->getTextOrKey("screenNotAvailable"), 1.5f);
}

// The panel is added even when the row is missing. Only with a row does it receive the study
// folder (dicomRoot plus the row's folder) and the name, and the cell menu closes. The statistic
// is recorded in both cases.
void patientList::share(int row) {
    shareTo* panel = shareTo::create();
    if (panel == nullptr) {
        return;
    }
    addChild(panel);
    if (listObject* item = getRow(row)) {
        panel->shareData(dicomRoot + item->folder, item->name);
        table->closeCellMenu(true);
    }
    statApplication::getInstance()->addStat(15, "");
}

// A name "DOE^J" with hospital ID "H12" gives "DOE^J (H12)"; an empty hospital ID gives the name
// alone.
std::string patientList::sendLabel(const listObject& row) {
    return row.patientIDHospital.empty() ? row.name : row.name + " (" + row.patientIDHospital + ")";
}

void patientList::openDicomNodes(int row, bool receivePanel) {
    listObject* item = getRow(row);
    // Captures item and receivePanel by reference; this is sound because prepare runs only within
    // this call. A null screen, from a failed lookup or cast, is skipped.
    auto prepare = [&](dcmSend* screen) {
        if (screen == nullptr) {
            return;
        }
        if (receivePanel) {
            screen->selectPanel(dcmSend::kPanelReceive);
        }
        if (item != nullptr) {
            screen->setSendSource(dicomRoot + item->folder, sendLabel(*item));
        }
    };
    // On phones the screen is looked up deep inside a pushed scene, and a scene that fails to
    // build does nothing. Elsewhere it is a popup window, and a failed window shows the
    // not-available message.
    if (AppConfig::getInstance()->isPhone) {
        if (cocos2d::Scene* scene = dcmSend::createScene()) {
            prepare(dynamic_cast<dcmSend*>(scene->getChildByNameDeep("dcmSend")));
            if (table != nullptr) {
                table->closeCellMenu(false);
            }
            cocos2d::Director::getInstance()->pushScene(scene);
        }
        return;
    }
    NSUI::NSResponseWindow* window = dcmSend::createWindow();
    if (window == nullptr) {
        showNotAvailable();
        return;
    }
    addChild(window, kPopupZOrder);
    prepare(dynamic_cast<dcmSend*>(window->getChildByName("dcmSend")));
    if (table != nullptr) {
        table->closeCellMenu(true);
    }
}

// Builds the panel that slides out of a row. If the panel file fails to load, the menu is hidden
// instead of being shown empty.
void patientList::tableCellLeftMenu(NSUI::NSTableView* view, NSUI::NSTableViewMenu* menu) {
    Node* panel = cocos2d::CSLoader::createNode("patientToolPC.csb", true);
    if (panel == nullptr) {
        menu->setVisible(false);
        return;
    }
    AppConfig::getInstance()->setWidgetText(panel, "");
    menu->addChild(panel);
    // The menu takes the panel's width but keeps its own height.
    menu->setContentSize(Size(panel->getContentSize().width, menu->getContentSize().height));
    auto click = [this](Ref* sender) { onButtonClick(sender); };
    for (const char* name : {"del", "send", "share"}) {
        if (auto* button = dynamic_cast<Button*>(panel->getChildByNameDeep(name))) {
            // Storing the menu's cell here is what lets rowIndexFor resolve the row for del, send
            // and share.
            button->setUserObject(menu->cell);
            button->addClickEventListener(click);
            // Only del gets the touch listener, so deleteGuard sees the press before the click
            // reaches deleteRow.
            if (std::string(name) == "del") {
                button->addTouchEventListener(
                    [this](Ref* sender, cocos2d::ui::Widget::TouchEventType event) {
                        onDeletePress(sender, event);
                    });
            }
            // Lifting the buttons above the table view's z-order keeps them in front of it.
            button->setLocalZOrder(view->getLocalZOrder() + 1);
        }
    }
}

// --- first appearance ---

void patientList::prepareExampleData() {
    // An archive import that an earlier run could not end is ended before any other begins; only
    // the copy that holds the library may touch what its imports left.
    if (importer != nullptr &&
        dataService::getInstance()->getDatabase()->libraryRefusal().empty()) {
        unpackFolders().finishLeft(*importer);
    }
    cocos2d::FileUtils* files = cocos2d::FileUtils::getInstance();
    const std::string exampleFolder = writablePath() + "qn/tmp/example/";
    // A flag below 1 means the example was already handled, so any leftover example folder is
    // removed. Otherwise the flag is reset before copying, so the example import is tried at most
    // once even if the copy or unzip fails.
    if (getIntegerForKey("app_init_db", 0) < 1) {
        if (files->isDirectoryExist(exampleFolder)) {
            files->removeDirectory(exampleFolder);
        }
    } else {
        setIntegerForKey("app_init_db", 0);
        const std::string target = exampleFolder + "1.tmp";
        const std::string source = files->fullPathForFilename("example.zip");
        NSUI::debugLog(("Copy Example:" + source).c_str());
        const std::string folder = NSUI::getParentDirectory(target) + "/";
        // example.zip is copied to qn/tmp/example/1.tmp and unpacked beside it. If either step
        // fails, nothing is imported, and the folder is removed on a later run by the branch
        // above.
        if (NSUI::copyFile(source, target) && NSUI::unzipFile(target, folder, "")) {
            // The archive copy is not a DICOM file: it must not reach the import.
            files->removeFile(target);
            if (importer != nullptr) {
                importer->importPath(folder, false);
            }
        }
    }
    isImageSDK::clearExpiredBuffers();
    // Web resources are unpacked only while webResourceFolder has no js/ folder. The job captures
    // copies of both strings and does not use this.
    if (!files->isDirectoryExist(webResourceFolder + "js/")) {
        const std::string source = files->fullPathForFilename("js.zip");
        const std::string folder = webResourceFolder;
        jobs.start([source, folder]() { unpackWebResourcesJob(source, folder); });
    }
}

// Copies js.zip into the folder and unpacks it into folder/js. If the unpack fails, the whole
// folder is removed so that the js/ check retries on a later first appearance. A failed copy
// leaves things as they are.
void patientList::unpackWebResourcesJob(const std::string& source, const std::string& folder) {
    cocos2d::FileUtils* files = cocos2d::FileUtils::getInstance();
    files->createDirectory(folder);
    const std::string copy = folder + "js.zip";
    if (NSUI::copyFile(source, copy) && !NSUI::unzipFile(copy, folder + "js", "")) {
        files->removeDirectory(folder);
    }
}

// --- imports ---

patientList::ImportTarget patientList::classifyImport(std::string path) {
    if (path.rfind("file:///storage", 0) == 0) {
        path = path.substr(7);
    }
    cocos2d::FileUtils* files = cocos2d::FileUtils::getInstance();
    ImportTarget target;
    // A directory is a Folder. An existing file is an Archive only with a .zip ending, otherwise a
    // File. A path that is neither gets no kind set here.
    if (files->isDirectoryExist(path)) {
        target.kind = ImportKind::Folder;
    } else if (files->isFileExist(path)) {
        target.kind = endsWithZip(path) ? ImportKind::Archive : ImportKind::File;
    }
    target.path = std::move(path);
    return target;
}

// Checks run in order: a missing path is ignored silently, a library refusal is shown for five
// seconds, and folders or plain files go straight to the importer. Only archives go through
// unpacking.
void patientList::importPath(std::string path, bool deleteAfter) {
    const ImportTarget target = classifyImport(std::move(path));
    if (target.kind == ImportKind::Missing) {
        return;
    }
    if (const std::string refusal = dataService::getInstance()->getDatabase()->libraryRefusal();
        !refusal.empty()) {
        showMessageBox(refusal, 5.0f);
        return;
    }
    if (target.kind != ImportKind::Archive) {
        if (importer != nullptr) {
            importer->importPath(target.path, deleteAfter);
        }
        return;
    }
    // One archive is unpacked at a time: the overlay and the pending job serve one.
    if (archiveImportRunning) {
        showMessageBox(AppConfig::getInstance()->getTextOrKey("importBusy"), 1.5f);
        return;
    }
    const std::string archive = target.path;
    // An empty folder from claim() abandons the import before any state is set or the overlay is
    // shown.
    const std::string folder = unpackFolders().claim();
    if (folder.empty()) {
        return;
    }
    // The archive and folder are kept in pendingUnzip because onImportFinished reads the folder
    // back from it when the job reports.
    setString(pendingUnzip, "file", archive);
    setString(pendingUnzip, "path", folder);
    // The unpacking cannot be interrupted, so the overlay offers no cancel button.
    if (NSUI::NSActivity* activity = NSUI::NSActivity::show(this)) {
        activity->enableBKColor(true, cocos2d::Color3B::BLACK, 0.85f);
        activity->textColor = cocos2d::Color4B::WHITE;
        activity->setMessage(AppConfig::getInstance()->getTextOrKey("decompressData"));
    }
    // Set just before the job starts; onImportFinished clears it whatever the result.
    archiveImportRunning = true;
    // The job receives its own copies of the archive, folder and library paths, not a pointer to
    // this list.
    const std::string library = dicomRoot;
    jobs.start([archive, folder, library]() { unzipJob(archive, folder, library); });
}

void patientList::unzipJob(const std::string& archive, const std::string& folder,
                           const std::string& library) {
    // markWhole runs only after a successful unzip, because && short-circuits. A failure in either
    // step counts as not unpacked.
    int reason = 0;
    // The import copies every unpacked file into the library: its disk needs the room too.
    const bool unpacked = NSUI::unzipFile(archive, folder, "", &reason, library) &&
                          studydb::UnpackFolders::markWhole(folder);
    // Posts 1 on success, kUnzipNoRoom when unzipFile reported that reason, and 0 for any other
    // failure.
    NSUI::NSNotificationCenter::getInstance()->postInt(
        nullptr, studydb::NOTIFY_IMPORT_FINISHED,
        unpacked ? 1 : (reason == NSUI::kUnzipNoRoom ? NSUI::kUnzipNoRoom : 0), nullptr, true);
}

// Hides the overlay and frees the busy flag first, so a message or a new import is not blocked.
void patientList::onImportFinished(int result) {
    NSUI::NSActivity::hideActivity();
    archiveImportRunning = false;
    const std::string folder = getString(pendingUnzip, "path");
    // On success the folder and its marker go to the importer. If there is no importer, the code
    // falls through: the folder is deleted and no message is shown, because result is at least 1.
    if (result >= 1 && importer != nullptr) {
        importer->importAndRemoveFolder(folder, studydb::UnpackFolders::markerOf(folder));
        return;
    }
    if (!folder.empty()) {
        std::error_code error;
        // The error_code overload keeps a failed removal from throwing. The error is not
        // inspected.
        std::filesystem::remove_all(folder, error);
    }
    // Without a word the overlay's end would read as an import that found nothing.
    if (result < 1) {
        showMessageBox(AppConfig::getInstance()->getTextOrKey(
                           result == NSUI::kUnzipNoRoom ? "decompressNoRoom" : "decompressFail"),
                       5.0f);
    }
}

// --- deletion ---

void patientList::deleteRow(int index, bool pressed) {
    // A missing row does nothing. The guard is consulted only for user presses (pressed=true). Its
    // admit call may fill finished, which then runs after the deletion job.
    listObject* row = getRow(index);
    if (row == nullptr) {
        return;
    }
    std::function<void()> finished;
    if (pressed) {
        const DeleteGuard::Verdict verdict = deleteGuard.admit(row->patientID, finished);
        if (verdict != DeleteGuard::Verdict::Admitted) {
            showMessageBox(
                AppConfig::getInstance()->getTextOrKey(DeleteGuard::refusalText(verdict)), 1.5f);
            return;
        }
    }
    // The deletion is announced before the job starts and before the row leaves the list.
    NSUI::NSNotificationCenter::getInstance()->postString(this, studydb::NOTIFY_PATIENT_DELETED,
                                                          row->patientID, nullptr, true);
    std::string job;
    // Every field the job needs is copied into the JSON string here, while the row still exists.
    setString(job, "patientID", row->patientID);
    setString(job, "folder", dicomRoot + row->folder);
    // The RefPtr retains the database, so it stays alive for as long as the job's lambda holds it.
    auto database = cocos2d::RefPtr<dicomDB>::retained(dataService::getInstance()->getDatabase());
    jobs.start([job, database, finished]() {
        deletePatientJob(job, database.get());
        if (finished) {
            finished();
        }
    });
    // The row leaves the list at once, without waiting for the job, and only after all of its
    // fields were read above.
    removeRow(index);
}

void patientList::deletePatientJob(const std::string& json, dicomDB* database) {
    const std::string patientId = getString(json, "patientID");
    const std::string folder = getString(json, "folder");
    std::vector<std::string> studies;
    // Walks two levels, patient folder to studies to series, and drops the image buffer of each
    // series folder. Files on disk are not removed here.
    NSUI::listSubdirectories(folder, studies);
    for (const std::string& study : studies) {
        std::vector<std::string> series;
        NSUI::listSubdirectories(study, series);
        for (const std::string& one : series) {
            isImageSDK::removeFolderBuffer(one);
        }
    }
    // The database record goes last, after the buffers.
    if (database != nullptr) {
        database->deletePatient(patientId);
    }
}

// --- silent login ---

void patientList::autoLogin() {
    // Skips the login when the stored info already reads "1" with a user ID, or when silent login
    // is suppressed.
    std::string loggedIn;
    std::string userId;
    login::getLoginInfo(loggedIn, userId);
    if ((loggedIn == "1" && !userId.empty()) || login::isSilentLoginSuppressed()) {
        return;
    }
    std::string name = getStringForKey("app_login_string", "");
    std::string password = getStringForKey("app_login_password", "");
    NSUI::trim(name);
    NSUI::trim(password);
    // A name containing '@' is sent as a mail address and must pass isValidEmail. Otherwise it is
    // sent as a nickname. An empty password stops the login in both cases.
    const bool byMail = name.find('@') != std::string::npos;
    if ((byMail && !NSUI::isValidEmail(name)) || password.empty()) {
        return;
    }
    const std::string now = NSUI::getCurrentDateTime();
    const NSUI::TimeOfDay time = NSUI::getTimeOfDay();
    // Microseconds since the epoch seconds, so 12 s and 345 µs give 12000345.
    const std::uint64_t stamp = static_cast<std::uint64_t>(time.seconds) * 1000000ULL +
                                static_cast<std::uint64_t>(time.microseconds);
    setStringForKey("app_login_time", now);
    setStringForKey("app_login_timestamp", std::to_string(stamp));

    // The request carries the tag "login", which onResponse requires before it reads the answer.
    httpPost(getServerBaseUrl() + kLoginPath,
             login::requestBody({{"ismail", byMail ? "1" : "0"},
                                 {byMail ? "mail" : "nickname", name},
                                 {"password", password},
                                 {"loginTime", now},
                                 {"isMobile", "0"}}),
             "login", "", "");
}

void patientList::onResponse(NSUI::UIHttpResponse* response) {
    // Any failed, non-200 or differently tagged response is ignored without a message.
    if (response == nullptr || !response->succeeded || response->responseCode != 200 ||
        response->tag != "login") {
        return;
    }
    // The body is Base64-decoded before Status, userid and nickname are read from it.
    const std::string answer = cocos2d::safeBase64DecodeString(response->body);
    const std::string status = getString(answer, "Status");
    const std::string userId = getString(answer, "userid");
    const std::string nickname = getString(answer, "nickname");
    // Only Status "0" together with a user ID stores the login and refreshes the icon. Any other
    // answer changes nothing.
    if (status == "0" && !userId.empty()) {
        setIntegerForKey("app_logined", 1);
        setStringForKey("app_login_id", userId);
        setStringForKey("app_login_nickname", nickname);
        updateLoginIcon();
    }
}
