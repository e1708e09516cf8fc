/*
 * The home screen's patient list. init() builds the layout, the table, the buttons and the filter
 * field and registers for notifications; the first entry asks the database for the patients. The
 * rows live in `rows`, which decides what each load, announcement, change, removal or filter did.
 * This class mirrors each result into the NSListView, either by reloading everything through
 * showRows() or by inserting, updating or removing one cell at the index `rows` reports. A wide
 * window shows the chosen patient's studies in a side studyList, and a narrow one pushes a
 * studyList scene. A warning bar driven by peer counts and backlog progress slides the table down.
 */
#include "app/patientList.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "app/FavoriteBadge.h"
#include "app/studyList.h"
#include "engine/2d/ActionInstant.h"
#include "engine/2d/ActionInterval.h"
#include "engine/2d/Label.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/base/Director.h"
#include "engine/base/RefPtr.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/Button.h"
#include "engine/ui/CSLoader.h"
#include "engine/ui/Helper.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextField.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "online/login.h"
#include "online/statApplication.h"
#include "studydb/FilingMarker.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dataService.h"
#include "studydb/dicomDB.h"
#include "studydb/importDcm.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/NSDBUtil.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/NSNotifyKeys.h"
#include "toolkit/core/TextRoutines.h"
#include "toolkit/core/UIJson.h"
#include "toolkit/net/NSHttpClient.h"
#include "toolkit/widgets/FittedText.h"
#include "toolkit/widgets/NSListView.h"
#include "toolkit/widgets/NSTableViewCell.h"
#include "toolkit/widgets/NSTextField.h"

using cocos2d::Color3B;
using cocos2d::Color4B;
using cocos2d::Director;
using cocos2d::Label;
using cocos2d::Node;
using cocos2d::Ref;
using cocos2d::Size;
using cocos2d::Sprite;
using cocos2d::Vec2;
using cocos2d::Vec3;
using cocos2d::ui::Button;

namespace {

constexpr float kMenuStartFraction = 0.2f;
constexpr float kMenuOpenFraction = 0.4f;
// In a narrow window, only a touch within this many points of the table's right edge opens a
// patient.
constexpr float kOpenZone = 64.0f;
constexpr int kEnterKey = 4;

// Each byte goes through unsigned char so that bytes above 127 reach toupper without undefined
// behaviour; the result is compared with each row's upper-cased name.
std::string upperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Null-safe on the root; a missing or differently typed child gives null.
Button* buttonNamed(Node* root, const std::string& name) {
    return root != nullptr ? dynamic_cast<Button*>(root->getChildByNameDeep(name)) : nullptr;
}

cocos2d::ui::Text* textNamed(Node* root, const std::string& name) {
    return dynamic_cast<cocos2d::ui::Text*>(root->getChildByNameDeep(name));
}

// A label missing from the layout is skipped.
void setTextOf(Node* root, const std::string& name, const std::string& text) {
    if (auto* label = textNamed(root, name)) {
        label->setString(text);
    }
}

}  // namespace

// --- life cycle ---

cocos2d::Scene* patientList::createScene() {
    cocos2d::Scene* scene = cocos2d::Scene::create();
    patientList* screen = create();
    // Either part failing gives null, and the caller must check for it.
    if (scene == nullptr || screen == nullptr) {
        return nullptr;
    }
    scene->addChild(screen);
    return scene;
}

patientList::~patientList() {
    *alive = false;
    // A screen that never entered the scene was never cleaned up.
    if (auto* centre = NSUI::NSNotificationCenter::getExistingInstance()) {
        centre->removeObserver(this);
    }
    // The jobs are joined before the importer is released.
    jobs.joinAll();
    CC_SAFE_RELEASE_NULL(importer);
}

