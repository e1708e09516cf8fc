// The DICOM node screen with real peers: the local node it restarts, and DCMTK's storescp and
// Orthanc as the nodes it sends to.
#include "studydb/dcmSend.h"

#include "NodeScreenFixture.h"
#include "engine/base/Director.h"
#include "engine/ui/Text.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dcmTask.h"
#include "studydb/dicomDB.h"
#include "tests/dcmsdk/OrthancPeer.h"
#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/TempDir.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/TextRoutines.h"
#include "toolkit/widgets/NSListView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using bvtest::ChildProcess;
using studydbtest::NodeScreenTest;
using studydbtest::pumpInRealTimeUntil;

namespace {

void frames(int count) {
    for (int i = 0; i < count; ++i) {
        cocos2d::Director::getInstance()->mainLoop(0.016f);
    }
}

std::size_t filesIn(const std::string& folder) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
}

// The last row of the node table for the node at address; -1 when none is listed.
ssize_t rowOfNode(NSUI::NSListView* nodes, const std::string& address) {
    ssize_t row = -1;
    for (ssize_t i = 0; i < nodes->getItemCount(); ++i) {
        if (static_cast<dcmNodeObject*>(nodes->getItem(i))->appid == address) {
            row = i;
        }
    }
    return row;
}

bool echo(int port) {
    return ChildProcess::run({"echoscu", "127.0.0.1", std::to_string(port)}, "/dev/null") == 0;
}

}  // namespace

class NodeScreenPeerTest : public NodeScreenTest {
protected:
    // A series of `count` files to send, and the screen set to send it to 127.0.0.1:port.
    void prepareSend(int count, int port) {
        bvtest::DicomFixture fixture;
        fixture.studyInstanceUID = kStudy;
        fixture.seriesInstanceUID = kSeries;
        fixture.writeSeries(source_.str(), count, 1.0);
        openScreen();
        screen_->setSendSource(source_.str(), "Doe^Jo");
        addNode(port, "");
    }

    // Adds 127.0.0.1:port with the title typed, and selects its row.
    void addNode(int port, const std::string& title) {
        setField("editIP", "127.0.0.1");
        setField("editPort", std::to_string(port));
        setField("editTitle", title);
        click("dcmAddList");
        screen_->getNodeTable()->selectCellAtIndex(0);
    }

    // The stored node of that address and port, or nullptr.
    const neighborInfo* storedNode(const std::string& appid) {
        db()->getNeighbors(stored_);
        for (const neighborInfo& node : stored_) {
            if (node.appid == appid) {
                return &node;
            }
        }
        return nullptr;
    }

    static constexpr const char* kStudy = "1.2.826.0.1.3680043.9.21";
    static constexpr const char* kSeries = "1.2.826.0.1.3680043.9.21.1";
    std::vector<neighborInfo> stored_;

    dcmSendingObject* task() {
        return static_cast<dcmSendingObject*>(screen_->getTaskTable()->getItem(0));
    }

    bool startStorescp(ChildProcess& storescp, int port) {
        return storescp.start({"storescp", "-od", received_.str(), "+xa", std::to_string(port)},
                              (log_ / "storescp.log").string(), ChildProcess::LogMode::Append) &&
               bvtest::waitForLoopbackPort(port);
    }

    bvtest::TempDir source_;
    bvtest::TempDir received_;
    bvtest::TempDir log_;
};

