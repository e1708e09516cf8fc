/*
 * Tests dataService on the database and node built by ServiceTest. Each handler — verification
 * replies, peer sightings, retrieve failures, send completion and reformatted slices — is driven
 * by calling onNotification directly with hand-built data. The results are read back from the
 * neighbour table, the task lists, the pending echo targets, the shown messages and notifications
 * caught by KeyRecorder. Work that finishes off the main thread is waited for by pumping frames,
 * either in fixed steps or in real time so the service's timers keep pace. Tests that install a
 * process-wide hook (a connect gate, a message presenter or a network source) clear it at their
 * end. The last test builds the service on a library that another process has locked.
 */
#include "studydb/dataService.h"

#include "ServiceFixture.h"
#include "dcmsdk/DcmNetwork.h"
#include "dcmsdk/DcmWorkQueue.h"
#include "dcmsdk/dcmReader.h"
#include "engine/base/Director.h"
#include "imagesdk/data/PixelType.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/data/isSliceInfo.h"
#include "studydb/LibraryCallbacks.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dicomDB.h"
#include "studydb/importDcm.h"
#include "studydb/sniffer.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/WaitLimit.h"
#include "tests/support/studydb/LockingChild.h"
#include "toolkit/core/DateTimeRoutines.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/UILocalConfig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using studydbtest::KeyRecorder;
using studydbtest::pumpInRealTimeUntil;
using studydbtest::ServiceTest;

namespace {

// Builds notification data with the text and a second int, which SEND_DONE reads as the task id,
// and runs the service's handler synchronously.
void deliver(dataService* service, int key, const std::string& text, int id = 0) {
    auto* data = NSUI::NSNotificationData::create();
    data->stringValue = text;
    data->intValue2 = id;
    service->onNotification(nullptr, key, data);
}

std::string failure(const std::string& key, const std::string& name) {
    return "127.0.0.1,104,,,1.2.3," + key + ",/tmp/x," + name + ",7,CT";
}

}  // namespace

TEST_F(ServiceTest, VerificationRepliesStoreOrAgeTheNode) {
    deliver(service_, studydb::NOTIFY_ECHO_REPLY,
            "{\"ok\":\"1\",\"appid\":\"10.0.0.5:104\",\"ip\":\"10.0.0.5\",\"port\":\"104\","
            "\"name\":\"PACS\"}");
    // Neighbour writes happen off the main thread, so they are settled before the table is read.
    settleNeighbours();
    std::vector<neighborInfo> list;
    db()->getNeighbors(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].device, 5);
    EXPECT_EQ(list[0].name, "PACS");
    EXPECT_EQ(list[0].port, "104");
    // An ok=0 reply for the same appid is expected to keep the row but zero the time that follows
    // its first ten characters.
    deliver(service_, studydb::NOTIFY_ECHO_REPLY, "{\"ok\":\"0\",\"appid\":\"10.0.0.5:104\"}");
    settleNeighbours();
    db()->getNeighbors(list);
    EXPECT_EQ(list[0].wifi.substr(10), " 00:00:00");
    service_->onNotification(
        nullptr, studydb::NOTIFY_PEER_SEEN,
        studydbtest::peerSightings({"{\"ip\":\"10.0.0.6\",\"name\":\"ward\",\"appid\":\"w6\"}"}));
    settleNeighbours();
    db()->getNeighbors(list);
    ASSERT_EQ(list.size(), 2u);
    // The sighting becomes the first row, with device 5 and port 4587 even though its text carries
    // no port.
    EXPECT_EQ(list[0].appid, "w6");
    EXPECT_EQ(list[0].device, 5);
    EXPECT_EQ(list[0].port, "4587");
}

