/*
 * Checks the DICOM folder scanner at two levels: isDcmScan::arrangeVolume alone, fed hand-built
 * DcmFileInfo records, and whole scans of temporary folders written by DicomFixture, whose cache
 * is read back with PrebinFile::read. Every plain folder scan goes through ScanFolderTest::scan,
 * which builds the cache first and only then reads it, so contents reflects what was written.
 * Progress is observed by a ValueRecorder on the notification center, and drainNotifications must
 * run before its values are compared. A file-scope log buffer, guarded by a mutex, captures the
 * reader's log lines while one test swaps in its own callback. Stop tests give the scanner a
 * callback and steer when it answers true.
 */
#include "imagesdk/io/isDcmScan.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SeriesFolder.h"
#include "dcmsdk/DcmCallbacks.h"
#include "imagesdk/data/PixelType.h"
#include "imagesdk/io/PrebinFile.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/WaitLimit.h"
#include "toolkit/core/NSNotificationCenter.h"

using imagesdktest::drainNotifications;
using imagesdktest::SeriesFolder;
using imagesdktest::ValueRecorder;
using isImageSDK::DcmFileInfo;
using isImageSDK::isDcmScan;
using isImageSDK::PrebinContents;
using isImageSDK::PrebinFile;
using isImageSDK::PrebinReadResult;