// Every progress report of the send shows in its row as it is delivered, however fast the send:
// the row is read by an observer called right after the screen's own, not sampled between
// frames, where a quick send may already be done.
TEST_F(NodeScreenPeerTest, ASendToStorescpShowsProgressThenDoneAndEveryFileArrives) {
    const int port = bvtest::freeLoopbackPort();
    ChildProcess storescp;
    ASSERT_TRUE(startStorescp(storescp, port));
    const int count = 30;
    prepareSend(count, port);
    struct Shown {
        float progress;
        std::string ratio;
    };
    std::vector<Shown> shown;
    auto* centre = NSUI::NSNotificationCenter::getInstance();
    centre->addObserver(
        &shown, nullptr,
        [&](cocos2d::Ref*, unsigned, NSUI::NSNotificationData* data) {
            shown.push_back({data->floatValue, rowText(screen_->getTaskTable(), 0, "ratio")});
        },
        studydb::NOTIFY_SEND_PROGRESS);
    click("dcmSend");
    ASSERT_EQ(screen_->getTaskTable()->getItemCount(), 1);
    const bool ended = pumpInRealTimeUntil([&] { return task()->state >= dcmTask::kDone; }, 60.0);
    centre->removeObserver(&shown);
    ASSERT_TRUE(ended);
    EXPECT_EQ(task()->state, dcmTask::kDone);
    // One report a file, each shown as the share sent so far.
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float expected = 100.0f * static_cast<float>(i + 1) / count;
        EXPECT_NEAR(shown[i].progress, expected, 0.06f) << i;
        EXPECT_EQ(shown[i].ratio, NSUI::formatString("%.0f%%", shown[i].progress)) << i;
    }
    EXPECT_EQ(rowText(screen_->getTaskTable(), 0, "ratio"), "Done");
    // The node as the association addressed it.
    EXPECT_EQ(rowText(screen_->getTaskTable(), 0, "ip"),
              "Unknown---ANY-SCP@127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(rowText(screen_->getTaskTable(), 0, "path"), "Doe^Jo");
    EXPECT_EQ(filesIn(received_.str()), static_cast<std::size_t>(count));
}

// A node typed without a title is called by the default title, and verified after its send the
// same way, yet the library keeps it untitled and its row shows no title: the default is the
// wire's, not the node's.
TEST_F(NodeScreenPeerTest, ANodeTypedWithoutATitleIsKeptWithoutOneAfterItsSend) {
    const int port = bvtest::freeLoopbackPort();
    ChildProcess storescp;
    ASSERT_TRUE(startStorescp(storescp, port));
    prepareSend(1, port);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(rowText(screen_->getNodeTable(), 0, "ip"), address);
    click("dcmSend");
    ASSERT_TRUE(pumpInRealTimeUntil([&] { return task()->state >= dcmTask::kDone; }, 60.0));
    EXPECT_EQ(task()->state, dcmTask::kDone);
    EXPECT_EQ(rowText(screen_->getTaskTable(), 0, "ip"), "Unknown---ANY-SCP@" + address);
    // The verification that follows the send stores the node once it answers.
    ASSERT_TRUE(pumpInRealTimeUntil([&] { return storedNode(address) != nullptr; }, 60.0));
    EXPECT_EQ(storedNode(address)->title, "");

    closeScreen();
    openScreen();
    NSUI::NSListView* nodes = screen_->getNodeTable();
    const ssize_t kept = rowOfNode(nodes, address);
    ASSERT_GE(kept, 0);
    EXPECT_EQ(rowText(nodes, kept, "ip"), address);
}

TEST_F(NodeScreenPeerTest, ASendToAClosedPortOffersRetryWhichCompletesOnceThePeerListens) {
    const int port = bvtest::freeLoopbackPort();
    prepareSend(3, port);
    click("dcmSend");
    ASSERT_TRUE(pumpInRealTimeUntil([&] { return task()->state == dcmTask::kFailed; }, 60.0));
    EXPECT_TRUE(rowWidgetShown(screen_->getTaskTable(), 0, "dcmNodeSend_retry"));
    EXPECT_EQ(rowText(screen_->getTaskTable(), 0, "ratio"), "");
    // The row says it failed, why, and which node: its title, address and port.
    const std::string said = rowText(screen_->getTaskTable(), 0, "path");
    EXPECT_EQ(said.rfind("Failed: ", 0), 0u) << said;
    EXPECT_NE(said.find("refused"), std::string::npos) << said;
    EXPECT_NE(said.find("Doe^Jo"), std::string::npos) << said;
    EXPECT_EQ(rowText(screen_->getTaskTable(), 0, "ip"),
              "Unknown---ANY-SCP@127.0.0.1:" + std::to_string(port));

    ChildProcess storescp;
    ASSERT_TRUE(startStorescp(storescp, port));
    retryRow(0);
    EXPECT_EQ(rowText(screen_->getTaskTable(), 0, "ratio"), "Waiting");
    EXPECT_EQ(rowText(screen_->getTaskTable(), 0, "path"), "Doe^Jo")
        << "a retry clears the failure";
    ASSERT_TRUE(pumpInRealTimeUntil([&] { return task()->state >= dcmTask::kDone; }, 60.0));
    EXPECT_EQ(task()->state, dcmTask::kDone);
    EXPECT_FALSE(rowWidgetShown(screen_->getTaskTable(), 0, "dcmNodeSend_retry"));
    EXPECT_EQ(filesIn(received_.str()), 3u);
}

