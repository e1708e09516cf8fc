// What a sender was told is stored stays in the library: through an orderly shutdown in the
// middle of a transfer, through a crash of the node's process, and filed under the same patient
// as the folder import files it.
#include "ChildNode.h"
#include "ServiceFixture.h"
#include "dcmsdk/DcmFilePlacer.h"
#include "dcmsdk/DcmNames.h"
#include "dcmsdk/SeriesFolderNames.h"
#include "engine/base/Director.h"
#include "engine/base/RefPtr.h"
#include "engine/platform/Application.h"
#include "studydb/ArrivalIntake.h"
#include "studydb/FilingMarker.h"
#include "studydb/LibraryCallbacks.h"
#include "studydb/StoreReconciler.h"
#include "studydb/StoredFileRecord.h"
#include "studydb/StudyNotifications.h"
#include "studydb/StudyPaths.h"
#include "studydb/dataService.h"
#include "studydb/dicomDBThread.h"
#include "studydb/importDcm.h"
#include "studydb/sniffer.h"
#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/Latch.h"
#include "tests/support/lib/LoopbackListening.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/SmallDisk.h"
#include "tests/support/lib/WaitLimit.h"
#include "toolkit/core/NSDBUtil.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/UILocalConfig.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace fs = std::filesystem;
using bvtest::ChildProcess;
using studydbtest::KeyRecorder;
using studydbtest::ServiceTest;

namespace {

const int kSenders = 8;
const int kFilesPerSender = 60;
const std::size_t kAcknowledgedBeforeFault = 100;

// Source files of several senders at once, each sender its own series, of its own patient
// unless one patient is named.
struct SenderFiles {
    std::vector<std::vector<std::string>> batches;
    std::map<std::string, std::string> sopOfFile;

    explicit SenderFiles(const std::string& folder, const std::string& patient = std::string()) {
        for (int s = 0; s < kSenders; ++s) {
            bvtest::DicomFixture fixture;
            fixture.rows = 32;
            fixture.columns = 32;
            fixture.patientName = patient.empty() ? "Sender^" + std::to_string(s) : patient;
            fixture.patientID = patient.empty() ? "S" + std::to_string(s) : "S";
            fixture.studyInstanceUID = "1.2.826.0.1.3680043.9.70." + std::to_string(s);
            fixture.seriesInstanceUID = fixture.studyInstanceUID + ".1";
            batches.emplace_back();
            for (int i = 0; i < kFilesPerSender; ++i) {
                fixture.sopInstanceUID = fixture.seriesInstanceUID + "." + std::to_string(i + 1);
                fixture.instanceNumber = i + 1;
                const std::string path =
                    folder + std::to_string(s) + "-" + std::to_string(i) + ".dcm";
                fixture.write(path);
                batches.back().push_back(path);
                sopOfFile[path] = fixture.sopInstanceUID;
            }
        }
    }

    // storescu processes sending every batch to the port, with their logs in folder.
    std::vector<std::unique_ptr<ChildProcess>> send(int port, const std::string& folder) const {
        std::vector<std::unique_ptr<ChildProcess>> senders;
        for (int s = 0; s < kSenders; ++s) {
            std::vector<std::string> arguments = {"storescu", "-v",        "-aec",
                                                  "rivodavo", "127.0.0.1", std::to_string(port)};
            arguments.insert(arguments.end(), batches[s].begin(), batches[s].end());
            senders.push_back(std::make_unique<ChildProcess>());
            senders.back()->start(arguments, logOf(folder, s), ChildProcess::LogMode::Append);
        }
        return senders;
    }

    // SOP instance UIDs whose C-STORE the senders' logs show answered with Success.
    std::set<std::string> acknowledged(const std::string& folder) const {
        std::set<std::string> uids;
        for (int s = 0; s < kSenders; ++s) {
            std::ifstream log(logOf(folder, s));
            std::string line;
            std::string sending;
            const std::string prefix = "I: Sending file: ";
            while (std::getline(log, line)) {
                if (line.rfind(prefix, 0) == 0) {
                    sending = line.substr(prefix.size());
                } else if (line.find("Received Store Response (Success)") != std::string::npos &&
                           !sending.empty()) {
                    uids.insert(sopOfFile.at(sending));
                    sending.clear();
                }
            }
        }
        return uids;
    }

    static std::string logOf(const std::string& folder, int sender) {
        return folder + "storescu-" + std::to_string(sender) + ".log";
    }
};

std::set<std::string> imageUids(dicomDB* db) {
    std::lock_guard<std::recursive_mutex> guard(db->getLock());
    NSUI::NSDBDataModel rows;
    db->getConnection().getRecords("select imageUID from image", &rows);
    std::set<std::string> uids;
    for (int r = 0; r < rows.getRowCount(); ++r) {
        uids.insert(rows.getValue(r, 0));
    }
    return uids;
}

void waitForAll(std::vector<std::unique_ptr<ChildProcess>>& processes) {
    for (auto& process : processes) {
        process->wait();
    }
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        files.push_back(entry.path().filename().string());
    }
    return files;
}

int successes(const std::string& log) {
    std::ifstream in(log);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        count += line.find("Received Store Response (Success)") != std::string::npos ? 1 : 0;
    }
    return count;
}

// Sends `count` images of one series of the study to the node on `port` with storescu, its files
// and log in `folder`, and waits for it to end; how many stores the node answered with Success.
int sendSeries(int port, const std::string& studyUid, int count, const std::string& folder) {
    std::vector<std::string> arguments = {"storescu", "-v",        "-aec",
                                          "rivodavo", "127.0.0.1", std::to_string(port)};
    bvtest::DicomFixture fixture;
    fixture.studyInstanceUID = studyUid;
    fixture.seriesInstanceUID = studyUid + ".1";
    for (int i = 0; i < count; ++i) {
        fixture.sopInstanceUID = fixture.seriesInstanceUID + "." + std::to_string(i + 1);
        fixture.instanceNumber = i + 1;
        arguments.push_back(folder + std::to_string(i) + ".dcm");
        if (!fixture.write(arguments.back())) {
            return -1;
        }
    }
    const std::string log = folder + "storescu.log";
    ChildProcess::run(arguments, log);
    return successes(log);
}

// Stops the service, moves the library's database file (in `root`) into `disk` with a link in
// its place, and starts the service again.
dataService* restartWithTheDatabaseOn(const std::string& disk, const std::string& root) {
    const std::string database = root + "dicomDB";
    dataService::destroyInstance();
    fs::copy_file(database, disk + "dicomDB");
    fs::remove(database);
    fs::create_symlink(disk + "dicomDB", database);
    return dataService::getInstance();
}

