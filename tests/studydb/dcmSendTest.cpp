/*
 * Tests of the node screen that need no real peer. They post notifications through the
 * notification centre and pump frames, push rows straight into the task and node tables, and fill
 * and click the form through the fixture's helpers. The helpers in the anonymous namespace build
 * the payloads and rows, and each posting helper pumps frames afterwards so the checks read rows
 * the screen has already updated. Each test calls openScreen before it uses screen_, and rows the
 * tests push are owned by the table once they are released.
 */
#include "studydb/dcmSend.h"

#include "NodeScreenFixture.h"
#include "engine/base/Director.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Text.h"
#include "studydb/PeerInbox.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dataService.h"
#include "studydb/dcmTask.h"
#include "studydb/dicomDB.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/LoopbackPort.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/DateTimeRoutines.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/UILocalConfig.h"
#include "toolkit/widgets/NSListView.h"
#include "toolkit/widgets/NSResponseWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using studydbtest::NodeScreenTest;

namespace {

// Posts one notification of key and then pumps two frames, so the checks that follow see the
// screen's handling. The id travels in intValue2, which the send tests fill with a row's taskId();
// the value travels in floatValue, which the progress cases read as a percentage.
void post(int key, const std::string& text, int id = 0, float value = 0.0f) {
    auto* data = NSUI::NSNotificationData::create();
    data->stringValue = text;
    data->intValue2 = id;
    data->floatValue = value;
    NSUI::NSNotificationCenter::getInstance()->postNotification(nullptr, key, data, nullptr, true);
    studydbtest::pumpFrames(2);
}

// Like post, but for discovery: peerSightings wraps the one JSON text as the payload of
// NOTIFY_PEER_SEEN.
void postPeer(const std::string& text) {
    NSUI::NSNotificationCenter::getInstance()->postNotification(
        nullptr, studydb::NOTIFY_PEER_SEEN, studydbtest::peerSightings({text}), nullptr, true);
    studydbtest::pumpFrames(2);
}

std::string echoReply(const std::string& ok, const std::string& appid, const std::string& ip,
                      const std::string& name) {
    return "{\"ok\":\"" + ok + "\",\"appid\":\"" + appid + "\",\"ip\":\"" + ip +
           "\",\"port\":\"104\",\"name\":\"" + name + "\"}";
}

// Pushes a retrieve row whose task line carries key in its sixth comma-separated field. The table
// holds the only reference after release, so the returned pointer is good only while the row stays
// listed.
dcmGetingObject* retrieveRow(NSUI::NSListView* table, const std::string& key) {
    auto* task = new dcmGetingObject();
    studydb::RetrieveTask::parse("10.0.0.8,104,,,1.2.3," + key + ",/tmp/x,Doe^Jo,7,CT", task->task);
    table->pushBackItem(task);
    task->release();
    return task;
}

dcmSendingObject* sendRow(NSUI::NSListView* table, const std::string& title) {
    auto* task = new dcmSendingObject();
    task->ip = "10.0.0.9";
    task->title = title;
    task->path = "/nowhere/" + title;
    task->label = title + " label";
    table->pushBackItem(task);
    task->release();
    return task;
}

// The picture an image of the row's layout shows ("" when it has none).
std::string rowPicture(NSUI::NSListView* table, long row, const std::string& name) {
    // cellAtIndex can give no cell, and the name may match no ImageView; both cases yield "".
    NSUI::NSTableViewCell* cell = table->cellAtIndex(row);
    auto* image = cell != nullptr
                      ? dynamic_cast<cocos2d::ui::ImageView*>(cell->getChildByNameDeep(name))
                      : nullptr;
    return image != nullptr ? image->getTextureFile() : std::string();
}

// The node rows' names from top to bottom, used to check order as well as content.
std::vector<std::string> nodeNames(NSUI::NSListView* table) {
    std::vector<std::string> names;
    for (ssize_t i = 0; i < table->getItemCount(); ++i) {
        names.push_back(static_cast<dcmNodeObject*>(table->getItem(i))->name);
    }
    return names;
}

}  // namespace

