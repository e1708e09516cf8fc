// A sender resending what the library holds, through real storescu associations: an object equal
// to its filed image is acknowledged and dropped at once, one that differs still takes its
// image's place, and what waits to be filed is bounded: past the bound a session waits for room
// with its answer, so a sender faster than the filing gets everything stored; past the bounded
// wait, or when the node stops or the program quits meanwhile, the sender is told "out of
// resources", and nothing it was told is stored is lost.
#include "ServiceFixture.h"
#include "dcmsdk/DcmCallbacks.h"
#include "dcmsdk/DcmNames.h"
#include "dcmsdk/SeriesFolderNames.h"
#include "dcmsdk/dcmReadTag.h"
#include "engine/base/RefPtr.h"
#include "studydb/StoreReconciler.h"
#include "studydb/StoredFileRecord.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dicomDBThread.h"
#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/LoopbackListening.h"
#include "tests/support/lib/TempDir.h"
#include "tests/support/lib/WaitLimit.h"
#include "tests/support/studydb/FilingHold.h"
#include "tests/support/studydb/IntakeLimitsForTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using bvtest::ChildProcess;
using studydbtest::KeyRecorder;
using studydbtest::ServiceTest;

namespace {

// How many C-STORE responses of each kind a storescu -v log shows.
struct Answers {
    int success = 0;
    int outOfResources = 0;
    int other = 0;
};

Answers answersIn(const std::string& log) {
    Answers answers;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("Received Store Response") == std::string::npos) {
            continue;
        }
        if (line.find("(Success)") != std::string::npos) {
            ++answers.success;
        } else if (line.find("OutOfResources") != std::string::npos) {
            ++answers.outOfResources;
        } else {
            ++answers.other;
        }
    }
    return answers;
}

std::vector<std::string> storescu(int port, const std::vector<std::string>& files) {
    std::vector<std::string> arguments = {
        "storescu", "-v", "-nh", "-aec", "rivodavo", "127.0.0.1", std::to_string(port)};
    arguments.insert(arguments.end(), files.begin(), files.end());
    return arguments;
}

// storescu sends every file, on past a refusal.
Answers send(int port, const std::vector<std::string>& files, const std::string& log) {
    std::remove(log.c_str());
    ChildProcess::run(storescu(port, files), log);
    return answersIn(log);
}

// The same, beside the test.
void startSend(ChildProcess& sender, int port, const std::vector<std::string>& files,
               const std::string& log) {
    ASSERT_TRUE(sender.start(storescu(port, files), log));
}

std::size_t nodeRecordsAlive() {
    return studydb::StoredFileRecord::alive(studydb::StoredFileRecord::Origin::kNode);
}

std::size_t sessionsWaitingForRoom() {
    return studydb::StoredFileRecord::waiting(studydb::StoredFileRecord::Origin::kNode);
}

// Longer than any wait of the test, so that only room or a stop ends a session's wait.
const std::chrono::milliseconds kEndlessRoomWait = std::chrono::minutes(10);

// The files of a series folder that are no companion (images and waiting copies).
std::vector<std::string> objectsIn(const std::string& folder) {
    std::vector<std::string> objects;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!dcmSDK::SeriesFolderNames::isCompanion(name)) {
            objects.push_back(name);
        }
    }
    std::sort(objects.begin(), objects.end());
    return objects;
}

// `count` images of one series of one patient, written into folder.
struct Series {
    bvtest::DicomFixture fixture;
    std::vector<std::string> files;
    std::vector<std::string> uids;

    Series(const std::string& folder, const std::string& studyUid, int count) {
        fixture.rows = 16;
        fixture.columns = 16;
        fixture.studyInstanceUID = studyUid;
        fixture.seriesInstanceUID = studyUid + ".1";
        for (int i = 0; i < count; ++i) {
            fixture.sopInstanceUID = fixture.seriesInstanceUID + "." + std::to_string(i + 1);
            fixture.instanceNumber = i + 1;
            files.push_back(folder + std::to_string(i) + ".dcm");
            fixture.write(files.back());
            uids.push_back(fixture.sopInstanceUID);
        }
    }