bool patientList::init() {
    if (!Layer::init()) {
        return false;
    }
    statApplication::getInstance()->addStat(3, "");
    webResourceFolder = cocos2d::FileUtils::getInstance()->getWritablePath() + "qn/tmp/res/";
    helpPanel = nullptr;
    // The screen becomes the owner for UIControlBase and UIHttpPhisical.
    NSUI::UIControlBase::owner = this;
    NSUI::UIHttpPhisical::owner = this;
    highlightColor = Color4B(255, 255, 0, 55);

    dicomDB* database = dataService::getInstance()->getDatabase();
    importer = importDcm::create();
    if (importer != nullptr) {
        // Retained here and released by whichever of cleanup() or the destructor comes first;
        // CC_SAFE_RELEASE_NULL nulls the pointer, so the second does nothing.
        importer->retain();
        importer->setDicomRoot(database->getDicomRoot());
    }
    firstEnter = true;

    Node* layout = cocos2d::CSLoader::createNode("patientListPC.csb", true);
    // Without a layout the table stays null, and every handler that checks `table` returns early.
    if (layout == nullptr) {
        return true;
    }
    if (Node* appName = layout->getChildByNameDeep("appName")) {
        appName->removeFromParent();
    }
    const Size window = Director::getInstance()->getWinSize();
    setContentSize(window);
    layout->setContentSize(window);
    AppConfig::getInstance()->setWidgetText(layout, "");
    cocos2d::ui::Helper::doLayout(layout);
    addChild(layout);
    dicomRoot = database->getDicomRoot();

    // The first group is observed even when the list placeholder is missing; the second only once
    // the table and buttons exist.
    observeFirstGroup();
    Node* placeholder = layout->getChildByNameDeep("list");
    if (placeholder == nullptr) {
        return true;
    }
    buildTable(layout, placeholder);
    bindButtons(layout);
    if (Node* field = layout->getChildByNameDeep("editFilter")) {
        buildFilterField(field);
    }
    observeSecondGroup();
    updateEmptyState();
    return true;
}

void patientList::buildTable(Node* layout, Node* placeholder) {
    (void)layout;
    table = NSUI::NSListView::create();
    addChild(table);
    const Size window = Director::getInstance()->getWinSize();
    // In a wide window the table takes the left half and the side studyList the right.
    const float width = isWideWindow() ? window.width / 2.0f : window.width;
    table->setDelegate(this);
    table->setContentSize(Size(width, window.height - kTopBarHeight));
    table->setAnchorPoint(Vec2::ZERO);
    table->setPosition(Vec2::ZERO);
    placeholder->removeFromParent();
    table->menuStartFraction = kMenuStartFraction;
    table->menuOpenFraction = kMenuOpenFraction;
    highlightEnabled = true;
    // The top bar's buttons act on the selected row: it stays highlighted.
    table->keepSelection = true;
    table->reloadData();
}

void patientList::bindButtons(Node* layout) {
    auto click = [this](Ref* sender) { onButtonClick(sender); };
    for (const char* name :
         {"importImage", "logo", "writeAdvice", "btnDel", "btnShare", "search"}) {
        if (Button* button = buttonNamed(layout, name)) {
            button->setPressedActionEnabled(true);
            button->addClickEventListener(click);
        }
    }
    // The trash button gets a touch listener as well as the click listener set in the loop above.
    if (Button* trash = buttonNamed(layout, "btnDel")) {
        trash->addTouchEventListener(
            [this](Ref* sender, cocos2d::ui::Widget::TouchEventType event) {
                onDeletePress(sender, event);
            });
    }
    if (Button* wifi = buttonNamed(layout, "wifi")) {
        wifi->setScale(0.8f);
        wifi->setPressedActionEnabled(true);
        wifi->setLocalZOrder(1000);
        wifi->addClickEventListener(click);
    }
    if (Button* filter = buttonNamed(layout, "filter")) {
        filter->setPressedActionEnabled(true);
        filter->setLocalZOrder(1000);
        filter->loadTextures("imgs/filter.png", "imgs/filter.png", "");
        // "0" marks no filter and "1" a filter in force; applyFilter() keeps the mark and the
        // image in step.
        filter->setUserString("0");
        filter->addClickEventListener(click);
    }
    if (Button* favourites = buttonNamed(layout, "btnFavorite")) {
        favourites->setLocalZOrder(1000);
        favourites->addClickEventListener(click);
    }
}

void patientList::buildFilterField(Node* placeholder) {
    int fontSize = 20;
    if (auto* templateField = dynamic_cast<cocos2d::ui::TextField*>(placeholder)) {
        // The new field takes the template's font size, falling back to 20 when the placeholder is
        // not a TextField.
        fontSize = static_cast<int>(templateField->getFontSize());
    }
    Size size = placeholder->getContentSize();
    size.height += 15.0f;
    NSUI::NSTextField* field = NSUI::NSTextField::create(size);
    if (field == nullptr) {
        return;
    }
    field->setBackgroundImages("editfocus.png", "editfocus.png");
    field->setPosition(placeholder->getPosition());
    field->setAnchorPoint(placeholder->getAnchorPoint());
    field->setLocalZOrder(placeholder->getLocalZOrder());
    field->setTextColor(Color3B(244, 244, 244));
    field->setFontSize(fontSize);
    field->setPlaceHolderFontSize(fontSize);
    field->setPlaceHolderColor(Color3B(100, 100, 100));
    const std::string hint = AppConfig::getInstance()->getText("Patient filter");
    field->setPlaceHolder(hint.empty() ? "Patient filter" : hint);
    field->showEditBackground();
    field->setName("editFilter");
    field->setLightCursor();
    field->setEventCallback([this](Ref* sender, NSUI::NSTextField::EventType event) {
        onFilterFieldEvent(sender, static_cast<int>(event));
    });
    field->setSwallowTouches();
    placeholder->getParent()->addChild(field);
    placeholder->removeFromParent();
    filterField = field;
}