namespace {

// One scanned file as the decision sees it: world position, directions and shape.
struct Record {
    // The expected order in DecisionCase is compared by these names, so names within one case must
    // differ.
    const char* name;
    // Position along the stacking axis: the z part of the position column.
    float z;
    int instance;
    // x shifts the position sideways, off the line the other files lie on; normalX is the x part
    // of the normal, tilting the orientation.
    float x = 0.0f;
    float normalX = 0.0f;
    // The defaults match across records; MixedSeriesOfTwoSizes sets width 16, and the spacing
    // cases change spacingX only.
    int width = 8;
    float spacingX = 1.0f;
};

// Fills just the fields the decision reads; height and vertical spacing are fixed at 8 and 1 for
// every record.
std::unique_ptr<DcmFileInfo> makeRecord(const Record& r) {
    auto info = std::make_unique<DcmFileInfo>();
    info->name = r.name;
    info->file.width = r.width;
    info->file.height = 8;
    info->file.spacingX = r.spacingX;
    info->file.spacingY = 1.0f;
    // The cast keeps only 16 bits, so 32768 does not fit as given; the full value goes to instance
    // on the next line, which the InstanceNumbersBeyondSixteenBits case relies on to keep a, b, c
    // in order.
    info->file.instanceNumber = static_cast<std::int16_t>(r.instance);
    info->instance = r.instance;
    // Stored by rows: row direction, column direction, normal and position are the columns.
    const float rows[16] = {1, 0, r.normalX, r.x, 0, 1, 0, 0, 0, 0, 1, r.z, 0, 0, 0, 1};
    std::copy(rows, rows + 16, info->file.matrixRows);
    return info;
}

// records are given in scan order; volume is the expected return of arrangeVolume and order the
// names expected in the vector afterwards.
struct DecisionCase {
    const char* name;
    std::vector<Record> records;
    bool volume;
    std::vector<std::string> order;
};

class ScanDecisionTest : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(ScanDecisionTest, VolumeOnlyForOneEvenStackInStackingOrder) {
    const DecisionCase& c = GetParam();
    // owned keeps the records alive while arrangeVolume works on the raw pointers; the order is
    // read back from the pointer vector, since the call may rearrange it in place.
    std::vector<std::unique_ptr<DcmFileInfo>> owned;
    std::vector<DcmFileInfo*> records;
    for (const Record& r : c.records) {
        owned.push_back(makeRecord(r));
        records.push_back(owned.back().get());
    }
    EXPECT_EQ(isDcmScan::arrangeVolume(records), c.volume);
    std::vector<std::string> order;
    for (const DcmFileInfo* info : records) {
        order.push_back(info->name);
    }
    EXPECT_EQ(order, c.order);
}

// Pairs of cases bracket each tolerance: a gap error of 0.005 passes and 0.02 fails, a normal tilt
// of 0.00005 passes and 0.0002 fails, a spacing of 1.0005 passes and 1.002 fails. Every case that
// is no volume expects its scan order back.
INSTANTIATE_TEST_SUITE_P(
    Decisions, ScanDecisionTest,
    ::testing::Values(
        DecisionCase{"EvenStack", {{"a", 0, 1}, {"b", 1, 2}, {"c", 2, 3}}, true, {"a", "b", "c"}},
        DecisionCase{"ScannedOutOfOrder",
                     {{"c", 2, 3}, {"a", 0, 1}, {"d", 3, 4}, {"b", 1, 2}},
                     true,
                     {"a", "b", "c", "d"}},
        DecisionCase{"GapWithinTolerance",
                     {{"a", 0, 1}, {"b", 1, 2}, {"c", 2, 3}, {"d", 3.005f, 4}},
                     true,
                     {"a", "b", "c", "d"}},
        DecisionCase{"GapBeyondTolerance",
                     {{"a", 0, 1}, {"b", 1, 2}, {"c", 2, 3}, {"d", 3.02f, 4}},
                     false,
                     {"a", "b", "c", "d"}},
        DecisionCase{"SamePosition", {{"a", 5, 1}, {"b", 5, 2}}, false, {"a", "b"}},
        DecisionCase{"InstancesRunAgainstTheNormal",
                     {{"a", 3, 1}, {"b", 2, 2}, {"c", 1, 3}, {"d", 0, 4}},
                     true,
                     {"d", "c", "b", "a"}},
        // Equal distances but the stack turns back: two phases over the same two places.
        DecisionCase{"TwoPhasesOverTwoPlaces",
                     {{"a", 0, 1}, {"b", 1, 2}, {"c", 0, 3}, {"d", 1, 4}},
                     false,
                     {"a", "b", "c", "d"}},
        DecisionCase{"ThreePhasesInterleaved",
                     {{"a", 0, 1}, {"b", 0, 2}, {"c", 0, 3}, {"d", 1, 4}, {"e", 1, 5}, {"f", 1, 6}},
                     false,
                     {"a", "b", "c", "d", "e", "f"}},
        DecisionCase{"EqualInstanceNumbersKeepScanOrder",
                     {{"a", 0, 7}, {"b", 1, 7}, {"c", 2, 7}},
                     true,
                     {"a", "b", "c"}},
        // The record keeps 16 bits of the number; the order takes all of it.
        DecisionCase{"InstanceNumbersBeyondSixteenBits",
                     {{"a", 0, 32766}, {"b", 1, 32767}, {"c", 2, 32768}},
                     true,
                     {"a", "b", "c"}},
        DecisionCase{"OrientationChanges",
                     {{"a", 0, 1}, {"b", 1, 2, 0.0f, 0.0002f}, {"c", 2, 3}},
                     false,
                     {"a", "b", "c"}},
        DecisionCase{"OrientationWithinTolerance",
                     {{"a", 0, 1}, {"b", 1, 2, 0.0f, 0.00005f}, {"c", 2, 3}},
                     true,
                     {"a", "b", "c"}},
        DecisionCase{"OffTheStackingLine",
                     {{"a", 0, 1}, {"b", 1, 2, 0.02f}, {"c", 2, 3}},
                     false,
                     {"a", "b", "c"}},
        DecisionCase{"PixelSpacingDiffers",
                     {{"a", 0, 1}, {"b", 1, 2, 0.0f, 0.0f, 8, 1.002f}},
                     false,
                     {"a", "b"}},
        DecisionCase{"PixelSpacingWithinTolerance",
                     {{"a", 0, 1}, {"b", 1, 2, 0.0f, 0.0f, 8, 1.0005f}},
                     true,
                     {"a", "b"}},
        DecisionCase{"MixedSeriesOfTwoSizes",
                     {{"a", 0, 1}, {"b", 1, 2, 0.0f, 0.0f, 16}, {"c", 2, 3}},
                     false,
                     {"a", "b", "c"}}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) {
        // Case names become test names, so each must be unique and a valid identifier.
        return std::string(info.param.name);
    });

class ScanFolderTest : public ::testing::Test {
protected:
    // Creates the notification center singleton before any scan posts progress to it.
    void SetUp() override { NSUI::NSNotificationCenter::getInstance(); }