// The panels, what they show of this machine and the library, and the tab colours.
TEST_F(NodeScreenTest, PanelsShowTheOwnNodeTheKnownNodesAndTheHelp) {
    // Two stored nodes. The list shows desk first, and, as the checks show, the 4587 port is left
    // off its address while 104 is shown.
    db()->saveNeighbor(5, "OLD", "10.0.0.4", "104", "old");
    db()->setNeighborWifi("old");
    db()->saveNeighbor(2, "desk", "10.0.0.5", "4587", "desk");
    openScreen();
    EXPECT_EQ(nodeNames(screen_->getNodeTable()), (std::vector<std::string>{"desk", "OLD"}));
    EXPECT_EQ(rowText(screen_->getNodeTable(), 0, "ip"), "10.0.0.5");
    EXPECT_EQ(rowText(screen_->getNodeTable(), 1, "ip"), "10.0.0.4:104");

    struct Case {
        int asked;
        int shown;
        const char* visible;
    };
    // Each case is the panel asked for, the panel shown and the node panel left visible. An asked
    // 7 falls back to panel 1, and panel 3 shows neither node panel.
    for (const Case& c : {Case{2, 2, "dcmNodeUIReceive"}, Case{3, 3, ""},
                          Case{7, 1, "dcmNodeUISend"}, Case{1, 1, "dcmNodeUISend"}}) {
        screen_->selectPanel(c.asked);
        EXPECT_EQ(screen_->getPanel(), c.shown);
        for (const char* tab : {"dcmUISend", "dcmUIReceive", "dcmUISending"}) {
            auto* button = static_cast<cocos2d::ui::Button*>(screen_->getChildByNameDeep(tab));
            // Only the tab of the shown panel is orange (255,165,0); the other two are blue
            // (21,170,254).
            const bool chosen = (c.shown == 1 && std::string(tab) == "dcmUISend") ||
                                (c.shown == 2 && std::string(tab) == "dcmUIReceive") ||
                                (c.shown == 3 && std::string(tab) == "dcmUISending");
            EXPECT_EQ(button->getTitleColor(),
                      chosen ? cocos2d::Color3B(255, 165, 0) : cocos2d::Color3B(21, 170, 254))
                << tab << " for panel " << c.asked;
        }
        for (const char* name : {"dcmNodeUIReceive", "dcmNodeUISend"}) {
            EXPECT_EQ(screen_->getChildByNameDeep(name)->isVisible(),
                      c.visible == std::string(name))
                << name << " for panel " << c.asked;
        }
    }
    // The receive panel shows the fixture's address, the fixture's port and the library's node
    // title.
    cocos2d::Node* receive = screen_->getChildByNameDeep("dcmNodeUIReceive");
    EXPECT_EQ(static_cast<cocos2d::ui::Text*>(receive->getChildByNameDeep("dcmTxtIP"))->getString(),
              "127.0.0.2");
    EXPECT_EQ(
        static_cast<cocos2d::ui::Text*>(receive->getChildByNameDeep("dcmTxtPort"))->getString(),
        std::to_string(port_));
    EXPECT_EQ(
        static_cast<cocos2d::ui::Text*>(receive->getChildByNameDeep("dcmTxtTitle"))->getString(),
        dicomDB::getNodeTitle());
    EXPECT_EQ(
        static_cast<cocos2d::ui::Text*>(receive->getChildByNameDeep("dcmTxtState"))->getString(),
        "Running");
    // No task at all: the help picture, and no send bar without a source.
    ASSERT_NE(screen_->getChildByNameDeep("helpbk"), nullptr);
    EXPECT_TRUE(screen_->getChildByNameDeep("helpbk")->isVisible());
    EXPECT_FALSE(screen_->getChildByNameDeep("dcmNode_send")->isVisible());
    screen_->setSendSource("/data/P1", "Doe");
    EXPECT_TRUE(screen_->getChildByNameDeep("dcmNode_send")->isVisible());
}

TEST_F(NodeScreenTest, WithoutAnAddressTheReceivePanelSaysSo) {
    // With an empty address, the receive panel shows the Wi-Fi hint in place of an address, and no
    // port.
    studydbtest::LoopbackNetwork offline("");
    openScreen();
    cocos2d::Node* receive = screen_->getChildByNameDeep("dcmNodeUIReceive");
    EXPECT_EQ(static_cast<cocos2d::ui::Text*>(receive->getChildByNameDeep("dcmTxtIP"))->getString(),
              "Check Wifi Status");
    EXPECT_EQ(
        static_cast<cocos2d::ui::Text*>(receive->getChildByNameDeep("dcmTxtPort"))->getString(),
        "");
}

