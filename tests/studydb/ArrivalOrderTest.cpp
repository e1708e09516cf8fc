// The content acknowledged last is the content kept: versions of one object sent through real
// storescu associations end, whatever waited, whatever filed first, through the backlog of a
// restart and through a kill of the node's process, with the bytes of the version the node
// acknowledged last.
#include "ChildNode.h"
#include "ServiceFixture.h"
#include "dcmsdk/DcmNames.h"
#include "dcmsdk/SeriesFolderNames.h"
#include "dcmsdk/dcmReadTag.h"
#include "studydb/LibraryCallbacks.h"
#include "studydb/LibraryFiles.h"
#include "studydb/StoreReconciler.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dataService.h"
#include "studydb/sniffer.h"
#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/LoopbackListening.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/TempDir.h"
#include "tests/support/lib/WaitLimit.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/UILocalConfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using bvtest::ChildProcess;
using studydbtest::ServiceTest;

namespace {

// Written by the child node once it filed the first version and holds its library's lock.
const char* const kChildHolding = ".child-holding";
// Written by the child node once it removed the copies before the newest, as it is about to put
// the newest in its image's place, where it stops.
const char* const kChildReplacing = ".child-replacing";

// Holds the thread that calls it until the test lets go, or the test ends.
class Gate {
public:
    Gate() : released_(release_.get_future().share()) {}
    ~Gate() { open(); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // What the held thread runs: it says it came, then waits (bounded).
    std::function<void()> stop() {
        return [reached = reached_, released = released_] {
            reached->store(true);
            if (released.wait_for(bvtest::kWaitLimit) != std::future_status::ready) {
                bvtest::giveUpWaiting("the test to let the filing go on");
            }
        };
    }
    bool reached() const { return reached_->load(); }
    void open() {
        if (!opened_) {
            opened_ = true;
            release_.set_value();
        }
    }

private:
    std::promise<void> release_;
    std::shared_future<void> released_;
    std::shared_ptr<std::atomic<bool>> reached_ = std::make_shared<std::atomic<bool>>(false);
    bool opened_ = false;
};

// Versions of one object, named by a letter: the same size, other bytes (the window centre).
struct Versions {
    bvtest::DicomFixture fixture;
    std::map<char, std::string> files;

    Versions(const std::string& source, const std::string& studyUid, const std::string& letters) {
        fixture.rows = 16;
        fixture.columns = 16;
        fixture.writeWindow = true;
        fixture.studyInstanceUID = studyUid;
        fixture.seriesInstanceUID = studyUid + ".1";
        fixture.sopInstanceUID = studyUid + ".1.1";
        for (char letter : letters) {
            fixture.windowCentre = 100.0 + (letter - 'A');
            files[letter] = source + studyUid + "-" + letter + ".dcm";
            fixture.write(files[letter]);
        }
    }

    std::string uid() const { return fixture.sopInstanceUID; }
    std::string folderIn(const std::string& library) const {
        return library +
               dcmSDK::DcmNames::seriesFolder(fixture.patientName, fixture.patientID,
                                              fixture.studyInstanceUID, fixture.seriesInstanceUID) +
               "/";
    }
    // The objects (images and waiting copies) of its series folder.
    std::vector<std::string> objectsIn(const std::string& library) const {
        std::vector<std::string> objects;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folderIn(library), error)) {
            const std::string name = entry.path().filename().string();
            if (!dcmSDK::SeriesFolderNames::isCompanion(name)) {
                objects.push_back(name);
            }
        }
        std::sort(objects.begin(), objects.end());
        return objects;
    }
    // The letter of the version the library keeps as its image, the file its row names, read
    // from the window centre the version carries (the node stores what it receives under a file
    // meta header of its own); '?' when it does not read.
    char kept(const std::string& library, const std::string& file) const {
        dcmSDK::dcmReadTag tags;
        if (!tags.setFile((folderIn(library) + file).c_str())) {
            return '?';
        }
        const std::string centre = tags.getTagValue(0x0028, 0x1050);
        return centre.empty() ? '?' : static_cast<char>('A' + std::atoi(centre.c_str()) - 100);
    }
};

