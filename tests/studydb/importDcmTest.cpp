#include "studydb/importDcm.h"

#include "StudyDbFixture.h"
#include "dcmsdk/DcmFilePlacer.h"
#include "studydb/ArrivalLedger.h"
#include "studydb/StudyNotifications.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/LogLines.h"
#include "tests/support/lib/NestedDataSet.h"
#include "tests/support/lib/PipeRescue.h"
#include "tests/support/lib/SmallDisk.h"
#include "tests/support/lib/TempDir.h"
#include "tests/support/lib/WaitLimit.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using studydbtest::KeyRecorder;
using studydbtest::StudyDbTest;

namespace {

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ImportTest : public StudyDbTest {
protected:
    void SetUp() override {
        StudyDbTest::SetUp();
        importer_ = importDcm::create();
        importer_->retain();
        importer_->setDicomRoot(root());
    }
    void TearDown() override {
        importer_->shutdown();
        importer_->release();
        StudyDbTest::TearDown();
    }

    // Imports and waits until the database holds `images` image rows.
    void importAndWait(const std::string& path, bool move, std::size_t images) {
        importer_->importPath(path, move);
        ASSERT_TRUE(
            studydbtest::pumpUntil([&] { return rows("select ID from image").size() >= images; }));
        studydbtest::pumpFrames(4);
    }

    bvtest::DicomFixture fixture(const std::string& sop) const {
        bvtest::DicomFixture value;
        value.studyInstanceUID = "1.2.826.0.1.3680043.9.3";
        value.seriesInstanceUID = "1.2.826.0.1.3680043.9.3.1";
        value.sopInstanceUID = sop;
        return value;
    }

    importDcm* importer_ = nullptr;
    bvtest::TempDir source_;
};

}  // namespace

TEST_F(ImportTest, NestedFoldersAreImportedAndOtherFilesSkipped) {
    KeyRecorder announced(studydb::NOTIFY_DB_PATIENTS_READY);
    fs::create_directories(source_ / "a" / "b");
    fs::create_directories(source_ / ".hidden");
    ASSERT_TRUE(fixture("1.2.3.1").write((source_ / "top.dcm").string()));
    ASSERT_TRUE(fixture("1.2.3.2").write((source_ / "a" / "b" / "deep.dcm").string()));
    ASSERT_TRUE(fixture("1.2.3.3").write((source_ / ".hidden" / "skip.dcm").string()));
    std::ofstream(source_ / "a" / "notes.txt") << "not dicom";
    std::ofstream(source_ / "a" / "empty.dcm");
    importAndWait(source_.str(), false, 2);
    const auto images = rows("select imageUID, file, path from image, series where "
                             "image.seriesID=series.ID order by imageUID");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0][1], "1.2.3.1");
    EXPECT_EQ(images[1][1], "1.2.3.2");
    EXPECT_TRUE(fs::is_regular_file(root() + images[1][2] + images[1][1]));
    EXPECT_TRUE(fs::exists(source_ / "top.dcm"));
    // Both are announced, and nothing else is.
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return announced.texts.size() >= 2; }));
    studydbtest::pumpFrames(4);
    EXPECT_EQ(announced.texts.size(), 2u);
}

TEST_F(ImportTest, OnlyObjectsTheNodeWouldTakeAreFiledAndSameUidsMeetInOneFile) {
    const std::string nul("1.2.3\0.9", 8);
    const struct {
        const char* name;
        std::function<void(DcmDataset&)> change;
    } refused[] = {
        {"SOP UID with a NUL inside",
         [&](DcmDataset& d) { d.putAndInsertString(DCM_SOPInstanceUID, nul.c_str(), Uint32{8}); }},
        {"SOP UID that is a path",
         [](DcmDataset& d) { d.putAndInsertString(DCM_SOPInstanceUID, "../x"); }},
        {"no SOP UID", [](DcmDataset& d) { d.findAndDeleteElement(DCM_SOPInstanceUID); }},
        {"study UID with a NUL inside",
         [&](DcmDataset& d) {
             d.putAndInsertString(DCM_StudyInstanceUID, nul.c_str(), Uint32{8});
         }},
        {"series UID of letters",
         [](DcmDataset& d) { d.putAndInsertString(DCM_SeriesInstanceUID, "series"); }},
    };
    ASSERT_TRUE(fixture("1.2.3.1").write((source_ / "one.dcm").string()));
    ASSERT_TRUE(fixture("1.2.3.1").write((source_ / "again.dcm").string()));
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        bvtest::DicomFixture odd = fixture("1.2.3." + std::to_string(i + 10));
        odd.customise = refused[i].change;
        ASSERT_TRUE(odd.write((source_ / ("odd" + std::to_string(i) + ".dcm")).string()))
            << refused[i].name;
    }
    studydbtest::ArrivalCount posted(db_);
    importer_->importPath(source_.str(), false);
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return posted.size() >= 1; }));
    // Joining the worker: every file was taken or refused. The second copy, equal to the first,
    // is held already: it is announced to nobody.
    importer_->shutdown();
    studydbtest::pumpFrames(8);
    EXPECT_EQ(posted.size(), 1u);
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return rows("select ID from image").size() >= 1; }));
    const auto images = rows("select imageUID, file, path from image, series where "
                             "image.seriesID=series.ID order by image.ID");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0][1], "1.2.3.1");
    const auto storedFiles = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(root())) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.rfind("dicomDB", 0) != 0 && name[0] != '.') {
                names.push_back(name);
            }
        }
        return names;
    };
    // Nothing waits beside the image.
    std::vector<std::string> stored;
    studydbtest::pumpUntil([&] {
        stored = storedFiles();
        return stored == std::vector<std::string>{"1.2.3.1"};
    });
    EXPECT_EQ(stored, std::vector<std::string>{"1.2.3.1"});
    EXPECT_FALSE(fs::exists(fs::path(root()).parent_path() / "x"));
}