    std::string folderIn(const std::string& library) const {
        return library +
               dcmSDK::DcmNames::seriesFolder(fixture.patientName, fixture.patientID,
                                              fixture.studyInstanceUID, fixture.seriesInstanceUID) +
               "/";
    }
};

// Counts the node's log lines that refuse an object for want of room, while it lives.
class RefusalLines {
public:
    RefusalLines() : previous_(dcmSDK::getLogCallback()) {
        lines().store(0);
        chained() = previous_;
        dcmSDK::setLogCallback(&RefusalLines::log);
    }
    ~RefusalLines() { dcmSDK::setLogCallback(previous_); }
    RefusalLines(const RefusalLines&) = delete;
    RefusalLines& operator=(const RefusalLines&) = delete;

    int count() const { return lines().load(); }

private:
    static std::atomic<int>& lines() {
        static std::atomic<int> counted{0};
        return counted;
    }
    static dcmSDK::LogCallback& chained() {
        static dcmSDK::LogCallback callback = nullptr;
        return callback;
    }
    static void log(const char* text) {
        if (std::strstr(text, "objects waiting to be filed") != nullptr) {
            ++lines();
        }
        if (chained() != nullptr) {
            chained()(text);
        }
    }

    dcmSDK::LogCallback previous_;
};

}  // namespace

// Objects resent byte for byte are acknowledged with Success, announced to nobody and leave no
// copy: the folder holds the images alone the moment the sender is done, before any filing. In
// the same association, an object resent with other content (same instance UID) still comes in
// beside its image and takes its place.
TEST_F(ServiceTest, AResentObjectEqualToItsImageIsAcknowledgedAndLeavesNoCopy) {
    const int count = 20;
    bvtest::TempDir source;
    Series series(source.str(), "1.2.826.0.1.3680043.9.58.1", count);
    ASSERT_EQ(send(port_, series.files, source.str() + "first.log").success, count);
    ASSERT_TRUE(studydbtest::pumpUntil(
        [&] { return rows("select ID from image").size() == static_cast<std::size_t>(count); }));
    const std::string folder = series.folderIn(root());
    const std::vector<std::string> images = objectsIn(folder);
    ASSERT_EQ(images.size(), static_cast<std::size_t>(count));

    studydbtest::ArrivalCount received(db());
    std::vector<std::string> again = series.files;
    again.insert(again.end(), series.files.begin(), series.files.end());
    const Answers resent = send(port_, again, source.str() + "again.log");
    EXPECT_EQ(resent.success, 2 * count);
    EXPECT_EQ(resent.outOfResources + resent.other, 0);
    // Nothing was handed on to be filed, and nothing waits beside the images.
    EXPECT_EQ(objectsIn(folder), images);
    studydbtest::pumpFrames();
    EXPECT_EQ(received.size(), 0u);
    EXPECT_EQ(rows("select ID from image").size(), static_cast<std::size_t>(count));

    // The same instance with other content: a second copy, filed over its image.
    bvtest::DicomFixture changed = series.fixture;
    changed.rows = 24;
    const std::string other = source.str() + "changed.dcm";
    ASSERT_TRUE(changed.write(other));
    const std::uintmax_t before = fs::file_size(folder + series.uids.back());
    {
        // Its filing waits for the lock, so the copy is seen beside its image.
        std::lock_guard<std::recursive_mutex> hold(db()->getLock());
        ASSERT_EQ(send(port_, {other}, source.str() + "changed.log").success, 1);
        EXPECT_EQ(objectsIn(folder).size(), static_cast<std::size_t>(count + 1));
    }
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return objectsIn(folder) == images; }));
    EXPECT_GT(fs::file_size(folder + series.uids.back()), before);
    EXPECT_EQ(rows("select ID from image").size(), static_cast<std::size_t>(count));
}