void patientList::observeFirstGroup() {
    auto* centre = NSUI::NSNotificationCenter::getInstance();
    auto handler = [this](Ref* sender, unsigned key, NSUI::NSNotificationData* data) {
        onNotification(sender, key, data);
    };
    for (int key :
         {studydb::NOTIFY_DB_PATIENTS_READY, studydb::NOTIFY_PATIENT_CHANGED,
          studydb::NOTIFY_IMPORT_FINISHED, studydb::NOTIFY_IMPORT_PATH, studydb::NOTIFY_APP_ACTIVE,
          studydb::NOTIFY_PEER_COUNT, studydb::NOTIFY_BACKLOG_PROGRESS}) {
        centre->addObserver(this, nullptr, handler, key);
    }
}

void patientList::observeSecondGroup() {
    auto* centre = NSUI::NSNotificationCenter::getInstance();
    auto handler = [this](Ref* sender, unsigned key, NSUI::NSNotificationData* data) {
        onNotification(sender, key, data);
    };
    for (int key : {NSUI::NOTIFY_CAPTURE_SAVED, isImageSDK::NOTIFY_FAVORITE_SAVED,
                    studydb::NOTIFY_LOGIN_CHANGED, isImageSDK::NOTIFY_OUT_OF_MEMORY,
                    studydb::NOTIFY_SERIES_PICKER_REQUEST}) {
        centre->addObserver(this, nullptr, handler, key);
    }
}

void patientList::onExit() {
    Layer::onExit();
    statApplication::getInstance()->addStat(4, "");
}

void patientList::cleanup() {
    // Observers and HTTP requests are dropped here as the screen leaves the scene; the destructor
    // removes observers again for a screen that never entered.
    Layer::cleanup();
    CC_SAFE_RELEASE_NULL(importer);
    if (NSUI::NSNotificationCenter* center = NSUI::NSNotificationCenter::getExistingInstance()) {
        center->removeObserver(this);
    }
    NSUI::NSHttpClient::getInstance()->cancelRequestsOf(this);
}

void patientList::onEnterTransitionDidFinish() {
    Layer::onEnterTransitionDidFinish();
    dicomDB* database = dataService::getInstance()->getDatabase();
    // The patients are asked for on the first entry only; the favourite badge is refreshed on
    // every entry.
    if (firstEnter) {
        updateLoginIcon();
        requestPatients();
        prepareExampleData();
        firstEnter = false;
    }
    updateFavoriteBadge(database->newFavoriteCount.load());
}

void patientList::requestPatients() {
    // Example: requests 1 and 2 are outstanding; the answer to 1 arrives and is dropped because it
    // is not 2; the answer to 2 loads.
    const int request = ++patientRequests;
    std::weak_ptr<bool> token = alive;
    dataService::getInstance()->getDatabase()->requestPatientsFiledUpTo(
        [this, token, request](NSUI::NSDBDataModel* answer, long long filedUpTo) {
            const std::shared_ptr<bool> living = token.lock();
            // Only the answer to the latest request, once: an earlier one does not count the
            // announcements let go when the list was asked for again.
            if (living && *living && !rows.loaded() && request == patientRequests) {
                onPatientsLoaded(answer, filedUpTo);
            }
        });
}

// --- rows in the table ---

patientList::listObject* patientList::getRow(ssize_t index) const {
    return rows.shownAt(index);
}

void patientList::showRows() {
    if (table == nullptr) {
        return;
    }
    // cocos2d::Vector retains each row, so the table holds its own references alongside `rows`.
    cocos2d::Vector<Ref*> items(rows.shown().size());
    for (listObject* row : rows.shown()) {
        items.pushBack(row);
    }
    table->items = std::move(items);
    table->reloadData();
}

