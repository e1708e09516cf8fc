/*
 * A patient search screen for a remote DICOM node, shown either as a scene with a title bar or
 * inside a response window. search checks the typed node, saves it and sends a patient query
 * through the shared service's finder. Each patient answer becomes a row and starts a series
 * query, and each series answer becomes a row under its patient. A series row's download button
 * queues a retrieval with the shared getter. Retrieval start and progress events then move the
 * row's requested and inProgress flags, which showDownloadState turns into a blinking button.
 */
#include "studydb/dcmFinder.h"

#include <cstdlib>
#include <vector>

#include "engine/2d/ActionInterval.h"
#include "engine/2d/Layer.h"
#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/Button.h"
#include "engine/ui/CSLoader.h"
#include "engine/ui/Helper.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextField.h"
#include "studydb/LibraryCallbacks.h"
#include "studydb/RetrieveTask.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dataService.h"
#include "studydb/dicomDB.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/NSLanguage.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/TextChecks.h"
#include "toolkit/core/TextCut.h"
#include "toolkit/core/TextRoutines.h"
#include "toolkit/widgets/FittedText.h"
#include "toolkit/widgets/NSListView.h"
#include "toolkit/widgets/NSResponseWindow.h"
#include "toolkit/widgets/NSTableViewCell.h"
#include "toolkit/widgets/NSTextField.h"
#include "toolkit/widgets/NSTitleFrame.h"
#include "toolkit/widgets/UIControlBase.h"

