// The DICOM node screen's clicks, notifications and table rows.
#include <cstdlib>
#include <string>
#include <vector>

#include "dcmsdk/DcmNetwork.h"
#include "dcmsdk/dcmGet.h"
#include "engine/base/RefPtr.h"
#include "engine/ui/Button.h"
#include "engine/ui/CSLoader.h"
#include "engine/ui/Helper.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Text.h"
#include "studydb/PeerInbox.h"
#include "studydb/RecentlySeen.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dataService.h"
#include "studydb/dcmSend.h"
#include "studydb/dcmTask.h"
#include "studydb/dicomDB.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/DateTimeRoutines.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/TextChecks.h"
#include "toolkit/core/TextRoutines.h"
#include "toolkit/core/UIJson.h"
#include "toolkit/widgets/FittedText.h"
#include "toolkit/widgets/NSListView.h"
#include "toolkit/widgets/NSTableViewCell.h"
#include "toolkit/widgets/NSTableViewMenu.h"
#include "toolkit/widgets/NSTextField.h"

using cocos2d::Node;
using cocos2d::Ref;
using cocos2d::Size;
using cocos2d::ui::Button;

namespace {

// Phone rows are taller than the kRowHeight used on other forms; tableCellSizeForIndex picks
// between them with AppConfig's isPhone.
const float kPhoneRowHeight = 90.0f;
// Display times passed to showMessage: the shorter one for the form's IP and port checks, the
// longer one for the other messages on this screen.
const float kShortMessage = 1.0f;
const float kMessage = 1.5f;
const float kNameX = 35.0f;
const cocos2d::Color4B kNameColour(21, 170, 254, 255);
// A retrieve progress text must split on "|" into exactly this many fields: the series uid, the
// remaining count, then three more counts, the last two being failed and warning.
const int kRetrieveFieldCount = 5;

void setText(Node* root, const std::string& name, const std::string& text) {
    // The name is searched through the whole subtree. A layout with no such child, or one that is
    // not a Text, is left untouched.
    if (auto* label = dynamic_cast<cocos2d::ui::Text*>(root->getChildByNameDeep(name))) {
        label->setString(text);
    }
}

// Task rows name patients and series: a text too long for its field ends in "…".
void setFittedText(Node* root, const std::string& name, const std::string& text) {
    NSUI::setFittedText(dynamic_cast<cocos2d::ui::Text*>(root->getChildByNameDeep(name)), text);
}

// Today's date with the time set to 00:00:00, in the same format as getCurrentDateTime. It is
// written as the last-seen value of a node that failed a verification or a send, instead of the
// current time.
std::string startOfToday() {
    NSUI::DateTimeFields today;
    NSUI::parseDateTime(NSUI::getCurrentDateTime(), today);
    today.hour = 0;
    today.minute = 0;
    today.second = 0;
    return NSUI::formatDateTime(today);
}

// A missing field reads as empty. Trimming stops spaces around typed text from failing the IP and
// port checks.
std::string fieldText(NSUI::NSTextField* field) {
    std::string text = field != nullptr ? field->getString() : std::string();
    return NSUI::trim(text);
}

}  // namespace

// --- clicks ---

void dcmSend::onClick(Ref* sender) {
    auto* node = dynamic_cast<Node*>(sender);
    if (node == nullptr) {
        return;
    }
    // Buttons are told apart only by their widget name, so every button wired to onClick must
    // carry one of these names. Any other name is ignored.
    const std::string name = node->getName();
    if (name == "dcmRestart") {
        startRestart();
    } else if (name == "dcmAddList") {
        addNode();
    } else if (name == "dcmUISend") {
        selectPanel(kPanelSend);
    } else if (name == "dcmUIReceive") {
        selectPanel(kPanelReceive);
    } else if (name == "dcmUISending") {
        selectPanel(kPanelSending);
    } else if (name == "btn_back") {
        // The on-screen back button takes the same path as the back key.
        onResponseReturn();
    } else if (name == "dcmSend") {
        send();
    } else if (name == "del") {
        deleteTask(sender);
    } else if (name == "dcmNodeSend_retry") {
        retryTask(sender);
    }
}