TEST_F(ServiceTest, NeighbourCountIsMinusOneWithoutAnAddress) {
    KeyRecorder counts(studydb::NOTIFY_PEER_COUNT);
    db()->saveNeighbor(2, "desk", "10.0.0.9", "4587", "desk-app");
    service_->postNeighborCount();
    {
        // The scope ends before any frame is pumped, so getting -1 means the address must be read
        // when postNeighborCount is called, not when the count runs.
        studydbtest::LoopbackNetwork offline("");
        service_->postNeighborCount();
    }
    // The neighbours are counted off the main thread; the counts post in the order asked.
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return counts.ints.size() >= 2; }));
    // Waiting for at least two and then requiring exactly two catches any extra post.
    ASSERT_EQ(counts.ints.size(), 2u);
    // One saved neighbour gives a count of 1.
    EXPECT_EQ(counts.ints[0], 1);
    EXPECT_EQ(counts.ints[1], -1);
}

TEST_F(ServiceTest, RetrieveFailuresAreRememberedOnceAndShownEachTime) {
    deliver(service_, studydb::NOTIFY_RETRIEVE_FAILED, failure("1.2.3.9", "Doe"));
    // The duplicate is shown again but not stored twice, and the three-field text is neither shown
    // nor stored.
    deliver(service_, studydb::NOTIFY_RETRIEVE_FAILED, failure("1.2.3.9", "Doe"));
    deliver(service_, studydb::NOTIFY_RETRIEVE_FAILED, "too,few,fields");
    EXPECT_EQ(messages_, (std::vector<std::string>{"Failed to download Doe(7,CT)",
                                                   "Failed to download Doe(7,CT)"}));
    const auto& list = service_->refreshGetList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.at(0)->state, dcmTask::kFailed);
    EXPECT_EQ(list.at(0)->task.seriesUid, "1.2.3.9");
    // Removing the only failed task leaves the get list empty.
    service_->removeGetTask(list.at(0));
    EXPECT_EQ(service_->refreshGetList().size(), 0);
}

// The service sends to its own node: progress, completion and the node queued for verification.
TEST_F(ServiceTest, SendTasksRunOneAfterAnotherToTheirEnd) {
    bvtest::TempDir source;
    bvtest::DicomFixture fixture;
    fixture.studyInstanceUID = "1.2.826.0.1.3680043.9.7";
    fixture.seriesInstanceUID = "1.2.826.0.1.3680043.9.7.1";
    fixture.writeSeries(source.str(), 3, 1.0);

    // This task has no port, title or path; it is expected to stay kWaiting while the two tasks
    // after it run to completion.
    auto* waiting = new dcmSendingObject();
    waiting->ip = "127.0.0.1";
    auto* first = new dcmSendingObject();
    auto* second = new dcmSendingObject();
    for (dcmSendingObject* task : {first, second}) {
        task->ip = "127.0.0.1";
        task->port = std::to_string(port_);
        task->title = "self";
        task->path = source.str();
    }
    service_->addSendTask(waiting);
    service_->addSendTask(first);
    service_->addSendTask(second);
    // The test drops its own references right away but keeps reading state through the raw
    // pointers, so it relies on the service holding them.
    for (dcmSendingObject* task : {waiting, first, second}) {
        task->release();
    }
    ASSERT_TRUE(pumpInRealTimeUntil(
        [&] { return first->state >= dcmTask::kDone && second->state >= dcmTask::kDone; }, 60.0));
    EXPECT_EQ(first->state, dcmTask::kDone);
    EXPECT_EQ(second->state, dcmTask::kDone);
    EXPECT_FLOAT_EQ(second->progress, 100.0f);
    EXPECT_EQ(waiting->state, dcmTask::kWaiting);
    // Each completed send queues its node once as "title,ip,port", so two sends give two identical
    // entries and the waiting task adds none.
    EXPECT_EQ(service_->getPendingEchoTargets(),
              (std::vector<std::string>{"self,127.0.0.1," + std::to_string(port_),
                                        "self,127.0.0.1," + std::to_string(port_)}));
    // The same three-slice series is sent twice, yet the image table is expected to hold three
    // rows, so each object is stored only once.
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return rows("select ID from image").size() == 3; }));
}

