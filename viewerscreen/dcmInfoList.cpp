/*
 * Shows every element of one DICOM file in a table. init loads the layout and marks a read as
 * pending; build, which createScene or createWindow calls, replaces the "dcmList" placeholder with
 * an NSListView whose delegate is the list. Once the list has entered the screen, a thread runs
 * loadTags and hands the copied records to finishLoad on the main thread, which fills the rows
 * unless cleanup has already set closed. The list retains itself across the read and joins the
 * thread in its destructor. Cells reuse "tagInfo.csb" layouts under tag 100 and are refilled from
 * the row at their index.
 */
#include "viewerscreen/dcmInfoList.h"

#include <cstring>
#include <utility>

#include "dcmsdk/dcmReadTag.h"
#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "engine/base/RefPtr.h"
#include "engine/base/Scheduler.h"
#include "engine/ui/Button.h"
#include "engine/ui/CSLoader.h"
#include "engine/ui/Helper.h"
#include "engine/ui/Text.h"
#include "studydb/AppLanguage.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/TextCut.h"
#include "toolkit/widgets/NSListView.h"
#include "toolkit/widgets/NSResponseWindow.h"
#include "toolkit/widgets/NSTableViewCell.h"
#include "toolkit/widgets/NSTitleFrame.h"

namespace {

const char* const kListName = "dcmInfo";
const char* const kLayoutFile = "dcmInfo.csb";
const char* const kRowLayoutFile = "tagInfo.csb";
constexpr int kRowLayoutTag = 100;
// A path shorter than 3 characters counts as no file, in both loadTags and fillRows.
constexpr size_t kShortestPath = 3;
// Becomes the table's maxAutoScrollSpeed in build.
constexpr float kFlingSpeed = 4000.0f;
const cocos2d::Color4B kHighlight(255, 255, 0, 55);

// A name that is missing, or that is not a Text widget, is skipped, so a layout without one of the
// widgets shows fewer texts instead of failing.
void setText(cocos2d::Node* root, const char* name, const std::string& text) {
    if (auto* widget = dynamic_cast<cocos2d::ui::Text*>(root->getChildByNameDeep(name))) {
        widget->setString(text);
    }
}

// The row's description goes to the "intro" widget.
void showRow(cocos2d::Node* layout, const dcmInfoList::listObject* row) {
    setText(layout, "tag", row->tagText);
    setText(layout, "intro", row->tagName);
    setText(layout, "value", row->tagValue);
}

}  // namespace

dcmInfoList::~dcmInfoList() {
    // The hand-back comes after the read, and the list lives until the hand-back: the thread
    // has only its last steps left, if any.
    if (reader.joinable()) {
        reader.join();
    }
}

bool dcmInfoList::init() {
    if (!cocos2d::Node::init()) {
        return false;
    }
    highlightEnabled = false;
    highlightColor = kHighlight;
    filePath.clear();
    // Lets onEnterTransitionDidFinish start the read only on the first entry; entering the screen
    // again reads nothing.
    loadPending = true;
    setName(kListName);
    // Without the layout file the list stays empty, and build returns early because it finds no
    // child named kLayoutFile.
    if (cocos2d::Node* layout = cocos2d::CSLoader::createNode(kLayoutFile)) {
        layout->setName(kLayoutFile);
        addChild(layout);
    }
    return true;
}

// The table copies the placeholder's size, anchor and position once, so the layout must already be
// laid out when this runs. Each call adds a new table.
void dcmInfoList::build() {
    cocos2d::Node* layout = getChildByNameDeep(kLayoutFile);
    if (layout == nullptr) {
        return;
    }
    AppConfig::getInstance()->setWidgetText(layout, "");
    cocos2d::Node* placeholder = layout->getChildByName("dcmList");
    if (placeholder == nullptr) {
        return;
    }
    tableView = NSUI::NSListView::create();
    layout->addChild(tableView);
    tableView->setContentSize(placeholder->getContentSize());
    tableView->setAnchorPoint(placeholder->getAnchorPoint());
    tableView->setPosition(placeholder->getPosition());
    placeholder->setVisible(false);
    tableView->maxAutoScrollSpeed = kFlingSpeed;
    // The table starts with no items; rows arrive later through fillRows.
    tableView->setDelegate(this);
    tableView->reloadData();
    if (auto* back = dynamic_cast<cocos2d::ui::Button*>(getChildByNameDeep("btn_back"))) {
        back->addClickEventListener([this](cocos2d::Ref* sender) { onBackClick(sender); });
    }
}