// Every image row names a file that is there, and every object in a series folder has its row.
void expectRowsMatchFiles(dicomDB* db) {
    const std::string root = db->getDicomRoot();
    std::set<std::string> named;
    for (const auto& row : studydbtest::selectRows(
             db,
             "select series.path,image.file from image,series where image.seriesID=series.ID")) {
        named.insert(row[0] + row[1]);
        EXPECT_TRUE(fs::exists(root + row[0] + row[1])) << row[0] + row[1] << " has no file";
    }
    EXPECT_EQ(named.size(), studydbtest::selectRows(db, "select ID from image").size());
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (it.depth() == studydb::kSeriesFolderDepth && it->is_regular_file() &&
            !dcmSDK::SeriesFolderNames::isCompanion(name)) {
            const std::string relative = fs::relative(it->path(), root).string();
            EXPECT_EQ(named.count(relative), 1u) << relative << " has no row";
        }
    }
}

// Lets the node place a number of received objects into their series folders and holds each
// further one between the making of its folder and the move, its sender waiting for the answer,
// until the test allows more: what the library holds when the test acts is the test's choice, on
// any machine. The hook shares its state, so that a placing under way may outlive the gate, which
// opens and takes the hook away as it goes.
class PlacementGate {
public:
    explicit PlacementGate(int allowed) : state_(std::make_shared<State>()) {
        state_->allowed = allowed;
        dcmSDK::DcmFilePlacer::setBeforeMove(
            [state = state_](const std::string&) { state->pass(); });
    }
    ~PlacementGate() {
        open();
        dcmSDK::DcmFilePlacer::setBeforeMove(nullptr);
    }
    PlacementGate(const PlacementGate&) = delete;
    PlacementGate& operator=(const PlacementGate&) = delete;

    void allow(int more) {
        {
            std::lock_guard<std::mutex> guard(state_->mutex);
            state_->allowed += more;
        }
        state_->changed.notify_all();
    }
    void open() { allow(1 << 30); }
    // Placements waiting at the gate.
    int held() const {
        std::lock_guard<std::mutex> guard(state_->mutex);
        return state_->held;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int allowed = 0;
        int held = 0;

        void pass() {
            std::unique_lock<std::mutex> guard(mutex);
            ++held;
            bvtest::waitOn(
                changed, guard, [this] { return allowed > 0; }, "a permit to go on");
            --held;
            --allowed;
        }
    };
    std::shared_ptr<State> state_;
};

// The patient folder of a series folder.
std::string leadingFolder(const std::string& seriesFolder) {
    return seriesFolder.substr(0, seriesFolder.find('/'));
}

}  // namespace

TEST_F(ServiceTest, OrderlyShutdownMidTransferFilesEveryAcknowledgedImage) {
    bvtest::TempDir source;
    const SenderFiles files(source.str());
    PlacementGate gate(static_cast<int>(kAcknowledgedBeforeFault));
    auto senders = files.send(port_, source.str());
    ASSERT_TRUE(studydbtest::pumpUntil(
        [&] { return files.acknowledged(source.str()).size() >= kAcknowledgedBeforeFault; },
        120.0));
    // The application's exit path, with the senders still sending: the held arrivals go on as
    // it begins.
    gate.open();
    dataService::destroyInstance();
    waitForAll(senders);
    const std::set<std::string> acknowledged = files.acknowledged(source.str());

    service_ = dataService::getInstance();
    ASSERT_TRUE(db()->ready());
    ASSERT_TRUE(studydbtest::backlogFiled(db()));
    const std::set<std::string> filed = imageUids(db());
    for (const std::string& uid : acknowledged) {
        EXPECT_EQ(filed.count(uid), 1u) << uid << " was acknowledged but is not in the library";
    }
}

// An orderly exit with nearly every arrival of a transfer still queued: the worker holds after its
// first filing until the senders are done and the exit has dropped its queue. The exit waits for
// the filing under way at most, not for the queue, whose files stay on disk with the run left
// unclean, and the next start files every acknowledged image.
TEST_F(ServiceTest, AnOrderlyExitLeavesQueuedArrivalsOnDiskForTheNextStart) {
    bvtest::TempDir source;
    const SenderFiles files(source.str());
    const std::string library = root();
    auto sent = std::make_shared<std::atomic<bool>>(false);
    dicomDBThread::setAfterReceivedFile([sent] {
        // Bounded: a queue that is never dropped fails the test below rather than hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!(sent->load() &&
                 studydb::StoredFileRecord::alive(studydb::StoredFileRecord::Origin::kNode) == 0) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    auto senders = files.send(port_, source.str());
    waitForAll(senders);
    sent->store(true);
    const std::set<std::string> acknowledged = files.acknowledged(source.str());
    ASSERT_EQ(acknowledged.size(), static_cast<std::size_t>(kSenders * kFilesPerSender));
    dataService::destroyInstance();
    dicomDBThread::setAfterReceivedFile(nullptr);
    EXPECT_TRUE(studydb::StoreReconciler::lastRunEndedUnclean(library));

    service_ = dataService::getInstance();
    ASSERT_TRUE(db()->ready());
    ASSERT_TRUE(studydbtest::backlogFiled(db()));
    const std::set<std::string> filed = imageUids(db());
    for (const std::string& uid : acknowledged) {
        EXPECT_EQ(filed.count(uid), 1u) << uid << " was acknowledged but is not in the library";
    }
}

// A marker queued behind the filing (a retrieval's ready message) is no unfiled work: an orderly
// exit that lets it go with no arrival queued leaves the run clean, and the marker still tells
// its message as it goes. The worker holds after filing the one object until the exit has let
// the marker go.
TEST_F(ServiceTest, AnOrderlyExitWithOnlyAMarkerQueuedLeavesTheRunClean) {
    class Watched : public studydb::FilingMarker {
    public:
        explicit Watched(std::shared_ptr<std::atomic<bool>> gone)
            : FilingMarker(studydb::NOTIFY_RETRIEVE_FILED, "Marker^Only"), gone_(std::move(gone)) {}
        ~Watched() override { gone_->store(true); }

    private:
        std::shared_ptr<std::atomic<bool>> gone_;
    };
    bvtest::TempDir source;
    bvtest::DicomFixture fixture;
    const std::string object = source.str() + "one.dcm";
    ASSERT_TRUE(fixture.write(object));
    const std::string library = root();
    auto filed = std::make_shared<std::atomic<bool>>(false);
    auto gone = std::make_shared<std::atomic<bool>>(false);
    dicomDBThread::setAfterReceivedFile([filed, gone] {
        filed->store(true);
        // Bounded: a marker that is never let go fails the test below rather than hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!gone->load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ASSERT_EQ(ChildProcess::run(
                  {"storescu", "-aec", "rivodavo", "127.0.0.1", std::to_string(port_), object},
                  source.str() + "storescu.log"),
              0);
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return filed->load(); }));
    {
        // The queue keeps the only reference.
        cocos2d::RefPtr<Watched> marker(new Watched(gone));
        ASSERT_TRUE(studydb::ArrivalIntake::hand(marker.get()));
    }
    EXPECT_FALSE(gone->load());
    KeyRecorder told(studydb::NOTIFY_RETRIEVE_FILED);
    dataService::destroyInstance();
    dicomDBThread::setAfterReceivedFile(nullptr);
    EXPECT_TRUE(gone->load());
    EXPECT_FALSE(studydb::StoreReconciler::lastRunEndedUnclean(library));
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return !told.texts.empty(); }));
    EXPECT_EQ(told.texts, std::vector<std::string>{"Marker^Only"});
    service_ = dataService::getInstance();
}