// Sends one file with storescu; whether it was answered Success.
bool acknowledged(int port, const std::string& file, const std::string& log) {
    std::remove(log.c_str());
    ChildProcess::run(
        {"storescu", "-v", "-nh", "-aec", "rivodavo", "127.0.0.1", std::to_string(port), file},
        log);
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("Received Store Response (Success)") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Starts a library over `folder`, which a killed node left, files its backlog and expects the one
// object of `versions` kept with the content of version `letter`.
void expectKeptAfterAStart(const std::string& folder, const Versions& versions, char letter) {
    studydbtest::LoopbackNetwork network;
    dicomDB* db = nullptr;
    ASSERT_TRUE(studydbtest::reopenLibrary(folder, db));
    const auto images = studydbtest::selectRows(db, "select file from image");
    EXPECT_EQ(images.size(), 1u);
    EXPECT_EQ(versions.objectsIn(folder).size(), 1u);
    if (images.size() == 1) {
        EXPECT_EQ(versions.kept(folder, images[0][0]), letter);
    }
    db->shutdown();
    db->release();
    NSUI::setEncodedUserDefault("app_dicom_path", "");
}

}  // namespace

// Versions sent while the worker cannot file (the test holds the library's lock, as a long
// filing does) wait in the order they came, and the filing keeps the last: a resend of the filed
// version after another one is no resend of what the library will hold, and an older waiting
// version never takes the place of a newer one.
TEST_F(ServiceTest, TheVersionAcknowledgedLastIsTheOneKept) {
    const struct {
        const char* what;
        std::string filedFirst;  // sent and filed before the others
        std::string waiting;     // sent while nothing is filed
        char kept;
    } cases[] = {
        {"the filed version resent after another", "A", "BA", 'A'},
        {"two other versions", "A", "BC", 'C'},
        {"a new object sent A, B, A", "", "ABA", 'A'},
        {"the filed version between two sends of another", "A", "BAB", 'B'},
    };
    bvtest::TempDir source;
    const std::string library = root();
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const auto& test = cases[c];
        const Versions versions(source.str(), "1.2.826.0.1.3680043.9.91." + std::to_string(c),
                                "ABC");
        const std::string log = source.str() + "storescu.log";
        for (char letter : test.filedFirst) {
            ASSERT_TRUE(acknowledged(port_, versions.files.at(letter), log)) << test.what;
        }
        const std::string imageRow =
            "select file from image where imageUID=\"" + versions.uid() + "\"";
        ASSERT_TRUE(studydbtest::pumpUntil([&] {
            return rows(imageRow).size() == test.filedFirst.size() &&
                   versions.objectsIn(library).size() == test.filedFirst.size();
        })) << test.what;
        {
            std::lock_guard<std::recursive_mutex> hold(db()->getLock());
            for (char letter : test.waiting) {
                ASSERT_TRUE(acknowledged(port_, versions.files.at(letter), log)) << test.what;
            }
            // Each differed from what the library would have kept when it came: it waits.
            EXPECT_EQ(versions.objectsIn(library).size(),
                      test.filedFirst.size() + test.waiting.size())
                << test.what;
        }
        ASSERT_TRUE(studydbtest::pumpUntil([&] {
            return rows(imageRow).size() == 1 && versions.objectsIn(library).size() == 1;
        })) << test.what;
        EXPECT_EQ(versions.kept(library, rows(imageRow)[0][0]), test.kept) << test.what;
    }
}

// An arrival equal to the version the library will keep, the newest waiting one or else the
// image, is acknowledged and handed on to nobody, whatever the filing is doing: of B, B, A, A
// sent over a filed A, two are announced, and A is kept.
TEST_F(ServiceTest, AnArrivalEqualToTheVersionThatWillBeKeptIsAnnouncedToNobody) {
    bvtest::TempDir source;
    const std::string library = root();
    const Versions versions(source.str(), "1.2.826.0.1.3680043.9.92", "AB");
    const std::string log = source.str() + "storescu.log";
    const std::string imageRow = "select file from image where imageUID=\"" + versions.uid() + "\"";
    ASSERT_TRUE(acknowledged(port_, versions.files.at('A'), log));
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return rows(imageRow).size() == 1; }));

    studydbtest::ArrivalCount received(db());
    for (char letter : std::string("BBAA")) {
        ASSERT_TRUE(acknowledged(port_, versions.files.at(letter), log)) << letter;
    }
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return versions.objectsIn(library).size() == 1; }));
    studydbtest::pumpFrames();
    EXPECT_EQ(received.size(), 2u);
    EXPECT_EQ(versions.kept(library, rows(imageRow)[0][0]), 'A');
}