// While as many announced objects wait to be filed as the library takes (the test holds the
// database's lock, so none is filed), a new object waits for room, here for a short while, and
// is then refused as out of resources rather than acknowledged and parked, and so is what else
// the association sends, at once, in one line of the log; what the library holds is still
// acknowledged. Nothing refused is left behind, partial file included. Once the filing catches
// up, every acknowledged object has its row and file, and a resend brings in the refused ones.
TEST_F(ServiceTest, PastTheWaitForRoomTheSenderIsToldOutOfResourcesAndNothingIsLost) {
    const int bound = static_cast<int>(dicomDB::kMaxWaitingToBeFiled);
    const int over = 12;
    const bvtest::IntakeLimitsForTest limits(dicomDB::kMaxWaitingToBeFiled,
                                             std::chrono::milliseconds(100));
    bvtest::TempDir source;
    Series series(source.str(), "1.2.826.0.1.3680043.9.58.2", bound + over);
    const std::string folder = series.folderIn(root());
    // Once the lock below is let go, the worker holds after its first filing until the resend of
    // held objects is done: an equal arrival is decided under that lock, so the test cannot keep
    // it, and bound - 1 objects still wait.
    bvtest::FilingHold filing;
    Answers first;
    {
        const RefusalLines refusals;
        std::lock_guard<std::recursive_mutex> hold(db()->getLock());
        first = send(port_, series.files, source.str() + "first.log");
        EXPECT_EQ(refusals.count(), 1);
    }
    EXPECT_EQ(first.success, bound);
    EXPECT_EQ(first.outOfResources, over);
    EXPECT_EQ(first.other, 0);
    // Nothing refused was left behind.
    EXPECT_EQ(objectsIn(folder).size(), static_cast<std::size_t>(bound));
    EXPECT_TRUE(fs::is_empty(root() + ".incoming"));
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return filing.filings() == 1; }));
    // Resent while the bound is full: equal to what waits, acknowledged and nothing added.
    const std::vector<std::string> held(series.files.begin(), series.files.begin() + over);
    EXPECT_EQ(send(port_, held, source.str() + "held.log").success, over);
    EXPECT_EQ(objectsIn(folder).size(), static_cast<std::size_t>(bound));
    filing.release();

    ASSERT_TRUE(studydbtest::pumpUntil(
        [&] { return rows("select ID from image").size() == static_cast<std::size_t>(bound); }));
    const Answers again = send(port_, series.files, source.str() + "again.log");
    EXPECT_EQ(again.success, bound + over);
    ASSERT_TRUE(studydbtest::pumpUntil([&] {
        return rows("select ID from image").size() == static_cast<std::size_t>(bound + over);
    }));
    EXPECT_EQ(objectsIn(folder).size(), static_cast<std::size_t>(bound + over));
}

// A sender faster than the filing (the worker holds after its first filing) waits for room once
// as many objects wait to be filed as the library takes, with its answer held and the next
// object unsent; once the worker goes on, every object is stored and filed, none refused.
TEST_F(ServiceTest, ASenderFasterThanTheFilingWaitsForRoomAndGetsEveryObjectStored) {
    const std::size_t bound = 3;
    const int count = 12;
    const bvtest::IntakeLimitsForTest limits(bound, kEndlessRoomWait);
    bvtest::TempDir source;
    Series series(source.str(), "1.2.826.0.1.3680043.9.58.10", count);
    const std::string folder = series.folderIn(root());
    bvtest::FilingHold filing;
    // The first alone, so that the worker holds after filing it before the others arrive: one
    // batch never takes them along.
    ASSERT_EQ(send(port_, {series.files.front()}, source.str() + "first.log").success, 1);
    ASSERT_TRUE(bvtest::waitUntil([&] { return filing.filings() == 1; }));
    ChildProcess sender;
    const std::string log = source.str() + "sent.log";
    const std::vector<std::string> rest(series.files.begin() + 1, series.files.end());
    startSend(sender, port_, rest, log);
    ASSERT_TRUE(bvtest::waitUntil(
        [&] { return nodeRecordsAlive() == bound && sessionsWaitingForRoom() == 1; }));
    // The one filed and the bound's worth waiting to be; the next is on its partial file only.
    EXPECT_EQ(objectsIn(folder).size(), bound + 1);
    EXPECT_FALSE(sender.finished());
    filing.release();
    EXPECT_EQ(sender.wait(), 0);
    const Answers answers = answersIn(log);
    EXPECT_EQ(answers.success, count - 1);
    EXPECT_EQ(answers.outOfResources + answers.other, 0);
    ASSERT_TRUE(studydbtest::pumpUntil(
        [&] { return rows("select ID from image").size() == static_cast<std::size_t>(count); }));
    std::vector<std::string> uids = series.uids;
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(objectsIn(folder), uids);
}