TEST_F(ServiceTest, TheTickSweepsEveryFiveSecondsAndCountsEveryTwo) {
    KeyRecorder counts(studydb::NOTIFY_PEER_COUNT);
    // Eleven one-second frames. A count every two seconds gives at least five posts (at 2, 4, 6, 8
    // and 10 s); the tick bounds allow some slack.
    for (int second = 0; second < 11; ++second) {
        cocos2d::Director::getInstance()->mainLoop(1.0f);
    }
    EXPECT_TRUE(studydbtest::pumpUntil([&] { return counts.ints.size() >= 5; }));
    EXPECT_LE(service_->getTickCount(), 15);
    EXPECT_GE(service_->getTickCount(), 10);
}

// The neighbour table is read and written off the main thread: ten ticks (counts and a sweep), a
// discovery hand-over and a verification reply all run while another thread holds the database
// lock (as the worker does while it files a received file), and take effect once it is free.
TEST_F(ServiceTest, TheNeighbourTableNeverHoldsTheMainThreadOnTheDatabase) {
    KeyRecorder counts(studydb::NOTIFY_PEER_COUNT);
    KeyRecorder replies(studydb::NOTIFY_ECHO_REPLY);
    studydbtest::LoopbackNetwork network("127.0.0.2", {"127.0.0.1"});
    // A node of the subnet, the service's own on loopback, and a peer heard just now.
    db()->saveNeighbor(5, "self", "127.0.0.1", std::to_string(port_),
                       "127.0.0.1:" + std::to_string(port_));
    // A peer with device 2 and appid "desk" is added beside the loopback node.
    db()->saveNeighbors({[] {
        neighborInfo peer;
        peer.device = 2;
        peer.appid = "desk";
        return peer;
    }()});
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool ticked = false;
    bool tickedWhileHeld = false;
    // The holder takes the database lock, signals, and waits up to ten seconds for `ticked`. If
    // any call below blocked on that lock, the wait would time out and tickedWhileHeld would stay
    // false.
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> database(db()->getLock());
        std::unique_lock<std::mutex> guard(mutex);
        held = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return ticked; });
        tickedWhileHeld = ticked;
    });
    {
        std::unique_lock<std::mutex> guard(mutex);
        // Nothing is called until the lock is held, so every call below runs under contention.
        bvtest::waitOn(
            changed, guard, [&] { return held; }, "the worker to be held");
    }
    // update is called directly with one-second steps, which makes ten ticks without running the
    // main loop.
    for (int second = 0; second < 10; ++second) {
        service_->update(1.0f);
    }
    service_->onNotification(
        nullptr, studydb::NOTIFY_PEER_SEEN,
        studydbtest::peerSightings({"{\"ip\":\"10.0.0.7\",\"name\":\"lab\",\"appid\":\"w7\"}"}));
    deliver(service_, studydb::NOTIFY_ECHO_REPLY,
            "{\"ok\":\"1\",\"appid\":\"10.0.0.5:104\",\"ip\":\"10.0.0.5\",\"port\":\"104\","
            "\"name\":\"PACS\"}");
    {
        // `ticked` is set under the mutex before the notify, so the holder's predicate cannot miss
        // it.
        std::lock_guard<std::mutex> guard(mutex);
        ticked = true;
    }
    changed.notify_all();
    {
        // The join is bounded, so a holder that never ends fails the run instead of hanging it.
        const bvtest::WaitLimit limit("the lock holder's end");
        holder.join();
    }

    EXPECT_TRUE(tickedWhileHeld);
    // Ten ticks at one count per two seconds give five counts once the lock is free.
    ASSERT_TRUE(pumpInRealTimeUntil([&] { return counts.ints.size() >= 5; }, 30.0));
    EXPECT_EQ(counts.ints.back(), 2);
    ASSERT_TRUE(pumpInRealTimeUntil([&] { return !replies.texts.empty(); }, 30.0));
    settleNeighbours();
    // The verified reply is expected to be stored with saveType 3 and the sighting with saveType
    // 4.
    EXPECT_EQ(rows("select appid,saveType from neighbor where appid in ('w7','10.0.0.5:104') "
                   "order by appid"),
              (std::vector<std::vector<std::string>>{{"10.0.0.5:104", "3"}, {"w7", "4"}}));
}