TEST_F(NodeScreenPeerTest, ASendThatThePeerRefusesSaysItFailedAndWhy) {
    const int port = bvtest::freeLoopbackPort();
    ChildProcess storescp;
    ASSERT_TRUE(storescp.start({"storescp", "--refuse", std::to_string(port)},
                               (log_ / "storescp.log").string(), ChildProcess::LogMode::Append) &&
                bvtest::waitForLoopbackPort(port));
    prepareSend(2, port);
    click("dcmSend");
    ASSERT_TRUE(pumpInRealTimeUntil([&] { return task()->state == dcmTask::kFailed; }, 60.0));
    EXPECT_TRUE(rowWidgetShown(screen_->getTaskTable(), 0, "dcmNodeSend_retry"));
    const std::string said = rowText(screen_->getTaskTable(), 0, "path");
    EXPECT_EQ(said.rfind("Failed: ", 0), 0u) << said;
    EXPECT_NE(said.find("ejected"), std::string::npos) << said;
    EXPECT_EQ(rowText(screen_->getTaskTable(), 0, "ip"),
              "Unknown---ANY-SCP@127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(filesIn(received_.str()), 0u);
}

// A node that checks the title it is called by: a send to another title fails with the peer's
// reason, and so does its retry; a send to the typed title arrives, the node is kept with its
// title once it answers, and a send from the kept node calls that title again.
TEST_F(NodeScreenPeerTest, SendsCallTheTitleTypedForTheNodeWhichTheLibraryKeeps) {
    bvtest::OrthancPeer orthanc;
    ASSERT_TRUE(orthanc.start(port_, "PACS1", true));
    const std::string address = "127.0.0.1:" + std::to_string(orthanc.port());
    prepareSend(3, orthanc.port());
    addNode(orthanc.port(), "OTHER");
    EXPECT_EQ(rowText(screen_->getNodeTable(), 0, "ip"), "OTHER@" + address);
    click("dcmSend");
    ASSERT_EQ(screen_->getTaskTable()->getItemCount(), 1);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "retry");
        ASSERT_TRUE(pumpInRealTimeUntil([&] { return task()->state == dcmTask::kFailed; }, 60.0));
        EXPECT_EQ(rowText(screen_->getTaskTable(), 0, "ip"), "Unknown---OTHER@" + address);
        EXPECT_EQ(rowText(screen_->getTaskTable(), 0, "path"),
                  "Failed: association rejected: Called AE Title Not Recognized | Doe^Jo");
        if (run == 0) {
            retryRow(0);
        }
    }
    EXPECT_TRUE(orthanc.instancesOf(kStudy, kSeries).empty());

    // Spaces around a typed title do not count.
    addNode(orthanc.port(), " PACS1 ");
    EXPECT_EQ(rowText(screen_->getNodeTable(), 0, "ip"), "PACS1@" + address);
    click("dcmSend");
    ASSERT_EQ(screen_->getTaskTable()->getItemCount(), 2) << "another title, another task";
    auto* sent = static_cast<dcmSendingObject*>(screen_->getTaskTable()->getItem(1));
    ASSERT_TRUE(pumpInRealTimeUntil([&] { return sent->state >= dcmTask::kDone; }, 60.0));
    EXPECT_EQ(sent->state, dcmTask::kDone);
    EXPECT_EQ(rowText(screen_->getTaskTable(), 1, "ip"), "Unknown---PACS1@" + address);
    EXPECT_EQ(orthanc.instancesOf(kStudy, kSeries).size(), 3u);
    // The node is verified by its title after the send, and its answer keeps it in the library.
    ASSERT_TRUE(pumpInRealTimeUntil(
        [&] {
            const neighborInfo* node = storedNode(address);
            return node != nullptr && node->title == "PACS1";
        },
        60.0));
    // The answer is the typed row's: the node is listed once, beside the row of the other title.
    NSUI::NSListView* listed = screen_->getNodeTable();
    ASSERT_TRUE(pumpInRealTimeUntil([&] { return rowOfNode(listed, address) >= 0; }, 60.0))
        << "the answer reached no row of the screen";
    std::vector<std::string> rows;
    for (ssize_t i = 0; i < listed->getItemCount(); ++i) {
        rows.push_back(static_cast<dcmNodeObject*>(listed->getItem(i))->name + " / " +
                       rowText(listed, i, "ip"));
    }
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Unknown / PACS1@" + address), 1)
        << ::testing::PrintToString(rows);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Unknown / OTHER@" + address), 1)
        << ::testing::PrintToString(rows);
    EXPECT_EQ(rowOfNode(listed, address), 0) << "the typed row takes the answer's id";

    closeScreen();
    openScreen();
    screen_->setSendSource(source_.str(), "Doe^Jo");
    NSUI::NSListView* nodes = screen_->getNodeTable();
    const ssize_t kept = rowOfNode(nodes, address);
    ASSERT_GE(kept, 0);
    EXPECT_EQ(rowText(nodes, kept, "ip"), "PACS1@" + address);
    nodes->selectCellAtIndex(static_cast<int>(kept));
    click("dcmSend");
    // Below the failed task, which stays listed.
    const ssize_t last = screen_->getTaskTable()->getItemCount() - 1;
    auto* again = static_cast<dcmSendingObject*>(screen_->getTaskTable()->getItem(last));
    ASSERT_TRUE(pumpInRealTimeUntil([&] { return again->state >= dcmTask::kDone; }, 60.0));
    EXPECT_EQ(again->state, dcmTask::kDone);
    EXPECT_EQ(rowText(screen_->getTaskTable(), last, "ip"), "Unknown---PACS1@" + address);
}