void patientList::onPatientsLoaded(NSUI::NSDBDataModel* answer, long long filedUpTo) {
    if (table == nullptr || answer == nullptr) {
        return;
    }
    // A list read anew keeps the selection and neither records the count nor opens a patient,
    // unlike a first load.
    if (readingAnew) {
        readingAnew = false;
        showPatientsReadAnew(answer, filedUpTo);
        return;
    }
    rows.load(*answer, filedUpTo);
    // Laid out once: a row-by-row append lays the whole table out for every row.
    showRows();
    const int count = answer->getRowCount();
    if (count > 0) {
        statApplication::getInstance()->addStat(19, std::to_string(count));
    }
    updateEmptyState();
    if (table->getItemCount() > 0) {
        table->selectCellAtIndex(0);
        if (isWideWindow()) {
            if (NSUI::NSTableViewCell* cell = table->cellAtIndex(0)) {
                // The point (1, 1) is near the left edge, but tableCellTouched() skips its edge
                // test in a wide window, so the first patient opens in the side panel.
                tableCellTouched(table, cell, Vec2(1.0f, 1.0f));
            }
        }
    }
}

void patientList::showPatientsReadAnew(NSUI::NSDBDataModel* answer, long long filedUpTo) {
    // The chosen patient, which the reload below forgets; the side panel shows it already.
    const auto chosen = cocos2d::RefPtr<Ref>::retained(
        table->selection.empty() ? nullptr : table->selection.front());
    rows.load(*answer, filedUpTo);
    showRows();
    updateEmptyState();
    // Found again by pointer: when the load keeps the same row object the selection comes back;
    // otherwise no row is selected and the side panel stays as it was.
    const ssize_t index = chosen != nullptr ? table->items.getIndex(chosen.get()) : -1;
    if (index >= 0) {
        table->selectCellAtIndex(static_cast<int>(index));
    }
}

void patientList::selectRow(ssize_t index) {
    table->selectCellAtIndex(static_cast<int>(index));
    // In a narrow window selecting only highlights the row; a wide one also opens the patient
    // beside it.
    if (isWideWindow() && !table->selection.empty()) {
        if (auto* row = dynamic_cast<listObject*>(table->selection.front())) {
            openPatient(row->patientID);
        }
    }
}

void patientList::removeRow(ssize_t index) {
    // The row leaves the selection with its patient: selecting the row that takes its place
    // would let a second press delete a patient the reader never chose.
    rows.removeShown(index);
    // Removed from `rows` first and then from the table at the same index, so the two stay
    // aligned.
    table->removeItemAtIndex(index);
    rowRemoved = true;
    updateEmptyState();
}

void patientList::onPatientReceived(const std::string& json) {
    if (table == nullptr) {
        return;
    }
    if (json.empty()) {
        // An empty text means announcements were let go. readingAnew is set only when a list was
        // already loaded, so a list that has not come yet is still taken as a first load when it
        // does.
        readingAnew = readingAnew || rows.loaded();
        rows.readAnew();
        requestPatients();
        return;
    }
    const PatientRows::Arrival arrival = rows.announce(json);
    // The list is asked for again, and the arrival is still applied below.
    if (arrival.askListAgain) {
        requestPatients();
    }
    switch (arrival.kind) {
    case PatientRows::Arrival::Kind::Ignored:
        return;
    case PatientRows::Arrival::Kind::Counted:
        // A row hidden by the filter is counted but changes no cell.
        if (arrival.shownAt >= 0) {
            table->updateCellSizeAtIndex(arrival.shownAt);
            table->updateCellAtIndex(arrival.shownAt);
        }
        return;
    case PatientRows::Arrival::Kind::Added:
        // Inserted at index 0, matching the place `rows` gives an added row among the shown rows.
        table->insertItem(0, arrival.row);
        break;
    }
    updateEmptyState();
    // A library that started empty shows its first patient as a loaded one would. Once a row
    // has gone, an arrival is not chosen for the reader: a trash press would delete it unseen.
    if (table->getItemCount() == 1 && table->selection.empty() && !rowRemoved) {
        selectRow(0);
    }
}

void patientList::onPatientChanged(const std::string& patientId) {
    if (table == nullptr || rows.rowOf(patientId) == nullptr) {
        return;
    }
    // A patient left without series is gone from the library; one that keeps some shows the
    // counts of what it keeps, as its row would after a restart.
    dicomDB* database = dataService::getInstance()->getDatabase();
    int studies = 0;
    int series = 0;
    int images = 0;
    // patientCounts() is called only for an existing patient, and a patient with no series counts
    // as gone.
    const bool exists = database->patientExists(patientId) &&
                        database->patientCounts(patientId, studies, series, images) && series > 0;
    const PatientRows::Change change =
        rows.patientChanged(patientId, exists, studies, series, images);
    // A row that was hidden needs no table change.
    if (change.shownAt < 0) {
        return;
    }
    if (change.kind == PatientRows::Change::Kind::Removed) {
        table->removeItemAtIndex(change.shownAt);
        rowRemoved = true;
        updateEmptyState();
    } else if (change.kind == PatientRows::Change::Kind::Recounted) {
        table->updateCellAtIndex(change.shownAt);
    }
}