// The study list's deletion of a patient while the node still receives its series: the
// acknowledged images it did not take (the one waiting to be filed as it ran, those that came
// after it) keep their rows and files, and no row names a missing file nor a file lacks its row,
// after a restart. The node places the first images and holds the rest on their way into the
// series folders; once those are filed and one more waits to be, the deletion takes the filed
// ones and the folders that held nothing else while the other senders wait for their answers,
// and the transfer goes on after it.
TEST_F(ServiceTest, APatientDeletedWhileItsSeriesArriveLeavesEveryRowWithItsFile) {
    bvtest::TempDir source;
    const SenderFiles files(source.str(), "Arriving^Patient");
    PlacementGate gate(static_cast<int>(kAcknowledgedBeforeFault));
    auto senders = files.send(port_, source.str());
    // Sixty images a sender: at most one sender has sent all of its own.
    ASSERT_TRUE(studydbtest::pumpUntil(
        [&] {
            return files.acknowledged(source.str()).size() == kAcknowledgedBeforeFault &&
                   rows("select ID from image").size() == kAcknowledgedBeforeFault &&
                   gate.held() >= kSenders - 1;
        },
        120.0));
    std::set<std::string> deleted;
    {
        // The worker files nothing more until the deletion has returned.
        std::lock_guard<std::recursive_mutex> hold(db()->getLock());
        gate.allow(1);
        ASSERT_TRUE(studydbtest::pumpUntil([&] {
            return files.acknowledged(source.str()).size() == kAcknowledgedBeforeFault + 1;
        }));
        deleted = imageUids(db());
        ASSERT_TRUE(db()->deletePatient(rows("select ID from patient")[0][0]));
    }
    gate.open();
    waitForAll(senders);
    const std::set<std::string> acknowledged = files.acknowledged(source.str());
    ASSERT_EQ(acknowledged.size(), static_cast<std::size_t>(kSenders * kFilesPerSender));

    // An orderly exit and a start: what the exit left unfiled, the start files.
    dataService::destroyInstance();
    service_ = dataService::getInstance();
    ASSERT_TRUE(db()->ready());
    ASSERT_TRUE(studydbtest::backlogFiled(db()));
    const std::set<std::string> filed = imageUids(db());
    for (const std::string& uid : acknowledged) {
        if (deleted.count(uid) == 0) {
            EXPECT_EQ(filed.count(uid), 1u) << uid << " was acknowledged and not deleted";
        }
    }
    expectRowsMatchFiles(db());
}

// A second copy of a filed image (another version of it), received while the library's lock
// keeps the worker from filing it, then the patient's deletion, then the filing: the copy was
// received before the deletion removed the image's file and is filed after the deletion's commit,
// the window in which a copy that took the file's name lost its file to the deletion and kept a
// row naming nothing.
TEST_F(ServiceTest, ASecondCopyReceivedBesideAFileBeingDeletedKeepsItsRowAndFile) {
    bvtest::TempDir source;
    bvtest::DicomFixture fixture;
    fixture.studyInstanceUID = "1.2.826.0.1.3680043.9.77.1";
    fixture.seriesInstanceUID = fixture.studyInstanceUID + ".1";
    fixture.sopInstanceUID = fixture.seriesInstanceUID + ".1";
    const std::string path = source.str() + "one.dcm";
    ASSERT_TRUE(fixture.write(path));
    fixture.rows = 24;
    const std::string changed = source.str() + "changed.dcm";
    ASSERT_TRUE(fixture.write(changed));
    const auto send = [&](const std::string& file) {
        return std::vector<std::string>{
            "storescu", "-v", "-aec", "rivodavo", "127.0.0.1", std::to_string(port_), file};
    };
    ASSERT_EQ(ChildProcess::run(send(path), source.str() + "first.log"), 0);
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return rows("select ID from image").size() == 1; }));
    const std::string patient = rows("select ID from patient")[0][0];
    {
        std::lock_guard<std::recursive_mutex> hold(db()->getLock());
        ChildProcess::run(send(changed), source.str() + "second.log");
        ASSERT_EQ(successes(source.str() + "second.log"), 1);
        ASSERT_TRUE(db()->deletePatient(patient));
    }
    EXPECT_TRUE(studydbtest::pumpUntil([&] {
        return rows("select imageUID from image") ==
               std::vector<std::vector<std::string>>{{fixture.sopInstanceUID}};
    }));
    expectRowsMatchFiles(db());
}