namespace {

// calloc zeroes the pixels, width × height samples of the pixel type's size; instanceNumber is
// fixed at 3. Ownership passes on through setBuffer.
isImageSDK::isSliceInfo* slice(int pixelType, int width, int height) {
    auto* record = new isImageSDK::isSliceInfo();
    record->width = width;
    record->height = height;
    record->pixelType = pixelType;
    record->instanceNumber = 3;
    record->data = std::calloc(static_cast<std::size_t>(width * height),
                               static_cast<std::size_t>(isImageSDK::bytesPerPixel(pixelType)));
    return record;
}

}  // namespace

// Reformatted slices are written as new files beside each other and announced for import.
TEST_F(ServiceTest, ReformatSlicesAreWrittenAndReadBack) {
    bvtest::TempDir source;
    bvtest::DicomFixture fixture;
    fixture.patientName = "Doe^Jane";
    ASSERT_TRUE(fixture.write(source.str() + "src.dcm"));
    KeyRecorder written(studydb::NOTIFY_IMPORT_PATH);

    auto* grey = slice(isImageSDK::PIXEL_FLOAT32, 4, 3);
    float* values = static_cast<float*>(grey->data);
    // With a rescale slope of 0.0001, these values are stored as -15000, 32000 and 10000; 32000
    // still fits in an int16, whose maximum is 32767.
    values[0] = -1.5f;
    values[1] = 3.2f;
    values[2] = 1.0f;
    grey->path = source.str() + "src.dcm";
    auto* colour = slice(isImageSDK::PIXEL_RGB24, 2, 2);
    auto* rgb = static_cast<unsigned char*>(colour->data);
    for (int i = 0; i < 12; ++i) {
        rgb[i] = static_cast<unsigned char>(20 * i);
    }
    colour->path = grey->path;
    // Values within ±0.01 keep scale 1; a value that is not a number becomes 0.
    auto* faint = slice(isImageSDK::PIXEL_FLOAT32, 2, 1);
    static_cast<float*>(faint->data)[0] = 0.004f;
    static_cast<float*>(faint->data)[1] = std::nanf("");
    faint->path = grey->path;
    for (isImageSDK::isSliceInfo* record : {grey, colour, faint}) {
        auto* data = NSUI::NSNotificationData::create();
        data->stringValue = "77";
        data->setBuffer(record);
        service_->onNotification(nullptr, isImageSDK::NOTIFY_SAVE_REFORMAT, data);
    }
    // Each of the three slices produces one NOTIFY_IMPORT_PATH, and each path is a new file.
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return written.texts.size() == 3; }));
    EXPECT_NE(written.texts[0], written.texts[1]);
    EXPECT_EQ(written.ids, (std::vector<int>{1, 1, 1}));

    dcmSDK::dcmReader reader;
    ASSERT_TRUE(reader.setFile(written.texts[0].c_str()));
    char text[256];
    // The patient name comes from the source file at the slice's path.
    ASSERT_TRUE(reader.readDicomTagString(0x0010, 0x0010, text, sizeof(text)));
    EXPECT_STREQ(text, "Doe^Jane");
    // The tag (0028,1053) is Rescale Slope.
    ASSERT_TRUE(reader.readDicomTagString(0x0028, 0x1053, text, sizeof(text)));
    EXPECT_NEAR(std::atof(text), 0.0001, 1e-7);
    dcmSDK::dcmReader::PixelType type;
    int count = 0;
    const auto* samples =
        reinterpret_cast<const std::int16_t*>(reader.readDicomPixelPointer(type, count));
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(samples[0], -15000);
    EXPECT_EQ(samples[1], 32000);
    EXPECT_EQ(samples[2], 10000);

    ASSERT_TRUE(reader.setFile(written.texts[1].c_str()));
    const char* pixels = reader.readDicomPixelPointer(type, count);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(type, dcmSDK::dcmReader::PIXEL_RGB);
    // A 2 × 2 RGB image is four pixels, so twelve bytes are compared.
    EXPECT_EQ(count, 4);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(static_cast<unsigned char>(pixels[i]), 20 * i) << i;
    }

    ASSERT_TRUE(reader.setFile(written.texts[2].c_str()));
    ASSERT_TRUE(reader.readDicomTagString(0x0028, 0x1053, text, sizeof(text)));
    // The faint slice keeps slope 1, so 0.004 rounds to 0 and NaN is stored as 0.
    EXPECT_EQ(std::atof(text), 1.0);
    samples = reinterpret_cast<const std::int16_t*>(reader.readDicomPixelPointer(type, count));
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[1], 0);
}