// A session that waits for room places its copy only once it has room, so the copy the library
// keeps is still the one acknowledged last: here a second version of an object waits while the
// first version is resent, acknowledged at once as equal to what waits; the second version, whose
// answer comes after, is the image once everything is filed.
TEST_F(ServiceTest, ACopyThatWaitedForRoomIsPlacedAfterWhatWasAcknowledgedMeanwhile) {
    const std::size_t bound = 3;
    const bvtest::IntakeLimitsForTest limits(bound, kEndlessRoomWait);
    bvtest::TempDir source;
    Series series(source.str(), "1.2.826.0.1.3680043.9.58.11", static_cast<int>(bound + 1));
    const std::string folder = series.folderIn(root());
    bvtest::FilingHold filing;
    // The first alone, so that the worker holds after filing it before the others arrive.
    ASSERT_EQ(send(port_, {series.files.front()}, source.str() + "first.log").success, 1);
    ASSERT_TRUE(bvtest::waitUntil([&] { return filing.filings() == 1; }));
    const std::vector<std::string> rest(series.files.begin() + 1, series.files.end());
    ASSERT_EQ(send(port_, rest, source.str() + "rest.log").success, static_cast<int>(bound));
    // Each record is made once its answer is sent.
    ASSERT_TRUE(bvtest::waitUntil([] { return nodeRecordsAlive() == bound; }));

    // The second version of the last object, still waiting to be filed.
    bvtest::DicomFixture changed = series.fixture;
    changed.rows = 24;
    const std::string second = source.str() + "second.dcm";
    ASSERT_TRUE(changed.write(second));
    ChildProcess waiting;
    const std::string log = source.str() + "second.log";
    startSend(waiting, port_, {second}, log);
    ASSERT_TRUE(bvtest::waitUntil([] { return sessionsWaitingForRoom() == 1; }));
    EXPECT_EQ(send(port_, {series.files.back()}, source.str() + "again.log").success, 1);
    EXPECT_FALSE(waiting.finished());

    filing.release();
    EXPECT_EQ(waiting.wait(), 0);
    EXPECT_EQ(answersIn(log).success, 1);
    ASSERT_TRUE(studydbtest::pumpUntil([&] {
        return rows("select ID from image").size() == bound + 1 && nodeRecordsAlive() == 0;
    }));
    // The object's one file (its image, whatever copy name it kept) holds the second version.
    const std::vector<std::string> kept = objectsIn(folder);
    ASSERT_EQ(kept.size(), bound + 1);
    EXPECT_EQ(kept.back().rfind(series.uids.back(), 0), 0u);
    dcmSDK::dcmReadTag tags;
    ASSERT_TRUE(tags.setFile((folder + kept.back()).c_str()));
    EXPECT_STREQ(tags.getTag(0x0028, 0x0010), "24");
    EXPECT_EQ(rows("select file from image where imageUID=\"" + series.uids.back() + "\""),
              std::vector<std::vector<std::string>>{{kept.back()}});
}