// A second copy of a filed image takes its file's place, through the node, the import and the
// reconcile of a start after a kill that came before it was filed: one row, one file, the
// newest copy.
TEST_F(ServiceTest, ASecondCopyOfAFiledImageTakesItsPlace) {
    const std::string library = root();
    bvtest::TempDir source;
    const auto folderOf = [&](const bvtest::DicomFixture& fixture) {
        return library +
               dcmSDK::DcmNames::seriesFolder(fixture.patientName, fixture.patientID,
                                              fixture.studyInstanceUID, fixture.seriesInstanceUID) +
               "/";
    };
    const auto filesOf = [&](const std::string& folder) {
        std::vector<std::string> objects;
        for (const std::string& name : filesIn(folder)) {
            if (!dcmSDK::SeriesFolderNames::isCompanion(name)) {
                objects.push_back(name);
            }
        }
        return objects;
    };
    enum Way { kNode, kImport, kReconcile };
    const struct {
        const char* what;
        Way way;
    } cases[] = {{"through the node", kNode},
                 {"through the import", kImport},
                 {"through a start after a kill", kReconcile}};
    importDcm* importer = importDcm::create();
    importer->retain();
    importer->setDicomRoot(library);
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        bvtest::DicomFixture fixture;
        fixture.studyInstanceUID = "1.2.826.0.1.3680043.9.78." + std::to_string(c);
        fixture.seriesInstanceUID = fixture.studyInstanceUID + ".1";
        fixture.sopInstanceUID = fixture.seriesInstanceUID + ".1";
        const std::string first = source.str() + std::to_string(c) + "-first.dcm";
        ASSERT_TRUE(fixture.write(first));
        // The same object as another sender encoded it: a larger file.
        fixture.rows = 48;
        const std::string second = source.str() + std::to_string(c) + "-second.dcm";
        ASSERT_TRUE(fixture.write(second));
        const std::string folder = folderOf(fixture);
        const auto sendOne = [&](const std::string& file) {
            ChildProcess::run(
                {"storescu", "-aec", "rivodavo", "127.0.0.1", std::to_string(port_), file},
                source.str() + "storescu.log");
        };
        sendOne(first);
        ASSERT_TRUE(studydbtest::pumpUntil([&] {
            return rows("select ID from image").size() == c + 1;
        })) << cases[c].what;
        const std::uintmax_t firstSize = fs::file_size(folder + fixture.sopInstanceUID);
        studydbtest::ArrivalCount received(db());
        if (cases[c].way == kNode) {
            sendOne(second);
        } else if (cases[c].way == kImport) {
            importer->importPath(second, false);
        } else {
            dataService::destroyInstance();
            fs::copy_file(second, folder + fixture.sopInstanceUID + "-1");
            studydb::StoreReconciler::markRunning(library);
            service_ = dataService::getInstance();
            ASSERT_TRUE(db()->ready());
            ASSERT_TRUE(studydbtest::backlogFiled(db()));
        }
        if (cases[c].way != kReconcile) {
            ASSERT_TRUE(studydbtest::pumpUntil([&] { return received.size() == 1; }));
            // The worker answers in order: once the patients are read, the copy is filed.
            bool answered = false;
            db()->requestPatients([&](NSUI::NSDBDataModel*) { answered = true; });
            ASSERT_TRUE(studydbtest::pumpUntil([&] { return answered; }));
        }
        EXPECT_EQ(filesOf(folder), std::vector<std::string>{fixture.sopInstanceUID})
            << cases[c].what;
        std::error_code error;
        EXPECT_GT(fs::file_size(folder + fixture.sopInstanceUID, error), firstSize)
            << cases[c].what;
        EXPECT_EQ(rows("select ID from image").size(), c + 1) << cases[c].what;
    }
    importer->shutdown();
    importer->release();
    expectRowsMatchFiles(db());
}

// A series filed before the patient folder was hashed from the name's key keeps receiving into
// its recorded folder, through the node and through the reconcile of an unclean start.
TEST_F(ServiceTest, NewInstancesOfASeriesFiledUnderTheOlderFolderRuleJoinItsFolder) {
    const std::string library = root();
    const std::string study = "1.2.826.0.1.3680043.9.74.1";
    const std::string series = study + ".1";
    const std::string legacy = "Doe^Jane^_P5/" + study + "/" + series + "/";
    bvtest::DicomFixture fixture;
    fixture.patientName = "Doe^Jane^";
    fixture.patientID = "P5";
    fixture.studyInstanceUID = study;
    fixture.seriesInstanceUID = series;
    fixture.sopInstanceUID = series + ".1";
    fs::create_directories(library + legacy);
    ASSERT_TRUE(fixture.write(library + legacy + dcmSDK::DcmNames::fileNameFor(series + ".1")));
    {
        std::lock_guard<std::recursive_mutex> guard(db()->getLock());
        NSUI::NSDBUtil& connection = db()->getConnection();
        ASSERT_TRUE(connection.executeSql(
            "insert into patient(name,patientIDHospital,updateTime) values (?,?,?)",
            {"Doe^Jane^", "P5", "2020-01-01 00:00:00"}));
        ASSERT_TRUE(connection.executeSql(
            "insert into study(patientID,studyUID,updateTime) select ID,?,? from patient",
            {study, "2020-01-01 00:00:00"}));
        ASSERT_TRUE(connection.executeSql(
            "insert into series(studyID,seriesUID,updateTime,path) select ID,?,?,? from study",
            {series, "2020-01-01 00:00:00", legacy}));
        ASSERT_TRUE(
            connection.executeSql("insert into image(seriesID,imageUID,instanceID,file) "
                                  "select ID,?,'1',? from series",
                                  {series + ".1", dcmSDK::DcmNames::fileNameFor(series + ".1")}));
    }
    const std::string hashed =
        dcmSDK::DcmNames::seriesFolder("Doe^Jane", "P5", study, series) + "/";

    bvtest::TempDir source;
    fixture.patientName = "Doe^Jane";
    fixture.sopInstanceUID = series + ".2";
    fixture.instanceNumber = 2;
    ASSERT_TRUE(fixture.write(source.str() + "2.dcm"));
    const std::string log = source.str() + "storescu.log";
    ChildProcess::run({"storescu", "-aec", "rivodavo", "127.0.0.1", std::to_string(port_),
                       source.str() + "2.dcm"},
                      log);
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return rows("select ID from image").size() == 2; }));

    // An object the node acknowledged into the hashed folder before a kill.
    dataService::destroyInstance();
    fixture.sopInstanceUID = series + ".3";
    fixture.instanceNumber = 3;
    fs::create_directories(library + hashed);
    ASSERT_TRUE(fixture.write(library + hashed + dcmSDK::DcmNames::fileNameFor(series + ".3")));
    studydb::StoreReconciler::markRunning(library);
    service_ = dataService::getInstance();
    ASSERT_TRUE(db()->ready());
    ASSERT_TRUE(studydbtest::backlogFiled(db()));

    EXPECT_EQ(rows("select series.path,image.imageUID from image,series where "
                   "image.seriesID=series.ID order by image.imageUID"),
              (std::vector<std::vector<std::string>>{
                  {legacy, series + ".1"}, {legacy, series + ".2"}, {legacy, series + ".3"}}));
    EXPECT_FALSE(fs::exists(library + leadingFolder(hashed)));
    expectRowsMatchFiles(db());
}