// A node name with the task separators must not split the verification target it goes into.
TEST_F(ServiceTest, EchoTargetsKeepNodeNamesFreeOfTaskSeparators) {
    auto* task = new dcmSendingObject();
    task->ip = "10.0.0.9";
    task->port = "104";
    task->title = "Ward, 3@B";
    service_->addSendTask(task);
    task->release();
    // SEND_DONE with the task id in the second int is what queues the verification target.
    deliver(service_, studydb::NOTIFY_SEND_DONE, "", task->taskId());
    // The comma and "@" are each replaced by a space, so "Ward, 3@B" becomes "Ward  3 B" and the
    // target still splits into three fields.
    EXPECT_EQ(service_->getPendingEchoTargets(),
              (std::vector<std::string>{"Ward  3 B,10.0.0.9,104"}));
}

// A node verified after a send is called by the title typed for it, not the default one the send
// called an untitled node by (its answer would store that title as the node's): the target
// carries the typed title after "@", whole even behind a name that fills the target's buffer.
TEST_F(ServiceTest, EchoTargetsCarryTheTypedTitleWholeBehindAnyName) {
    const std::string longName(120, 'n');
    const struct {
        std::string name;
        const char* typed;
        const char* called;
        std::string target;
    } cases[] = {
        {"Ward", "PACS1", "PACS1", "Ward,10.0.0.9,104@PACS1"},
        {"Ward", "", "", "Ward,10.0.0.9,104"},
        {"Ward", "", "ANY-SCP", "Ward,10.0.0.9,104"},
        {longName, "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP",
         std::string(99 - 30, 'n') + ",10.0.0.9,104@ABCDEFGHIJKLMNOP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.called);
        auto* task = new dcmSendingObject();
        task->ip = "10.0.0.9";
        task->port = "104";
        task->title = c.name;
        task->nodeTitle = c.typed;
        task->calledTitle = c.called;
        service_->addSendTask(task);
        task->release();
        deliver(service_, studydb::NOTIFY_SEND_DONE, "", task->taskId());
        ASSERT_FALSE(service_->getPendingEchoTargets().empty());
        EXPECT_EQ(service_->getPendingEchoTargets().back(), c.target);
    }
}

// A quit while a node that never answers holds its verification in the connect: the service's
// shutdown returns while the connect is held, and the verification's thread is joined once the
// connect has ended.
TEST_F(ServiceTest, ShutdownReturnsWhileAVerificationIsHeldInItsConnect) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false;
        bool released = false;
    } gate;
    // The hook blocks every connect until the gate is released, which stands in for a node that
    // never answers. `holding` is set first so the test can see the connect has been reached.
    dcmSDK::DcmNetwork::setBeforeConnect([&gate](int) {
        std::unique_lock<std::mutex> lock(gate.mutex);
        gate.holding = true;
        bvtest::waitOn(
            gate.changed, lock, [&gate] { return gate.released; }, "the gate to be released");
    });
    auto* task = new dcmSendingObject();
    task->ip = "127.0.0.1";
    task->port = std::to_string(bvtest::freeLoopbackPort());
    task->title = "Silent";
    service_->addSendTask(task);
    task->release();
    deliver(service_, studydb::NOTIFY_SEND_DONE, "", task->taskId());
    // The finished send queued its node, so this verification pass reaches the gated connect.
    service_->echoPeers(2);
    ASSERT_TRUE(studydbtest::pumpUntil([&gate] {
        std::lock_guard<std::mutex> lock(gate.mutex);
        return gate.holding;
    }));

    service_->shutdown();
    // Shutdown has returned while the connect is held, leaving exactly one work queue abandoned.
    EXPECT_EQ(dcmSDK::DcmWorkQueue::reapAbandoned(), 1u);
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.released = true;
    }
    gate.changed.notify_all();
    // After the release, the test waits until the abandoned queue has ended and been reaped.
    if (!bvtest::waitUntil([] { return dcmSDK::DcmWorkQueue::reapAbandoned() == 0; })) {
        bvtest::giveUpWaiting("the abandoned work queues to end");
    }
    // The hook is cleared so that later tests connect normally.
    dcmSDK::DcmNetwork::setBeforeConnect(nullptr);
}