// A stop of the node (as its screen's restart does), the program's quit and the close of the
// library for a move of its folder each end every session waiting for room at once, though its
// wait would last far longer than the test waits: each sender is answered "out of resources"
// before its association ends, nothing of its object is stored, waits to be filed or is left as
// a partial file, and everything acknowledged before is filed. The worker holds after its first
// filing until the node has stopped and no session waits, so no room comes.
TEST_F(ServiceTest, AStopAQuitOrACloseEndsEverySessionWaitingForRoomAndStoresNothingOfIt) {
    enum class End { kStop, kQuit, kClose };
    for (const End end : {End::kStop, End::kQuit, End::kClose}) {
        SCOPED_TRACE(end == End::kStop ? "stop" : end == End::kQuit ? "quit" : "close");
        const std::size_t bound = 2;
        const int waiters = 3;
        const bvtest::IntakeLimitsForTest limits(bound, kEndlessRoomWait);
        bvtest::TempDir source;
        const std::string library = root();
        const std::size_t filedBefore = rows("select ID from image").size();
        const std::string study =
            "1.2.826.0.1.3680043.9.58.1" + std::to_string(2 + static_cast<int>(end));
        auto filings = std::make_shared<std::atomic<int>>(0);
        dcmSDK::dcmServer* node = &db()->getServer();
        // Let go only once no session waits any more: a filed record would wake them too. Its
        // wait outlasts the test's bound on the stop, which fails the test if the stop does not
        // end the waits itself.
        dicomDBThread::setAfterReceivedFile([filings, node] {
            filings->fetch_add(1);
            bvtest::waitUntil(
                [node] { return node->isStopping() && sessionsWaitingForRoom() == 0; },
                2 * bvtest::kWaitLimit);
        });
        struct Unhook {
            ~Unhook() { dicomDBThread::setAfterReceivedFile(nullptr); }
        } unhook;
        Series acknowledged(source.str(), study, static_cast<int>(bound + 1));
        // The first alone, so that the worker holds after filing it before the others arrive.
        ASSERT_EQ(send(port_, {acknowledged.files.front()}, source.str() + "first.log").success, 1);
        ASSERT_TRUE(bvtest::waitUntil([&] { return filings->load() == 1; }));
        const std::vector<std::string> rest(acknowledged.files.begin() + 1,
                                            acknowledged.files.end());
        ASSERT_EQ(send(port_, rest, source.str() + "rest.log").success, static_cast<int>(bound));
        // Each record is made once its answer is sent.
        ASSERT_TRUE(bvtest::waitUntil([] { return nodeRecordsAlive() == bound; }));

        std::vector<Series> refused;
        std::vector<ChildProcess> senders(waiters);
        for (int i = 0; i < waiters; ++i) {
            refused.emplace_back(source.str() + std::to_string(i),
                                 study + "." + std::to_string(i + 2), 1);
        }
        for (int i = 0; i < waiters; ++i) {
            startSend(senders[i], port_, refused[i].files,
                      source.str() + "waiting" + std::to_string(i) + ".log");
        }
        ASSERT_TRUE(bvtest::waitUntil([&] { return sessionsWaitingForRoom() == waiters; }));
        {
            const bvtest::WaitLimit bounded("the node's stop");
            if (end == End::kStop) {
                db()->getServer().StopDicomServer();
            } else if (end == End::kQuit) {
                dataService::destroyInstance();
                service_ = nullptr;
            } else {
                db()->closeDatabase();
                ASSERT_TRUE(studydbtest::pumpUntil([&] { return db()->databaseClosed(); }));
            }
        }
        for (int i = 0; i < waiters; ++i) {
            senders[i].wait();
            const Answers answers =
                answersIn(source.str() + "waiting" + std::to_string(i) + ".log");
            EXPECT_EQ(answers.success, 0) << i;
            EXPECT_EQ(answers.outOfResources, 1) << i;
            EXPECT_TRUE(objectsIn(refused[i].folderIn(library)).empty()) << i;
        }
        EXPECT_EQ(sessionsWaitingForRoom(), 0u);
        EXPECT_TRUE(fs::is_empty(library + ".incoming"));
        if (end == End::kClose) {
            db()->reopenDatabase();
            ASSERT_TRUE(db()->ready());
        }
        if (end == End::kQuit) {
            dicomDBThread::setAfterReceivedFile(nullptr);
            service_ = dataService::getInstance();
            ASSERT_TRUE(db()->ready());
            ASSERT_TRUE(studydbtest::backlogFiled(db()));
        }
        ASSERT_TRUE(studydbtest::pumpUntil([&] {
            return rows("select ID from image").size() == filedBefore + bound + 1 &&
                   nodeRecordsAlive() == 0;
        }));
        EXPECT_EQ(objectsIn(acknowledged.folderIn(library)).size(), bound + 1);
        for (const Series& series : refused) {
            EXPECT_TRUE(objectsIn(series.folderIn(library)).empty());
        }
        if (end != End::kQuit) {
            ASSERT_TRUE(db()->getServer().BeginDicomServer());
        }
    }
}