// Writes into a series folder cut off by a kill leave their temporaries; the start after it
// removes them and keeps the folder's own files.
TEST_F(ServiceTest, AStartAfterAKillRemovesCutOffWritesFromSeriesFolders) {
    const std::string library = root();
    bvtest::TempDir source;
    bvtest::DicomFixture fixture;
    ASSERT_TRUE(fixture.write(source.str() + "1.dcm"));
    ChildProcess::run({"storescu", "-aec", "rivodavo", "127.0.0.1", std::to_string(port_),
                       source.str() + "1.dcm"},
                      source.str() + "storescu.log");
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return rows("select ID from image").size() == 1; }));
    const std::string folder = library + rows("select path from series")[0][0];
    dataService::destroyInstance();

    const struct {
        std::string name;
        bool kept;
    } cases[] = {{".1.2.3.dcm.4242-7.tmp", false},
                 {"thrumb0.part", false},
                 {"thrumb0", true},
                 {".hidden", true},
                 {"1.2.3.part", true}};
    for (const auto& one : cases) {
        std::ofstream(folder + one.name) << "x";
    }
    studydb::StoreReconciler::markRunning(library);
    service_ = dataService::getInstance();
    ASSERT_TRUE(db()->ready());
    ASSERT_TRUE(studydbtest::backlogFiled(db()));
    for (const auto& one : cases) {
        EXPECT_EQ(fs::exists(folder + one.name), one.kept) << one.name;
    }
    EXPECT_EQ(rows("select ID from image").size(), 1u);
}

// An object that the folder its series row records can never take is set aside, out of the
// series folders, through the reconcile of an unclean start and through the node: what can be
// filed is, the run ends clean, and the next start reconciles nothing.
TEST_F(ServiceTest, AnObjectThatCanNeverBeFiledIsSetAsideAndHoldsNoStartToAReconcile) {
    const std::string library = root();
    const struct {
        const char* what;
        std::string recorded;  // the series row's folder
        std::string blocker;   // a plain file where that folder would go
    } cases[] = {
        {"a row of an older library without a folder", "", ""},
        {"a folder the library refuses", "reformat/x/y/", ""},
        {"a plain file where the folder goes", "Blocked_P2/s/x/", "Blocked_P2"},
    };
    const std::string study = "1.2.826.0.1.3680043.9.75.";
    const auto seriesOf = [&](std::size_t c) { return study + std::to_string(c) + ".1"; };
    const auto fixtureOf = [&](std::size_t c, int instance) {
        bvtest::DicomFixture fixture;
        fixture.patientName = "Refused^" + std::to_string(c);
        fixture.patientID = "R" + std::to_string(c);
        fixture.studyInstanceUID = study + std::to_string(c);
        fixture.seriesInstanceUID = seriesOf(c);
        fixture.sopInstanceUID = seriesOf(c) + "." + std::to_string(instance);
        fixture.instanceNumber = instance;
        return fixture;
    };
    const auto arrivalFolder = [&](const bvtest::DicomFixture& fixture) {
        return dcmSDK::DcmNames::seriesFolder(fixture.patientName, fixture.patientID,
                                              fixture.studyInstanceUID, fixture.seriesInstanceUID) +
               "/";
    };
    {
        std::lock_guard<std::recursive_mutex> guard(db()->getLock());
        NSUI::NSDBUtil& connection = db()->getConnection();
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            const bvtest::DicomFixture fixture = fixtureOf(c, 1);
            ASSERT_TRUE(connection.executeSql(
                "insert into patient(name,patientIDHospital,updateTime) values (?,?,?)",
                {fixture.patientName, fixture.patientID, "2020-01-01 00:00:00"}));
            ASSERT_TRUE(connection.executeSql(
                "insert into study(patientID,studyUID,updateTime) "
                "select ID,?,? from patient where "
                "patientIDHospital=?",
                {fixture.studyInstanceUID, "2020-01-01 00:00:00", fixture.patientID}));
            ASSERT_TRUE(
                cases[c].recorded.empty()
                    ? connection.executeSql("insert into series(studyID,seriesUID,updateTime) "
                                            "select ID,?,? from study where studyUID=?",
                                            {fixture.seriesInstanceUID, "2020-01-01 00:00:00",
                                             fixture.studyInstanceUID})
                    : connection.executeSql(
                          "insert into series(studyID,seriesUID,updateTime,path) select "
                          "ID,?,?,? from study where studyUID=?",
                          {fixture.seriesInstanceUID, "2020-01-01 00:00:00", cases[c].recorded,
                           fixture.studyInstanceUID}));
            if (!cases[c].blocker.empty()) {
                std::ofstream(library + cases[c].blocker) << "not a folder";
            }
        }
    }
    dataService::destroyInstance();
    // Acknowledged before a kill: one object of each refused series, and one of a new series.
    std::map<std::string, std::uintmax_t> sizes;
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const bvtest::DicomFixture fixture = fixtureOf(c, 1);
        const std::string file = arrivalFolder(fixture) + fixture.sopInstanceUID;
        fs::create_directories(library + arrivalFolder(fixture));
        ASSERT_TRUE(fixture.write(library + file));
        sizes[file] = fs::file_size(library + file);
    }
    bvtest::DicomFixture good;
    good.studyInstanceUID = "1.2.826.0.1.3680043.9.75.9";
    good.seriesInstanceUID = good.studyInstanceUID + ".1";
    good.sopInstanceUID = good.seriesInstanceUID + ".1";
    fs::create_directories(library + arrivalFolder(good));
    ASSERT_TRUE(good.write(library + arrivalFolder(good) + good.sopInstanceUID));
    studydb::StoreReconciler::markRunning(library);

    service_ = dataService::getInstance();
    ASSERT_TRUE(db()->ready());
    ASSERT_TRUE(studydbtest::backlogFiled(db()));
    EXPECT_EQ(rows("select imageUID from image"),
              (std::vector<std::vector<std::string>>{{good.sopInstanceUID}}));
    // A second object of the first refused series, through the node.
    bvtest::TempDir source;
    const bvtest::DicomFixture sent = fixtureOf(0, 2);
    ASSERT_TRUE(sent.write(source.str() + "sent.dcm"));
    const std::string log = source.str() + "storescu.log";
    ChildProcess::run({"storescu", "-v", "-aec", "rivodavo", "127.0.0.1", std::to_string(port_),
                       source.str() + "sent.dcm"},
                      log);
    ASSERT_EQ(successes(log), 1);
    const std::string sentFile = arrivalFolder(sent) + sent.sopInstanceUID;
    const std::string sentPatient = library + leadingFolder(arrivalFolder(sent));
    EXPECT_TRUE(studydbtest::pumpUntil(
        [&] { return fs::exists(library + ".unfiled/" + sentFile) && !fs::exists(sentPatient); }));
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        EXPECT_FALSE(fs::exists(library + leadingFolder(arrivalFolder(fixtureOf(c, 1)))))
            << cases[c].what;
    }
    for (const auto& [file, size] : sizes) {
        std::error_code error;
        EXPECT_EQ(fs::file_size(library + ".unfiled/" + file, error), size) << file;
    }
    dataService::destroyInstance();
    EXPECT_FALSE(studydb::StoreReconciler::lastRunEndedUnclean(library));

    // A partial file only a reconcile removes: the next start leaves it.
    fs::create_directories(library + ".incoming");
    std::ofstream(library + ".incoming/left.part") << "left";
    service_ = dataService::getInstance();
    ASSERT_TRUE(db()->ready());
    ASSERT_TRUE(studydbtest::backlogFiled(db()));
    EXPECT_TRUE(fs::exists(library + ".incoming/left.part"));
    EXPECT_EQ(rows("select imageUID from image"),
              (std::vector<std::vector<std::string>>{{good.sopInstanceUID}}));
    expectRowsMatchFiles(db());
}

