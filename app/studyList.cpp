/*
 * Shows one patient's studies as a list view of title rows, each followed by its series rows
 * ordered by series number, above a horizontal strip of protocols, with a thumbnail panel
 * following the selection. setPatient and readAnew ask the database through requestStudies;
 * onStudiesLoaded builds the rows and then replays notifications of newly filed files, which are
 * queued in pendingStudies while rows are not loaded and otherwise go straight to
 * applyReceivedFile. The flags loading, readAgain, replaceRows, rowsLoaded and queuedPatientId
 * make overlapping requests wait for the running one instead of mixing answers. Deleting a series
 * from a row's swipe menu removes the row at once and runs the database work as a background job.
 */
#include "app/studyList.h"

#include <cstdlib>

#include "app/FavoriteBadge.h"
#include "app/FavouritesLink.h"
#include "app/ViewerScreenLink.h"
#include "app/shareTo.h"
#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "engine/ui/Button.h"
#include "engine/ui/CSLoader.h"
#include "engine/ui/CheckBox.h"
#include "engine/ui/Helper.h"
#include "engine/ui/Text.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/io/FolderBuffer.h"
#include "online/statApplication.h"
#include "studydb/StudyListRows.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dataService.h"
#include "studydb/dcmSend.h"
#include "studydb/dicomDB.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/NSDBUtil.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/NSNotifyKeys.h"
#include "toolkit/widgets/FittedText.h"
#include "toolkit/widgets/NSListView.h"
#include "toolkit/widgets/NSResponseWindow.h"
#include "toolkit/widgets/NSTableViewCell.h"
#include "toolkit/widgets/NSTableViewMenu.h"