// One object of a series sent in versions A, B and C, with the notices of a replaced image told
// since the set-up; version A is filed first.
class VersionsTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        NSUI::NSNotificationCenter::getInstance()->addObserver(
            this, nullptr,
            [this](cocos2d::Ref*, unsigned, NSUI::NSNotificationData* data) {
                told.push_back(data ? data->stringValue : "(no data)");
            },
            studydb::NOTIFY_SERIES_IMAGE_REPLACED);
        ASSERT_TRUE(acknowledged(port_, versions.files.at('A'), log));
        ASSERT_TRUE(studydbtest::pumpUntil([&] { return rows(imageRow).size() == 1; }));
        studydbtest::pumpFrames();
    }
    void TearDown() override {
        NSUI::NSNotificationCenter::getInstance()->removeObserver(this);
        ServiceTest::TearDown();
    }

    // Whether the library holds the one object, filed, with the content of version `letter`.
    bool keeps(char letter) {
        const std::string library = root();
        return versions.objectsIn(library).size() == 1 && rows(imageRow).size() == 1 &&
               versions.kept(library, rows(imageRow)[0][0]) == letter;
    }

    // Ends the service with version `letter` waiting beside the image, unfiled, as an end with
    // arrivals queued leaves it for the next start.
    void leaveWaitingForTheNextStart(char letter) {
        const std::string library = root();
        dataService::destroyInstance();
        service_ = nullptr;
        fs::copy_file(versions.files.at(letter),
                      versions.folderIn(library) +
                          dcmSDK::SeriesFolderNames::copyName(versions.uid(), 1));
        studydb::StoreReconciler::markRunning(library);
    }

    bvtest::TempDir source;
    const Versions versions{source.str(), "1.2.826.0.1.3680043.9.94", "ABC"};
    const std::string log = source.str() + "storescu.log";
    const std::string imageRow = "select file from image where imageUID=\"" + versions.uid() + "\"";
    std::vector<std::string> told;
};

// A version with other content that takes an image's place tells which series changed, so that
// a screen showing that series can say it shows what the library no longer holds; a resend equal
// to the image changes nothing and tells nobody.
TEST_F(VersionsTest, AVersionWithOtherContentTellsWhichSeriesChanged) {
    EXPECT_TRUE(told.empty()) << "a new image is no replaced one";
    const struct {
        char sent;
        std::size_t told;
    } sends[] = {{'A', 0}, {'B', 1}, {'B', 1}, {'A', 2}};
    for (const auto& send : sends) {
        ASSERT_TRUE(acknowledged(port_, versions.files.at(send.sent), log)) << send.sent;
        ASSERT_TRUE(studydbtest::pumpUntil([&] {
            return keeps(send.sent) && told.size() >= send.told;
        })) << send.sent;
        studydbtest::pumpFrames();
        EXPECT_EQ(told.size(), send.told) << send.sent;
    }
    // The folder as the series row records it, below the library.
    for (const std::string& text : told) {
        EXPECT_EQ(text, versions.folderIn(""));
    }
}

// While no frame runs, the changed versions of a series' images wait as one notice for that
// series, however many come: it is told once the frames run, and a later change is told again.
TEST_F(VersionsTest, ChangesFiledWhileNoFrameRunsWaitAsOneNoticeForTheirSeries) {
    for (const char sent : {'B', 'A', 'B'}) {
        ASSERT_TRUE(acknowledged(port_, versions.files.at(sent), log)) << sent;
        ASSERT_TRUE(bvtest::waitUntil([&] { return keeps(sent); })) << sent;
    }
    EXPECT_TRUE(told.empty());
    studydbtest::pumpFrames();
    // One notice stood for the three; a second only where the frames ran before the last
    // filing was handed back, which a slow worker may do.
    EXPECT_GE(told.size(), 1u);
    EXPECT_LE(told.size(), 2u);
    for (const std::string& text : told) {
        EXPECT_EQ(text, versions.folderIn(""));
    }
    const std::size_t before = told.size();

    ASSERT_TRUE(acknowledged(port_, versions.files.at('A'), log));
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return told.size() > before; }));
}