// A start whose reconcile finds the database's disk too full to file anything keeps what it could
// not file and files it once room is made, in the same run, which then ends clean.
TEST_F(ServiceTest, ObjectsAStartCouldNotFileOnAFullDiskAreFiledOnceThereIsRoom) {
    bvtest::TempDir disk;
    const bvtest::SmallDisk small(disk.str());
    if (!small.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const std::string library = root();
    const std::string database = library + "dicomDB";
    dataService::destroyInstance();
    fs::copy_file(database, disk.str() + "dicomDB");
    fs::remove(database);
    fs::create_symlink(disk.str() + "dicomDB", database);
    const std::size_t count = 3;
    bvtest::DicomFixture fixture;
    fixture.studyInstanceUID = "1.2.826.0.1.3680043.9.76.1";
    fixture.seriesInstanceUID = fixture.studyInstanceUID + ".1";
    const std::string folder =
        library +
        dcmSDK::DcmNames::seriesFolder(fixture.patientName, fixture.patientID,
                                       fixture.studyInstanceUID, fixture.seriesInstanceUID) +
        "/";
    fs::create_directories(folder);
    for (std::size_t i = 0; i < count; ++i) {
        fixture.sopInstanceUID = fixture.seriesInstanceUID + "." + std::to_string(i + 1);
        ASSERT_TRUE(fixture.write(folder + fixture.sopInstanceUID));
    }
    studydb::StoreReconciler::markRunning(library);
    // Room to open the database (its shared-memory file), none to write a transaction.
    const std::string filler = disk.str() + "filler";
    small.fill(filler);
    fs::resize_file(filler, fs::file_size(filler) - 40 * 1024);

    service_ = dataService::getInstance();
    ASSERT_TRUE(db()->ready());
    ASSERT_TRUE(studydbtest::backlogFiled(db()));
    ASSERT_EQ(rows("select ID from image").size(), 0u);
    fs::remove(filler);
    EXPECT_TRUE(
        studydbtest::pumpUntil([&] { return rows("select ID from image").size() == count; }));
    dataService::destroyInstance();
    service_ = nullptr;
    EXPECT_FALSE(studydb::StoreReconciler::lastRunEndedUnclean(library));
}

TEST_F(ServiceTest, ImagesAcknowledgedWhileTheDatabaseDiskIsFullAreFiledAtTheNextStart) {
    bvtest::TempDir source;
    bvtest::TempDir disk;
    const bvtest::SmallDisk small(disk.str());
    if (!small.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    // The database moves to the small disk, which fills up once it is open; the objects still
    // fit on theirs.
    service_ = restartWithTheDatabaseOn(disk.str(), root());
    ASSERT_TRUE(db()->ready());
    ASSERT_TRUE(studydbtest::backlogFiled(db()));
    small.fill(disk.str() + "filler");

    const int count = 4;
    ASSERT_EQ(sendSeries(port_, "1.2.826.0.1.3680043.9.72.1", count, source.str()), count);

    // An orderly exit (which files what the node announced), space freed, and a start.
    dataService::destroyInstance();
    fs::remove(disk.str() + "filler");
    service_ = dataService::getInstance();
    ASSERT_TRUE(db()->ready());
    ASSERT_TRUE(studydbtest::backlogFiled(db()));
    EXPECT_EQ(rows("select ID from image").size(), static_cast<std::size_t>(count));
    dataService::destroyInstance();
    service_ = nullptr;
}

// Room made while the program runs: what was acknowledged while the database's disk was full is
// filed without a restart.
TEST_F(ServiceTest, ImagesAcknowledgedWhileTheDatabaseDiskIsFullAreFiledOnceThereIsRoom) {
    bvtest::TempDir source;
    bvtest::TempDir disk;
    const bvtest::SmallDisk small(disk.str());
    if (!small.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    service_ = restartWithTheDatabaseOn(disk.str(), root());
    ASSERT_TRUE(db()->ready());
    ASSERT_TRUE(studydbtest::backlogFiled(db()));
    // A favourite row, so that reading the favourites answers.
    ASSERT_GT(db()->insertTextNote("note"), 0);
    small.fill(disk.str() + "filler");
    studydbtest::ArrivalCount received(db());

    const std::size_t count = 4;
    ASSERT_EQ(
        sendSeries(port_, "1.2.826.0.1.3680043.9.72.2", static_cast<int>(count), source.str()),
        static_cast<int>(count));
    // The worker answers in order: once the favourites are read, it has tried every image.
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return received.size() == count; }));
    bool answered = false;
    db()->requestFavorites([&](NSUI::NSDBDataModel*) { answered = true; });
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return answered; }));
    ASSERT_EQ(rows("select ID from image").size(), 0u);

    fs::remove(disk.str() + "filler");
    EXPECT_TRUE(
        studydbtest::pumpUntil([&] { return rows("select ID from image").size() == count; }));
    // Filed in this run, the run ends clean.
    const std::string folder = root();
    dataService::destroyInstance();
    service_ = nullptr;
    EXPECT_FALSE(studydb::StoreReconciler::lastRunEndedUnclean(folder));
}