    // Returns true only when the cache the scan wrote loads back as Loaded; a folder that got no
    // cache gives false.
    bool scan() {
        isDcmScan scanner;
        scanner.createBuffer(folder.path);
        return PrebinFile::read(folder.prebinPath(), folder.path, contents) ==
               PrebinReadResult::Loaded;
    }
    std::string write(const std::string& name, const bvtest::DicomFixture& fixture) {
        // folder.path is joined to the name without a separator, so it is expected to end in one.
        const std::string path = folder.path + name;
        std::string error;
        // A failed write is a non-fatal failure carrying the fixture's error text; the path is
        // returned either way.
        EXPECT_TRUE(fixture.write(path, &error)) << error;
        return path;
    }

    SeriesFolder folder;
    // Template that tests copy and alter per file when they build a folder file by file.
    bvtest::DicomFixture fixture;
    PrebinContents contents;
};

TEST_F(ScanFolderTest, AnEvenSeriesBecomesAVolumeWithItsSpacing) {
    // Six slices 2.5 apart make a volume with that spacing, named in instance order.
    fixture.writeSeries(folder.path, 6, 2.5);
    ASSERT_TRUE(scan());
    ASSERT_TRUE(contents.volume);
    EXPECT_EQ(contents.volumeInfo.sliceCount, 6);
    EXPECT_NEAR(contents.volumeInfo.sliceSpacing, 2.5f, 1e-4f);
    EXPECT_EQ(contents.names, (std::vector<std::string>{"IM0001.dcm", "IM0002.dcm", "IM0003.dcm",
                                                        "IM0004.dcm", "IM0005.dcm", "IM0006.dcm"}));
}

TEST_F(ScanFolderTest, ASeriesNumberedAgainstItsNormalIsWrittenInReverse) {
    // A negative step puts each later instance lower along the normal, so the volume stores IM0003
    // first and its first slice carries instance number 3.
    fixture.writeSeries(folder.path, 3, -2.0);
    ASSERT_TRUE(scan());
    ASSERT_TRUE(contents.volume);
    EXPECT_EQ(contents.names, (std::vector<std::string>{"IM0003.dcm", "IM0002.dcm", "IM0001.dcm"}));
    EXPECT_EQ(contents.slices.front().instanceNumber, 3);
}

struct SeriesCase {
    const char* name;
    // alter gets each file's index, 0 to 3, and changes that one copy before it is written.
    std::function<void(bvtest::DicomFixture&, int)> alter;
};

class ScanForcedSeriesTest : public ScanFolderTest,
                             public ::testing::WithParamInterface<SeriesCase> {};

// Any one file that cannot be placed in a stack makes the folder a series, in instance-number
// order; a file without a number follows those with one.
TEST_P(ScanForcedSeriesTest, OneOddFileMakesTheFolderASeriesInInstanceOrder) {
    // File fi gets instance 4 - i at z = i, so names and numbers run opposite ways; the expected
    // f3, f2, f1, f0 is instance order 1 to 4. With NoInstanceNumber, f0 has no number and still
    // comes last.
    for (int i = 0; i < 4; ++i) {
        // A copy per file keeps one file's alteration out of the next.
        bvtest::DicomFixture slice = fixture;
        slice.instanceNumber = 4 - i;
        slice.imagePosition = {0.0, 0.0, double(i)};
        GetParam().alter(slice, i);
        write("f" + std::to_string(i) + ".dcm", slice);
    }
    ASSERT_TRUE(scan());
    EXPECT_FALSE(contents.volume);
    EXPECT_EQ(contents.names, (std::vector<std::string>{"f3.dcm", "f2.dcm", "f1.dcm", "f0.dcm"}));
}

// Each case spoils one file: a second frame, a missing or non-finite position, five orientation
// values, row and column directions alike, no pixel spacing, or no instance number.
INSTANTIATE_TEST_SUITE_P(
    OddFiles, ScanForcedSeriesTest,
    ::testing::Values(SeriesCase{"MultiFrame",
                                 [](bvtest::DicomFixture& f, int i) { f.frames = i == 2 ? 2 : 1; }},
                      SeriesCase{"NoPosition",
                                 [](bvtest::DicomFixture& f, int i) {
                                     if (i == 1) {
                                         f.imagePosition.clear();
                                     }
                                 }},
                      SeriesCase{"NoOrientation",
                                 [](bvtest::DicomFixture& f, int i) {
                                     if (i == 3) {
                                         f.imageOrientation = {1, 0, 0, 0, 1};
                                     }
                                 }},
                      SeriesCase{"PositionNotFinite",
                                 [](bvtest::DicomFixture& f, int i) {
                                     if (i == 2) {
                                         f.customise = [](DcmDataset& set) {
                                             set.putAndInsertString(DCM_ImagePositionPatient,
                                                                    "0\\NaN\\2");
                                         };
                                     }
                                 }},
                      SeriesCase{"ParallelDirections",
                                 [](bvtest::DicomFixture& f, int i) {
                                     if (i == 1) {
                                         f.imageOrientation = {0, 1, 0, 0, 1, 0};
                                     }
                                 }},
                      SeriesCase{"NoPixelSpacing",
                                 [](bvtest::DicomFixture& f, int i) {
                                     if (i == 2) {
                                         f.pixelSpacing.clear();
                                     }
                                 }},
                      SeriesCase{"NoInstanceNumber",
                                 [](bvtest::DicomFixture& f, int i) {
                                     if (i == 0) {
                                         f.customise = [](DcmDataset& set) {
                                             set.findAndDeleteElement(DCM_InstanceNumber);
                                         };
                                     }
                                 }}),
    [](const ::testing::TestParamInfo<SeriesCase>& info) { return std::string(info.param.name); });

// NoGeometry drops position, orientation and spacing on every file, OneMultiFrame gives file 17
// three frames, SomeUnnumbered strips the number from some files.
enum class Oddity { NoGeometry, OneMultiFrame, SomeUnnumbered };

struct OrderCase {
    const char* name;
    int files;
    Oddity oddity;
};

class ScanOrderTest : public ScanFolderTest, public ::testing::WithParamInterface<OrderCase> {};

// A stack that is no volume (secondary captures, scans, ultrasound, classic and enhanced images
// of one series) pages by instance number whatever the file names, and whether one thread or
// four read the files; files that give no number follow in listing order. The order is the one
// the cache holds when read back.
TEST_P(ScanOrderTest, AStackThatIsNoVolumeIsInInstanceOrder) {
    const OrderCase& c = GetParam();
    fixture.rows = 2;
    fixture.columns = 2;
    // One slot per instance number; slots whose files were written without a number stay empty.
    std::vector<std::string> byInstance(size_t(c.files));
    std::vector<std::string> unnumbered;
    for (int i = 0; i < c.files; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "IM%03d.dcm", i);
        bvtest::DicomFixture file = fixture;
        // 7 shares no factor with the counts, so this deals every number once, out of step with
        // the names and with the threads' shares of them.
        file.instanceNumber = (i * 7) % c.files + 1;
        file.imagePosition = {0.0, 0.0, double(i)};
        bool numbered = true;
        switch (c.oddity) {
        case Oddity::NoGeometry:
            // Modality OT, with position, orientation and spacing all cleared.
            file.modality = "OT";
            file.imagePosition.clear();
            file.imageOrientation.clear();
            file.pixelSpacing.clear();
            break;
        case Oddity::OneMultiFrame:
            // Only the sixty-file case uses this oddity, so index 17 exists.
            file.frames = i == 17 ? 3 : 1;
            break;
        case Oddity::SomeUnnumbered:
            // Absent, or present without a value, for four files; the others keep their
            // geometry, so nothing else rules out a volume.
            numbered = i % 25 != 11 && i % 25 != 24;
            if (!numbered) {
                const bool empty = i % 25 == 11;
                file.customise = [empty](DcmDataset& set) {
                    if (empty) {
                        set.putAndInsertString(DCM_InstanceNumber, "");
                    } else {
                        set.findAndDeleteElement(DCM_InstanceNumber);
                    }
                };
            }
            break;
        }
        write(name, file);
        if (numbered) {
            // The number is still set on unnumbered files but never written, so only numbered
            // files claim a slot.
            byInstance[size_t(file.instanceNumber - 1)] = name;
        } else {
            unnumbered.push_back(name);
        }
    }
    std::vector<std::string> expected;
    // Dropping empty slots gives the numbered names in instance order; the unnumbered ones follow
    // in the order they were written, which is name order.
    std::copy_if(byInstance.begin(), byInstance.end(), std::back_inserter(expected),
                 [](const std::string& name) { return !name.empty(); });
    expected.insert(expected.end(), unnumbered.begin(), unnumbered.end());