// Retrieve progress "key|remaining|completed|failed|warning" on a waiting row of key K.
TEST_F(NodeScreenTest, RetrieveProgressFollowsTheStateTable) {
    struct Case {
        const char* text;
        int state;
        float progress;
        const char* count;
        const char* ratio;
    };
    // Worked case: "K|3|1|0|0" is 3 remaining and 1 completed, so the total is 4 and the progress
    // is 100*1/4 = 25, shown as "25%". Any failed or warning count at the end makes the row fail,
    // and a report with fewer fields, a negative remaining count or another key leaves the row
    // waiting.
    const Case cases[] = {
        {"K|3|1|0|0", dcmTask::kRunning, 25.0f, "4", "25%"},
        {"K|0|4|0|0", dcmTask::kDone, 0.0f, "", "Done"},
        {"K|0|3|1|0", dcmTask::kFailed, 0.0f, "", ""},
        {"K|0|3|0|1", dcmTask::kFailed, 0.0f, "", ""},
        // "remaining" is read as a number.
        {"K|00|4|0|0", dcmTask::kDone, 0.0f, "", "Done"},
        // No total to divide by: nothing changes.
        {"K|-1|0|1|0", dcmTask::kWaiting, 0.0f, "", "Waiting"},
        {"K|3|1|0", dcmTask::kWaiting, 0.0f, "", "Waiting"},
        {"other|3|1|0|0", dcmTask::kWaiting, 0.0f, "", "Waiting"},
    };
    openScreen();
    NSUI::NSListView* table = screen_->getTaskTable();
    for (const Case& c : cases) {
        // Each case starts from one fresh waiting row, so no earlier case's state carries over.
        table->removeAllItems();
        dcmGetingObject* row = retrieveRow(table, "K");
        post(studydb::NOTIFY_RETRIEVE_PROGRESS, c.text);
        EXPECT_EQ(row->state, c.state) << c.text;
        EXPECT_FLOAT_EQ(row->progress, c.progress) << c.text;
        EXPECT_EQ(row->imageCount, c.count) << c.text;
        EXPECT_EQ(rowText(table, 0, "ratio"), c.ratio) << c.text;
        EXPECT_EQ(rowWidgetShown(table, 0, "dcmNodeSend_retry"), c.state == dcmTask::kFailed)
            << c.text;
        // The ip column of a retrieve row shows the name field of the task line, whatever the
        // state.
        EXPECT_EQ(rowText(table, 0, "ip"), "Doe^Jo");
    }
    // A running row keeps the total it started with and shows it.
    table->removeAllItems();
    dcmGetingObject* row = retrieveRow(table, "K");
    post(studydb::NOTIFY_RETRIEVE_PROGRESS, "K|3|1|0|0");
    // The count stays at the first total of 4, while the progress is recomputed from this report:
    // 4 completed of 1+4 gives 80%. The path column shows "7(CT 4)".
    post(studydb::NOTIFY_RETRIEVE_PROGRESS, "K|1|4|0|0");
    EXPECT_EQ(row->imageCount, "4");
    EXPECT_FLOAT_EQ(row->progress, 80.0f);
    EXPECT_EQ(rowText(table, 0, "path"), "7(CT 4)");
    // The failure carries the row's whole task line. Once the row has failed, the path drops the
    // count and shows "7(CT)".
    post(studydb::NOTIFY_RETRIEVE_FAILED, "10.0.0.8,104,,,1.2.3,K,/tmp/x,Doe^Jo,7,CT");
    EXPECT_EQ(row->state, dcmTask::kFailed);
    EXPECT_TRUE(rowWidgetShown(table, 0, "dcmNodeSend_retry"));
    EXPECT_EQ(rowText(table, 0, "path"), "7(CT)");
}