// A minimized window stops the director, and with it every pass of the main loop, but not the
// filing: more objects than the node lets wait are all acknowledged and filed while no frame
// runs, and the lists hear of each once the frames come back.
TEST_F(ServiceTest, ObjectsSentWhileTheDirectorIsStoppedAreAcknowledgedAndFiled) {
    bvtest::TempDir source;
    const int count = static_cast<int>(dicomDB::kMaxWaitingToBeFiled) + 100;
    studydbtest::KeyRecorder announced(studydb::NOTIFY_DB_PATIENTS_READY);
    cocos2d::Director* director = cocos2d::Director::getInstance();
    director->stopAnimation();
    struct Restart {
        ~Restart() { cocos2d::Director::getInstance()->startAnimation(); }
    } restartOnExit;
    ASSERT_FALSE(director->isAnimationRunning());

    EXPECT_EQ(sendSeries(port_, "1.2.826.0.1.3680043.9.72.3", count, source.str()), count);
    EXPECT_TRUE(studydbtest::pumpUntil([&] {
        return rows("select ID from image").size() == static_cast<std::size_t>(count);
    })) << rows("select ID from image").size()
        << " of " << count << " filed";
    EXPECT_TRUE(announced.texts.empty()) << "a pass ran while the director was stopped";

    // The announcements that waited past the bound come as one that has the lists read anew.
    director->startAnimation();
    const std::size_t kept = dicomDBThread::kMaxWaitingAnnouncements;
    ASSERT_GT(static_cast<std::size_t>(count), kept);
    EXPECT_TRUE(studydbtest::pumpUntil([&] { return announced.texts.size() >= kept + 1; }))
        << announced.texts.size() << " of " << kept + 1 << " announced";
    studydbtest::pumpFrames();
    // The rows are counted as the filings commit, a little before the worker hands the last of
    // them back: on a slow machine those come after the read-anew, each announced as usual.
    ASSERT_GE(announced.texts.size(), kept + 1);
    ASSERT_LE(announced.texts.size(), static_cast<std::size_t>(count) + 1);
    for (std::size_t i = 0; i < announced.texts.size(); ++i) {
        EXPECT_EQ(announced.texts[i].empty(), i == kept) << i;
    }
}

// The node of the crash test, run in a process of its own until the test kills it.
TEST(NodeChild, ServesUntilKilled) {
    const std::optional<studydbtest::ChildNodePlace> place = studydbtest::childNodePlace();
    if (!place) {
        GTEST_SKIP() << "runs only as the node of the crash test";
    }
    studydbtest::LoopbackNetwork network;
    studydbtest::setUpChildNode(*place);
    // Past the images the crash test waits for, what arrives waits on its way into its series
    // folder: the kill comes while the senders still send, on any machine.
    PlacementGate gate(static_cast<int>(kAcknowledgedBeforeFault));
    dataService::getInstance();
    studydbtest::pumpUntil([] { return false; }, 300.0);
    gate.open();
    dataService::destroyInstance();
}

TEST(NodeCrash, RestartFilesAcknowledgedImagesAndDropsPartialFiles) {
    bvtest::TempDir storage;
    bvtest::TempDir source;
    const std::string folder = storage.str() + "dicom/";
    const int port = bvtest::freeLoopbackPort();
    const SenderFiles files(source.str());

    ChildProcess node;
    ASSERT_TRUE(studydbtest::startChildNode(node, "NodeChild.ServesUntilKilled", folder, port,
                                            source.str() + "node.log"));
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return bvtest::loopbackListening(port); }, 60.0));
    auto senders = files.send(port, source.str());
    ASSERT_TRUE(studydbtest::pumpUntil(
        [&] { return files.acknowledged(source.str()).size() >= kAcknowledgedBeforeFault; },
        120.0));
    node.kill();
    waitForAll(senders);
    const std::set<std::string> acknowledged = files.acknowledged(source.str());
    ASSERT_EQ(acknowledged.size(), kAcknowledgedBeforeFault);
    // A transfer the crash cut off half-way, whatever the kill itself left behind.
    std::ofstream(folder + ".incoming/0-0.part") << "never acknowledged";

    studydbtest::LoopbackNetwork network;
    dicomDB* db = nullptr;
    ASSERT_TRUE(studydbtest::reopenLibrary(folder, db));
    const std::set<std::string> filed = imageUids(db);
    for (const std::string& uid : acknowledged) {
        EXPECT_EQ(filed.count(uid), 1u) << uid << " was acknowledged but is not in the library";
    }
    EXPECT_TRUE(filesIn(folder + ".incoming").empty());
    EXPECT_TRUE(studydb::StoreReconciler::lastRunEndedUnclean(folder));
    db->shutdown();
    EXPECT_FALSE(studydb::StoreReconciler::lastRunEndedUnclean(folder));
    db->release();
    NSUI::setEncodedUserDefault("app_dicom_path", "");
}

TEST(LibraryLock, ASecondProcessOnTheLibraryNeitherReconcilesNorWrites) {
    bvtest::TempDir storage;
    bvtest::TempDir source;
    const std::string folder = storage.str() + "dicom/";
    const int port = bvtest::freeLoopbackPort();
    ChildProcess first;
    ASSERT_TRUE(studydbtest::startChildNode(first, "NodeChild.ServesUntilKilled", folder, port,
                                            source.str() + "node.log"));
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return bvtest::loopbackListening(port); }, 60.0));
    // The first one's transfer in flight, and the marker of its run.
    fs::create_directories(folder + ".incoming");
    std::ofstream(folder + ".incoming/0-0.part") << "in flight";
    ASSERT_TRUE(studydb::StoreReconciler::lastRunEndedUnclean(folder));

    studydbtest::LoopbackNetwork network;
    NSUI::setEncodedUserDefault("app_dicom_path", folder);
    const int secondPort = bvtest::freeLoopbackPort();
    dicomDB::setNodePort(std::to_string(secondPort));
    auto* second = new dicomDB();
    ASSERT_TRUE(second->init());
    EXPECT_FALSE(second->ready());
    EXPECT_GT(second->libraryInUseBy(), 0);
    EXPECT_NE(second->libraryInUseBy(), static_cast<long>(getpid()));
    EXPECT_FALSE(bvtest::loopbackListening(secondPort));
    EXPECT_EQ(filesIn(folder + ".incoming"), std::vector<std::string>{"0-0.part"});
    second->shutdown();
    second->release();
    EXPECT_TRUE(studydb::StoreReconciler::lastRunEndedUnclean(folder));

    // The first one still files what it is sent.
    bvtest::DicomFixture fixture;
    const std::string path = source.str() + "one.dcm";
    ASSERT_TRUE(fixture.write(path));
    EXPECT_EQ(
        ChildProcess::run({"storescu", "-aec", "rivodavo", "127.0.0.1", std::to_string(port), path},
                          source.str() + "storescu.log"),
        0);
    first.kill();
    // Once it is gone, the library is this process's to open.
    auto* after = new dicomDB();
    ASSERT_TRUE(after->init());
    EXPECT_TRUE(after->ready());
    EXPECT_EQ(after->libraryInUseBy(), 0);
    after->shutdown();
    after->release();
    NSUI::setEncodedUserDefault("app_dicom_path", "");
}