// A version the last run acknowledged and left waiting beside its image, with other content,
// takes the image's place in the start's reconcile, which tells which series changed as the
// worker does.
TEST_F(VersionsTest, TheStartsReconcileTellsWhichSeriesHadAnImageReplaced) {
    leaveWaitingForTheNextStart('B');
    service_ = dataService::getInstance();
    ASSERT_TRUE(db()->ready());
    ASSERT_TRUE(studydbtest::backlogFiled(db()));
    EXPECT_TRUE(studydbtest::pumpUntil([&] { return !told.empty(); }));
    studydbtest::pumpFrames();
    EXPECT_EQ(told, std::vector<std::string>{versions.folderIn("")});
    EXPECT_TRUE(keeps('B'));
}

// A version the last run acknowledged and left for the backlog (an orderly quit with arrivals
// queued) is older than one a sender sends in the first moments of the new run: filed after it,
// it goes, and the new version stays.
TEST_F(VersionsTest, TheBacklogNeverFilesAnOlderVersionOverANewerOne) {
    // B waits beside its image, as the quit left it for the next start.
    leaveWaitingForTheNextStart('B');

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto listed = std::make_shared<std::atomic<bool>>(false);
    studydb::StoreReconciler::setBeforeFiling([listed, released] {
        listed->store(true);
        released.wait();
    });
    // Let go once, here or when the test ends early: the hook holds nothing of this scope.
    struct Release {
        std::promise<void>& promise;
        bool done = false;
        void now() {
            if (!done) {
                done = true;
                promise.set_value();
            }
        }
        ~Release() { now(); }
    } releaseOnExit{release};
    service_ = dataService::getInstance();
    ASSERT_TRUE(db()->ready());
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return listed->load(); }));
    // The backlog listed B and waits; C comes in and is filed first.
    ASSERT_TRUE(acknowledged(port_, versions.files.at('C'), log));
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return keeps('C'); }));
    releaseOnExit.now();
    ASSERT_TRUE(studydbtest::backlogFiled(db()));
    studydb::StoreReconciler::setBeforeFiling(nullptr);
    EXPECT_TRUE(keeps('C'));
}