cocos2d::Size patientList::tableCellSizeForIndex(NSUI::NSTableView*, ssize_t, Ref*) {
    const float width = isWideWindow() ? getContentSize().width / 2.0f : getContentSize().width;
    return Size(width, kRowHeight);
}

NSUI::NSTableViewCell* patientList::tableCellAtIndex(NSUI::NSTableView* view, ssize_t index,
                                                     const Size& size) {
    NSUI::NSTableViewCell* cell = view->reusableCell(index);
    if (cell == nullptr) {
        cell = NSUI::NSTableViewCell::create();
        if (Node* record = cocos2d::CSLoader::createNode("patientRecord.csb", true)) {
            record->setContentSize(size);
            cocos2d::ui::Helper::doLayout(record);
            AppConfig::getInstance()->setWidgetText(record, "");
            // The ID reaches to the description that follows it on the row's lower line.
            NSUI::giveTextTheRoom(record, "id", "desc");
            record->setTag(kRecordTag);
            cell->addChild(record);
        }
    }
    Node* record = cell->getChildByTag(kRecordTag);
    listObject* row = getRow(index);
    // With no layout or no row at this index, the cell is returned empty.
    if (record == nullptr || row == nullptr) {
        return cell;
    }
    NSUI::setFittedText(textNamed(record, "name"), row->name);
    NSUI::setFittedText(textNamed(record, "id"), row->patientIDHospital);
    setTextOf(record, "birthday", row->birthday);
    setTextOf(record, "sex", row->sex);
    setTextOf(record, "seriesDate", row->seriesDate);
    setTextOf(record, "desc", row->studyDesc);
    // Example: 2 studies, 5 series and 340 images show as "2-5-340".
    setTextOf(record, "imageNumber",
              std::to_string(row->studyCount) + "-" + std::to_string(row->seriesCount) + "-" +
                  std::to_string(row->imageCount));
    if (Node* mark = record->getChildByNameDeep("newFiles")) {
        mark->setVisible(row->newFiles);
    }
    return cell;
}

void patientList::tableCellTouched(NSUI::NSTableView* view, NSUI::NSTableViewCell* cell,
                                   const Vec2& point) {
    // Example: in a narrow table 800 wide, a touch at x 740 opens the patient and one at x 700
    // does not.
    if (point.x < view->getContentSize().width - kOpenZone && !isWideWindow()) {
        return;
    }
    if (cell == nullptr || cell->index < 0) {
        return;
    }
    listObject* row = getRow(cell->index);
    if (row == nullptr) {
        return;
    }
    // Touching clears the new-files mark, and the cell is sized and filled again to show it gone.
    row->newFiles = false;
    view->updateCellSizeAtIndex(cell->index);
    view->updateCellAtIndex(cell->index);
    openPatient(row->patientID);
}

void patientList::openPatient(const std::string& patientId) {
    // In a narrow window the studies open as a new scene; when the scene has no studyList under
    // kSceneTag, nothing is pushed.
    if (!isWideWindow()) {
        cocos2d::Scene* scene = studyList::createScene();
        if (auto* list = dynamic_cast<studyList*>(
                scene != nullptr ? scene->getChildByTag(studyList::kSceneTag) : nullptr)) {
            list->setPatient(patientId);
            Director::getInstance()->pushScene(scene);
        }
        return;
    }
    Node* parent = table->getParent();
    // The side panel is found by name and reused; otherwise one is made the table's size and
    // placed in the right half.
    if (auto* side = dynamic_cast<studyList*>(parent->getChildByName("studylistpc"))) {
        side->setPatient(patientId);
        return;
    }
    studyList* side = studyList::create();
    if (side == nullptr) {
        return;
    }
    side->setName("studylistpc");
    side->setContentSize(table->getContentSize());
    side->setAnchorPoint(Vec2::ZERO);
    side->setPosition(Vec2(getContentSize().width / 2.0f, 0.0f));
    side->setLocalZOrder(table->getLocalZOrder());
    side->initWithPC(true);
    side->setPatient(patientId);
    parent->addChild(side);
}

void patientList::editBoxReturn(cocos2d::ui::EditBox*) {}

bool patientList::isWideWindow() const {
    // A window exactly kWideWindow wide counts as narrow.
    return Director::getInstance()->getWinSize().width > kWideWindow;
}

// --- name filter ---