// The checks run in order: IP, then port, then AE title. The first one that fails shows its
// message and returns, so no row is added and no port is stored.
void dcmSend::addNode() {
    const std::string ip = fieldText(ipField);
    const std::string port = fieldText(portField);
    if (!NSUI::isValidIPAddress(ip)) {
        showMessage(AppConfig::getInstance()->getTextOrKey("Not valid IP"), kShortMessage);
        return;
    }
    if (!NSUI::isValidPort(port)) {
        showMessage(AppConfig::getInstance()->getTextOrKey("Not valid port"), kShortMessage);
        return;
    }
    std::string title;
    // readAETitle reads the typed title into title and returns false when it rejects it. A missing
    // title field is read as empty text.
    if (!dcmSDK::DcmNetwork::readAETitle(
            titleField != nullptr ? titleField->getString() : std::string(), title)) {
        showMessage(AppConfig::getInstance()->getTextOrKey("dcmNode_badTitle"), kMessage);
        return;
    }
    // The port is stored in local config only after it has passed the check.
    setStringForKey("dicomServerPort", port);
    dcmNodeObject* node = dcmNodeObject::create();
    // The kTypedId marker lets onEchoReply match this row by address, port and title and then give
    // it the replying node's own appid.
    node->appid = dcmNodeObject::kTypedId;
    node->ip = ip;
    node->port = port;
    node->title = title;
    node->name = "Unknown";
    // The wifi field holds the last-seen time, so a newly typed node starts out as seen now.
    node->wifi = NSUI::getCurrentDateTime();
    node->device = dcmNodeObject::kDicomNode;
    node->lastTime.clear();
    node->saveType = 3;
    if (nodeTable != nullptr) {
        // The row is inserted at recentRow, not appended. It never goes into heardRows, so the
        // discovery bound never removes it.
        nodeTable->insertItem(recentRow, node);
    }
}

void dcmSend::send() {
    if (sendPath.empty()) {
        showMessage(AppConfig::getInstance()->getTextOrKey(
                        "Please choose a patient or series, and open again."),
                    kMessage);
        return;
    }
    dcmNodeObject* node = nullptr;
    // Only the first selected row is used as the destination.
    if (nodeTable != nullptr && !nodeTable->selection.empty()) {
        node = dynamic_cast<dcmNodeObject*>(nodeTable->selection.front());
    }
    if (node == nullptr) {
        showMessage(AppConfig::getInstance()->getTextOrKey("Please choose a destination IP."),
                    kMessage);
        return;
    }
    // The task keeps the title the association will actually call. The duplicate check below
    // compares this derived value, not the raw field, so an empty title and the library default
    // count as the same destination.
    const std::string called = dcmSDK::DcmNetwork::calledTitle(node->title.c_str());
    for (ssize_t i = 0; i < taskTable->getItemCount(); ++i) {
        auto* listed = dynamic_cast<dcmSendingObject*>(taskTable->getItem(i));
        // A node added again under another title is another destination.
        if (listed != nullptr && listed->ip == node->ip && listed->port == node->port &&
            listed->calledTitle == called && listed->path == sendPath) {
            selectPanel(kPanelSending);
            taskTable->selectCellAtIndex(static_cast<int>(i));
            return;
        }
    }
    // new gives the task one reference. release() below gives it up once the task has been handed
    // to the table and the service.
    auto* task = new dcmSendingObject();
    task->port = node->port;
    task->ip = node->ip;
    // title holds the node's display name and nodeTitle its AE title. fillTaskRow shows the name
    // in front of the address.
    task->title = node->name;
    task->nodeTitle = node->title;
    task->calledTitle = called;
    task->path = sendPath;
    task->label = sendLabel;
    // The row shows "Waiting" until the first progress notification for this task arrives.
    task->state = dcmTask::kWaiting;
    taskTable->pushBackItem(task);
    dataService::getInstance()->addSendTask(task);
    task->release();
    showHelp(false);
    selectPanel(kPanelSending);
}