// Send events reach the rows of their task id; delete and retry work on the task itself.
TEST_F(NodeScreenTest, SendRowsFollowTheirEventsDeletesAndRetries) {
    openScreen();
    NSUI::NSListView* table = screen_->getTaskTable();
    dcmSendingObject* a = sendRow(table, "A");
    dcmSendingObject* b = sendRow(table, "B");
    // A send row's ip column is title, then "---", then address:port.
    EXPECT_EQ(rowText(table, 0, "ip"), "A---10.0.0.9:4587");
    EXPECT_EQ(rowText(table, 0, "path"), "A label");
    EXPECT_EQ(rowText(table, 0, "ratio"), "Waiting");

    // Progress is routed by task id, so only b turns running and shows "40%", while a stays
    // waiting.
    post(studydb::NOTIFY_SEND_PROGRESS, "", b->taskId(), 40.0f);
    EXPECT_EQ(b->state, dcmTask::kRunning);
    EXPECT_EQ(rowText(table, 1, "ratio"), "40%");
    EXPECT_EQ(a->state, dcmTask::kWaiting);
    post(studydb::NOTIFY_SEND_DONE, "", a->taskId());
    EXPECT_EQ(rowText(table, 0, "ratio"), "Done");
    // A failure after done still marks the row failed. The ratio empties, and the path becomes
    // "Failed: <reason> | <label>".
    post(studydb::NOTIFY_SEND_FAILED, "refused with status 0xa700", a->taskId());
    EXPECT_EQ(rowText(table, 0, "ratio"), "");
    EXPECT_TRUE(rowWidgetShown(table, 0, "dcmNodeSend_retry"));
    EXPECT_EQ(rowText(table, 0, "path"), "Failed: refused with status 0xa700 | A label");
    // Id 0 matches no row, so b is left running.
    post(studydb::NOTIFY_SEND_FAILED, "", 0);
    EXPECT_EQ(b->state, dcmTask::kRunning);

    // A retry sets the row back to waiting and hides its retry button.
    retryRow(0);
    EXPECT_EQ(a->state, dcmTask::kWaiting);
    EXPECT_EQ(rowText(table, 0, "ratio"), "Waiting");
    EXPECT_FALSE(rowWidgetShown(table, 0, "dcmNodeSend_retry"));

    // A sending task stays.
    deleteRow(1);
    // b is still running from the progress event above, so deleting it is refused with a toast and
    // the row stays.
    EXPECT_EQ(toast(), "This task is sending and cannot be removed now.");
    studydbtest::pumpFrames(2);
    EXPECT_EQ(table->getItemCount(), 2);

    // The removal names the task, so a row above it that goes first does not shift it.
    dcmSendingObject* c = sendRow(table, "C");
    // The delete aims at C while A is removed directly before any frame runs. After the pump only
    // B is left, so the delete reached C rather than whatever row then sat at index 2.
    deleteRow(2);
    table->removeItemAtIndex(0);
    studydbtest::pumpFrames(2);
    ASSERT_EQ(table->getItemCount(), 1);
    EXPECT_EQ(table->getItem(0), b);
    EXPECT_EQ(c->state, dcmTask::kDone);
}

TEST_F(NodeScreenTest, RetrieveRowsAreDeletedUnlessDownloading) {
    openScreen();
    NSUI::NSListView* table = screen_->getTaskTable();
    dcmGetingObject* running = retrieveRow(table, "R");
    // Two waiting rows share key W. The single delete of row 1 below leaves one row, so both W
    // rows go.
    retrieveRow(table, "W");
    retrieveRow(table, "W");
    running->state = dcmTask::kRunning;
    deleteRow(0);
    EXPECT_EQ(toast(), "The downloading task can not be removed.");
    deleteRow(1);
    ASSERT_EQ(table->getItemCount(), 1);
    EXPECT_EQ(table->getItem(0), running);
}