void patientList::onFilterFieldEvent(Ref* field, int event) {
    auto* textField = dynamic_cast<NSUI::NSTextField*>(field);
    // The filter is applied only when Enter is pressed, not on each keystroke.
    if (event != kEnterKey || textField == nullptr) {
        return;
    }
    applyFilter(buttonNamed(this, "filter"), upperCased(textField->getString()));
}

void patientList::applyFilter(Button* filterButton, const std::string& upperText) {
    if (table == nullptr) {
        return;
    }
    // The chosen patient, which the reload below forgets.
    NSUI::NSTableViewCell* chosenCell = table->getSelectedCell();
    // The chosen row is taken from the selected cell's item, or failing that from the selection,
    // and retained so the reload cannot free it.
    const auto chosen = cocos2d::RefPtr<Ref>::retained(
        chosenCell != nullptr ? table->getItem(chosenCell->index)
                              : (table->selection.empty() ? nullptr : table->selection.front()));
    rows.filter(upperText);
    if (filterButton != nullptr) {
        const char* image = upperText.empty() ? "imgs/filter.png" : "imgs/removefilter.png";
        filterButton->loadTextures(image, image, "");
        filterButton->setUserString(upperText.empty() ? "0" : "1");
    }
    showRows();
    // The chosen patient stays chosen while the filter shows it; one it hides leaves the
    // selection and the side panel, so that nothing acts on a patient out of sight.
    const ssize_t index = chosen != nullptr ? table->items.getIndex(chosen.get()) : -1;
    if (index >= 0) {
        selectRow(index);
    } else if (Node* side = table->getParent()->getChildByName("studylistpc")) {
        side->removeFromParent();
    }
}

// --- help, badges, login state, peers ---

void patientList::updateEmptyState() {
    if (table == nullptr) {
        return;
    }
    // The help and the prompts show while the table holds at most two items, and hide once it
    // holds more.
    const bool empty = table->getItemCount() <= 2;
    showHelp(empty);
    showPrompts(empty);
}

void patientList::showHelp(bool show) {
    // The panel is built the first time it must show; until then, hiding it has nothing to act on.
    if (helpPanel == nullptr) {
        if (!show) {
            return;
        }
        helpPanel = Node::create();
        helpPanel->setAnchorPoint(Vec2::ZERO);
        helpPanel->setLocalZOrder(table->getLocalZOrder() + 5);
        auto click = [this](Ref* sender) { onButtonClick(sender); };
        struct Line {
            const char* text;
            const char* image;
            const char* name;
            float y;
        };
        // The waiting line's icon follows the node's state, through nodeIcon().
        for (const Line& line :
             {Line{"Waiting for receiving dicom files", nodeIcon(), "wifihelp", 30.0f},
              Line{"Search patients saved on the server", "imgs/search.png", "searchhelp",
                   90.0f}}) {
            const std::string translated = AppConfig::getInstance()->getText(line.text);
            Label* label =
                Label::createWithSystemFont(translated.empty() ? line.text : translated, "", 20.0f);
            label->setAnchorPoint(Vec2(1.0f, 0.5f));
            label->setPosition(Vec2(400.0f, line.y));
            helpPanel->addChild(label);
            Button* button = Button::create(line.image);
            button->setName(line.name);
            button->setAnchorPoint(Vec2(1.0f, 0.5f));
            button->setPosition(Vec2(470.0f, line.y));
            button->addClickEventListener(click);
            helpPanel->addChild(button);
        }
        addChild(helpPanel);
    }
    helpPanel->setVisible(show);
}

void patientList::showPrompts(bool show) {
    Node* prompts = getChildByTag(kPromptTag);
    if (prompts == nullptr) {
        if (!show) {
            return;
        }
        prompts = Node::create();
        prompts->setTag(kPromptTag);
        prompts->setAnchorPoint(Vec2(0.5f, 0.5f));
        const float share = isWideWindow() ? 0.25f : 0.5f;
        prompts->setPosition(Vec2(getContentSize().width * share, 250.0f));
        prompts->setLocalZOrder(table->getLocalZOrder() + 5);
        const Vec3 turn(360.0f, 0.0f, 0.0f);
        if (Sprite* desktop = Sprite::create("res/desktopPrompt.png")) {
            desktop->setAnchorPoint(Vec2(0.5f, 0.5f));
            // The two sprites share a 22 s cycle: this one fades out over 0–1 s, stays hidden
            // until 11 s, then fades in, turns and stays up until 22 s.
            desktop->runAction(cocos2d::RepeatForever::create(cocos2d::Sequence::create(
                cocos2d::FadeOut::create(1.0f), cocos2d::DelayTime::create(10.0f),
                cocos2d::FadeIn::create(1.0f), cocos2d::RotateBy::create(1.0f, turn),
                cocos2d::DelayTime::create(9.0f))));
            prompts->addChild(desktop);
        }
        if (Sprite* node = Sprite::create("res/dicomNodePrompt.png")) {
            node->setAnchorPoint(Vec2(0.5f, 0.5f));
            // The node sprite starts hidden and is shown from 0 to 12 s, the opposite half of the
            // desktop sprite's cycle, so the two prompts take turns.
            node->setOpacity(0);
            node->runAction(cocos2d::RepeatForever::create(cocos2d::Sequence::create(
                cocos2d::FadeIn::create(1.0f), cocos2d::RotateBy::create(1.0f, turn),
                cocos2d::DelayTime::create(9.0f), cocos2d::FadeOut::create(1.0f),
                cocos2d::DelayTime::create(10.0f))));
            prompts->addChild(node);
        }
        addChild(prompts);
    }
    prompts->setVisible(show);
}