// The del button carries its cell as user object (see tableCellLeftMenu), and the cell's index
// picks the item.
void dcmSend::deleteTask(Ref* sender) {
    auto* button = dynamic_cast<Node*>(sender);
    auto* cell =
        button != nullptr ? dynamic_cast<NSUI::NSTableViewCell*>(button->getUserObject()) : nullptr;
    if (cell == nullptr || taskTable == nullptr) {
        return;
    }
    Ref* item = taskTable->getItem(static_cast<ssize_t>(cell->index));
    if (auto* sending = dynamic_cast<dcmSendingObject*>(item)) {
        // A running send cannot be deleted. Only the message is shown and the menu stays open.
        if (sending->state == dcmTask::kRunning) {
            showMessage(AppConfig::getInstance()->getTextOrKey("dcm_sending_msg"), kMessage);
            return;
        }
        taskTable->closeCellMenu(true);
        // Removing a send task goes through NOTIFY_SEND_TASK_REMOVE. onNotification routes that to
        // onRemoveTask, which marks the task done and drops its row.
        auto* data = NSUI::NSNotificationData::create();
        data->setObject(sending);
        NSUI::NSNotificationCenter::getInstance()->postNotification(
            nullptr, studydb::NOTIFY_SEND_TASK_REMOVE, data, this, true);
    } else if (auto* retrieve = dynamic_cast<dcmGetingObject*>(item)) {
        if (retrieve->state == dcmTask::kRunning) {
            showMessage(
                AppConfig::getInstance()->getTextOrKey("The downloading task can not be removed."),
                kMessage);
            return;
        }
        taskTable->closeCellMenu(true);
        // held keeps the task alive while removeGetTask and the row removals below run, because
        // its seriesUid is still read after its own row has gone.
        const auto held = cocos2d::RefPtr<dcmGetingObject>::retained(retrieve);
        dataService::getInstance()->removeGetTask(retrieve);
        // The loop walks backwards so a removal does not shift the rows still to be visited. Every
        // row of the same series is removed, not only the one touched.
        for (ssize_t i = taskTable->getItemCount() - 1; i >= 0; --i) {
            auto* row = dynamic_cast<dcmGetingObject*>(taskTable->getItem(i));
            if (row != nullptr && row->task.seriesUid == held->task.seriesUid) {
                taskTable->removeItemAtIndex(i);
            }
        }
    }
}

void dcmSend::retryTask(Ref* sender) {
    auto* button = dynamic_cast<Node*>(sender);
    // fillTaskRow sets the retry button's user object to the task itself.
    Ref* item = button != nullptr ? button->getUserObject() : nullptr;
    if (auto* sending = dynamic_cast<dcmSendingObject*>(item)) {
        sending->state = dcmTask::kWaiting;
        sending->progress = 0.0f;
        // Clearing the failure makes the row show the plain label again instead of the failure
        // text.
        sending->failure.clear();
    } else if (auto* retrieve = dynamic_cast<dcmGetingObject*>(item)) {
        retrieve->state = dcmTask::kWaiting;
        retrieve->progress = 0.0f;
        dataService* service = dataService::getInstance();
        // The retrieval is taken out of the service and then queued again on the service's getter.
        service->removeGetTask(retrieve);
        // A retrieval the library refuses stays failed, with its retry button.
        if (!retrieve->task.queue(service->getGetter())) {
            retrieve->state = dcmTask::kFailed;
        }
    } else {
        return;
    }
    // Every row that shows this item is redrawn.
    refreshRowsOf(taskTable, item);
}

// --- notifications ---