// Verification replies and discovery messages keep the node rows current.
TEST_F(NodeScreenTest, NodeRowsFollowVerificationAndDiscovery) {
    db()->saveNeighbor(5, "STALE", "10.0.0.3", "104", "stale");
    db()->setNeighborWifi("stale");
    openScreen();
    NSUI::NSListView* table = screen_->getNodeTable();

    // An answered reply for an unlisted id adds its node at the top, with port 104 shown and the
    // device set to a DICOM node.
    post(studydb::NOTIFY_ECHO_REPLY, echoReply("1", "pacs", "10.0.0.2", "PACS"));
    EXPECT_EQ(nodeNames(table), (std::vector<std::string>{"PACS", "STALE"}));
    EXPECT_EQ(rowText(table, 0, "ip"), "10.0.0.2:104");
    auto* pacs = static_cast<dcmNodeObject*>(table->getItem(0));
    EXPECT_EQ(pacs->device, dcmNodeObject::kDicomNode);

    // A failed verification of a listed node ages it; an unknown one adds nothing.
    post(studydb::NOTIFY_ECHO_REPLY, echoReply("0", "pacs", "10.0.0.2", "PACS"));
    // Characters from 10 on hold the last-seen time; a failed verification sets it back to
    // midnight.
    EXPECT_EQ(pacs->wifi.substr(10), " 00:00:00");
    post(studydb::NOTIFY_ECHO_REPLY, echoReply("0", "nobody", "10.0.0.7", "X"));
    // A reply without an address adds no row, even though it answered.
    post(studydb::NOTIFY_ECHO_REPLY, echoReply("1", "noip", "", "Y"));
    EXPECT_EQ(nodeNames(table), (std::vector<std::string>{"PACS", "STALE"}));

    // Discovery: a stale row of the peer gives way to a fresh row at the top; a recent one is
    // updated in place.
    postPeer("{\"ip\":\"10.0.0.3\",\"name\":\"ward\",\"appid\":\"stale\"}");
    EXPECT_EQ(nodeNames(table), (std::vector<std::string>{"ward", "PACS"}));
    auto* ward = static_cast<dcmNodeObject*>(table->getItem(0));
    EXPECT_EQ(ward->device, dcmNodeObject::kDicomNode);
    EXPECT_EQ(ward->port, "4587");
    // In place: the same row object takes the new name, and the device "4" is read as kMac.
    postPeer("{\"ip\":\"10.0.0.3\",\"name\":\"ward2\",\"device\":\"4\",\"appid\":\"stale\"}");
    ASSERT_EQ(table->getItemCount(), 2);
    EXPECT_EQ(table->getItem(0), ward);
    EXPECT_EQ(ward->name, "ward2");
    EXPECT_EQ(ward->device, dcmNodeObject::kMac);
}

// A node typed into the form is answered under the id the verification gives it ("address:port"):
// the answer finds the row by address, port and called title, so each node is listed once, and
// a node typed under another title stays a row of its own.
TEST_F(NodeScreenTest, AVerifiedTypedNodeIsListedOnce) {
    openScreen();
    NSUI::NSListView* table = screen_->getNodeTable();
    // Two rows at the same address and port, the untitled one first and PACS1 second, so PACS1
    // ends up on top.
    for (const char* title : {"", "PACS1"}) {
        setField("editIP", "10.0.0.1");
        setField("editPort", "104");
        setField("editTitle", title);
        click("dcmAddList");
    }
    const auto reply = [](const std::string& title, const std::string& port) {
        return "{\"ok\":\"1\",\"appid\":\"10.0.0.1:" + port + "\",\"ip\":\"10.0.0.1\",\"port\":\"" +
               port + "\",\"name\":\"Unknown\"" +
               (title.empty() ? "" : ",\"title\":\"" + title + "\"") + "}";
    };
    const struct {
        const char* title;
        const char* port;
        std::vector<std::string> shown;  // the rows' addresses afterwards, top first
    } cases[] = {
        {"PACS1", "104", {"PACS1@10.0.0.1:104", "10.0.0.1:104"}},
        {"PACS1", "104", {"PACS1@10.0.0.1:104", "10.0.0.1:104"}},
        {"", "104", {"PACS1@10.0.0.1:104", "10.0.0.1:104"}},
        {"PACS1", "105", {"PACS1@10.0.0.1:105", "PACS1@10.0.0.1:104", "10.0.0.1:104"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + "@" + c.port);
        post(studydb::NOTIFY_ECHO_REPLY, reply(c.title, c.port));
        std::vector<std::string> shown;
        for (ssize_t i = 0; i < table->getItemCount(); ++i) {
            shown.push_back(rowText(table, i, "ip"));
        }
        EXPECT_EQ(shown, c.shown);
    }
    // Once answered, each row's appid is its address and port joined by a colon.
    for (ssize_t i = 0; i < table->getItemCount(); ++i) {
        auto* node = static_cast<dcmNodeObject*>(table->getItem(i));
        EXPECT_EQ(node->appid, node->ip + ":" + node->port) << i;
    }
}

// A flood of new ids while the screen is open: the rows discovery adds stay within the bound the
// library keeps of peers only heard, newest first, beside the stored nodes and a row the user
// saved, however long the flood goes on.
TEST_F(NodeScreenTest, AFloodOfNewIdsKeepsTheNodeTableBounded) {
    // The stored node must survive the flood.
    db()->saveNeighbor(5, "PACS", "10.0.0.2", "104", "pacs");
    openScreen();
    NSUI::NSListView* table = screen_->getNodeTable();
    const auto peer = [](int i) {
        return "{\"ip\":\"10.9.0.1\",\"name\":\"flood-" + std::to_string(i) +
               "\",\"appid\":\"flood-" + std::to_string(i) + "\"}";
    };
    postPeer(peer(0));
    ASSERT_EQ(nodeNames(table).front(), "flood-0");
    // Marks flood-0 as saved by the user, which keeps it out of the bound applied to heard peers.
    static_cast<dcmNodeObject*>(table->getItem(0))->saveType = 1;

    // Three times the bound, posted in batches of at most PeerInbox::kMaxPeers with one frame
    // between batches; the last batch may be smaller.
    const int flood = 3 * dicomDB::kMaxHeardPeers;
    std::vector<std::string> batch;
    for (int i = 1; i <= flood; ++i) {
        batch.push_back(peer(i));
        if (batch.size() == studydb::PeerInbox::kMaxPeers || i == flood) {
            NSUI::NSNotificationCenter::getInstance()->postNotification(
                nullptr, studydb::NOTIFY_PEER_SEEN, studydbtest::peerSightings(batch), nullptr,
                true);
            studydbtest::pumpFrames(1);
            batch.clear();
        }
    }
    studydbtest::pumpFrames(2);
    const std::vector<std::string> names = nodeNames(table);
    // The bound's newest heard rows, the saved row and the stored node.
    ASSERT_EQ(names.size(), std::size_t(dicomDB::kMaxHeardPeers) + 2);
    EXPECT_EQ(names.front(), "flood-" + std::to_string(flood));
    EXPECT_NE(std::find(names.begin(), names.end(),
                        "flood-" + std::to_string(flood - dicomDB::kMaxHeardPeers + 1)),
              names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(),
                        "flood-" + std::to_string(flood - dicomDB::kMaxHeardPeers)),
              names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "flood-0"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "PACS"), names.end());
}