    ASSERT_TRUE(scan());
    // None of these folders may become a volume, though SomeUnnumbered and OneMultiFrame keep full
    // geometry.
    EXPECT_FALSE(contents.volume);
    EXPECT_EQ(contents.names, expected);
}

// Twelve and fifty files stay at or below the fifty-file line for four threads; sixty goes above
// it.
INSTANTIATE_TEST_SUITE_P(
    Stacks, ScanOrderTest,
    ::testing::Values(OrderCase{"TwelveWithoutGeometry", 12, Oddity::NoGeometry},
                      OrderCase{"FiftyWithoutGeometry", 50, Oddity::NoGeometry},
                      OrderCase{"SixtyWithoutGeometryOnFourThreads", 60, Oddity::NoGeometry},
                      OrderCase{"OneMultiFrameAmongSixty", 60, Oddity::OneMultiFrame},
                      OrderCase{"SomeUnnumberedAmongSixty", 60, Oddity::SomeUnnumbered},
                      OrderCase{"SomeUnnumberedAmongTwelve", 12, Oddity::SomeUnnumbered}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST_F(ScanFolderTest, OneFileIsASeries) {
    // A single file is a series with one record, not a volume.
    fixture.writeSeries(folder.path, 1, 1.0);
    ASSERT_TRUE(scan());
    EXPECT_FALSE(contents.volume);
    EXPECT_EQ(contents.records.size(), 1u);
}

TEST_F(ScanFolderTest, TwoPhasesInSubfoldersFormASeries) {
    // Both subfolders hold the same three positions, so the stack repeats and cannot be a volume;
    // names carry the subfolder, and files with equal numbers keep p1 before p2.
    std::filesystem::create_directories(folder.path + "p1");
    std::filesystem::create_directories(folder.path + "p2");
    fixture.writeSeries(folder.path + "p1", 3, 1.0);
    fixture.writeSeries(folder.path + "p2", 3, 1.0);
    ASSERT_TRUE(scan());
    EXPECT_FALSE(contents.volume);
    EXPECT_EQ(contents.names,
              (std::vector<std::string>{"p1/IM0001.dcm", "p2/IM0001.dcm", "p1/IM0002.dcm",
                                        "p2/IM0002.dcm", "p1/IM0003.dcm", "p2/IM0003.dcm"}));
}

TEST_F(ScanFolderTest, UnreadableFilesAreSkipped) {
    fixture.writeSeries(folder.path, 3, 1.0);
    // A text file beside the series is passed over without failing the scan or breaking the
    // volume.
    std::ofstream(folder.path + "notes.txt") << "not a DICOM file";
    ASSERT_TRUE(scan());
    ASSERT_TRUE(contents.volume);
    EXPECT_EQ(contents.volumeInfo.sliceCount, 3);
}

// The log callback is a plain function, so its lines land in file-scope storage; the mutex covers
// scan threads logging at once.
std::mutex readerLogMutex;
std::vector<std::string> readerLog;

void keepReaderLog(const char* text) {
    std::lock_guard<std::mutex> guard(readerLogMutex);
    readerLog.emplace_back(text);
}

TEST_F(ScanFolderTest, TheSeriesThumbnailsAreNotReadAsDicom) {
    fixture.writeSeries(folder.path, 3, 1.0);
    // Content that opens with the PNG signature, written under thumbnail-like names, a partial
    // name and a hidden name.
    const std::string png = "\x89PNG\r\n\x1a\n not an image of the series";
    for (const char* name : {"thrumb0", "thrumb1", "thrumb2", "thrumb3.part", ".hidden"}) {
        std::ofstream(folder.path + name, std::ios::binary) << png;
    }
    readerLog.clear();
    const dcmSDK::LogCallback previous = dcmSDK::getLogCallback();
    dcmSDK::setLogCallback(keepReaderLog);
    const bool scanned = scan();
    // Restored before any assertion, so a failed ASSERT cannot leave keepReaderLog installed for
    // later tests.
    dcmSDK::setLogCallback(previous);
    ASSERT_TRUE(scanned);
    ASSERT_TRUE(contents.volume);
    EXPECT_EQ(contents.volumeInfo.sliceCount, 3);
    std::lock_guard<std::mutex> guard(readerLogMutex);
    // No log line may name these files, which shows the reader never opened them as DICOM.
    for (const std::string& line : readerLog) {
        EXPECT_EQ(line.find("thrumb"), std::string::npos) << line;
        EXPECT_EQ(line.find(".hidden"), std::string::npos) << line;
    }
}

TEST_F(ScanFolderTest, AFolderWithoutDicomLeavesNoCache) {
    // Neither a text file nor 200 zero bytes is DICOM, so the scan writes nothing and the read
    // fails.
    std::ofstream(folder.path + "a.txt") << "text";
    std::ofstream(folder.path + "b.bin") << std::string(200, '\0');
    EXPECT_FALSE(scan());
    EXPECT_FALSE(std::filesystem::exists(folder.prebinPath()));
}

// The progress values as posted: listing, reading, deciding; each value once.
std::vector<int> expectedProgress(int files) {
    // Listing posts 2 + 10t/n, reading 12 + 80s/n, then deciding posts 94, 97 and 99; add drops a
    // value equal to the last one. For 5 files: 2, 4, 6, 8, 10, 12, 28, 44, 60, 76, 94, 97, 99.
    std::vector<int> values = {2};
    auto add = [&](int value) {
        if (values.back() != value) {
            values.push_back(value);
        }
    };
    for (int t = 0; t < files; ++t) {
        add(static_cast<int>(2.0 + 10.0 * t / files));
    }
    for (int s = 0; s < files; ++s) {
        add(static_cast<int>(12.0 + 80.0 * s / files));
    }
    for (int value : {94, 97, 99}) {
        add(value);
    }
    return values;
}

struct ProgressCase {
    const char* name;
    int files;
};

class ScanProgressTest : public ScanFolderTest,
                         public ::testing::WithParamInterface<ProgressCase> {};

// Above 50 files the scan runs on four threads; the values still rise in order.
TEST_P(ScanProgressTest, ProgressRisesThroughListingReadingAndDeciding) {
    const int files = GetParam().files;
    fixture.rows = 2;
    fixture.columns = 2;
    fixture.writeSeries(folder.path, files, 1.0);
    // Subscribes before the scan; posts reach it through drainNotifications, so intValues is read
    // only after that call.
    ValueRecorder progress(NSUI::NOTIFY_ACTIVITY_PROGRESS);
    ASSERT_TRUE(scan());
    drainNotifications();
    EXPECT_EQ(progress.intValues(), expectedProgress(files));
    for (const ValueRecorder::Received& r : progress.received) {
        // Every progress post is expected to carry no sender.
        EXPECT_EQ(r.sender, nullptr);
    }
    ASSERT_TRUE(contents.volume);
    ASSERT_EQ(contents.volumeInfo.sliceCount, files);
    for (int i = 0; i < files; ++i) {
        // The slices come back in instance order 1 to n, on four threads as on one.
        EXPECT_EQ(contents.slices[size_t(i)].instanceNumber, i + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScanProgressTest,
                         ::testing::Values(ProgressCase{"Five", 5}, ProgressCase{"Fifty", 50},
                                           ProgressCase{"FiftyOneOnFourThreads", 51},
                                           ProgressCase{"TwoHundredOnFourThreads", 203}),
                         [](const ::testing::TestParamInfo<ProgressCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ScanFolderTest, RecordHoldsTheFileValues) {
    // PET values with rescale written; the codes, window and half-life read back are compared as
    // given.
    fixture.modality = "PT";
    fixture.pet = true;
    fixture.writeRescale = true;
    fixture.rescaleSlope = 0.5;
    fixture.rescaleIntercept = 0.0;
    fixture.studyID = "ST7";
    fixture.seriesNumber = "12";
    fixture.pixelSpacing = {0.7, 0.8};
    write("a.dcm", fixture);
    ASSERT_TRUE(scan());
    ASSERT_EQ(contents.records.size(), 1u);
    const isImageSDK::DcmFileRecord& r = contents.records[0];
    EXPECT_EQ(r.modality, 1);
    EXPECT_EQ(r.pixelType, isImageSDK::PIXEL_FLOAT32);
    // Pixel spacing lists the row spacing first, so 0.7 is the vertical step and 0.8 the
    // horizontal one.
    EXPECT_FLOAT_EQ(r.spacingX, 0.8f);
    EXPECT_FLOAT_EQ(r.spacingY, 0.7f);
    EXPECT_FLOAT_EQ(r.rescaleSlope, 0.5f);
    EXPECT_FLOAT_EQ(r.windowWidth, 20000.0f);
    EXPECT_FLOAT_EQ(r.windowCentre, 10000.0f);
    EXPECT_EQ(isImageSDK::recordText(r.studyID), "ST7");
    EXPECT_EQ(isImageSDK::recordText(r.seriesNumber), "12");
    EXPECT_EQ(r.units, 1);
    EXPECT_EQ(r.decayCorrection, 2);
    EXPECT_NEAR(r.halfLife, 6586.2f, 0.01f);
    EXPECT_EQ(r.geometryValid, 1);
    EXPECT_EQ(r.pixelSpacingMissing, 0);
    EXPECT_EQ(r.headFeetCode, 0);
}

// The cache record takes the same care as the single-file reader: nothing unusable is kept as
// if it had been read.
TEST_F(ScanFolderTest, RecordKeepsNoUnusableValue) {
    // Signed 16-bit pixels with every geometry, rescale and window value unusable: an all-zero
    // orientation, a zero spacing, a zero slope, a non-numeric intercept and centre, and a
    // negative width.
    fixture.pixels = bvtest::DicomFixture::Pixels::S16;
    fixture.customise = [](DcmDataset& set) {
        set.putAndInsertString(DCM_ImageOrientationPatient, "0\\0\\0\\0\\0\\0");
        set.putAndInsertString(DCM_PixelSpacing, "0\\0.5");
        set.putAndInsertString(DCM_RescaleSlope, "0");
        set.putAndInsertString(DCM_RescaleIntercept, "NaN");
        set.putAndInsertString(DCM_WindowCenter, "level");
        set.putAndInsertString(DCM_WindowWidth, "-1");
    };
    write("a.dcm", fixture);
    ASSERT_TRUE(scan());
    ASSERT_EQ(contents.records.size(), 1u);
    const isImageSDK::DcmFileRecord& r = contents.records[0];
    // Without a usable orientation the geometry is marked invalid, yet the matrix must still hold
    // only finite numbers.
    EXPECT_EQ(r.geometryValid, 0);
    for (const float value : r.matrixRows) {
        EXPECT_TRUE(std::isfinite(value));
    }
    // One zero in the spacing makes both values fall back to 1 and sets the missing flag.
    EXPECT_FLOAT_EQ(r.spacingX, 1.0f);
    EXPECT_FLOAT_EQ(r.spacingY, 1.0f);
    EXPECT_EQ(r.pixelSpacingMissing, 1);
    EXPECT_FLOAT_EQ(r.rescaleSlope, 1.0f);
    EXPECT_FLOAT_EQ(r.rescaleIntercept, 0.0f);
    EXPECT_EQ(r.pixelType, isImageSDK::PIXEL_INT16);
    // The window falls back to width 255 and centre 128 instead of keeping the bad values.
    EXPECT_FLOAT_EQ(r.windowWidth, 255.0f);
    EXPECT_FLOAT_EQ(r.windowCentre, 128.0f);
}

TEST_F(ScanFolderTest, FramesBelowOneAreSkipped) {
    bvtest::DicomFixture none = fixture;
    // NumberOfFrames of 0 leaves this file out, while the good file beside it is kept.
    none.customise = [](DcmDataset& set) { set.putAndInsertString(DCM_NumberOfFrames, "0"); };
    write("zero.dcm", none);
    write("good.dcm", fixture);
    ASSERT_TRUE(scan());
    EXPECT_EQ(contents.names, std::vector<std::string>{"good.dcm"});
}

// Files in the cache folder that belong to this folder's cache, written or half written.
int cacheFilesOf(const SeriesFolder& folder) {
    // Counts each entry in the cache's folder whose name starts with the cache's stem, so a
    // half-written file under a longer name counts too; rfind at position 0 is a starts-with test.
    const std::filesystem::path prebin(folder.prebinPath());
    const std::string stem = prebin.stem().string();
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(prebin.parent_path())) {
        count += entry.path().filename().string().rfind(stem, 0) == 0 ? 1 : 0;
    }
    return count;
}

// Reading progress values (12 and above, below the deciding stage's 94): with 80 files each
// file started posts a value of its own, so their number is the number of files read.
int filesStarted(const ValueRecorder& progress) {
    int count = 0;
    for (int value : progress.intValues()) {
        // With 80 files, reading posts 12 + 80s/80 = 12 + s for s = 0 to 79, values 12 to 91, one
        // per file.
        count += value >= 12 && value < 94 ? 1 : 0;
    }
    return count;
}

// Another thread raises the flag once `kLetThrough` checks have been let through (the first
// comes after the listing, before any file); the scan threads asking later wait for it, as if
// their next file were still on its way from the disk.
TEST_F(ScanFolderTest, AScanStoppedFromAnotherThreadReadsNoFurtherFileAndWritesNoCache) {
    constexpr int kFiles = 80;
    // Ten checks let through, the first spent after the listing, so nine files are started.
    constexpr int kLetThrough = 10;
    fixture.rows = 2;
    fixture.columns = 2;
    fixture.writeSeries(folder.path, kFiles, 1.0);
    ValueRecorder progress(NSUI::NOTIFY_ACTIVITY_PROGRESS);

    std::atomic<bool> stop{false};
    std::atomic<int> checks{0};
    std::mutex mutex;
    std::condition_variable raised;
    isDcmScan scanner([&] {
        // fetch_add returns the count before the increment, so calls 0 to 9 answer false and the
        // eleventh call onward waits.
        if (checks.fetch_add(1) < kLetThrough) {
            return false;
        }
        std::unique_lock<std::mutex> lock(mutex);
        // Holds the scan thread here until the other thread raises stop, then answers true.
        bvtest::waitOn(
            raised, lock, [&] { return stop.load(); }, "the raiser to stop");
        return true;
    });
    std::thread screen([&] {
        // Waits until a check past the let-through ones has arrived, so a scan thread is known to
        // be waiting.
        if (!bvtest::waitUntil([&] { return checks.load() > kLetThrough; })) {
            bvtest::giveUpWaiting("the scan to check past the files let through");
        }
        // stop is set under the mutex the waiter holds, so the notify cannot fall between its
        // check of the predicate and its wait.
        std::lock_guard<std::mutex> lock(mutex);
        stop.store(true);
        raised.notify_all();
    });
    // createBuffer returns on this thread once the scan has stopped; the join then ends the
    // raiser.
    scanner.createBuffer(folder.path);
    screen.join();
    drainNotifications();

    EXPECT_TRUE(scanner.wasStopped());
    // Nine file starts: ten checks passed, less the one after the listing.
    EXPECT_EQ(filesStarted(progress), kLetThrough - 1);
    // Each of the four threads asks once more at most, and stops on the answer.
    EXPECT_LE(checks.load(), kLetThrough + 4);
    const std::vector<int> values = progress.intValues();
    // The deciding stage never posts, and no cache file, whole or half-written, is left.
    for (int value : {94, 97, 99}) {
        EXPECT_EQ(std::count(values.begin(), values.end(), value), 0) << value;
    }
    EXPECT_EQ(cacheFilesOf(folder), 0);

    // Nothing of the stopped scan stands in the way of the next one.
    isDcmScan whole([] { return false; });
    whole.createBuffer(folder.path);
    EXPECT_FALSE(whole.wasStopped());
    ASSERT_EQ(PrebinFile::read(folder.prebinPath(), folder.path, contents),
              PrebinReadResult::Loaded);
    ASSERT_TRUE(contents.volume);
    EXPECT_EQ(contents.volumeInfo.sliceCount, kFiles);
}

// A scan stopped before it reads a file leaves the cache it found, whole, and posts nothing.
TEST_F(ScanFolderTest, AScanStoppedBeforeReadingLeavesTheCacheAsItWas) {
    fixture.writeSeries(folder.path, 4, 1.0);
    ASSERT_TRUE(scan());
    // Keeps the bytes of the cache from the first, complete scan.
    std::ifstream before(folder.prebinPath(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(before)),
                            std::istreambuf_iterator<char>());
    std::filesystem::create_directories(folder.path + "more");
    // Three more files make a full rescan produce a different cache, so unchanged bytes show
    // nothing was written.
    fixture.writeSeries(folder.path + "more/", 3, 1.0);
    ValueRecorder progress(NSUI::NOTIFY_ACTIVITY_PROGRESS);

    // The callback answers true at its first check, after the listing and before any file.
    isDcmScan scanner([] { return true; });
    scanner.createBuffer(folder.path);
    drainNotifications();

    EXPECT_TRUE(scanner.wasStopped());
    // No progress at all, not even the listing value 2.
    EXPECT_TRUE(progress.intValues().empty());
    std::ifstream after(folder.prebinPath(), std::ios::binary);
    EXPECT_EQ(
        std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()),
        bytes);
    // Exactly one cache-named file remains, the old one, with no temporary beside it.
    EXPECT_EQ(cacheFilesOf(folder), 1);
}

}  // namespace