void dcmSend::onNotification(Ref*, unsigned key, NSUI::NSNotificationData* data) {
    // Notifications without data are dropped, whatever their key.
    if (data == nullptr) {
        return;
    }
    switch (key) {
    case studydb::NOTIFY_ECHO_REPLY:
        onEchoReply(data->stringValue);
        return;
    case studydb::NOTIFY_PEER_SEEN:
        if (auto* sightings = dynamic_cast<studydb::PeerSightings*>(data->object)) {
            // One sighting notification can carry several peers. Each is handled in order as its
            // own JSON text.
            for (const std::string& peer : sightings->peers) {
                onPeerSeen(peer);
            }
        }
        return;
    case studydb::NOTIFY_SEND_PROGRESS:
    case studydb::NOTIFY_SEND_DONE:
    case studydb::NOTIFY_SEND_FAILED:
        onSendEvent(key, data);
        return;
    case studydb::NOTIFY_SEND_TASK_REMOVE:
        onRemoveTask(data->object);
        return;
    case studydb::NOTIFY_RETRIEVE_PROGRESS:
        onRetrieveProgress(data->stringValue);
        return;
    case studydb::NOTIFY_RETRIEVE_FAILED:
        onRetrieveFailed(data->stringValue);
        return;
    default:
        return;
    }
}

// A verification reply arrives as JSON carrying ip, ok, appid, title, port and name. A reply with
// no ip is ignored.
void dcmSend::onEchoReply(const std::string& json) {
    const std::string ip = NSUI::UIJson::getString(json, "ip");
    if (ip.empty() || nodeTable == nullptr) {
        return;
    }
    const int ok = NSUI::UIJson::getInt(json, "ok", 0);
    // Only ok == 1 stamps the current time. Any other value stamps the start of today.
    const std::string seen = ok == 1 ? NSUI::getCurrentDateTime() : startOfToday();
    const std::string appid = NSUI::UIJson::getString(json, "appid");
    const std::string title = NSUI::UIJson::getString(json, "title");
    const std::string port = NSUI::UIJson::getString(json, "port");
    auto fill = [&](dcmNodeObject* node) {
        node->name = NSUI::UIJson::getString(json, "name");
        // As the library keeps it: only a reply to a called title changes the title.
        if (!title.empty()) {
            node->title = title;
        }
        node->wifi = seen;
        node->ip = ip;
        node->port = port;
        node->device = dcmNodeObject::kDicomNode;
    };
    // The row of the node the reply names by address, port and called title, among the rows of
    // its id and those typed into the form, which have no id of their own until a reply gives
    // them one; else any row of its id.
    ssize_t found = -1;
    // The loop condition stops each pass at its first match. The second pass runs only if the
    // first found nothing.
    for (ssize_t i = 0; i < nodeTable->getItemCount() && found < 0; ++i) {
        auto* node = dynamic_cast<dcmNodeObject*>(nodeTable->getItem(i));
        if (node != nullptr && (node->appid == appid || node->appid == dcmNodeObject::kTypedId) &&
            node->ip == ip && node->port == port && node->title == title) {
            found = i;
        }
    }
    for (ssize_t i = 0; i < nodeTable->getItemCount() && found < 0; ++i) {
        auto* node = dynamic_cast<dcmNodeObject*>(nodeTable->getItem(i));
        if (node != nullptr && node->appid == appid) {
            found = i;
        }
    }
    if (found >= 0) {
        auto* node = static_cast<dcmNodeObject*>(nodeTable->getItem(found));
        // A typed row takes the reply's appid here, so later replies and sightings find it by id.
        node->appid = appid;
        fill(node);
        nodeTable->updateCellAtIndex(found);
        return;
    }
    // With no matching row, any nonzero ok adds one. With ok == 2, for example, a row is added but
    // stamped with the start of today. ok == 0 adds nothing.
    if (ok != 0) {
        dcmNodeObject* node = dcmNodeObject::create();
        node->appid = appid;
        fill(node);
        nodeTable->insertItem(recentRow, node);
    }
}