// Another process holds the library when this one starts: imports and reformatted slices write
// nothing into that library, and the user is told which process has it.
TEST(RefusedLibraryTest, ACopyRefusedTheLibraryWritesNothingIntoItAndSaysWhy) {
    bvtest::TempDir storage;
    const std::string folder = storage.str() + "dicom/";
    fs::create_directories(folder);
    // A child process takes the folder's lock before this process opens it.
    bvtest::LockingChild other(folder);
    ASSERT_TRUE(other.held());

    studydbtest::LoopbackNetwork network;
    NSUI::setEncodedUserDefault("app_dicom_path", folder);
    dicomDB::setNodePort(std::to_string(bvtest::freeLoopbackPort()));
    const auto udp = static_cast<uint16_t>(bvtest::freeLoopbackPort(true));
    // One free UDP port serves for both sniffer defaults, keeping discovery on loopback.
    NSUI::sniffer::setDefaultPorts(udp, udp);
    std::vector<std::string> messages;
    dataService::setMessagePresenter(
        [&messages](const std::string& text, float) { messages.push_back(text); });
    registerDcmCallbacks();
    dataService* service = dataService::getInstance();
    dicomDB* db = service->getDatabase();
    // With the lock refused, the database is not ready and its root is empty.
    EXPECT_FALSE(db->ready());
    EXPECT_EQ(db->getDicomRoot(), "");
    const std::string why = "The library is in use by another copy of the program (process " +
                            std::to_string(other.pid()) + ")";
    EXPECT_EQ(messages, std::vector<std::string>{why});

    // The import works through its queue in order: once the folder is removed, the file before
    // it has been taken or refused.
    bvtest::TempDir source;
    const std::string incoming = source.str() + "incoming/";
    fs::create_directories(incoming);
    bvtest::DicomFixture fixture;
    ASSERT_TRUE(fixture.write(incoming + "one.dcm"));
    importDcm* importer = importDcm::create();
    // The extra retain keeps the importer alive across the pumping; it is released after shutdown.
    importer->retain();
    importer->setDicomRoot(db->getDicomRoot());
    importer->importAndRemoveFolder(incoming);
    // EXPECT rather than ASSERT lets the cleanup below still run.
    EXPECT_TRUE(studydbtest::pumpUntil([&] { return !fs::exists(incoming); }));
    importer->shutdown();
    importer->release();

    auto* data = NSUI::NSNotificationData::create();
    data->stringValue = "77";
    auto* record = slice(isImageSDK::PIXEL_FLOAT32, 2, 2);
    record->path = source.str() + "one.dcm";
    data->setBuffer(record);
    service->onNotification(nullptr, isImageSDK::NOTIFY_SAVE_REFORMAT, data);
    // The refused reformat shows the same reason a second time.
    EXPECT_EQ(messages, (std::vector<std::string>{why, why}));

    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        written.push_back(entry.path().lexically_relative(folder).string());
    }
    // Only the child's lock file exists, so neither the import nor the reformat wrote anything.
    EXPECT_EQ(written, std::vector<std::string>{".lock"});

    studydbtest::pumpFrames();
    // The service is destroyed and the sniffer stopped between pumps, and the presenter and path
    // are cleared before the child gives up the lock.
    dataService::destroyInstance();
    NSUI::sniffer::stop();
    studydbtest::pumpFrames();
    dataService::setMessagePresenter(nullptr);
    NSUI::setEncodedUserDefault("app_dicom_path", "");
    EXPECT_TRUE(other.release());
}