// Imported objects waiting to be filed, as many as the node's bound, leave the node's room to
// its peers: they have a bound of their own.
TEST_F(ServiceTest, ImportedObjectsWaitingToBeFiledNeverMakeTheNodeRefuseAPeer) {
    std::vector<cocos2d::RefPtr<studydb::StoredFileRecord>> imported;
    for (std::size_t i = 0; i < dicomDB::kMaxWaitingToBeFiled; ++i) {
        imported.emplace_back(new studydb::StoredFileRecord(
            std::make_unique<dcmSDK::DCM_MESSAGE>(), studydb::StoredFileRecord::Origin::kImport));
    }
    bvtest::TempDir source;
    Series series(source.str(), "1.2.826.0.1.3680043.9.58.7", 3);
    const Answers answers = send(port_, series.files, source.str() + "sent.log");
    EXPECT_EQ(answers.success, 3);
    EXPECT_EQ(answers.outOfResources, 0);
}

// An equal copy that waits beside its image (a run ended before filing it) is dropped when it is
// filed, here by the next start's backlog, and the series' caches (here its thumbnail) stay,
// since nothing of the series changed.
TEST_F(ServiceTest, AnEqualCopyThatWaitedBesideItsImageIsDroppedAtFilingAndLeavesTheCaches) {
    bvtest::TempDir source;
    Series series(source.str(), "1.2.826.0.1.3680043.9.58.3", 1);
    ASSERT_EQ(send(port_, series.files, source.str() + "first.log").success, 1);
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return rows("select ID from image").size() == 1; }));
    // The worker answers in order: once the patients are read, the filing is handed back (where
    // a new image clears the series' caches).
    bool answered = false;
    db()->requestPatients([&](NSUI::NSDBDataModel*) { answered = true; });
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return answered; }));
    const std::string library = root();
    dataService::destroyInstance();
    service_ = nullptr;
    const std::string folder = series.folderIn(library);
    const std::string thumbnail = folder + dcmSDK::SeriesFolderNames::thumbnailName(0);
    std::ofstream(thumbnail) << "picture";
    fs::copy_file(folder + series.uids[0],
                  folder + dcmSDK::SeriesFolderNames::copyName(series.uids[0], 1));
    studydb::StoreReconciler::markRunning(library);
    service_ = dataService::getInstance();
    ASSERT_TRUE(db()->ready());
    ASSERT_TRUE(studydbtest::backlogFiled(db()));
    EXPECT_EQ(objectsIn(folder), std::vector<std::string>{series.uids[0]});
    EXPECT_TRUE(fs::exists(thumbnail));
    EXPECT_EQ(rows("select ID from image").size(), 1u);
}

// An object whose name has every copy name taken beside its image (a hundred waiting, which the
// bound above keeps from happening through the node) cannot be placed: the sender is told out of
// resources, never Success, and nothing is added to the folder.
TEST_F(ServiceTest, AnObjectWithEveryCopyNameTakenIsRefusedNotAcknowledged) {
    bvtest::TempDir source;
    Series series(source.str(), "1.2.826.0.1.3680043.9.58.6", 1);
    ASSERT_EQ(send(port_, series.files, source.str() + "first.log").success, 1);
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return rows("select ID from image").size() == 1; }));
    const std::string folder = series.folderIn(root());
    for (int copy = 1; copy < dcmSDK::SeriesFolderNames::kMaxCopies; ++copy) {
        std::ofstream(folder + dcmSDK::SeriesFolderNames::copyName(series.uids[0], copy))
            << "a waiting copy";
    }
    const std::size_t held = objectsIn(folder).size();
    bvtest::DicomFixture changed = series.fixture;
    changed.rows = 24;
    const std::string other = source.str() + "changed.dcm";
    ASSERT_TRUE(changed.write(other));
    const Answers answers = send(port_, {other}, source.str() + "changed.log");
    EXPECT_EQ(answers.success, 0);
    EXPECT_EQ(answers.outOfResources, 1);
    EXPECT_EQ(objectsIn(folder).size(), held);
}