void dcmSend::onPeerSeen(const std::string& json) {
    const std::string ip = NSUI::UIJson::getString(json, "ip");
    if (ip.empty() || nodeTable == nullptr) {
        return;
    }
    const std::string appid = NSUI::UIJson::getString(json, "appid");
    auto fill = [&](dcmNodeObject* node) {
        node->name = NSUI::UIJson::getString(json, "name");
        node->wifi = NSUI::getCurrentDateTime();
        // The device comes from the sighting and falls back to kDicomNode. The port is always
        // reset to the default 4587.
        node->device = NSUI::UIJson::getInt(json, "device", dcmNodeObject::kDicomNode);
        node->ip = ip;
        node->port = "4587";
    };
    bool updated = false;
    // Walking from the bottom, the first row of this id that was seen recently is refreshed. Every
    // other row of the id is removed, whether older or not seen. For example, if rows 2 and 5
    // share the id and both are recent, row 5 is updated and row 2 removed.
    for (ssize_t i = nodeTable->getItemCount() - 1; i >= 0; --i) {
        auto* node = dynamic_cast<dcmNodeObject*>(nodeTable->getItem(i));
        if (node == nullptr || node->appid != appid) {
            continue;
        }
        if (!updated && studydb::isRecentlySeen(node->wifi)) {
            fill(node);
            nodeTable->updateCellAtIndex(i);
            updated = true;
        } else {
            nodeTable->removeItemAtIndex(i);
        }
    }
    if (!updated) {
        // No recent row of this id: a new one goes in at recentRow and is counted in heardRows,
        // and the bound is then applied.
        dcmNodeObject* node = dcmNodeObject::create();
        node->appid = appid;
        fill(node);
        nodeTable->insertItem(recentRow, node);
        heardRows.push_back(cocos2d::RefPtr<dcmNodeObject>::retained(node));
        forgetOldestHeardRows();
    }
}

// Entries are popped oldest first until no more than kMaxHeardPeers remain. A saved row leaves the
// deque but stays in the table. A row that onPeerSeen has already removed finds no table match and
// is simply dropped.
void dcmSend::forgetOldestHeardRows() {
    while (heardRows.size() > std::size_t(dicomDB::kMaxHeardPeers)) {
        // This copy holds the row past pop_front, so the pointer compared below stays valid.
        const cocos2d::RefPtr<dcmNodeObject> oldest = heardRows.front();
        heardRows.pop_front();
        // A row the user saved stays.
        if (oldest->saveType == 1) {
            continue;
        }
        for (ssize_t i = nodeTable->getItemCount() - 1; i >= 0; --i) {
            if (nodeTable->getItem(i) == oldest.get()) {
                nodeTable->removeItemAtIndex(i);
                break;
            }
        }
    }
}

// A row matches when its taskId equals the notification's intValue2. Every matching row is updated
// and redrawn.
void dcmSend::onSendEvent(unsigned key, NSUI::NSNotificationData* data) {
    if (taskTable == nullptr) {
        return;
    }
    for (ssize_t i = 0; i < taskTable->getItemCount(); ++i) {
        auto* task = dynamic_cast<dcmSendingObject*>(taskTable->getItem(i));
        if (task == nullptr || task->taskId() != data->intValue2) {
            continue;
        }
        if (key == studydb::NOTIFY_SEND_PROGRESS) {
            // Progress is in percent: done sets 100, and the row prints it with "%.0f%%".
            task->progress = data->floatValue;
            task->state = dcmTask::kRunning;
        } else if (key == studydb::NOTIFY_SEND_DONE) {
            task->progress = 100.0f;
            task->state = dcmTask::kDone;
        } else {
            task->state = dcmTask::kFailed;
            task->failure = data->stringValue;
            // Progress comes after each file the association carried: without any, the node
            // could not be reached or refused the association.
            if (task->progress <= 0.0f) {
                markUnreachable(*task);
            }
        }
        taskTable->updateCellAtIndex(i);
    }
}