void patientList::updateLoginIcon() {
    std::string loggedIn;
    std::string userId;
    login::getLoginInfo(loggedIn, userId);
    if (Button* logo = buttonNamed(this, "logo")) {
        // The login info's first value "1" means logged in; any other value shows the logged-out
        // image.
        const char* image = loggedIn == "1" ? "imgs/logo.png" : "imgs/logout.png";
        logo->loadTextures(image, image, image);
    }
}

void patientList::updateFavoriteBadge(int value) {
    ::updateFavoriteBadge(this, value);
}

const char* patientList::nodeIcon() const {
    return nodeDown ? "imgs/Wi-Fi-Red.png" : "imgs/Wi-Fi-Green.png";
}

void patientList::updatePeerCount(int peers, const std::string& nodeFailure) {
    // A negative peer count or any failure text marks the node down, and the node icon turns red
    // everywhere it is used.
    const bool failed = peers < 0 || !nodeFailure.empty();
    nodeDown = failed;
    // The help's waiting line must not promise receiving while the node is down.
    if (Button* waiting = helpPanel != nullptr ? buttonNamed(helpPanel, "wifihelp") : nullptr) {
        waiting->loadTextures(nodeIcon(), nodeIcon(), "");
    }
    if (Button* wifi = buttonNamed(this, "wifi")) {
        const char* image = nodeIcon();
        wifi->loadTextures(image, image, image);
        Node* parent = wifi->getParent();
        // The count label is set only when at least one peer is shown; with none, the badge and
        // its background are hidden.
        if (peers >= 1) {
            countBadge(wifi, "activeNodes", -15.0f)->setString(std::to_string(peers));
        }
        for (const char* name : {"activeNodes", "activeNodesBK"}) {
            if (Node* badge = parent->getChildByName(name)) {
                badge->setVisible(peers >= 1);
            }
        }
    }
    setWifiWarning(failed,
                   nodeFailure.empty()
                       ? std::string()
                       : NSUI::formatString(AppConfig::getInstance()
                                                ->getTextOrKey("The DICOM node is not running: %s")
                                                .c_str(),
                                            nodeFailure.c_str()));
}

void patientList::showBacklogProgress(int done, int total) {
    // While the node is down its warning keeps the bar, and the backlog does not overwrite it.
    if (nodeDown) {
        return;
    }
    // Example: 3 of 10 filed shows "…: 3 of 10"; 10 of 10 hides the bar.
    if (done >= total) {
        setWifiWarning(false);
        return;
    }
    setWifiWarning(true, NSUI::formatString(
                             AppConfig::getInstance()
                                 ->getTextOrKey("Filing the images received before the last quit: "
                                                "%d of %d")
                                 .c_str(),
                             done, total));
}