// The node stops on the 100th frame after the click and starts on the 200th; a second click
// while it is down starts the count again, and it comes back answering.
TEST_F(NodeScreenTest, RestartStopsAndStartsTheLocalNodeOnItsFrames) {
    openScreen();
    dcmSDK::dcmServer& server = db()->getServer();
    ASSERT_TRUE(server.isRunning());
    click("dcmRestart");
    EXPECT_EQ(buttonTitle("dcmRestart"), "Stopping");
    frames(98);
    EXPECT_TRUE(server.isRunning());
    frames(1);
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(buttonTitle("dcmRestart"), "Starting");
    frames(50);
    click("dcmRestart");
    EXPECT_EQ(screen_->getRestartCount(), 1);
    frames(99 + 98);
    EXPECT_FALSE(server.isRunning());
    frames(1);
    EXPECT_TRUE(server.isRunning());
    EXPECT_EQ(buttonTitle("dcmRestart"), "Running");
    EXPECT_EQ(screen_->getRestartCount(), dcmSend::kRestartIdle);
    EXPECT_TRUE(echo(port_));
}

// A port another program holds: the receive panel says the node is not running and why, a
// restart tries again and fails the same way, and one after the port is free brings it up.
TEST_F(NodeScreenTest, ANodeThatCannotListenSaysWhyAndARestartRetries) {
    dcmSDK::dcmServer& server = db()->getServer();
    server.StopDicomServer();
    bvtest::TakenPort other(port_);
    ASSERT_TRUE(other.taken());
    ASSERT_FALSE(server.BeginDicomServer());
    openScreen();
    const auto state = [&] {
        auto* line = dynamic_cast<cocos2d::ui::Text*>(screen_->getChildByNameDeep("dcmTxtState"));
        return line != nullptr ? line->getString() : std::string("<no state line>");
    };
    const std::string refused =
        "The DICOM node is not running: cannot listen on port " + std::to_string(port_) + ": ";
    EXPECT_EQ(state().rfind(refused, 0), 0u) << state();

    click("dcmRestart");
    frames(200);
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(buttonTitle("dcmRestart"), "Not running");
    EXPECT_EQ(state().rfind(refused, 0), 0u) << state();

    other.release();
    click("dcmRestart");
    frames(200);
    EXPECT_TRUE(server.isRunning());
    EXPECT_EQ(buttonTitle("dcmRestart"), "Running");
    EXPECT_EQ(state(), "Running");
    EXPECT_TRUE(echo(port_));
}

TEST_F(NodeScreenTest, LeavingInTheMiddleOfARestartStartsTheNodeAgain) {
    openScreen();
    dcmSDK::dcmServer& server = db()->getServer();
    click("dcmRestart");
    frames(120);
    ASSERT_FALSE(server.isRunning());
    closeScreen();
    EXPECT_TRUE(server.isRunning());
    EXPECT_TRUE(echo(port_));
}