// Called titles are compared after derivation, so a row with an empty title matches a task whose
// called title is the library default. Every matching row turns not seen.
void dcmSend::markUnreachable(const dcmSendingObject& task) {
    if (nodeTable == nullptr) {
        return;
    }
    const std::string unseen = startOfToday();
    for (ssize_t i = 0; i < nodeTable->getItemCount(); ++i) {
        auto* node = dynamic_cast<dcmNodeObject*>(nodeTable->getItem(i));
        if (node != nullptr && node->ip == task.ip && node->port == task.port &&
            dcmSDK::DcmNetwork::calledTitle(node->title.c_str()) == task.calledTitle) {
            node->wifi = unseen;
            nodeTable->updateCellAtIndex(i);
        }
    }
}

void dcmSend::onRemoveTask(Ref* item) {
    auto* task = dynamic_cast<dcmSendingObject*>(item);
    if (task == nullptr || taskTable == nullptr) {
        return;
    }
    // The queue passes over a finished task.
    task->state = dcmTask::kDone;
    taskTable->removeItem(task);
}

void dcmSend::onRetrieveProgress(const std::string& text) {
    std::vector<std::string> fields;
    NSUI::splitString(text, "|", fields);
    if (fields.size() != kRetrieveFieldCount || taskTable == nullptr) {
        return;
    }
    // atoi reads non-numeric text as 0. For example, remaining 3, third field 6, failed 1 and
    // warning 0 give a total of 10 and a progress of 70%.
    const int remaining = std::atoi(fields[1].c_str());
    const int failed = std::atoi(fields[3].c_str());
    const int warning = std::atoi(fields[4].c_str());
    const int total = remaining + std::atoi(fields[2].c_str()) + failed + warning;
    for (ssize_t i = 0; i < taskTable->getItemCount(); ++i) {
        auto* task = dynamic_cast<dcmGetingObject*>(taskTable->getItem(i));
        if (task == nullptr || task->task.seriesUid != fields[0]) {
            continue;
        }
        // When nothing remains, the task is done only if no image failed or warned; otherwise it
        // is failed and shows retry.
        if (remaining == 0) {
            task->state = failed != 0 || warning != 0 ? dcmTask::kFailed : dcmTask::kDone;
        } else if (total > 0) {
            task->progress = static_cast<float>(total - remaining) * 100.0f / total;
            if (task->state != dcmTask::kRunning) {
                task->state = dcmTask::kRunning;
                // The image count is set once, when the row first turns running.
                task->imageCount = std::to_string(total);
            }
        }
        taskTable->updateCellAtIndex(i);
    }
}

void dcmSend::onRetrieveFailed(const std::string& text) {
    studydb::RetrieveTask fields;
    // The failure text must parse as a whole retrieve task. Then every row of its series turns
    // failed.
    if (!studydb::RetrieveTask::parse(text, fields) || taskTable == nullptr) {
        return;
    }
    for (ssize_t i = 0; i < taskTable->getItemCount(); ++i) {
        auto* task = dynamic_cast<dcmGetingObject*>(taskTable->getItem(i));
        if (task != nullptr && task->task.seriesUid == fields.seriesUid) {
            task->state = dcmTask::kFailed;
            taskTable->updateCellAtIndex(i);
        }
    }
}

void dcmSend::refreshRowsOf(NSUI::NSListView* table, Ref* item) {
    if (table == nullptr) {
        return;
    }
    for (ssize_t i = 0; i < table->getItemCount(); ++i) {
        if (table->getItem(i) == item) {
            table->updateCellAtIndex(i);
        }
    }
}

// --- rows ---

Size dcmSend::tableCellSizeForIndex(NSUI::NSTableView* table, ssize_t, Ref*) {
    // A row is as wide as the table. Its height depends only on the form, not on the index or
    // item.
    return Size(table->getContentSize().width,
                AppConfig::getInstance()->isPhone ? kPhoneRowHeight : kRowHeight);
}