TEST_F(NodeScreenTest, AddingANodeChecksAddressAndPort) {
    struct Case {
        const char* ip;
        const char* port;
        const char* message;
    };
    // Refused cases: an empty address, three parts, a part above 255, an empty port, a port of 0
    // or 65536, and a port that is not all digits. Ports 7 and 65535 are accepted.
    const Case cases[] = {
        {"", "104", "Not valid IP"},
        {"10.0.0", "104", "Not valid IP"},
        {"10.0.0.300", "104", "Not valid IP"},
        {"10.0.0.1", "", "Not valid port"},
        {"10.0.0.1", "0", "Not valid port"},
        {"10.0.0.1", "65536", "Not valid port"},
        {"10.0.0.1", "1x", "Not valid port"},
        {"10.0.0.1", "7", ""},
        {"10.0.0.1", "65535", ""},
    };
    openScreen();
    NSUI::NSListView* table = screen_->getNodeTable();
    long rows = 0;
    for (const Case& c : cases) {
        setField("editIP", c.ip);
        setField("editPort", c.port);
        click("dcmAddList");
        const bool added = std::string(c.message).empty();
        if (!added) {
            EXPECT_EQ(toast(), c.message) << c.ip << ":" << c.port;
        }
        // Only an accepted address adds a row, and it goes to the top, so item 0 is always the row
        // just added.
        rows += added ? 1 : 0;
        ASSERT_EQ(table->getItemCount(), rows) << c.ip << ":" << c.port;
        if (added) {
            auto* node = static_cast<dcmNodeObject*>(table->getItem(0));
            EXPECT_EQ(node->name, "Unknown");
            EXPECT_EQ(node->port, c.port);
            EXPECT_EQ(node->device, dcmNodeObject::kDicomNode);
            // Each accepted port is also kept as the encoded user default "dicomServerPort".
            EXPECT_EQ(NSUI::getEncodedUserDefault("dicomServerPort", ""), c.port);
        }
    }
    // The row is the screen's only: the library does not hold it.
    std::vector<neighborInfo> stored;
    // Typed nodes are not written to the library's neighbours.
    db()->getNeighbors(stored);
    EXPECT_TRUE(stored.empty());
}