// Files whose sequences nest ten thousand deep, which would take DCMTK's recursive reader past its
// stack, are each reported in a line of the log and left out; every other file of the folder is
// imported.
TEST_F(ImportTest, FilesNestedPastDcmtksStackAreReportedAndTheRestImported) {
    using Encoding = bvtest::NestedDataSet::Encoding;
    const struct {
        const char* name;
        Encoding encoding;
        bool withMeta;
    } nested[] = {
        {"explicit.dcm", Encoding::ExplicitLittle, true},
        {"implicit.dcm", Encoding::ImplicitLittle, true},
        {"big.dcm", Encoding::ExplicitBig, true},
        {"bare.dcm", Encoding::ImplicitLittle, false},
    };
    for (const auto& c : nested) {
        bvtest::NestedDataSet dataSet;
        dataSet.encoding = c.encoding;
        ASSERT_TRUE(dataSet.write((source_ / c.name).string(), c.withMeta)) << c.name;
    }
    ASSERT_TRUE(fixture("1.2.3.1").write((source_ / "one.dcm").string()));
    ASSERT_TRUE(fixture("1.2.3.2").write((source_ / "two.dcm").string()));
    bvtest::LogLines log;
    importAndWait(source_.str(), false, 2);
    // Joining the worker: every file was taken or refused.
    importer_->shutdown();
    const auto images = rows("select imageUID, file from image order by imageUID");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0][1], "1.2.3.1");
    EXPECT_EQ(images[1][1], "1.2.3.2");
    for (const auto& c : nested) {
        EXPECT_TRUE(log.contains(c.name, "nests sequences deeper")) << c.name;
    }
    EXPECT_LT(log.count(), 20u);
}

// A deletion removes a series' folders once they are empty, possibly between their making for an
// import and the move into them: the import makes them again, as the node does, and the file is
// filed.
TEST_F(ImportTest, AFolderRemovedBeforeThePlacingIsMadeAgain) {
    int removed = 0;
    dcmSDK::DcmFilePlacer::setBeforeMove([&removed](const std::string& folder) {
        if (removed < 2) {
            ++removed;
            std::error_code error;
            fs::remove(folder, error);
        }
    });
    ASSERT_TRUE(fixture("1.2.3.9").write((source_ / "one.dcm").string()));
    importAndWait((source_ / "one.dcm").string(), false, 1);
    dcmSDK::DcmFilePlacer::setBeforeMove(nullptr);
    EXPECT_EQ(removed, 2);
    const auto images = rows("select file, path from image, series where image.seriesID=series.ID");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(fs::exists(root() + images[0][1] + images[0][0]));
}

TEST_F(ImportTest, ReimportOntoAFullDiskKeepsTheStoredFilesWhole) {
    bvtest::TempDir disk;
    const bvtest::SmallDisk small(disk.str(), "1m");
    if (!small.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    importer_->setDicomRoot(disk.str());
    bvtest::DicomFixture object = fixture("1.2.3.1");
    object.rows = 128;
    object.columns = 128;
    ASSERT_TRUE(object.write((source_ / "one.dcm").string()));
    importAndWait((source_ / "one.dcm").string(), false, 1);
    const auto images = rows("select file, path from image, series where "
                             "image.seriesID=series.ID");
    ASSERT_EQ(images.size(), 1u);
    const fs::path stored = disk.str() + images[0][1] + images[0][0];
    const std::string before = readAll(stored);
    ASSERT_FALSE(before.empty());
    small.fill(disk.str() + "filler");

    // The same object again, as another sender encoded it: a little larger. Then the stored
    // file itself, which is announced without a write: once it is, the re-import was tried.
    object.rows = 160;
    ASSERT_TRUE(object.write((source_ / "one.dcm").string()));
    studydbtest::ArrivalCount posted(db_);
    importer_->importPath((source_ / "one.dcm").string(), false);
    importer_->importPath(stored.string(), false);
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return posted.size() > 0; }));
    studydbtest::pumpFrames(4);
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_TRUE(readAll(stored) == before) << "the stored file changed";
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(stored.parent_path())) {
        beside.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(beside, std::vector<std::string>{images[0][0]});
}