NSUI::NSTableViewCell* dcmSend::tableCellAtIndex(NSUI::NSTableView* table, ssize_t index,
                                                 const Size& size) {
    // A reused cell keeps the layout it got when it was created. Only a new cell loads one.
    NSUI::NSTableViewCell* cell = table->reusableCell(index);
    const bool nodeRow = table == nodeTable;
    if (cell == nullptr) {
        cell = NSUI::NSTableViewCell::create();
        if (Node* row = cocos2d::CSLoader::createNode(
                nodeRow ? "dcmNodeInfo.csb" : "dcmNodeSendInfo.csb", true)) {
            row->setContentSize(size);
            cocos2d::ui::Helper::doLayout(row);
            AppConfig::getInstance()->setWidgetText(row, "");
            // The tag is how later fills find the layout inside a reused cell.
            row->setTag(kRowLayoutTag);
            cell->addChild(row);
            if (auto* retry = dynamic_cast<Button*>(row->getChildByNameDeep("dcmNodeSend_retry"))) {
                // The listener is added only when the cell is created, so reusing the cell never
                // adds it twice.
                retry->addClickEventListener([this](Ref* sender) { onClick(sender); });
            }
        }
    }
    Node* row = cell->getChildByTag(kRowLayoutTag);
    Ref* item = table->getItem(index);
    if (row == nullptr || item == nullptr) {
        return cell;
    }
    // A failed cast passes null, and both fill methods then leave the row as it is.
    if (nodeRow) {
        fillNodeRow(row, dynamic_cast<dcmNodeObject*>(item));
    } else {
        fillTaskRow(row, dynamic_cast<dcmTask*>(item));
    }
    return cell;
}

void dcmSend::fillNodeRow(Node* row, dcmNodeObject* node) {
    if (node == nullptr) {
        return;
    }
    if (auto* name = dynamic_cast<cocos2d::ui::Text*>(row->getChildByNameDeep("name"))) {
        name->setString(node->name);
        name->setTextColor(kNameColour);
        name->setPositionX(kNameX);
    }
    std::string address = node->ip;
    if (node->device == dcmNodeObject::kDicomNode) {
        address = (node->title.empty() ? "" : node->title + "@") + node->ip + ":" + node->port;
    }
    setText(row, "ip", address);
    setText(row, "last", node->lastTime);
    // The PC icon covers desktop, DICOM nodes and any unknown device value.
    const char* device = "imgs/device_PC.png";
    if (node->device == dcmNodeObject::kAndroid) {
        device = "imgs/device_Android.png";
    } else if (node->device == dcmNodeObject::kIOS) {
        device = "imgs/device_iOS.png";
    } else if (node->device == dcmNodeObject::kMac) {
        device = "imgs/device_Mac.png";
    }
    if (auto* image = dynamic_cast<cocos2d::ui::ImageView*>(row->getChildByNameDeep("device"))) {
        image->loadTexture(device);
    }
    if (auto* wifi = dynamic_cast<cocos2d::ui::ImageView*>(row->getChildByNameDeep("wifi"))) {
        // The Wi-Fi icon is green only while the last-seen time still counts as recent.
        wifi->loadTexture(studydb::isRecentlySeen(node->wifi) ? "imgs/Wi-Fi-Green.png"
                                                              : "imgs/Wi-Fi-Red.png");
    }
    if (auto* save = dynamic_cast<Button*>(row->getChildByNameDeep("save"))) {
        // Only saveType 1 shows the filled star.
        const char* star = node->saveType == 1 ? "imgs/favierate.png" : "imgs/favierateNone.png";
        save->loadTextures(star, star, "");
    }
    if (Node* input = row->getChildByNameDeep("dcmNode_send_input")) {
        // The input is hidden on every fill, so a reused cell never brings it back.
        input->setVisible(false);
    }
}