namespace {

// The prefix of every text key on this screen: the message "Check the IP and PORT" is looked up as
// "dcmfind.Check the IP and PORT".
const char* const kKeyPrefix = "dcmfind.";
const char* const kFinderName = "dcmFinder";
const char* const kListName = "dcmFindList";
const float kMessageSeconds = 2.0f;
const float kFadeSeconds = 0.5f;
// Lets showDownloadState stop the blink it started before starting another, so blinks never stack
// on a reused button.
const int kFadeActionTag = 7301;
const float kListMargin = 10.0f;
const int kListZOrder = 100;
// Black at 150 of 255 opacity.
const cocos2d::Color4B kShade(0, 0, 0, 150);

// Missing widgets, and ones that are not Text, are skipped without notice.
void setTextOf(cocos2d::Node* root, const char* name, const std::string& text) {
    if (auto* widget = dynamic_cast<cocos2d::ui::Text*>(root->getChildByNameDeep(name))) {
        widget->setString(text);
    }
}

// A count of the retrieval progress text: decimal digits only.
bool isCount(const std::string& text) {
    // "12" and "0" pass; "", "-1" and " 3" do not.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The screen's text for the English text, which is also the default.
std::string localised(const std::string& text) {
    const std::string translated = NSUI::getLocalizedString(kKeyPrefix + text);
    // An empty translation counts as none, so the English text shows.
    return translated.empty() ? text : translated;
}

void showLocalisedMessage(const char* text) {
    showMessageBox(localised(text), kMessageSeconds);
}

}  // namespace

dcmFinder::listObject* dcmFinder::listObject::create() {
    // Autoreleased, so whoever keeps the row must retain it.
    auto* row = new listObject();
    row->autorelease();
    return row;
}

NSUI::NSResponseWindow* dcmFinder::createWindow() {
    NSUI::NSResponseWindow* window = NSUI::NSResponseWindow::create();
    dcmFinder* finder = dcmFinder::create();
    if (window == nullptr || finder == nullptr) {
        return nullptr;
    }
    const cocos2d::Size area = window->getContentSize();
    // The finder hangs from the top centre of the window. Its widgets are set up after it is
    // placed, and the shade sits below it at z 0.
    finder->setAnchorPoint(cocos2d::Vec2(0.5f, 1.0f));
    finder->setPosition(cocos2d::Vec2(area.width / 2.0f, area.height));
    finder->setupWidgets();
    window->setAnchorPoint(cocos2d::Vec2::ZERO);
    window->setPosition(cocos2d::Vec2::ZERO);
    // The screen below stays in sight, dimmed.
    if (cocos2d::LayerColor* shade = cocos2d::LayerColor::create(kShade)) {
        shade->setContentSize(area);
        window->addChild(shade, 0);
    }
    window->addChild(finder, 1);
    return window;
}

cocos2d::Scene* dcmFinder::createScene() {
    cocos2d::Scene* scene = cocos2d::Scene::create();
    dcmFinder* finder = dcmFinder::create();
    if (scene == nullptr || finder == nullptr ||
        NSUI::addTitleFrame(scene, localised("Search Patients"),
                            [] { cocos2d::Director::getInstance()->popScene(); }) == nullptr) {
        return nullptr;
    }
    NSUI::placeBelowTitleBar(finder);
    // The layout is resized to the space below the title bar and laid out again before
    // setupWidgets, which sizes the table from the node's size.
    finder->layout->setContentSize(finder->getContentSize());
    cocos2d::ui::Helper::doLayout(finder->layout);
    finder->setupWidgets();
    scene->addChild(finder);
    return scene;
}

dcmFinder* dcmFinder::finderIn(cocos2d::Node* holder) {
    // Only direct children are searched, by the name init gives the finder.
    return holder != nullptr ? dynamic_cast<dcmFinder*>(holder->getChildByName(kFinderName))
                             : nullptr;
}

dcmFinder::~dcmFinder() = default;

bool dcmFinder::init() {
    if (!cocos2d::Node::init()) {
        return false;
    }
    // The name lets finderIn find this node in its holder.
    setName(kFinderName);
    highlightColor = cocos2d::Color4B(255, 255, 0, 55);
    highlightEnabled = false;
    layout = cocos2d::CSLoader::createNode(kLayoutFile);
    if (layout == nullptr) {
        return false;
    }
    layout->setName(kLayoutFile);
    // On phones the layout is stretched to the whole window before it is laid out, and the node
    // takes the layout's size.
    if (AppConfig::getInstance()->isPhone) {
        layout->setContentSize(cocos2d::Director::getInstance()->getWinSize());
    }
    cocos2d::ui::Helper::doLayout(layout);
    setContentSize(layout->getContentSize());
    addChild(layout);
    auto handler = [this](cocos2d::Ref* sender, unsigned key, NSUI::NSNotificationData* data) {
        onNotification(sender, key, data);
    };
    // These results and retrieval events arrive through onNotification until cleanup removes the
    // observer.
    for (const int key : {studydb::NOTIFY_FIND_PATIENT_ROW, studydb::NOTIFY_FIND_SERIES_ROW,
                          studydb::NOTIFY_RETRIEVE_PROGRESS, studydb::NOTIFY_FIND_RESET}) {
        NSUI::NSNotificationCenter::getInstance()->addObserver(this, nullptr, handler, key);
    }
    return true;
}

void dcmFinder::setupWidgets() {
    AppConfig::getInstance()->setWidgetText(layout, kKeyPrefix);
    const cocos2d::Size size = getContentSize();
    // Worked example: a 1000 by 700 finder with a header of H gets a 980 by (700 - H) table, inset
    // 10 at each side and resting on the bottom.
    const float header = AppConfig::getInstance()->isPhone ? kPhoneHeaderHeight : kHeaderHeight;
    table = NSUI::NSListView::create();
    table->setName(kListName);
    table->setDelegate(this);
    table->setContentSize(cocos2d::Size(size.width - 2.0f * kListMargin, size.height - header));
    table->setAnchorPoint(cocos2d::Vec2::ZERO);
    table->setPosition(cocos2d::Vec2(kListMargin, 0.0f));
    layout->addChild(table, kListZOrder);
    table->reloadData();
    // Only the back and search buttons live in the layout; each series cell wires its own download
    // button.
    for (const char* name : {"btn_back", "btnSearch"}) {
        if (auto* button = dynamic_cast<cocos2d::ui::Button*>(layout->getChildByNameDeep(name))) {
            button->setPressedActionEnabled(true);
            button->addClickEventListener([this](cocos2d::Ref* sender) { onButtonClick(sender); });
        }
    }
    // The IP, port and title fields start from the values the last search saved; the patient field
    // starts empty.
    replaceField("editIP", NSUI::NSTextField::DOTTED_NUMBER, "dicomServerIP");
    replaceField("editPort", NSUI::NSTextField::DIGITS, "dicomServerPort");
    replaceField("editTitle", NSUI::NSTextField::ANY_TEXT, "dicomServerTitle");
    replaceField("editPatient", NSUI::NSTextField::ANY_TEXT, nullptr);
}

void dcmFinder::replaceField(const char* name, int inputMode, const char* savedKey) {
    // The layout's TextField is only a template. Its position, anchor, font size, colours and z
    // order are copied onto an NSTextField that takes its name, so getField finds the new field
    // under the old name.
    auto* placeholder = dynamic_cast<cocos2d::ui::TextField*>(layout->getChildByNameDeep(name));
    if (placeholder == nullptr) {
        return;
    }
    const std::string hintKey = placeholder->getPlaceHolder();
    const std::string hint = NSUI::getLocalizedString(kKeyPrefix + hintKey);
    // The template's placeholder text is the hint's key; without a translation it is shown as it
    // stands.
    NSUI::NSTextField* field = NSUI::NSTextField::createWithPlaceHolder(
        hint.empty() ? hintKey : hint, placeholder->getContentSize());
    if (field == nullptr) {
        return;
    }
    const int fontSize = static_cast<int>(placeholder->getFontSize());
    field->setName(name);
    field->setPosition(placeholder->getPosition());
    field->setAnchorPoint(placeholder->getAnchorPoint());
    field->setFontSize(fontSize);
    field->setPlaceHolderFontSize(fontSize);
    const cocos2d::Color4B colour = placeholder->getTextColor();
    // Only the colours' RGB is copied; their alpha is dropped.
    field->setTextColor(cocos2d::Color3B(colour.r, colour.g, colour.b));
    const cocos2d::Color4B hintColour = placeholder->getPlaceHolderColor();
    field->setPlaceHolderColor(cocos2d::Color3B(hintColour.r, hintColour.g, hintColour.b));
    field->setLightCursor();
    field->showEditBackground();
    field->inputMode = inputMode;
    if (savedKey != nullptr) {
        const std::string saved = getStringForKey(savedKey, "");
        if (!saved.empty()) {
            field->setString(saved);
        }
    }
    // The new field is added before the template is removed.
    placeholder->getParent()->addChild(field, placeholder->getLocalZOrder());
    placeholder->removeFromParent();
}

void dcmFinder::cleanup() {
    cocos2d::Node::cleanup();
    // Removes the observers added in init.
    if (NSUI::NSNotificationCenter* center = NSUI::NSNotificationCenter::getExistingInstance()) {
        center->removeObserver(this);
    }
}

NSUI::NSTextField* dcmFinder::getField(const std::string& name) const {
    // Null when the layout or field is missing, or when the name still holds a TextField template;
    // search then reads the field as empty.
    return layout != nullptr ? dynamic_cast<NSUI::NSTextField*>(layout->getChildByNameDeep(name))
                             : nullptr;
}

dcmFinder::listObject* dcmFinder::getRow(ssize_t index) const {
    // Null for items that are not listObject.
    return table != nullptr ? dynamic_cast<listObject*>(table->getItem(index)) : nullptr;
}

void dcmFinder::onButtonClick(cocos2d::Ref* sender) {
    // Buttons are told apart by name; btnDownload buttons come from series cells.
    auto* button = dynamic_cast<cocos2d::ui::Button*>(sender);
    if (button == nullptr) {
        return;
    }
    const std::string& name = button->getName();
    if (name == "btn_back") {
        close();
    } else if (name == "btnSearch") {
        search();
    } else if (name == "btnDownload") {
        download(button);
    }
}

void dcmFinder::close() {
    cocos2d::Node* holder = getParent();
    // Inside a response window the whole window, shade included, is removed; in a scene only the
    // finder goes.
    if (dynamic_cast<NSUI::NSResponseWindow*>(holder) != nullptr) {
        holder->removeFromParent();
    } else {
        removeFromParent();
    }
}

void dcmFinder::search() {
    auto textOf = [this](const char* name) {
        NSUI::NSTextField* field = getField(name);
        return field != nullptr ? field->getString() : std::string();
    };
    const RemoteNode node{textOf("editIP"), textOf("editPort"), textOf("editTitle")};
    std::string patient = textOf("editPatient");
    NSUI::trim(patient);
    // The trimmed name is wrapped in asterisks: "smith" becomes "*smith*", and an empty name
    // becomes "*".
    const std::string pattern = "*" + patient + "*";
    // Only the address and port are checked, so the title may be empty. Input that fails the check
    // leaves the earlier results listed.
    if (node.ip.empty() || !NSUI::isValidPort(node.port)) {
        showLocalisedMessage("Check the IP and PORT");
        return;
    }
    table->removeAllItems();
    setStringForKey("dicomServerIP", node.ip);
    setStringForKey("dicomServerPort", node.port);
    setStringForKey("dicomServerTitle", node.title);
    // Kept for the series queries and the rows that answers to this search create.
    searchNode = node;
    dataService::getInstance()->getFinder().findPatientByName(
        node.ip.c_str(), node.port.c_str(), "", node.title.c_str(), pattern.c_str());
    // Called after the query is sent, and only when a recorder was set.
    if (searchRecorder) {
        searchRecorder();
    }
}

void dcmFinder::download(cocos2d::ui::Button* button) {
    auto* row = dynamic_cast<listObject*>(button->getUserObject());
    // Patient rows, and series already requested or running, ignore the button.
    if (row == nullptr || row->isPatient || row->inProgress || row->requested) {
        return;
    }
    // What a refused copy retrieves could be filed into no library.
    if (const std::string refusal = dataService::getInstance()->getDatabase()->libraryRefusal();
        !refusal.empty()) {
        showMessageBox(refusal, kMessageSeconds);
        return;
    }
    // The row blinks from the click on; if the retrieval cannot be queued, it is turned back
    // below.
    row->requested = true;
    showDownloadState(button, row);
    cocos2d::FileUtils* files = cocos2d::FileUtils::getInstance();
    // Retrievals go into kDownloadFolder under the writable path. The folder is made on first use
    // and checked again after.
    const std::string folder = files->getWritablePath() + kDownloadFolder;
    if (!files->isDirectoryExist(folder)) {
        files->createDirectory(folder);
    }
    bool queued = false;
    if (!files->isDirectoryExist(folder)) {
        showLocalisedMessage("Failed to create buffer");
    } else {
        studydb::RetrieveTask task;
        task.ip = row->node.ip;
        task.port = row->node.port;
        task.calledTitle = row->node.title;
        task.studyUid = row->text(listObject::kStudyUid);
        task.seriesUid = row->text(listObject::kSeriesUid);
        task.folder = folder;
        task.patientName = row->text(listObject::kPatientName);
        task.seriesNumber = row->text(listObject::kSeriesNumber);
        task.modality = row->text(listObject::kModality);
        // The task takes the series row's node, uids and labels. A false result from queue brings
        // up the message and turns the row back.
        queued = task.queue(dataService::getInstance()->getGetter());
        if (!queued) {
            showLocalisedMessage("This series is already being downloaded or cannot be downloaded");
        }
    }
    // A retrieval that never starts raises no event: the row must not wait for one.
    if (!queued) {
        row->requested = false;
        showDownloadState(button, row);
    }
}

void dcmFinder::onNotification(cocos2d::Ref*, unsigned key, NSUI::NSNotificationData* data) {
    if (data == nullptr) {
        return;
    }
    switch (key) {
    case studydb::NOTIFY_FIND_PATIENT_ROW:
        addPatient(data->object);
        return;
    case studydb::NOTIFY_FIND_SERIES_ROW:
        addSeries(data->object);
        return;
    case studydb::NOTIFY_FIND_RESET:
        onRetrievalStarted(data->stringValue);
        return;
    case studydb::NOTIFY_RETRIEVE_PROGRESS:
        onRetrievalProgress(data->stringValue);
        return;
    default:
        return;
    }
}

void dcmFinder::addPatient(cocos2d::Ref* object) {
    auto* answer = dynamic_cast<findPatientRow*>(object);
    if (answer == nullptr || table == nullptr) {
        return;
    }
    // Each patient answer at once asks the same node for the series of its study; those answers
    // come back as NOTIFY_FIND_SERIES_ROW.
    dataService::getInstance()->getFinder().findStudyByUID(
        searchNode.ip.c_str(), searchNode.port.c_str(), "", searchNode.title.c_str(),
        answer->studyInstanceUID.c_str());
    listObject* row = listObject::create();
    row->isPatient = true;
    row->texts[listObject::kStudyDateTime] = answer->dateTime;
    row->texts[listObject::kInstitution] = answer->institution;
    row->texts[listObject::kStudyDescription] = answer->studyDescription;
    row->texts[listObject::kPatientName] = answer->patientName;
    row->texts[listObject::kPatientId] = answer->patientID;
    row->texts[listObject::kBirthDate] = answer->birthDate;
    row->texts[listObject::kSex] = answer->sex;
    row->texts[listObject::kStudyUid] = answer->studyInstanceUID;
    row->texts[listObject::kStudyId] = answer->studyID;
    // The row keeps the node it was found on, so a later download goes there even after a new
    // search.
    row->node = searchNode;
    table->pushBackItem(row);
    // The help hides once the first patient arrives.
    updateHelp();
}

void dcmFinder::addSeries(cocos2d::Ref* object) {
    auto* answer = dynamic_cast<findSeriesRow*>(object);
    if (answer == nullptr || table == nullptr) {
        return;
    }
    listObject* row = listObject::create();
    row->texts[listObject::kModality] = answer->modality;
    row->texts[listObject::kSeriesDescription] = answer->seriesDescription;
    row->texts[listObject::kStudyUid] = answer->studyInstanceUID;
    row->texts[listObject::kSeriesUid] = answer->seriesInstanceUID;
    row->texts[listObject::kSeriesNumber] = answer->seriesNumber;
    row->texts[listObject::kImageCount] = answer->instanceCount;
    row->node = searchNode;
    // Each series goes right after its patient, so the series of one study end up in reverse
    // arrival order: A then B gives patient, B, A. A series with no listed patient is appended
    // with the search node and no patient name.
    for (ssize_t i = 0; i < table->getItemCount(); ++i) {
        listObject* patient = getRow(i);
        if (patient != nullptr && patient->isPatient &&
            patient->text(listObject::kStudyUid) == answer->studyInstanceUID) {
            row->texts[listObject::kPatientName] = patient->text(listObject::kPatientName);
            row->node = patient->node;
            table->insertItem(i + 1, row);
            return;
        }
    }
    table->pushBackItem(row);
}

void dcmFinder::onRetrievalStarted(const std::string& seriesUid) {
    if (table == nullptr) {
        return;
    }
    // Rows requested but not yet started stay requested; only the requested row whose uid matches
    // becomes in progress.
    for (ssize_t i = 0; i < table->getItemCount(); ++i) {
        listObject* row = getRow(i);
        if (row == nullptr || row->isPatient) {
            continue;
        }
        if (row->requested && row->text(listObject::kSeriesUid) == seriesUid) {
            row->inProgress = true;
        } else if (row->inProgress) {
            // The library runs one retrieval at a time: this one has ended.
            row->inProgress = false;
            row->requested = false;
        }
    }
    refreshVisibleRows();
}

void dcmFinder::onRetrievalProgress(const std::string& text) {
    std::vector<std::string> fields;
    NSUI::splitString(text, "|", fields);
    // The progress text has five fields split on "|": the series uid first, then the remaining
    // count. Only a remaining count of exactly 0, in decimal digits, ends a row. "uid|0|12|1|0"
    // ends it and, since the fourth field is nonzero, reports an incomplete series; "uid|3|9|0|0"
    // is ignored. The third field is not read here.
    if (fields.size() != 5 || table == nullptr) {
        return;
    }
    const std::string& key = fields[0];
    const std::string& remaining = fields[1];
    if (!isCount(remaining) || std::atoi(remaining.c_str()) != 0) {
        return;
    }
    // A nonzero fourth or fifth field marks the retrieval incomplete.
    const bool incomplete = std::atoi(fields[3].c_str()) != 0 || std::atoi(fields[4].c_str()) != 0;
    bool ended = false;
    for (ssize_t i = 0; i < table->getItemCount(); ++i) {
        listObject* row = getRow(i);
        // A row still only requested has ended too: the start was delivered late or not at all.
        if (row == nullptr || row->isPatient || (!row->inProgress && !row->requested) ||
            row->text(listObject::kSeriesUid) != key) {
            continue;
        }
        row->inProgress = false;
        row->requested = false;
        ended = true;
    }
    // The message shows only when a listed row has ended.
    if (ended && incomplete) {
        showLocalisedMessage("Failed to download the whole series");
    }
    refreshVisibleRows();
}

void dcmFinder::showDownloadState(cocos2d::ui::Button* button, const listObject* row) {
    // The earlier blink is stopped first, so blinks never stack.
    button->stopActionByTag(kFadeActionTag);
    if (row->requested || row->inProgress) {
        auto* fade = cocos2d::RepeatForever::create(
            cocos2d::Sequence::create(cocos2d::FadeOut::create(kFadeSeconds),
                                      cocos2d::FadeIn::create(kFadeSeconds), nullptr));
        fade->setTag(kFadeActionTag);
        button->runAction(fade);
        // Red once running, white while only requested.
        button->setColor(row->inProgress ? cocos2d::Color3B::RED : cocos2d::Color3B::WHITE);
    } else {
        // Opacity is reset because a stopped fade can leave the button part-faded.
        button->setOpacity(255);
        button->setColor(cocos2d::Color3B::WHITE);
    }
}

void dcmFinder::refreshVisibleRows() {
    // Only cells in use are refreshed; the others take their row's state when tableCellAtIndex
    // fills them.
    for (NSUI::NSTableViewCell* cell : table->getUsedCells()) {
        listObject* row = getRow(static_cast<ssize_t>(cell->index));
        cocos2d::Node* record = cell->getChildByTag(kSeriesTag);
        if (row == nullptr || row->isPatient || record == nullptr) {
            continue;
        }
        if (auto* button =
                dynamic_cast<cocos2d::ui::Button*>(record->getChildByNameDeep("btnDownload"))) {
            showDownloadState(button, row);
        }
    }
}

void dcmFinder::updateHelp() {
    if (cocos2d::Node* help = layout->getChildByNameDeep("help")) {
        // The help shows only while the list is empty.
        help->setVisible(table->getItemCount() == 0);
    }
}

cocos2d::Size dcmFinder::tableCellSizeForIndex(NSUI::NSTableView* view, ssize_t,
                                               cocos2d::Ref* item) {
    auto* row = dynamic_cast<listObject*>(item);
    const bool phone = AppConfig::getInstance()->isPhone;
    // Items that are not listObject get a series row's height.
    const bool patient = row != nullptr && row->isPatient;
    const float height = patient ? (phone ? kPhonePatientRowHeight : kPatientRowHeight)
                                 : (phone ? kPhoneSeriesRowHeight : kSeriesRowHeight);
    return cocos2d::Size(view->getContentSize().width, height);
}

NSUI::NSTableViewCell* dcmFinder::tableCellAtIndex(NSUI::NSTableView* view, ssize_t index,
                                                   const cocos2d::Size& size) {
    NSUI::NSTableViewCell* cell = view->reusableCell(index);
    // A new cell gets both record layouts, hidden and tagged; each fill shows the one its row
    // needs.
    if (cell == nullptr) {
        cell = NSUI::NSTableViewCell::create();
        const bool phone = AppConfig::getInstance()->isPhone;
        const struct {
            const char* file;
            int tag;
            float height;
        } records[] = {
            {kSeriesLayoutFile, kSeriesTag, phone ? kPhoneSeriesRowHeight : kSeriesRowHeight},
            {kPatientLayoutFile, kPatientTag, phone ? kPhonePatientRowHeight : kPatientRowHeight}};
        for (const auto& kind : records) {
            // A layout that fails to load is skipped, and the fill below then returns the cell
            // blank.
            cocos2d::Node* record = cocos2d::CSLoader::createNode(kind.file, true);
            if (record == nullptr) {
                continue;
            }
            record->setContentSize(cocos2d::Size(size.width, kind.height));
            cocos2d::ui::Helper::doLayout(record);
            AppConfig::getInstance()->setWidgetText(record, kKeyPrefix);
            record->setAnchorPoint(cocos2d::Vec2::ZERO);
            record->setPosition(cocos2d::Vec2::ZERO);
            record->setTag(kind.tag);
            record->setVisible(false);
            if (kind.tag == kPatientTag) {
                // The patient ID's column reaches to the sex column.
                NSUI::giveTextTheRoom(record, "id", "sex");
            }
            cell->addChild(record);
        }
        if (cocos2d::Node* series = cell->getChildByTag(kSeriesTag)) {
            if (auto* button =
                    dynamic_cast<cocos2d::ui::Button*>(series->getChildByNameDeep("btnDownload"))) {
                button->setPressedActionEnabled(true);
                // The listener is attached once per cell. The row it acts on is the user object
                // set on each fill, so a reused cell downloads its current row.
                button->addClickEventListener(
                    [this](cocos2d::Ref* sender) { onButtonClick(sender); });
            }
        }
    }
    listObject* row = getRow(index);
    cocos2d::Node* series = cell->getChildByTag(kSeriesTag);
    cocos2d::Node* patient = cell->getChildByTag(kPatientTag);
    if (row == nullptr || series == nullptr || patient == nullptr) {
        return cell;
    }
    patient->setVisible(row->isPatient);
    series->setVisible(!row->isPatient);
    if (row->isPatient) {
        // Long texts are cut: names and study IDs to 11 characters, institution and descriptions
        // to 30.
        setTextOf(patient, "name", NSUI::cutText(row->text(listObject::kPatientName), 11));
        NSUI::setFittedText(dynamic_cast<cocos2d::ui::Text*>(patient->getChildByNameDeep("id")),
                            row->text(listObject::kPatientId));
        setTextOf(patient, "sex", row->text(listObject::kSex));
        setTextOf(patient, "birthday", row->text(listObject::kBirthDate));
        setTextOf(patient, "hospital", NSUI::cutText(row->text(listObject::kInstitution), 30));
        setTextOf(patient, "studyid", NSUI::cutText(row->text(listObject::kStudyId), 11));
        setTextOf(patient, "studydate", row->text(listObject::kStudyDateTime));
        setTextOf(patient, "desc", NSUI::cutText(row->text(listObject::kStudyDescription), 30));
        return cell;
    }
    setTextOf(series, "seriesid", row->text(listObject::kSeriesNumber));
    setTextOf(series, "modality", row->text(listObject::kModality));
    setTextOf(series, "number", row->text(listObject::kImageCount));
    setTextOf(series, "desc", NSUI::cutText(row->text(listObject::kSeriesDescription), 30));
    if (auto* button =
            dynamic_cast<cocos2d::ui::Button*>(series->getChildByNameDeep("btnDownload"))) {
        // The button's user object is the row that download reads; showDownloadState then matches
        // the blink to that row.
        button->setUserObject(row);
        showDownloadState(button, row);
    }
    return cell;
}