// The title typed for a node: checked as a DICOM AE title, shown on its row, and called by each
// send to it; the same source to the same address under another title is another task.
TEST_F(NodeScreenTest, AddingANodeChecksItsTitleWhichItsSendsCall) {
    // The refusal text comes from the config, and the assert makes sure the key resolves to a text
    // rather than echoing itself.
    const std::string refused = config_->getTextOrKey("dcmNode_badTitle");
    ASSERT_NE(refused, "dcmNode_badTitle");
    const struct {
        const char* typed;
        const char* title;  // nullptr: refused
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQ", nullptr},
        {"PACS\\1", nullptr},
        {"PACS\t1", nullptr},
        {"\xc3\x84RZTE", nullptr},
        {"", ""},
        {"  ABCDEFGHIJKLMNOP ", "ABCDEFGHIJKLMNOP"},
        {" PACS1 ", "PACS1"},
    };
    openScreen();
    screen_->setSendSource("/nowhere/P1", "Doe (D-1)");
    NSUI::NSListView* nodes = screen_->getNodeTable();
    setField("editIP", "10.0.0.1");
    setField("editPort", "104");
    long rows = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        setField("editTitle", c.typed);
        click("dcmAddList");
        if (c.title == nullptr) {
            EXPECT_EQ(toast(), refused);
            EXPECT_EQ(nodes->getItemCount(), rows);
            continue;
        }
        // Accepted titles are "", "ABCDEFGHIJKLMNOP" and "PACS1", so three rows, with the newest
        // on top.
        ASSERT_EQ(nodes->getItemCount(), ++rows);
        auto* node = static_cast<dcmNodeObject*>(nodes->getItem(0));
        EXPECT_EQ(node->title, c.title);
        const std::string title = c.title;
        EXPECT_EQ(rowText(nodes, 0, "ip"), (title.empty() ? "" : title + "@") + "10.0.0.1:104");
    }

    // The last node added (PACS1) is at the top, the untitled one two rows below.
    NSUI::NSListView* tasks = screen_->getTaskTable();
    const struct {
        long row;
        const char* called;
        const char* shown;
    } sends[] = {{0, "PACS1", "Unknown---PACS1@10.0.0.1:104"},
                 {2, "ANY-SCP", "Unknown---ANY-SCP@10.0.0.1:104"}};
    for (const auto& send : sends) {
        nodes->selectCellAtIndex(static_cast<int>(send.row));
        click("dcmSend");
        const ssize_t last = tasks->getItemCount() - 1;
        auto* task = static_cast<dcmSendingObject*>(tasks->getItem(last));
        EXPECT_EQ(task->calledTitle, send.called);
        EXPECT_EQ(rowText(tasks, last, "ip"), send.shown);
    }
    // The same source to the same address under two titles gives two tasks.
    EXPECT_EQ(tasks->getItemCount(), 2);
}

// A node whose port refuses the association is shown as not seen, as a failed verification
// leaves it: its row's last-seen time goes back to midnight and its icon turns red. The same
// address called under another title is another node and keeps its time.
TEST_F(NodeScreenTest, ANodeThatRefusesTheAssociationIsShownNotSeen) {
    const std::string series = root() + "sent/";
    std::filesystem::create_directories(series);
    bvtest::DicomFixture().writeSeries(series, 2, 2.0);
    // A free port that nobody listens on, so the association is refused.
    const std::string port = std::to_string(bvtest::freeLoopbackPort());
    openScreen();
    screen_->setSendSource(series, "Doe (D-1)");
    NSUI::NSListView* nodes = screen_->getNodeTable();
    setField("editIP", "127.0.0.1");
    setField("editPort", port);
    for (const char* title : {"OTHER", "PACS"}) {
        setField("editTitle", title);
        click("dcmAddList");
    }
    ASSERT_EQ(nodes->getItemCount(), 2);
    auto* pacs = static_cast<dcmNodeObject*>(nodes->getItem(0));
    auto* other = static_cast<dcmNodeObject*>(nodes->getItem(1));
    ASSERT_EQ(pacs->title, "PACS");
    // OTHER's last-seen value is kept to show that PACS's failure leaves it alone.
    const std::string otherSeen = other->wifi;
    ASSERT_EQ(rowPicture(nodes, 0, "wifi"), "imgs/Wi-Fi-Green.png") << "just added";

    nodes->selectCellAtIndex(0);
    click("dcmSend");
    ASSERT_EQ(screen_->getTaskTable()->getItemCount(), 1);
    auto* task = static_cast<dcmSendingObject*>(screen_->getTaskTable()->getItem(0));
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return task->state == dcmTask::kFailed; }))
        << "the send to a closed port never failed";
    // The failed association sets PACS's last-seen time to midnight and turns its icon red, as a
    // failed verification does.
    EXPECT_EQ(pacs->wifi.substr(10), " 00:00:00");
    EXPECT_EQ(rowPicture(nodes, 0, "wifi"), "imgs/Wi-Fi-Red.png");
    EXPECT_EQ(other->wifi, otherSeen);
}