cocos2d::Scene* dcmInfoList::createScene() {
    cocos2d::Scene* scene = cocos2d::Scene::create();
    if (scene == nullptr) {
        return nullptr;
    }
    // The title bar's callback pops the scene directly, without going through close.
    scene->enableAndroidReturnKey();
    cocos2d::Node* frame =
        NSUI::addTitleFrame(scene, AppConfig::getInstance()->getText("dcmInfo_title"),
                            [] { cocos2d::Director::getInstance()->popScene(); });
    if (frame == nullptr) {
        return scene;
    }
    dcmInfoList* list = dcmInfoList::create();
    if (list == nullptr) {
        return scene;
    }
    frame->addChild(list);
    // The order matters: the list is placed under the title bar, the layout takes the list's size
    // and is laid out, and only then does build copy the placeholder's final geometry.
    NSUI::placeBelowTitleBar(list);
    if (cocos2d::Node* layout = list->getChildByNameDeep(kLayoutFile)) {
        layout->setContentSize(list->getContentSize());
    }
    cocos2d::ui::Helper::doLayout(list);
    list->build();
    return scene;
}

NSUI::NSResponseWindow* dcmInfoList::createWindow() {
    NSUI::NSResponseWindow* window = NSUI::NSResponseWindow::create();
    dcmInfoList* list = dcmInfoList::create();
    // Returns the window even when the list could not be made, and null when the window itself
    // could not be.
    if (window == nullptr || list == nullptr) {
        return window;
    }
    list->enableAndroidReturnKey();
    // Here build runs before doLayout, so the table takes the placeholder's geometry as the layout
    // file gives it.
    list->build();
    window->addChild(list);
    if (cocos2d::Node* layout = list->getChildByNameDeep(kLayoutFile)) {
        const cocos2d::Size size = cocos2d::Director::getInstance()->getWinSize();
        layout->setAnchorPoint(cocos2d::Vec2(0.5f, 1.0f));
        layout->setPosition(cocos2d::Vec2(size.width * 0.5f, size.height));
        cocos2d::ui::Helper::doLayout(layout);
    }
    window->setAnchorPoint(cocos2d::Vec2::ZERO);
    window->setPosition(cocos2d::Vec2::ZERO);
    window->updateChildrenToHighZOrder();
    return window;
}

// path and language are copied on the main thread. The thread uses this only inside the function
// it posts back to the main thread.
void dcmInfoList::onEnterTransitionDidFinish() {
    cocos2d::Node::onEnterTransitionDidFinish();
    if (!loadPending) {
        return;
    }
    loadPending = false;
    reading = true;
    // Released by the hand-back: the list outlives the read whoever closes it meanwhile. Only the
    // main thread counts the list's references.
    retain();
    const std::string path = filePath;
    const dcmSDK::LanguageType language = studydb::currentLanguage();
    reader = std::thread([this, path, language] {
        // The shared pointer lets every copy of the posted function share a single vector.
        auto records = std::make_shared<const std::vector<TagRecord>>(loadTags(path, language));
        // Fetched only now: the director may have been replaced while the file was read.
        cocos2d::Director::getInstance()->getScheduler()->performFunctionInCocosThread(
            [this, records] { finishLoad(*records); });
    });
}

// reading is cleared even for a closed list, so isLoaded turns true either way. The release
// balances the retain taken when the read started and may drop the last reference, so nothing may
// follow it.
void dcmInfoList::finishLoad(const std::vector<TagRecord>& records) {
    reading = false;
    if (!closed) {
        fillRows(records);
    }
    release();
}

void dcmInfoList::cleanup() {
    // Set before the base clean-up, so a hand-back that arrives later adds no rows to a list that
    // has left the screen.
    closed = true;
    cocos2d::Node::cleanup();
    if (NSUI::NSNotificationCenter* center = NSUI::NSNotificationCenter::getExistingInstance()) {
        center->removeObserver(this);
    }
}