// A resend equal to the filed image while its patient is being deleted (the deletion holds the
// library's lock from its commit until its files are set aside): the node decides under that
// lock, so the resend is not dropped as held while the deletion takes the file it equals. Once
// the deletion is done, it is stored as the new object it now is.
TEST_F(ServiceTest, AResendEqualToAnImageBeingDeletedIsKept) {
    bvtest::TempDir source;
    const std::string library = root();
    const Versions versions(source.str(), "1.2.826.0.1.3680043.9.95", "A");
    const std::string imageRow = "select file from image where imageUID=\"" + versions.uid() + "\"";
    ASSERT_TRUE(acknowledged(port_, versions.files.at('A'), source.str() + "first.log"));
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return rows(imageRow).size() == 1; }));
    const std::string patient = rows("select ID from patient")[0][0];
    const std::string log = source.str() + "again.log";
    ChildProcess resend;
    {
        std::lock_guard<std::recursive_mutex> hold(db()->getLock());
        ASSERT_TRUE(resend.start({"storescu", "-v", "-nh", "-aec", "rivodavo", "127.0.0.1",
                                  std::to_string(port_), versions.files.at('A')},
                                 log, ChildProcess::LogMode::Append));
        ASSERT_TRUE(db()->deletePatient(patient));
    }
    resend.wait();
    std::ifstream in(log);
    const std::string answers((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    ASSERT_NE(answers.find("Received Store Response (Success)"), std::string::npos);
    EXPECT_TRUE(studydbtest::pumpUntil(
        [&] { return rows(imageRow).size() == 1 && versions.objectsIn(library).size() == 1; }));
}

// The worker compares a waiting copy with its image before it takes the library's lock: an
// arrival equal to what the library will keep, whose decision waits for that lock, is answered
// while the filing reads the whole of a copy (here held in the middle of its comparison).
TEST_F(ServiceTest, AnEqualArrivalIsAnsweredWhileTheFilingComparesACopy) {
    bvtest::TempDir source;
    const std::string library = root();
    const Versions versions(source.str(), "1.2.826.0.1.3680043.9.96", "AB");
    const std::string imageRow = "select file from image where imageUID=\"" + versions.uid() + "\"";
    ASSERT_TRUE(acknowledged(port_, versions.files.at('A'), source.str() + "first.log"));
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return rows(imageRow).size() == 1; }));

    Gate comparing;
    auto once = std::make_shared<std::atomic<bool>>(false);
    studydb::LibraryFiles::setFilingHook(
        [stop = comparing.stop(), once](studydb::LibraryFiles::FilingStep step,
                                        const std::string&) {
            if (step == studydb::LibraryFiles::FilingStep::kComparing && !once->exchange(true)) {
                stop();
            }
        });
    struct Unhook {
        Gate& gate;
        ~Unhook() {
            gate.open();
            studydb::LibraryFiles::setFilingHook(nullptr);
        }
    } unhook{comparing};
    ASSERT_TRUE(acknowledged(port_, versions.files.at('B'), source.str() + "second.log"));
    ASSERT_TRUE(bvtest::waitUntil([&] { return comparing.reached(); }));

    // B again: equal to the newest waiting copy, decided under the library's lock.
    const std::string log = source.str() + "again.log";
    ChildProcess again;
    ASSERT_TRUE(again.start({"storescu", "-v", "-nh", "-aec", "rivodavo", "127.0.0.1",
                             std::to_string(port_), versions.files.at('B')},
                            log, ChildProcess::LogMode::Append));
    EXPECT_TRUE(studydbtest::pumpUntil([&] { return again.finished(); }));
    comparing.open();
    again.wait();
    std::ifstream in(log);
    const std::string answers((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_NE(answers.find("Received Store Response (Success)"), std::string::npos);
    ASSERT_TRUE(studydbtest::pumpUntil([&] {
        return versions.objectsIn(library).size() == 1 &&
               versions.kept(library, rows(imageRow)[0][0]) == 'B';
    }));
}

// The node of the kill test, in a process of its own: it files what comes first, then holds its
// library's lock, so that nothing more is filed, until the test kills it.
TEST(ArrivalChild, FilesTheFirstVersionThenHoldsUntilKilled) {
    const std::optional<studydbtest::ChildNodePlace> place = studydbtest::childNodePlace();
    if (!place) {
        GTEST_SKIP() << "runs only as the node of the kill test";
    }
    studydbtest::LoopbackNetwork network;
    studydbtest::setUpChildNode(*place);
    dicomDB* db = dataService::getInstance()->getDatabase();
    studydbtest::pumpUntil(
        [&] { return !studydbtest::selectRows(db, "select ID from image").empty(); }, 300.0);
    std::lock_guard<std::recursive_mutex> hold(db->getLock());
    std::ofstream(place->folder + kChildHolding) << "holding";
    studydbtest::pumpUntil([] { return false; }, 300.0);
}

// v1 filed, then v2 and v1 acknowledged and the node's process killed before it filed either:
// the start after it keeps v1, the version acknowledged last.
TEST(ArrivalKill, AStartAfterAKillKeepsTheVersionAcknowledgedLast) {
    bvtest::TempDir storage;
    bvtest::TempDir source;
    const std::string folder = storage.str() + "dicom/";
    const int port = bvtest::freeLoopbackPort();
    const Versions versions(source.str(), "1.2.826.0.1.3680043.9.94", "AB");
    const std::string log = source.str() + "storescu.log";

    ChildProcess node;
    ASSERT_TRUE(studydbtest::startChildNode(node,
                                            "ArrivalChild.FilesTheFirstVersionThenHoldsUntilKilled",
                                            folder, port, source.str() + "node.log"));
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return bvtest::loopbackListening(port); }, 60.0));
    ASSERT_TRUE(acknowledged(port, versions.files.at('A'), log));
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return fs::exists(folder + kChildHolding); }, 60.0));
    ASSERT_TRUE(acknowledged(port, versions.files.at('B'), log));
    ASSERT_TRUE(acknowledged(port, versions.files.at('A'), log));
    EXPECT_EQ(versions.objectsIn(folder).size(), 3u);
    node.kill();

    expectKeptAfterAStart(folder, versions, 'A');
}