namespace {

// An application whose language is Chinese, as a user's would be.
class ChineseApplication : public cocos2d::Application {
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    cocos2d::LanguageType getCurrentLanguage() override { return cocos2d::LanguageType::CHINESE; }
};

class ChineseServiceTest : public ServiceTest {
protected:
    void SetUp() override {
        application_ = std::make_unique<ChineseApplication>();
        ServiceTest::SetUp();
    }
    void TearDown() override {
        ServiceTest::TearDown();
        application_.reset();
    }

    std::unique_ptr<ChineseApplication> application_;
};

}  // namespace

TEST_F(ChineseServiceTest, AFileWithoutCharacterSetSentAndImportedIsOnePatient) {
    bvtest::TempDir source;
    bvtest::DicomFixture fixture;
    fixture.patientName = "Wang^\xcd\xf5";  // GB18030, and no Specific Character Set says so
    fixture.sopInstanceUID = "1.2.826.0.1.3680043.9.71.1";
    const std::string path = source.str() + "wang.dcm";
    ASSERT_TRUE(fixture.write(path));
    ASSERT_EQ(ChildProcess::run(
                  {"storescu", "-aec", "rivodavo", "127.0.0.1", std::to_string(port_), path},
                  source.str() + "storescu.log"),
              0);
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return !rows("select ID from image").empty(); }));

    studydbtest::ArrivalCount imported(db());
    importDcm* importer = importDcm::create();
    importer->retain();
    importer->setDicomRoot(root());
    importer->importPath(path, false);
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return imported.size() > 0; }));
    // The worker runs in order: once a later request is answered, the import is filed.
    bool answered = false;
    db()->requestPatients([&answered](NSUI::NSDBDataModel*) { answered = true; });
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return answered; }));
    importer->shutdown();
    importer->release();

    const auto patients = rows("select name from patient");
    ASSERT_EQ(patients.size(), 1u);
    EXPECT_EQ(patients[0][0], "Wang^\xe7\x8e\x8b");
    EXPECT_EQ(rows("select ID from image").size(), 1u);
}

namespace {

// Waits until the watcher tells that the file `name` was read and closed; false after twenty
// seconds without it.
bool waitForRead(int watcher, const std::string& name) {
    pollfd ready{watcher, POLLIN, 0};
    while (poll(&ready, 1, 20000) > 0) {
        alignas(inotify_event) char events[4096];
        const ssize_t length = read(watcher, events, sizeof(events));
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if ((event->mask & IN_CLOSE_NOWRITE) != 0 && event->len > 0 && name == event->name) {
                return true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

}  // namespace

// A resent object equal to the filed image compares itself with the image, then waits in its
// session for the library's lock, which a filing holds across a whole-file compare (here the
// test holds it): the exit stops the node without waiting for that lock. The session gives up,
// its sender is told nothing was stored, and the library keeps its one image.
TEST_F(ServiceTest, AnExitStopsTheNodeWhileASessionWaitsForTheLibrarysLock) {
    bvtest::TempDir source;
    bvtest::DicomFixture fixture;
    fixture.studyInstanceUID = "1.2.826.0.1.3680043.9.79.1";
    fixture.seriesInstanceUID = fixture.studyInstanceUID + ".1";
    fixture.sopInstanceUID = fixture.seriesInstanceUID + ".1";
    const std::string path = source.str() + "one.dcm";
    ASSERT_TRUE(fixture.write(path));
    const std::vector<std::string> send = {
        "storescu", "-v", "-aec", "rivodavo", "127.0.0.1", std::to_string(port_), path};
    ASSERT_EQ(ChildProcess::run(send, source.str() + "first.log"), 0);
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return rows("select ID from image").size() == 1; }));
    studydbtest::pumpFrames();
    const std::string folder = root() + dcmSDK::DcmNames::seriesFolder(
                                            fixture.patientName, fixture.patientID,
                                            fixture.studyInstanceUID, fixture.seriesInstanceUID);
    const std::vector<std::string> images = filesIn(folder + "/");
    ASSERT_EQ(images.size(), 1u);
    const int watcher = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(inotify_add_watch(watcher, folder.c_str(), IN_CLOSE_NOWRITE), 0);

    dcmSDK::dcmServer* node = &db()->getServer();
    bvtest::Latch locked;
    std::atomic<bool> stoppedWhileHeld{false};
    // The database goes only once its lock is let go: the holder's last look at the node is
    // made before.
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> hold(db()->getLock());
        locked.open();
        stoppedWhileHeld =
            bvtest::waitUntil([node] { return !node->isRunning(); }, std::chrono::seconds(20));
    });
    locked.wait();
    ChildProcess resend;
    const std::string log = source.str() + "second.log";
    ASSERT_TRUE(resend.start(send, log));
    const bool compared = waitForRead(watcher, images[0]);
    close(watcher);
    dataService::destroyInstance();
    holder.join();
    ASSERT_TRUE(compared);
    EXPECT_TRUE(stoppedWhileHeld);
    resend.wait();
    EXPECT_EQ(successes(log), 0);

    service_ = dataService::getInstance();
    ASSERT_TRUE(db()->ready());
    ASSERT_TRUE(studydbtest::backlogFiled(db()));
    EXPECT_EQ(rows("select ID from image").size(), 1u);
    EXPECT_EQ(filesIn(folder + "/"), images);
}