// Touches no member, which is why it can run on the reader thread.
std::vector<dcmInfoList::TagRecord> dcmInfoList::loadTags(const std::string& path,
                                                          dcmSDK::LanguageType language) {
    std::vector<TagRecord> records;
    if (path.size() < kShortestPath) {
        return records;
    }
    dcmSDK::dcmReadTag tags;
    tags.language = language;
    if (!tags.setFile(path.c_str())) {
        return records;
    }
    int count = 0;
    dcmSDK::DicomTags** list = tags.getTagList(count);
    // A null list yields no records whatever count says; null elements are skipped.
    for (int i = 0; list != nullptr && i < count; ++i) {
        const dcmSDK::DicomTags* element = list[i];
        if (element == nullptr) {
            continue;
        }
        TagRecord record;
        // strnlen is bounded by the array's size, so a text filling its whole array without a
        // terminator is still copied within bounds.
        record.tag.assign(element->tag, strnlen(element->tag, sizeof(element->tag)));
        record.value.assign(element->value, strnlen(element->value, sizeof(element->value)));
        record.description.assign(element->description,
                                  strnlen(element->description, sizeof(element->description)));
        record.flagged = element->flag != 0;
        records.push_back(std::move(record));
    }
    return records;
}

// Example: records A (flagged), B, C (flagged) give the rows B, A, C. Every row is appended after
// the existing items.
void dcmInfoList::fillRows(const std::vector<TagRecord>& records) {
    if (filePath.size() < kShortestPath || tableView == nullptr) {
        return;
    }
    for (const bool flagged : {false, true}) {
        for (const TagRecord& record : records) {
            if (record.flagged != flagged) {
                continue;
            }
            listObject* row = listObject::create();
            row->tagText = record.tag;
            // Only the description is cut; the tag and the value keep their full length.
            row->tagName = NSUI::cutTextToBytes(record.description, kNameBytes);
            row->tagValue = record.value;
            tableView->insertItem(tableView->getItemCount(), row);
        }
    }
}

cocos2d::Size dcmInfoList::tableCellSizeForIndex(NSUI::NSTableView* table, ssize_t, cocos2d::Ref*) {
    // The table's width: the desktop form never sizes the list node itself.
    return cocos2d::Size(table->getContentSize().width, kRowHeight);
}

// A cell is taken from the index, then from the reuse queue, and only then made new. Only a new
// cell loads the row layout; a reused cell finds its layout again by kRowLayoutTag.
NSUI::NSTableViewCell* dcmInfoList::tableCellAtIndex(NSUI::NSTableView* table, ssize_t index,
                                                     const cocos2d::Size& size) {
    // Null when the item is not a listObject; the cell then keeps whatever texts it already
    // showed.
    const auto* row = dynamic_cast<const listObject*>(table->getItem(index));
    NSUI::NSTableViewCell* cell = table->cellAtIndex(index);
    if (cell == nullptr) {
        cell = table->dequeueCell();
    }
    if (cell == nullptr) {
        cell = NSUI::NSTableViewCell::create();
        cocos2d::Node* layout = cocos2d::CSLoader::createNode(kRowLayoutFile);
        if (layout == nullptr) {
            // When the row layout cannot be loaded, the new cell is returned blank.
            return cell;
        }
        layout->setContentSize(size);
        cocos2d::ui::Helper::doLayout(layout);
        AppConfig::getInstance()->setWidgetText(layout, "");
        cell->addChild(layout, 0, kRowLayoutTag);
        if (row != nullptr) {
            showRow(layout, row);
        }
        return cell;
    }
    cocos2d::Node* layout = cell->getChildByTag(kRowLayoutTag);
    if (layout != nullptr && row != nullptr) {
        showRow(layout, row);
    }
    return cell;
}

void dcmInfoList::onBackClick(cocos2d::Ref* sender) {
    auto* button = dynamic_cast<cocos2d::ui::Button*>(sender);
    // Only the button named "btn_back" closes the list.
    if (button != nullptr && button->getName() == "btn_back") {
        close();
    }
}

// The return key takes the same path as the back button.
bool dcmInfoList::onResponseReturn() {
    close();
    return true;
}

void dcmInfoList::close() {
    // Removing the window may release the last references to the list while this call runs.
    const auto keep = cocos2d::RefPtr<dcmInfoList>::retained(this);
    // In the desktop form the parent is the response window, so removing it takes the list along.
    // In the phone form only the list leaves the title frame, and the scene stays pushed.
    if (auto* window = dynamic_cast<NSUI::NSResponseWindow*>(getParent())) {
        window->removeFromParent();
    } else {
        removeFromParent();
    }
}