// The node of the second kill test, in a process of its own, over a library a kill left: it
// holds the backlog, files what comes, and stops for good when a copy is about to take its
// image's place, until the test kills it.
TEST(ArrivalChild, StopsBeforeACopyTakesItsImagesPlace) {
    const std::optional<studydbtest::ChildNodePlace> place = studydbtest::childNodePlace();
    if (!place) {
        GTEST_SKIP() << "runs only as the node of the kill test";
    }
    const auto holdForGood = [] { studydbtest::pumpUntil([] { return false; }, 300.0); };
    studydb::StoreReconciler::setBeforeFiling([] {
        std::promise<void> never;
        never.get_future().wait_for(std::chrono::seconds(300));
    });
    const std::string marker = place->folder + kChildReplacing;
    studydb::LibraryFiles::setFilingHook(
        [marker](studydb::LibraryFiles::FilingStep step, const std::string&) {
            if (step == studydb::LibraryFiles::FilingStep::kReplacing) {
                std::ofstream(marker) << "replacing";
                std::promise<void> never;
                never.get_future().wait_for(std::chrono::seconds(300));
            }
        });
    studydbtest::LoopbackNetwork network;
    studydbtest::setUpChildNode(*place);
    dataService::getInstance();
    holdForGood();
}

// A is filed and the node killed with B acknowledged beside it, unfiled; the next run takes C,
// removes B, the copy before it, and is killed before C takes A's place: the start after it
// keeps C, the version acknowledged last, never B.
TEST(ArrivalKill, AKillBeforeTheNewestTakesItsImagesPlaceKeepsTheNewest) {
    bvtest::TempDir storage;
    bvtest::TempDir source;
    const std::string folder = storage.str() + "dicom/";
    const Versions versions(source.str(), "1.2.826.0.1.3680043.9.97", "ABC");
    const std::string log = source.str() + "storescu.log";
    {
        const int port = bvtest::freeLoopbackPort();
        ChildProcess first;
        ASSERT_TRUE(studydbtest::startChildNode(
            first, "ArrivalChild.FilesTheFirstVersionThenHoldsUntilKilled", folder, port,
            source.str() + "first.log"));
        ASSERT_TRUE(studydbtest::pumpUntil([&] { return bvtest::loopbackListening(port); }, 60.0));
        ASSERT_TRUE(acknowledged(port, versions.files.at('A'), log));
        ASSERT_TRUE(
            studydbtest::pumpUntil([&] { return fs::exists(folder + kChildHolding); }, 60.0));
        first.kill();
    }
    // B waits beside its image, as a kill leaves a copy acknowledged and not yet filed.
    const std::string series = versions.folderIn(folder);
    fs::copy_file(versions.files.at('B'),
                  series + dcmSDK::SeriesFolderNames::copyName(versions.uid(), 1));
    {
        const int port = bvtest::freeLoopbackPort();
        ChildProcess second;
        ASSERT_TRUE(studydbtest::startChildNode(second,
                                                "ArrivalChild.StopsBeforeACopyTakesItsImagesPlace",
                                                folder, port, source.str() + "second.log"));
        ASSERT_TRUE(studydbtest::pumpUntil([&] { return bvtest::loopbackListening(port); }, 60.0));
        ASSERT_TRUE(acknowledged(port, versions.files.at('C'), log));
        ASSERT_TRUE(
            studydbtest::pumpUntil([&] { return fs::exists(folder + kChildReplacing); }, 60.0));
        // B went first; C waits beside A.
        EXPECT_EQ(versions.objectsIn(folder),
                  (std::vector<std::string>{
                      versions.uid(), dcmSDK::SeriesFolderNames::copyName(versions.uid(), 2)}));
        second.kill();
    }

    expectKeptAfterAStart(folder, versions, 'C');
}