// A backlog filed while no frame runs (a minimized window) announces as many new images as may
// wait for a pass, then one with no text that has the lists read the library anew, and lets the
// rest go: what waits for the main loop stays bounded however large the backlog.
TEST_F(ServiceTest, ABacklogFiledWhileNoFrameRunsKeepsItsAnnouncementsBounded) {
    const std::size_t bound = dicomDBThread::kMaxWaitingAnnouncements;
    const std::size_t count = bound + 40;
    bvtest::TempDir source;
    Series backlog(source.str(), "1.2.826.0.1.3680043.9.58.7", static_cast<int>(count));
    const std::string library = root();
    dataService::destroyInstance();
    service_ = nullptr;
    const std::string folder = backlog.folderIn(library);
    fs::create_directories(folder);
    for (std::size_t i = 0; i < count; ++i) {
        fs::copy_file(backlog.files[i], folder + backlog.uids[i]);
    }
    studydb::StoreReconciler::markRunning(library);
    KeyRecorder announced(studydb::NOTIFY_DB_PATIENTS_READY);
    service_ = dataService::getInstance();
    ASSERT_TRUE(db()->ready());
    ASSERT_TRUE(bvtest::waitUntil([&] { return !db()->reconciling(); }));
    EXPECT_TRUE(announced.texts.empty());
    studydbtest::pumpFrames();
    ASSERT_EQ(announced.texts.size(), bound + 1);
    EXPECT_EQ(announced.texts.back(), "");
    EXPECT_EQ(rows("select ID from image").size(), count);
}

// A start after a run that left objects without their rows listens and returns to its caller
// (the screens come up) before the backlog is filed: here the reconcile cannot file anything
// while the test holds the library's lock, yet the node answers a verification and takes a new
// object. Let go, the backlog is filed beside it, its progress told up to its end and each new
// image announced to the lists.
TEST_F(ServiceTest, AStartWithABacklogListensBeforeItFilesTheBacklog) {
    const int count = 30;
    bvtest::TempDir source;
    Series backlog(source.str(), "1.2.826.0.1.3680043.9.58.4", count);
    const std::string library = root();
    dataService::destroyInstance();
    service_ = nullptr;
    const std::string folder = backlog.folderIn(library);
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        fs::copy_file(backlog.files[i], folder + backlog.uids[i]);
    }
    studydb::StoreReconciler::markRunning(library);
    KeyRecorder progress(studydb::NOTIFY_BACKLOG_PROGRESS);
    KeyRecorder announced(studydb::NOTIFY_DB_PATIENTS_READY);
    bvtest::TempDir later;
    Series arrival(later.str(), "1.2.826.0.1.3680043.9.58.5", 1);
    {
        // The reconcile notes whether the node listens once it has listed the library and, if so,
        // waits there until the scope is left. The hook holds nothing of the scope's: it is
        // taken away only once the reconcile has ended.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        auto listening = std::make_shared<std::atomic<bool>>(false);
        studydb::StoreReconciler::setBeforeFiling([listening, released, port = port_] {
            listening->store(bvtest::loopbackListening(port));
            if (listening->load()) {
                released.wait();
            }
        });
        struct Release {
            std::promise<void>& promise;
            ~Release() { promise.set_value(); }
        } releaseOnExit{release};
        service_ = dataService::getInstance();
        ASSERT_TRUE(db()->ready());
        ASSERT_TRUE(studydbtest::pumpUntil([&] { return listening->load(); }));
        EXPECT_TRUE(db()->reconciling());
        EXPECT_EQ(
            ChildProcess::run({"echoscu", "-aec", "rivodavo", "127.0.0.1", std::to_string(port_)},
                              source.str() + "echo.log"),
            0);
        EXPECT_EQ(send(port_, arrival.files, source.str() + "arrival.log").success, 1);
        EXPECT_TRUE(db()->reconciling());
        EXPECT_TRUE(rows("select ID from image").size() <= 1u);
    }
    ASSERT_TRUE(studydbtest::backlogFiled(db()));
    studydb::StoreReconciler::setBeforeFiling(nullptr);
    ASSERT_TRUE(studydbtest::pumpUntil([&] {
        return rows("select ID from image").size() == static_cast<std::size_t>(count + 1);
    }));
    // The lists learn of every image the backlog brought, as of an arrival. The arrival's own
    // announcement follows its row, from the worker, so it is waited for.
    ASSERT_TRUE(studydbtest::pumpUntil(
        [&] { return announced.texts.size() >= static_cast<std::size_t>(count + 1); }));
    studydbtest::pumpFrames();
    EXPECT_EQ(announced.texts.size(), static_cast<std::size_t>(count + 1));
    ASSERT_FALSE(progress.ints.empty());
    EXPECT_EQ(progress.ints.back(), progress.ids.back());
    EXPECT_GE(progress.ids.back(), count);
}