namespace {

// Tags of the two layouts a list cell can hold; a reused cell carries one of them, and
// tableCellAtIndex drops the other type's layout by its tag.
constexpr int kTitleLayoutTag = 100;
constexpr int kRecordLayoutTag = 101;

// The notification centre singleton, used here to observe, to unregister and, from the deletion
// job, to post.
NSUI::NSNotificationCenter* centre() {
    return NSUI::NSNotificationCenter::getInstance();
}

// A value of the model, "" for a row or column it does not have.
std::string cell(const NSUI::NSDBDataModel& model, int row, int column) {
    // The column count is asked per row, so a short row yields "" for its missing columns rather
    // than reading past its end.
    if (row < 0 || row >= model.getRowCount() || column < 0 ||
        column >= model.getColumnCount(row)) {
        return std::string();
    }
    return model.getValue(row, column);
}

// Runs a loaded layout through AppConfig's widget text setter; a null node is skipped.
void translate(cocos2d::Node* node) {
    if (node != nullptr) {
        AppConfig::getInstance()->setWidgetText(node, "");
    }
}

// Records a usage statistic of the given type with empty detail; this file records 5 on init, 6 on
// exit and 15 on share.
void addStat(int type) {
    statApplication::getInstance()->addStat(type, "");
}

// A layout file sized to `size`, laid out and translated; null when it cannot be loaded.
cocos2d::Node* loadLayout(const std::string& file, const cocos2d::Size& size) {
    cocos2d::Node* node = cocos2d::CSLoader::createNode(file);
    if (node == nullptr) {
        return nullptr;
    }
    node->setContentSize(size);
    cocos2d::ui::Helper::doLayout(node);
    translate(node);
    return node;
}

// A row's text too long for its field ends in "…" rather than being cut unseen.
void setText(cocos2d::Node* root, const std::string& name, const std::string& text) {
    NSUI::setFittedText(dynamic_cast<cocos2d::ui::Text*>(root->getChildByNameDeep(name)), text);
}

// An empty string passes, which is why an empty series number takes part in the numeric comparison
// below.
bool digitsOnly(const std::string& text) {
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Series numbers of digits only (an empty one reading 0) compare as numbers of any length;
// others byte by byte.
bool sortsBefore(const std::string& number, const std::string& other) {
    if (digitsOnly(number) && digitsOnly(other)) {
        // Leading zeros are stripped; for "000" or "" find_first_not_of gives npos, and min clamps
        // it to the size so the result is "", which compares as the smallest number. Example:
        // "007" becomes "7".
        const std::string a = number.substr(std::min(number.find_first_not_of('0'), number.size()));
        const std::string b = other.substr(std::min(other.find_first_not_of('0'), other.size()));
        // Without leading zeros a longer digit string is the larger number, and equal lengths
        // compare correctly byte by byte. Example: "9" against "10" gives sizes 1 and 2, so 9
        // sorts first, where a plain byte comparison would put "10" first.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
    return number < other;
}

}  // namespace

// Heap-allocated and autoreleased per the engine's create convention; the caller fills the fields.
studyList::listObject* studyList::listObject::create() {
    auto* row = new listObject();
    row->autorelease();
    return row;
}

// Autoreleased like listObject; it carries the protocol's file, title and type as given.
studyList::protocalObject* studyList::protocalObject::create(const std::string& file,
                                                             const std::string& title,
                                                             const std::string& type) {
    auto* protocol = new protocalObject();
    protocol->file = file;
    protocol->title = title;
    protocol->type = type;
    protocol->autorelease();
    return protocol;
}

// Builds the phone layout (initWithPC(false)) sized to the window and tagged kSceneTag, so the
// list can be found in its scene; null if either the scene or the list cannot be created.
cocos2d::Scene* studyList::createScene() {
    cocos2d::Scene* scene = cocos2d::Scene::create();
    studyList* list = create();
    if (scene == nullptr || list == nullptr) {
        return nullptr;
    }
    list->setContentSize(cocos2d::Director::getInstance()->getWinSize());
    list->initWithPC(false);
    list->setTag(kSceneTag);
    scene->addChild(list);
    scene->enableAndroidReturnKey();
    return scene;
}

// Waits for the deletion jobs started by deleteRow before the list's members go away.
studyList::~studyList() {
    jobs.joinAll();
}

// Null when there is no data service, so callers such as init must accept a null database.
dicomDB* studyList::serviceDatabase() {
    dataService* service = dataService::getInstance();
    return service != nullptr ? service->getDatabase() : nullptr;
}

bool studyList::init() {
    if (!cocos2d::Layer::init()) {
        return false;
    }
    owner = this;
    addStat(5);
    // Retains the database for the list's life, since deletion jobs copy this reference and init,
    // cleanup and the reads use it.
    database = cocos2d::RefPtr<dicomDB>::retained(serviceDatabase());
    thumbnails.setDatabase(database);
    highlightColor = cocos2d::Color4B(255, 255, 0, 55);
    auto handler = [this](cocos2d::Ref* sender, unsigned key, NSUI::NSNotificationData* data) {
        onNotification(sender, key, data);
    };
    // Registered with a null sender so posts from any source arrive; cleanup removes all four at
    // once.
    for (const int key : {studydb::NOTIFY_DB_STUDIES_READY, studydb::NOTIFY_PATIENT_DELETED,
                          NSUI::NOTIFY_CAPTURE_SAVED, isImageSDK::NOTIFY_FAVORITE_SAVED}) {
        centre()->addObserver(this, nullptr, handler, key);
    }
    return true;
}

// pc picks the layout file and the height reserved above the table (100 on PC, 160 otherwise).
bool studyList::initWithPC(bool pc) {
    highlightEnabled = true;
    const cocos2d::Size size = getContentSize();
    cocos2d::Node* layout = cocos2d::CSLoader::createNode(pc ? "studyListPC.csb" : "studyList.csb");
    if (layout == nullptr) {
        return false;
    }
    if (cocos2d::Node* appName = layout->getChildByNameDeep("appName")) {
        appName->removeFromParent();
    }
    layout->setContentSize(size);
    translate(layout);
    cocos2d::ui::Helper::doLayout(layout);
    addChild(layout);

    // The "list" placeholder lends only its width and z-order to the two list views and is then
    // removed.
    cocos2d::Node* placeholder = layout->getChildByName("list");
    if (placeholder == nullptr) {
        return false;
    }
    const float width = placeholder->getContentSize().width;
    rowTable = NSUI::NSListView::create();
    rowTable->setDelegate(this);
    rowTable->keepSelection = true;
    // The table sits on top of the protocol strip, starting at stripHeight, and takes the window
    // height minus the reserve.
    rowTable->setContentSize(cocos2d::Size(width, size.height - (pc ? 100.0f : 160.0f)));
    rowTable->setAnchorPoint(cocos2d::Vec2::ZERO);
    rowTable->setPosition(cocos2d::Vec2(0.0f, stripHeight));
    addChild(rowTable);

    protocolStrip = NSUI::NSListView::create();
    protocolStrip->setDelegate(this);
    protocolStrip->setDirection(NSUI::scrollHorizontal);
    protocolStrip->setContentSize(cocos2d::Size(width, stripHeight));
    protocolStrip->setAnchorPoint(cocos2d::Vec2::ZERO);
    protocolStrip->setPosition(cocos2d::Vec2::ZERO);
    addChild(protocolStrip, placeholder->getLocalZOrder());

    placeholder->removeFromParent();
    rowTable->menuStartFraction = 0.2f;
    rowTable->menuOpenFraction = 0.4f;
    rowTable->menuAnimationTime = 0.5f;
    rowTable->reloadData();

    for (const char* name : {"goBack", "btnFavorite"}) {
        auto* button = dynamic_cast<cocos2d::ui::Button*>(getChildByNameDeep(name));
        if (button != nullptr) {
            button->addClickEventListener([this](cocos2d::Ref* sender) { onButtonClick(sender); });
            if (std::string(name) == "btnFavorite") {
                // Raised above the other layout children so the favourite button stays visible
                // over the list views.
                button->setLocalZOrder(1000);
            }
        }
    }
    auto* multi = dynamic_cast<cocos2d::ui::CheckBox*>(getChildByNameDeep("chkMultiSel"));
    if (multi != nullptr) {
        multi->setSelected(false);
        multi->addEventListener(
            [this](cocos2d::Ref* sender, cocos2d::ui::CheckBox::EventType type) {
                onMultiSelectChanged(sender, static_cast<int>(type));
            });
    }
    showThumbnails("");
    return true;
}

// A first read deferred by requestOnEnter starts only once the entering transition is over.
void studyList::onEnterTransitionDidFinish() {
    cocos2d::Layer::onEnterTransitionDidFinish();
    if (requestOnEnter) {
        requestOnEnter = false;
        requestStudies();
    }
    if (database != nullptr) {
        // The favourite count is atomic and read once here; onNotification updates the badge with
        // -1 on later saves.
        updateFavoriteBadge(this, database->newFavoriteCount.load());
    }
}

void studyList::onExit() {
    cocos2d::Layer::onExit();
    addStat(6);
}

// Detaches this as the request owner passed in requestStudies, whose callback calls
// onStudiesLoaded on this list, then stops the thumbnails and waits for running deletion jobs.
void studyList::cleanup() {
    cocos2d::Layer::cleanup();
    centre()->removeObserver(this);
    if (database != nullptr) {
        database->detachRequestOwner(this);
        database->studyListLoaded = false;
    }
    pendingStudies.clear();
    thumbnails.stop();
    jobs.joinAll();
}

// loading stays set until onStudiesLoaded runs; filedUpTo from the answer marks which filed files
// the rows already count.
void studyList::requestStudies() {
    if (database == nullptr || patientId.empty()) {
        return;
    }
    loading = true;
    database->requestStudiesFiledUpTo(
        [this](NSUI::NSDBDataModel* model, long long filedUpTo) {
            onStudiesLoaded(model, filedUpTo);
        },
        patientId, this);
}

// Several calls during one read collapse into a single further read, started from onStudiesLoaded
// through readAgain.
void studyList::readAnew() {
    // Not asked for yet: the first read counts everything.
    if (patientId.empty() || requestOnEnter) {
        return;
    }
    if (loading) {
        readAgain = true;
        return;
    }
    // What arrives meanwhile waits for the answer, which replaces the rows.
    rowsLoaded = false;
    // Makes onStudiesLoaded clear the old rows before filling, so the fresh answer replaces rather
    // than duplicates them.
    replaceRows = true;
    requestStudies();
}

// The database root joined to the series folder, with a trailing slash ensured; for example root
// "/data/" and folder "s1" give "/data/s1/". The database must be set.
std::string studyList::seriesPath(const std::string& folder) const {
    std::string path = database->getDicomRoot() + folder;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

// The first id is only stored: its read is left to onEnterTransitionDidFinish or a later readAnew.
void studyList::setPatient(const std::string& id) {
    if (patientId.empty()) {
        patientId = id;
        return;
    }
    if (loading) {
        // The running request ends first; then the latest patient asked for is shown.
        queuedPatientId = id == patientId ? std::string() : id;
        return;
    }
    if (id == patientId) {
        return;
    }
    rowsLoaded = false;
    patientId = id;
    if (rowTable != nullptr) {
        rowTable->removeAllItems();
        rowTable->reloadData();
    }
    thumbnails.forget();
    requestStudies();
}

// A model row whose first column is "study" starts a title; other rows are series whose first
// column is the series id. studyKey carries the latest title, so each series lands under the title
// before it, and a series before any title has an empty key and is dropped by insertRow.
void studyList::onStudiesLoaded(NSUI::NSDBDataModel* model, long long filedUpTo) {
    if (replaceRows && rowTable != nullptr) {
        rowTable->removeAllItems();
    }
    replaceRows = false;
    listedUpTo = filedUpTo;
    std::string studyKey;
    const int count = model != nullptr ? model->getRowCount() : 0;
    for (int i = 0; i < count; ++i) {
        if (model->getColumnCount(i) == 0) {
            continue;
        }
        listObject* row = listObject::create();
        if (cell(*model, i, 0) == "study") {
            row->type = 0;
            row->studyID = cell(*model, i, 1);
            row->patientID = cell(*model, i, 2);
            row->studyIDHospital = cell(*model, i, 3);
            row->studyDate = cell(*model, i, 4);
            row->studyDesc = cell(*model, i, 5);
            studyKey = row->studyID;
        } else {
            row->type = 1;
            row->seriesID = cell(*model, i, 0);
            row->patientID = cell(*model, i, 1);
            row->seriesTime = cell(*model, i, 2);
            row->seriesDesc = cell(*model, i, 3);
            row->folder = cell(*model, i, 4);
            row->imageCount = std::atoi(cell(*model, i, 5).c_str());
            row->columns = std::atoi(cell(*model, i, 6).c_str());
            row->rows = std::atoi(cell(*model, i, 7).c_str());
            row->institution = cell(*model, i, 8);
            row->modality = cell(*model, i, 9);
            row->exposure = cell(*model, i, 10);
            row->seriesNumber = cell(*model, i, 11);
            row->patientName = cell(*model, i, 12);
            row->patientIDHospital = cell(*model, i, 13);
        }
        insertRow(studyKey, row);
    }
    // Set before the replay so that notifications arriving from here on go straight to
    // applyReceivedFile.
    rowsLoaded = true;
    // Copied and then cleared, so the queue is empty while its entries are being applied.
    const cocos2d::Vector<NSUI::NSNotificationData*> pending = pendingStudies;
    pendingStudies.clear();
    for (NSUI::NSNotificationData* data : pending) {
        applyReceivedFile(data);
    }
    // Index 1 is the first series under the first title, which becomes the thumbnail source.
    if (rowTable != nullptr && rowTable->getItemCount() >= 2) {
        showSeriesThumbnails(getRow(1));
        updateProtocols();
    }
    // Cleared before setPatient so the queued patient is read at once instead of being queued
    // again; a new patient's read also covers a pending readAgain.
    loading = false;
    if (!queuedPatientId.empty()) {
        readAgain = false;
        const std::string next = queuedPatientId;
        queuedPatientId.clear();
        setPatient(next);
    } else if (readAgain) {
        readAgain = false;
        readAnew();
    }
}

// Null when there is no table or the item is not a listObject.
studyList::listObject* studyList::getRow(ssize_t index) const {
    return rowTable != nullptr ? dynamic_cast<listObject*>(rowTable->getItem(index)) : nullptr;
}

// Skips rows until the title whose studyID equals key, then walks that title's series and stops at
// the next title or the first series whose number sorts after the new one; equal numbers go after
// existing ones. Example: title, series "1", "3"; inserting "2" stops at "3" and lands between. A
// title being inserted is not yet in the table, so it is appended at the end.
void studyList::insertRow(const std::string& key, listObject* row) {
    if (rowTable == nullptr || key.empty() || row == nullptr) {
        return;
    }
    const ssize_t count = rowTable->getItemCount();
    ssize_t index = 0;
    bool inGroup = false;
    for (; index < count; ++index) {
        const listObject* current = getRow(index);
        if (current == nullptr) {
            continue;
        }
        if (!inGroup) {
            inGroup = current->type == 0 && current->studyID == key;
            continue;
        }
        if (current->type == 0 || sortsBefore(row->seriesNumber, current->seriesNumber)) {
            break;
        }
    }
    rowTable->insertItem(index, row);
}

// An empty string on NOTIFY_DB_STUDIES_READY asks for a full re-read; otherwise it is a JSON
// description of one filed file, held back until the rows are loaded.
void studyList::onNotification(cocos2d::Ref*, unsigned key, NSUI::NSNotificationData* data) {
    switch (key) {
    case NSUI::NOTIFY_CAPTURE_SAVED:
    case isImageSDK::NOTIFY_FAVORITE_SAVED:
        updateFavoriteBadge(this, -1);
        return;
    case studydb::NOTIFY_PATIENT_DELETED:
        if (data != nullptr && data->stringValue == patientId) {
            clearRows();
        }
        return;
    case studydb::NOTIFY_DB_STUDIES_READY:
        if (data == nullptr) {
            return;
        }
        if (data->stringValue.empty()) {
            readAnew();
            return;
        }
        if (!rowsLoaded) {
            pendingStudies.pushBack(data);
        } else {
            applyReceivedFile(data);
        }
        return;
    default:
        return;
    }
}

// rowsLoaded is cleared too, so files reported afterwards are queued rather than applied to an
// empty table.
void studyList::clearRows() {
    if (rowTable != nullptr) {
        rowTable->removeAllItems();
        rowTable->reloadData();
    }
    if (protocolStrip != nullptr) {
        protocolStrip->removeAllItems();
        protocolStrip->reloadData();
    }
    thumbnails.forget();
    rowsLoaded = false;
}

// filed is compared with listedUpTo from the last read: a file at or below that mark is already
// counted in the rows, while a missing or zero mark is applied.
void studyList::applyReceivedFile(NSUI::NSNotificationData* data) {
    const std::string& json = data->stringValue;
    const std::string patient = getString(json, "patientID");
    const std::string study = getString(json, "studyID");
    const std::string series = getString(json, "seriesID");
    auto* rows = dynamic_cast<studydb::StudyListRows*>(data->object);
    // A file of another patient never enters this list, not even an empty one; nor does one
    // the rows count already.
    const long long filed = std::atoll(getString(json, "filed").c_str());
    if (rowTable == nullptr || patient != patientId || (filed > 0 && filed <= listedUpTo)) {
        return;
    }
    ssize_t studyIndex = -1;
    ssize_t seriesIndex = -1;
    for (ssize_t k = 0; k < rowTable->getItemCount(); ++k) {
        const listObject* row = getRow(k);
        if (row == nullptr) {
            continue;
        }
        // The table holds one patient, so any row of another patient stops the update.
        if (row->patientID != patient) {
            return;
        }
        if (row->type == 0 && row->studyID == study) {
            studyIndex = k;
        } else if (row->type == 1 && row->seriesID == series) {
            seriesIndex = k;
        }
        if (studyIndex >= 0 && seriesIndex >= 0) {
            break;
        }
    }
    auto newSeries = [&]() {
        listObject* row = listObject::create();
        row->type = 1;
        row->seriesID = series;
        row->patientID = patient;
        return row;
    };
    // Three cases: study listed but series not, a series row goes right under its title; both
    // listed with the series below its title, only the image count rises; otherwise a new title
    // and series go to the top.
    if (studyIndex >= 0 && seriesIndex < 0) {
        rowTable->insertItem(studyIndex + 1, newSeries());
    } else if (studyIndex >= 0 && studyIndex < seriesIndex) {
        listObject* row = getRow(seriesIndex);
        ++row->imageCount;
        refreshRow(row);
        if (!row->folder.empty()) {
            // Only a row that knows its folder can point the thumbnails at the new image.
            thumbnails.arrived(row->seriesID, seriesPath(row->folder));
        }
        return;
    } else {
        listObject* title = listObject::create();
        title->type = 0;
        title->studyID = study;
        title->patientID = patient;
        title->studyIDHospital = getString(json, "studyIDHospital");
        title->studyDate = getString(json, "studyDate");
        title->studyDesc = getString(json, "studyDesc");
        rowTable->insertItem(0, title);
        rowTable->insertItem(1, newSeries());
    }
    // The notification may carry the series' database row, which fills the bare series row made
    // above.
    if (rows != nullptr) {
        fillSeriesRow(rows->rows());
    }
}

// This model's columns start at the series id and hold no patient column, so the indexes are one
// lower than in onStudiesLoaded. Only the first matching row is filled.
void studyList::fillSeriesRow(const NSUI::NSDBDataModel& model) {
    const std::string series = cell(model, 0, 0);
    if (rowTable == nullptr || series.empty()) {
        return;
    }
    for (ssize_t k = 0; k < rowTable->getItemCount(); ++k) {
        listObject* row = getRow(k);
        if (row == nullptr || row->type != 1 || row->seriesID != series) {
            continue;
        }
        row->seriesTime = cell(model, 0, 1);
        row->seriesDesc = cell(model, 0, 2);
        row->folder = cell(model, 0, 3);
        row->imageCount = std::atoi(cell(model, 0, 4).c_str());
        row->columns = std::atoi(cell(model, 0, 5).c_str());
        row->rows = std::atoi(cell(model, 0, 6).c_str());
        row->institution = cell(model, 0, 7);
        row->modality = cell(model, 0, 8);
        row->exposure = cell(model, 0, 9);
        row->seriesNumber = cell(model, 0, 10);
        row->patientName = cell(model, 0, 11);
        row->patientIDHospital = cell(model, 0, 12);
        refreshRow(row);
        return;
    }
}

// Only a cell on screen is resized and redrawn; an off-screen row shows its new values when its
// cell is next built.
void studyList::refreshRow(listObject* row) {
    const ssize_t index = rowTable->items.getIndex(row);
    if (index >= 0 && rowTable->cellAtIndex(index) != nullptr) {
        rowTable->updateCellSizeAtIndex(index);
        rowTable->updateCellAtIndex(index);
    }
}

// goBack and btnFavorite are screen buttons; del, share and send come from a row's swipe menu and
// carry that row's cell as user object, whose index picks the row.
void studyList::onButtonClick(cocos2d::Ref* sender) {
    auto* button = dynamic_cast<cocos2d::ui::Button*>(sender);
    if (button == nullptr) {
        return;
    }
    const std::string& name = button->getName();
    if (name == "goBack") {
        cocos2d::Director::getInstance()->popScene();
        return;
    }
    if (name == "btnFavorite") {
        openFavourites();
        return;
    }
    auto* rowCell = dynamic_cast<NSUI::NSTableViewCell*>(button->getUserObject());
    if (rowCell == nullptr || rowTable == nullptr) {
        return;
    }
    const ssize_t index = rowCell->index;
    if (name == "del") {
        rowTable->closeCellMenu(true);
        deleteRow(index, true);
    } else if (name == "share") {
        const listObject* row = getRow(index);
        shareTo* share = shareTo::create();
        if (row != nullptr && share != nullptr && database != nullptr) {
            // Offset by the list's own x so the share node sits at the screen's origin when the
            // list is shifted, as with the send window.
            share->setPositionX(-getPositionX());
            addChild(share);
            share->shareData(seriesPath(row->folder), row->seriesID);
        }
        rowTable->closeCellMenu(false);
        addStat(15);
    } else if (name == "send") {
        openDicomNodes(getRow(index));
    }
}

// Example: name "Name", hospital id "123", series "4", modality "CT", description "Chest" give
// "Name (123), Series 4 CT (Chest)"; with no name, "(123), Series 4 CT (Chest)".
std::string studyList::sendLabel(const listObject& row) {
    std::string label = AppConfig::getInstance()->getTextOrKey("Series") + " " + row.seriesNumber;
    if (!row.modality.empty()) {
        label += " " + row.modality;
    }
    if (!row.seriesDesc.empty()) {
        label += " (" + row.seriesDesc + ")";
    }
    // Series numbers repeat from patient to patient: the patient comes first, as the home
    // screen names a patient it sends.
    std::string patient = row.patientName;
    if (!row.patientIDHospital.empty()) {
        patient += (patient.empty() ? "(" : " (") + row.patientIDHospital + ")";
    }
    return patient.empty() ? label : patient + ", " + label;
}

// A phone pushes the send screen as its own scene; otherwise a window is added above the list at
// kPopupZOrder. Either way the dcmSend child is looked up by name and given the series folder and
// label.
void studyList::openDicomNodes(const listObject* row) {
    auto prepare = [&](cocos2d::Node* holder) {
        auto* screen = dynamic_cast<dcmSend*>(holder->getChildByNameDeep("dcmSend"));
        if (screen != nullptr && row != nullptr && database != nullptr) {
            screen->setSendSource(seriesPath(row->folder), sendLabel(*row));
        }
    };
    if (AppConfig::getInstance()->isPhone) {
        if (cocos2d::Scene* scene = dcmSend::createScene()) {
            prepare(scene);
            rowTable->closeCellMenu(true);
            cocos2d::Director::getInstance()->pushScene(scene);
        }
        return;
    }
    NSUI::NSResponseWindow* window = dcmSend::createWindow();
    if (window == nullptr) {
        return;
    }
    // The list may be the home screen's side panel: the window covers the whole screen.
    window->setPositionX(-getPositionX());
    addChild(window, kPopupZOrder);
    prepare(window);
    rowTable->closeCellMenu(false);
}

// A press records the series under the finger for deleteGuard, and a cancelled touch forgets it;
// the click then reaches deleteRow with pressed true.
void studyList::onDeletePress(cocos2d::Ref* sender, cocos2d::ui::Widget::TouchEventType event) {
    using Touch = cocos2d::ui::Widget::TouchEventType;
    if (event == Touch::CANCELED) {
        deleteGuard.forgetPress();
    }
    auto* button = dynamic_cast<cocos2d::Node*>(sender);
    if (event != Touch::BEGAN || button == nullptr) {
        return;
    }
    auto* rowCell = dynamic_cast<NSUI::NSTableViewCell*>(button->getUserObject());
    const listObject* row = rowCell != nullptr ? getRow(rowCell->index) : nullptr;
    deleteGuard.pressBegan(row != nullptr ? row->seriesID : std::string());
}

// Title rows and a missing database are refused, with a message only when the user pressed the
// button.
void studyList::deleteRow(ssize_t index, bool pressed) {
    listObject* row = getRow(index);
    if (row == nullptr || row->type != 1 || database == nullptr) {
        if (pressed) {
            deleteGuard.forgetPress();
            showMessageBox(AppConfig::getInstance()->getTextOrKey("selectSeriesFirst"), 1.5f);
        }
        return;
    }
    // Admitted only now that the deletion starts: a refusal above must not leave one running.
    std::function<void()> finished;
    // admit may fill finished, which the job calls on its worker thread once the deletion is done.
    if (pressed) {
        const DeleteGuard::Verdict verdict = deleteGuard.admit(row->seriesID, finished);
        if (verdict != DeleteGuard::Verdict::Admitted) {
            showMessageBox(
                AppConfig::getInstance()->getTextOrKey(DeleteGuard::refusalText(verdict)), 1.5f);
            return;
        }
    }
    std::string json;
    setString(json, "seriesID", row->seriesID);
    setString(json, "patientID", row->patientID);
    setString(json, "folder", seriesPath(row->folder));
    thumbnails.deleted(seriesPath(row->folder));
    // The job holds its own reference, so the database outlives the list if the job is still
    // running.
    cocos2d::RefPtr<dicomDB> held = database;
    jobs.start([held, json, finished] {
        deleteSeriesJob(held.get(), json);
        if (finished) {
            finished();
        }
    });
    // A title left with no series is removed too. Example: title T1, S1, T2, S2; deleting S1 at 1
    // leaves T1, T2, S2, where row 0 is a title and row 1 another title, so T1 goes.
    rowTable->removeItemAtIndex(index);
    const listObject* above = getRow(index - 1);
    const listObject* below = getRow(index);
    if (above != nullptr && above->type == 0 && (below == nullptr || below->type == 0)) {
        rowTable->removeItemAtIndex(index - 1);
    }
    // The deleted row leaves the selection and nothing takes its place: what the panel shows
    // follows the selection that remains.
    if (selectedSeries().empty()) {
        thumbnails.forget();
    }
    updateProtocols();
}

// Runs on a job thread: drops the folder's buffer, deletes the series in the database, then
// announces the patient as changed.
void studyList::deleteSeriesJob(dicomDB* db, const std::string& json) {
    const std::string seriesId = getString(json, "seriesID");
    const std::string patient = getString(json, "patientID");
    const std::string folder = getString(json, "folder");
    if (!folder.empty()) {
        isImageSDK::removeFolderBuffer(folder);
    }
    db->deleteSeries(seriesId);
    centre()->postString(nullptr, studydb::NOTIFY_PATIENT_CHANGED, patient, nullptr, false);
}

void studyList::onMultiSelectChanged(cocos2d::Ref* sender, int) {
    auto* box = dynamic_cast<cocos2d::ui::CheckBox*>(sender);
    if (rowTable != nullptr && box != nullptr) {
        // Both table flags follow the check box, on or off together.
        rowTable->multiSelect = box->isSelected();
        rowTable->ctrlHeld = box->isSelected();
    }
}

// In the row table a touch left of the kOpenZone band at the right edge selects the row and
// refreshes thumbnails and protocols; a touch inside the band opens a series in the viewer.
void studyList::tableCellTouched(NSUI::NSTableView* table, NSUI::NSTableViewCell* touched,
                                 const cocos2d::Vec2& point) {
    if (touched == nullptr) {
        return;
    }
    if (table == protocolStrip) {
        openProtocol(dynamic_cast<protocalObject*>(protocolStrip->getItem(touched->index)));
        return;
    }
    if (table != rowTable) {
        return;
    }
    listObject* row = getRow(touched->index);
    if (point.x < rowTable->getContentSize().width - kOpenZone) {
        if (row != nullptr) {
            showSeriesThumbnails(row);
        }
        updateProtocols();
    } else if (row != nullptr && row->type == 1) {
        openViewerScreen(row->folder, "");
    }
}

// Only series rows get a menu; for any other row the menu is hidden. The tool layout takes the
// menu's height, then the menu takes the tool layout's width.
void studyList::tableCellLeftMenu(NSUI::NSTableView* table, NSUI::NSTableViewMenu* menu) {
    const listObject* row = table == rowTable && menu != nullptr ? getRow(menu->index) : nullptr;
    if (row == nullptr || row->type != 1) {
        if (menu != nullptr) {
            menu->setVisible(false);
        }
        return;
    }
    cocos2d::Node* tools = cocos2d::CSLoader::createNode("studyTool.csb");
    if (tools == nullptr) {
        menu->setVisible(false);
        return;
    }
    tools->setContentSize(
        cocos2d::Size(tools->getContentSize().width, menu->getContentSize().height));
    cocos2d::ui::Helper::doLayout(tools);
    translate(tools);
    menu->addChild(tools);
    menu->setContentSize(
        cocos2d::Size(tools->getContentSize().width, menu->getContentSize().height));
    for (const char* name : {"del", "send", "share"}) {
        auto* button = dynamic_cast<cocos2d::ui::Button*>(tools->getChildByNameDeep(name));
        if (button != nullptr) {
            button->setUserObject(menu->cell);
            button->addClickEventListener([this](cocos2d::Ref* sender) { onButtonClick(sender); });
            if (std::string(name) == "del") {
                button->addTouchEventListener(
                    [this](cocos2d::Ref* sender, cocos2d::ui::Widget::TouchEventType event) {
                        onDeletePress(sender, event);
                    });
            }
        }
    }
}

// Title rows are 50 high and series rows 100; protocol cells are 100 by 100.
cocos2d::Size studyList::tableCellSizeForIndex(NSUI::NSTableView* table, ssize_t,
                                               cocos2d::Ref* item) {
    if (table == rowTable) {
        const auto* row = dynamic_cast<listObject*>(item);
        const float height = row != nullptr && row->type == 0 ? 50.0f : 100.0f;
        return cocos2d::Size(rowTable->getContentSize().width, height);
    }
    if (table == protocolStrip) {
        return cocos2d::Size(100.0f, 100.0f);
    }
    return cocos2d::Size::ZERO;
}

// Loads only when the cell has no child with this tag, so a layout of the wrong size must be
// removed first to be rebuilt.
void studyList::loadCellLayout(NSUI::NSTableViewCell* rowCell, const std::string& file, int tag,
                               const cocos2d::Size& size) {
    if (rowCell->getChildByTag(tag) != nullptr) {
        return;
    }
    cocos2d::Node* layout = loadLayout(file, size);
    if (layout != nullptr) {
        rowCell->addChild(layout, 0, tag);
    }
}

NSUI::NSTableViewCell* studyList::tableCellAtIndex(NSUI::NSTableView* table, ssize_t index,
                                                   const cocos2d::Size& size) {
    NSUI::NSTableViewCell* rowCell = table->reusableCell(index);
    if (rowCell == nullptr) {
        rowCell = NSUI::NSTableViewCell::create();
    }
    if (table == protocolStrip) {
        fillProtocolCell(rowCell, dynamic_cast<protocalObject*>(table->getItem(index)), size);
        return rowCell;
    }
    const listObject* row = dynamic_cast<listObject*>(table->getItem(index));
    if (table != rowTable || row == nullptr) {
        return rowCell;
    }
    // A reused cell may hold the other row type's layout or one sized for another height; both are
    // removed so the right layout is loaded at this size.
    const bool series = row->type != 0;
    const int tag = series ? kRecordLayoutTag : kTitleLayoutTag;
    const int other = series ? kTitleLayoutTag : kRecordLayoutTag;
    if (cocos2d::Node* stale = rowCell->getChildByTag(other)) {
        stale->removeFromParent();
    }
    if (cocos2d::Node* sized = rowCell->getChildByTag(tag)) {
        if (!sized->getContentSize().equals(size)) {
            sized->removeFromParent();
        }
    }
    loadCellLayout(rowCell, series ? "studyRecord.csb" : "studyRecordTitle.csb", tag, size);
    cocos2d::Node* layout = rowCell->getChildByTag(tag);
    if (layout == nullptr) {
        return rowCell;
    }
    if (series) {
        setText(layout, "id", row->seriesNumber);
        setText(layout, "seriesPara", row->exposure);
        // Reads as columns by rows and the image count, for example "512x512 of 120".
        setText(layout, "imageDesc",
                std::to_string(row->columns) + "x" + std::to_string(row->rows) + " of " +
                    std::to_string(row->imageCount));
        setText(layout, "hospital", row->institution);
        setText(layout, "modality", row->modality);
        setText(layout, "seriesDesc", row->seriesDesc);
    } else {
        setText(layout, "id", row->studyIDHospital);
        setText(layout, "time", row->studyDate);
        setText(layout, "desc", row->studyDesc);
    }
    return rowCell;
}