void dcmSend::fillTaskRow(Node* row, dcmTask* task) {
    int state = dcmTask::kWaiting;
    float progress = 0.0f;
    if (auto* sending = dynamic_cast<dcmSendingObject*>(task)) {
        // The node as the association addresses it: title, address and port.
        std::string node = sending->ip + ":" + sending->port;
        if (!sending->calledTitle.empty()) {
            node = sending->calledTitle + "@" + node;
        }
        setFittedText(row, "ip", sending->title.empty() ? node : sending->title + "---" + node);
        // A failure says so, and why, beside the retry button.
        setFittedText(
            row, "path",
            sending->state == dcmTask::kFailed
                ? NSUI::formatString(
                      AppConfig::getInstance()->getTextOrKey("dcmNode_sendFailed").c_str(),
                      sending->failure.c_str(), sending->label.c_str())
                : sending->label);
        state = sending->state;
        progress = sending->progress;
    } else if (auto* retrieve = dynamic_cast<dcmGetingObject*>(task)) {
        const studydb::RetrieveTask& fields = retrieve->task;
        setFittedText(row, "ip", fields.patientName.empty() ? fields.ip : fields.patientName);
        state = retrieve->state;
        progress = retrieve->progress;
        // The image count is shown only once the task runs, for example "3(CT 120)".
        const bool counted = state == dcmTask::kRunning || state == dcmTask::kDone;
        setText(row, "path",
                fields.seriesNumber + "(" + fields.modality +
                    (counted ? " " + retrieve->imageCount : std::string()) + ")");
    } else {
        return;
    }
    auto* ratio = dynamic_cast<cocos2d::ui::Text*>(row->getChildByNameDeep("ratio"));
    auto* retry = dynamic_cast<Button*>(row->getChildByNameDeep("dcmNodeSend_retry"));
    if (retry != nullptr) {
        // retryTask reads the task back from this user object.
        retry->setUserObject(dynamic_cast<Ref*>(task));
        retry->setVisible(state == dcmTask::kFailed);
    }
    if (ratio != nullptr) {
        // A failed row hides the ratio and shows the retry button in its place.
        ratio->setVisible(state != dcmTask::kFailed);
        if (state == dcmTask::kWaiting) {
            ratio->setString(AppConfig::getInstance()->getTextOrKey("Waiting"));
        } else if (state == dcmTask::kRunning) {
            ratio->setString(NSUI::formatString("%.0f%%", progress));
        } else if (state == dcmTask::kDone) {
            ratio->setString(AppConfig::getInstance()->getTextOrKey("Done"));
        }
    }
}

void dcmSend::tableCellLeftMenu(NSUI::NSTableView* table, NSUI::NSTableViewMenu* menu) {
    // Only the task table gets a left menu. A node row's menu is hidden.
    if (table != taskTable) {
        menu->setVisible(false);
        return;
    }
    Node* tools = cocos2d::CSLoader::createNode("dcmNodeSendTool.csb", true);
    if (tools == nullptr) {
        menu->setVisible(false);
        return;
    }
    AppConfig::getInstance()->setWidgetText(tools, "");
    menu->addChild(tools);
    // The menu takes the width of the tools layout and keeps its own height.
    menu->setContentSize(Size(tools->getContentSize().width, menu->getContentSize().height));
    if (auto* del = dynamic_cast<Button*>(tools->getChildByNameDeep("del"))) {
        // deleteTask takes the cell from this user object to find the row's index.
        del->setUserObject(menu->cell);
        del->addClickEventListener([this](Ref* sender) { onClick(sender); });
    }
}

void dcmSend::tableCellTouched(NSUI::NSTableView* table, NSUI::NSTableViewCell* cell,
                               const cocos2d::Vec2&) {
    // Touching a node row hides that row's send input.
    if (table != nodeTable || cell == nullptr) {
        return;
    }
    if (Node* row = cell->getChildByTag(kRowLayoutTag)) {
        if (Node* input = row->getChildByNameDeep("dcmNode_send_input")) {
            input->setVisible(false);
        }
    }
}