void patientList::setWifiWarning(bool show, const std::string& reason) {
    if (table == nullptr) {
        return;
    }
    Node* parent = table->getParent();
    // The bar is built the first time it is needed, just under the top bar and as wide as the
    // table.
    Node* bar = parent->getChildByTag(kWifiWarningTag);
    const int z = table->getLocalZOrder();
    if (bar == nullptr) {
        const float width = isWideWindow() ? getContentSize().width / 2.0f : getContentSize().width;
        bar = Node::create();
        bar->setTag(kWifiWarningTag);
        bar->setAnchorPoint(Vec2(0.0f, 1.0f));
        bar->setContentSize(Size(width, 100.0f));
        bar->setPosition(Vec2(0.0f, getContentSize().height - kTopBarHeight));
        bar->setVisible(false);
        auto* colour = cocos2d::LayerColor::create(Color4B(189, 156, 156, 255), width, 100.0f);
        colour->setAnchorPoint(Vec2::ZERO);
        bar->addChild(colour);
        if (Sprite* circle = Sprite::create("res/redCircle.png")) {
            circle->setAnchorPoint(Vec2(0.5f, 0.5f));
            circle->setPosition(Vec2(50.0f, 50.0f));
            bar->addChild(circle, z + 100);
        }
        Label* mark = Label::createWithSystemFont("!", "", 45.0f);
        mark->setAnchorPoint(Vec2(0.5f, 0.5f));
        mark->setPosition(Vec2(50.0f, 50.0f));
        bar->addChild(mark, z + 200);
        // A text widget, so that the widget dump shows what the bar says.
        auto* text = cocos2d::ui::Text::create("", "", 25.0f);
        text->setName("wifiWarningText");
        // A long reason wraps inside the bar.
        text->setTextAreaSize(Size(width - 100.0f, 96.0f));
        text->setTextVerticalAlignment(cocos2d::TextVAlignment::CENTER);
        text->setAnchorPoint(Vec2(0.0f, 0.5f));
        text->setPosition(Vec2(90.0f, 50.0f));
        bar->addChild(text, z + 100);
        parent->addChild(bar, z + 1);
    }
    if (auto* text = dynamic_cast<cocos2d::ui::Text*>(bar->getChildByName("wifiWarningText"))) {
        // The text is set on every call, even when the bar stays as it is; an empty reason falls
        // back to the "dicomSendCheckWifi" text.
        text->setString(reason.empty() ? AppConfig::getInstance()->getText("dicomSendCheckWifi")
                                       : reason);
    }
    // The table moves only when the bar's visibility flips, so repeated calls never shift it
    // twice; the 100-point move matches the bar's height.
    if (bar->isVisible() == show) {
        return;
    }
    bar->setVisible(show);
    table->runAction(cocos2d::MoveBy::create(0.3f, Vec2(0.0f, show ? -100.0f : 100.0f)));
}

// --- notifications ---

void patientList::onNotification(Ref* sender, unsigned key, NSUI::NSNotificationData* data) {
    // Missing data gives an empty text, which NOTIFY_DB_PATIENTS_READY then treats as
    // announcements let go.
    const std::string text = data != nullptr ? data->stringValue : std::string();
    switch (static_cast<int>(key)) {
    case studydb::NOTIFY_DB_PATIENTS_READY:
        onPatientReceived(text);
        break;
    case studydb::NOTIFY_PATIENT_CHANGED:
        onPatientChanged(text);
        break;
    case studydb::NOTIFY_IMPORT_FINISHED:
        onImportFinished(data != nullptr ? data->intValue : 0);
        break;
    case studydb::NOTIFY_IMPORT_PATH:
        // A nonzero intValue2 is passed to importPath() as true; the importer then queues the
        // filing marker taken from the same data.
        importPath(text, data != nullptr && data->intValue2 != 0);
        if (importer != nullptr) {
            importer->queueMarker(studydb::FilingMarker::from(data));
        }
        break;
    case studydb::NOTIFY_APP_ACTIVE:
        autoLogin();
        break;
    case studydb::NOTIFY_PEER_COUNT:
        updatePeerCount(data != nullptr ? data->intValue : 0, text);
        break;
    case studydb::NOTIFY_BACKLOG_PROGRESS:
        if (data != nullptr) {
            showBacklogProgress(data->intValue, data->intValue2);
        }
        break;
    case NSUI::NOTIFY_CAPTURE_SAVED:
    case isImageSDK::NOTIFY_FAVORITE_SAVED:
        updateFavoriteBadge(-1);
        break;
    case studydb::NOTIFY_LOGIN_CHANGED:
        updateLoginIcon();
        break;
    case isImageSDK::NOTIFY_OUT_OF_MEMORY: {
        const std::string message = AppConfig::getInstance()->getText("Memory is not enough.");
        showMessageBox(message.empty() ? "Memory is not enough." : message, 5.0f);
        break;
    }
    case studydb::NOTIFY_SERIES_PICKER_REQUEST: {
        // The answer carries the table and is addressed to the sender of the request.
        auto* answer = NSUI::NSNotificationData::create();
        answer->setNotificationKey(studydb::NOTIFY_SERIES_PICKER_DATA, sender);
        answer->setObject(table);
        NSUI::NSNotificationCenter::getInstance()->postNotification(
            this, studydb::NOTIFY_SERIES_PICKER_DATA, answer, sender, true);
        break;
    }
    default:
        break;
    }
}