TEST_F(ImportTest, MovingRemovesTheSourceButNeverTheTargetItself) {
    ASSERT_TRUE(fixture("1.2.3.1").write((source_ / "one.dcm").string()));
    importAndWait((source_ / "one.dcm").string(), true, 1);
    // The source goes once its copy is handed to the filing, which may announce it first.
    EXPECT_TRUE(studydbtest::pumpUntil([&] { return !fs::exists(source_ / "one.dcm"); }));
    const auto images = rows("select file, path from image, series where "
                             "image.seriesID=series.ID");
    ASSERT_EQ(images.size(), 1u);
    const std::string stored = root() + images[0][1] + images[0][0];
    ASSERT_TRUE(fs::is_regular_file(stored));
    const auto size = fs::file_size(stored);

    // Importing the stored file itself with the move flag keeps it.
    studydbtest::ArrivalCount posted(db_);
    importer_->importPath(stored, true);
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return posted.size() == 1; }));
    // Joining the worker: whatever the import does to the file is done.
    importer_->shutdown();
    studydbtest::pumpFrames(8);
    EXPECT_TRUE(fs::is_regular_file(stored));
    EXPECT_EQ(fs::file_size(stored), size);
    EXPECT_EQ(rows("select ID from image").size(), 1u);
}

// A moved file equal to an image whose patient is being deleted (the deletion holds the
// library's lock from its commit until its files are set aside): the import decides under that
// lock, as the node does, so the user's file is not taken for imported already while the
// deletion takes the file it equals. Once the deletion is done, it is filed as the new object it
// now is.
TEST_F(ImportTest, AMovedFileEqualToAnImageBeingDeletedIsFiledAgain) {
    const fs::path file = source_ / "one.dcm";
    ASSERT_TRUE(fixture("1.2.3.1").write(file.string()));
    importAndWait(file.string(), false, 1);
    const std::string patient = rows("select ID from patient")[0][0];
    auto compared = std::make_shared<std::atomic<bool>>(false);
    studydb::ArrivalLedger::setBeforeDeciding([compared] { compared->store(true); });
    struct Unhook {
        ~Unhook() { studydb::ArrivalLedger::setBeforeDeciding(nullptr); }
    } unhook;
    {
        std::lock_guard<std::recursive_mutex> hold(db_->getLock());
        importer_->importPath(file.string(), true);
        // Found equal to the image: the deletion comes before the import decides.
        ASSERT_TRUE(bvtest::waitUntil([&] { return compared->load(); }));
        ASSERT_TRUE(db_->deletePatient(patient));
    }
    ASSERT_TRUE(studydbtest::pumpUntil(
        [&] { return rows("select ID from image").size() == 1 && !fs::exists(file); }));
    const auto images = rows("select file, path from image, series where "
                             "image.seriesID=series.ID");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(root() + images[0][1] + images[0][0]));
}

// A FIFO where a file is expected (in the folder, or named alone) is passed by
// or refused with a line naming it, never waited on: the other files are filed and the quit
// returns.
TEST_F(ImportTest, AFolderHoldingAPipeIsFiledWithoutItAndTheQuitReturns) {
    fs::create_directories(source_ / "sub");
    ASSERT_TRUE(fixture("1.2.3.1").write((source_ / "a.dcm").string()));
    ASSERT_TRUE(fixture("1.2.3.2").write((source_ / "sub" / "b.dcm").string()));
    const fs::path pipe = source_ / "pipe.dcm";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    bvtest::TempDir later;
    ASSERT_TRUE(fixture("1.2.3.3").write((later / "c.dcm").string()));
    bvtest::LogLines log;
    importer_->importPath(source_.str(), false);
    importer_->importPath(pipe.string(), false);
    importer_->importPath((later / "c.dcm").string(), false);
    // The worker takes its requests in order: the last file's row comes after the pipe's turn.
    EXPECT_TRUE(studydbtest::pumpUntil(
        [&] { return !rows("select ID from image where imageUID='1.2.3.3'").empty(); }));
    EXPECT_TRUE(bvtest::returnsWithoutWriter(pipe.string(), [&] { importer_->shutdown(); }));
    EXPECT_EQ(rows("select ID from image").size(), 3u);
    EXPECT_TRUE(log.contains(pipe.string(), "Not a regular file"));
}