TEST_F(NodeScreenTest, SendingNeedsASourceAndANodeAndIsNotQueuedTwice) {
    openScreen();
    // With no source, the send is refused before the node is checked.
    click("dcmSend");
    EXPECT_EQ(toast(), "Please choose a patient or series, and open again.");
    screen_->setSendSource("/nowhere/P1", "Doe (D-1)");
    auto* hint = dynamic_cast<cocos2d::ui::Text*>(screen_->getChildByNameDeep("dcmNode_sendHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->getString(), "To send: Doe (D-1). Choose a node in the list, then press Send.")
        << "the send bar names what it sends";
    click("dcmSend");
    // A source alone is not enough: without a selected node, the send asks for an address.
    EXPECT_EQ(toast(), "Please choose a destination IP.");

    setField("editIP", "127.0.0.1");
    setField("editPort", "9");
    click("dcmAddList");
    screen_->getNodeTable()->selectCellAtIndex(0);
    // The count of the service's send tasks before the click, to check that exactly one is queued.
    const ssize_t queued = service_->getSendTasks().size();
    click("dcmSend");
    EXPECT_EQ(screen_->getPanel(), dcmSend::kPanelSending);
    EXPECT_FALSE(screen_->getChildByNameDeep("helpbk")->isVisible());
    ASSERT_EQ(screen_->getTaskTable()->getItemCount(), 1);
    auto* task = static_cast<dcmSendingObject*>(screen_->getTaskTable()->getItem(0));
    EXPECT_EQ(task->title, "Unknown");
    EXPECT_EQ(task->label, "Doe (D-1)");
    EXPECT_EQ(task->port, "9");
    // A second click for the same source and node adds no row and queues nothing more.
    click("dcmSend");
    EXPECT_EQ(screen_->getTaskTable()->getItemCount(), 1);
    EXPECT_EQ(static_cast<ssize_t>(service_->getSendTasks().size()), queued + 1);
}

// A retry hands the retrieval back to the library; one it refuses stays failed, and one whose
// node is closed comes back failed from the library.
TEST_F(NodeScreenTest, RetryingARetrieveQueuesItAgainOrKeepsItFailed) {
    openScreen();
    NSUI::NSListView* table = screen_->getTaskTable();
    // The library refuses to retry this task line, so its row stays failed with the retry button
    // shown.
    dcmGetingObject* refused = retrieveRow(table, "not-a-uid");
    refused->state = dcmTask::kFailed;
    auto* closed = new dcmGetingObject();
    studydb::RetrieveTask::parse("127.0.0.1," + std::to_string(bvtest::freeLoopbackPort()) +
                                     ",,,1.2.3,1.2.826.0.1.3680043.9.21.5," + root() +
                                     "down,Doe^Jo,7,CT",
                                 closed->task);
    closed->state = dcmTask::kFailed;
    table->pushBackItem(closed);
    closed->release();

    retryRow(0);
    EXPECT_EQ(refused->state, dcmTask::kFailed);
    EXPECT_TRUE(rowWidgetShown(table, 0, "dcmNodeSend_retry"));
    retryRow(1);
    // The closed node's task is taken back and waits, then comes back failed once its association
    // cannot open.
    EXPECT_EQ(closed->state, dcmTask::kWaiting);
    EXPECT_EQ(rowText(table, 1, "ratio"), "Waiting");
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return closed->state == dcmTask::kFailed; }));
    EXPECT_TRUE(rowWidgetShown(table, 1, "dcmNodeSend_retry"));
}
