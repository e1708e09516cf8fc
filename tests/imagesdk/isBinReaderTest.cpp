#include "imagesdk/io/isBinReader.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SeriesFolder.h"
#include "VoxelAllocatorGuard.h"
#include "dcmsdk/DcmCallbacks.h"
#include "dcmsdk/dcmReader.h"
#include "engine/base/RefPtr.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/io/CacheWriterKeeper.h"
#include "imagesdk/io/DcmTagRules.h"
#include "imagesdk/io/PrebinRecords.h"
#include "imagesdk/io/dcmLoadingThread.h"
#include "imagesdk/io/isDcmReader.h"
#include "imagesdk/io/isDcmScan.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/Latch.h"
#include "tests/support/lib/LogLines.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/TextRoutines.h"

using imagesdktest::drainNotifications;
using imagesdktest::SeriesFolder;
using imagesdktest::stepUntil;
using imagesdktest::ValueRecorder;
using imagesdktest::VoxelAllocatorGuard;
using isImageSDK::CacheWriterKeeper;
using isImageSDK::dcmLoadingThread;
using isImageSDK::isBinReader;
using isImageSDK::isImageData;
using isImageSDK::isSliceInfo;

namespace {

using ReaderPtr = cocos2d::RefPtr<isBinReader>;

// A plain reference-counted object standing for a viewer.
class Requester : public cocos2d::Ref {};

// The sample slice s holds at pixel k.
int sampleOf(int slice, int k) {
    return slice * 100 - 700 + k;
}

// A folder of slices with pixels of their own, scanned into its cache.
class SeriesLoad {
public:
    explicit SeriesLoad(int count, int size = 4,
                        E_TransferSyntax syntax = EXS_LittleEndianExplicit) {
        fixture.pixels = bvtest::DicomFixture::Pixels::S16;
        fixture.rows = static_cast<std::uint16_t>(size);
        fixture.columns = static_cast<std::uint16_t>(size);
        fixture.transferSyntax = syntax;
        for (int s = 0; s < count; ++s) {
            write(s, fixture);
        }
    }

    void write(int s, bvtest::DicomFixture slice, const std::string& name = "") {
        slice.instanceNumber = s + 1;
        slice.imagePosition = {0.0, 0.0, 1.5 * s};
        slice.samples.clear();
        for (int k = 0; k < slice.rows * slice.columns; ++k) {
            slice.samples.push_back(sampleOf(s, k));
        }
        std::string error;
        const std::string file = name.empty() ? "s" + std::to_string(100 + s) + ".dcm" : name;
        EXPECT_TRUE(slice.write(folder.path + file, &error)) << error;
        paths.push_back(folder.path + file);
    }

    void scan() { isImageSDK::isDcmScan().createBuffer(folder.path); }

    ReaderPtr open() {
        ReaderPtr reader(isBinReader::create());
        EXPECT_TRUE(reader->setSource(folder.path, folder.prebinPath()));
        return reader;
    }

    SeriesFolder folder;
    bvtest::DicomFixture fixture;
    std::vector<std::string> paths;
};

// Every file of the series is no longer DICOM: only a voxel cache can give its pixels.
void breakFiles(const SeriesLoad& series) {
    for (const std::string& path : series.paths) {
        std::ofstream(path, std::ios::trunc) << "no longer DICOM";
    }
}

isImageData* pull(isBinReader* reader) {
    auto* output = static_cast<isImageData*>(reader->getOutput());
    output->update();
    return output;
}

bool waitForLoad(isBinReader* reader) {
    return stepUntil([reader] { return reader->isLoadComplete(); });
}

// Every slice holds the samples written for it.
void expectSeriesPixels(isImageData* output, int count) {
    ASSERT_EQ(output->getNumberOfSlices(), count);
    int s = 0;
    for (const isSliceInfo* slice : output->slices) {
        ASSERT_TRUE(slice->loaded) << "slice " << s;
        const auto* pixels = static_cast<const std::int16_t*>(slice->data);
        for (int k = 0; k < slice->width * slice->height; ++k) {
            // As 16-bit samples hold it: the samples of large slices wrap.
            ASSERT_EQ(pixels[k], static_cast<std::int16_t>(sampleOf(s, k)))
                << "slice " << s << " pixel " << k;
        }
        ++s;
    }
}

// The ids of the process's threads now.
std::set<std::string> threadIds() {
    std::set<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(task.path().filename().string());
    }
    return ids;
}

std::uintmax_t fileSize(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// The voxel cache is written after the load completes, on a thread of its own.
bool waitForVoxelCache(const SeriesFolder& folder) {
    return stepUntil([&folder] { return std::filesystem::exists(folder.rawPath()); });
}

// Loads the series with a reader of its own, which is let go once the voxel cache is written:
// what a later open finds.
bool loadIntoVoxelCache(SeriesLoad& series) {
    ReaderPtr first = series.open();
    pull(first.get());
    return waitForLoad(first.get()) && waitForVoxelCache(series.folder);
}

// Names of the series' files in the cache folder (which other series share) but its series
// cache: its voxel cache and any temporary file of one.
std::vector<std::string> voxelCacheFiles(const SeriesFolder& folder) {
    std::vector<std::string> names;
    const std::filesystem::path prebin(folder.prebinPath());
    const std::string key = prebin.stem().string() + ".";
    for (const auto& entry : std::filesystem::directory_iterator(prebin.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (entry.path() != prebin && name.compare(0, key.size(), key) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

class BinReaderTest : public ::testing::Test {
protected:
    void SetUp() override { NSUI::NSNotificationCenter::getInstance(); }
};

TEST_F(BinReaderTest, LoadersFillEverySliceWithProgressThenWriteTheVoxelCache) {
    SeriesLoad series(10);
    series.scan();
    ReaderPtr reader = series.open();
    reader->setNotificationKey(77, nullptr);
    ValueRecorder progress(isImageSDK::NOTIFY_LOAD_PROGRESS);
    ValueRecorder complete(isImageSDK::NOTIFY_SERIES_CACHED);

    isImageData* output = pull(reader.get());
    ASSERT_TRUE(output->isVolume());
    ASSERT_TRUE(waitForLoad(reader.get()));
    drainNotifications();

    expectSeriesPixels(output, 10);
    float spacing[3] = {};
    output->getSpacing(spacing);
    EXPECT_FLOAT_EQ(spacing[2], 1.5f);
    // Named by its folder, which no other series shares.
    EXPECT_EQ(output->getDataName(), series.folder.path);
    EXPECT_EQ(output->getSlice(9)->instanceNumber, 10);
    ASSERT_EQ(progress.received.size(), 10u);
    for (size_t i = 0; i < progress.received.size(); ++i) {
        const ValueRecorder::Received& r = progress.received[i];
        EXPECT_FLOAT_EQ(r.floatValue, float(i + 1) / 10.0f);
        EXPECT_EQ(r.indexValue, static_cast<int>(NSUI::foldedHash(series.folder.path)));
        EXPECT_EQ(r.sender, reader.get());
    }
    ASSERT_EQ(complete.received.size(), 1u);
    EXPECT_EQ(complete.received[0].sender, reader.get());
    EXPECT_EQ(complete.received[0].dataKey, 77u);
    ASSERT_TRUE(waitForVoxelCache(series.folder));
    EXPECT_EQ(fileSize(series.folder.rawPath()), 10u * 4 * 4 * 2);
}

// The series' value range comes from what the loaders recorded as they stored each slice: the
// pixel type's values while the load is under way, the files' values once it is complete, and
// never a look at the voxels, which here are zeroed after the load.
TEST_F(BinReaderTest, TheValueRangeIsWhatTheLoadersRecordedNotAScanOfTheVoxels) {
    SeriesLoad series(5);
    series.scan();
    ReaderPtr reader = series.open();
    const auto gate = std::make_shared<bvtest::Latch>();
    reader->setBeforeEachSlice([gate](int) { gate->wait(); });
    // The voxel cache writer reads the voxels after the load: it waits until they are zeroed.
    const auto zeroed = std::make_shared<bvtest::Latch>();
    reader->setBeforeEachCacheBlock([zeroed] { zeroed->wait(); });
    // Whatever ends the test lets the writer go.
    const std::unique_ptr<bvtest::Latch, void (*)(bvtest::Latch*)> letGo(
        zeroed.get(), [](bvtest::Latch* latch) { latch->open(); });
    isImageData* output = pull(reader.get());
    float lowest = 0.0f;
    float highest = 0.0f;
    output->getValueRange(lowest, highest);
    EXPECT_EQ(lowest, -32768.0f);
    EXPECT_EQ(highest, 32767.0f);
    gate->open();
    ASSERT_TRUE(waitForLoad(reader.get()));
    for (isSliceInfo* slice : output->slices) {
        std::memset(slice->data, 0, std::size_t(slice->width * slice->height) * 2);
    }
    zeroed->open();
    output->getValueRange(lowest, highest);
    EXPECT_EQ(lowest, float(sampleOf(0, 0)));
    EXPECT_EQ(highest, float(sampleOf(4, 15)));
}

TEST_F(BinReaderTest, SecondOpenTakesEverySliceFromTheVoxelCache) {
    SeriesLoad series(6);
    series.scan();
    ASSERT_TRUE(loadIntoVoxelCache(series));
    drainNotifications();
    const auto written = std::filesystem::last_write_time(series.folder.rawPath());
    // Only the cache can give the pixels now.
    breakFiles(series);
    bvtest::LogLines log;
    ReaderPtr second = series.open();
    ValueRecorder progress(isImageSDK::NOTIFY_LOAD_PROGRESS);
    ValueRecorder complete(isImageSDK::NOTIFY_SERIES_CACHED);
    isImageData* output = pull(second.get());
    ASSERT_TRUE(waitForLoad(second.get()));
    expectSeriesPixels(output, 6);
    drainNotifications();
    // Announced slice by slice, as a load from the files is, and complete without a write.
    EXPECT_EQ(progress.received.size(), 6u);
    ASSERT_EQ(complete.received.size(), 1u);
    EXPECT_EQ(complete.received[0].intValue, 0);
    EXPECT_EQ(std::filesystem::last_write_time(series.folder.rawPath()), written);
    EXPECT_EQ(log.count(), 0u);
}

// The slice a viewer opens at is shown as soon as its bytes are in, not once the whole voxel
// cache is read: with every loader but the one reading that slice held, the slice arrives, is
// announced to the viewer, and holds its pixels while slices of the held loaders are still out.
TEST_F(BinReaderTest, TheOpeningSliceComesFromTheVoxelCacheBeforeTheRest) {
    const int loaders = isBinReader::loaderCount();
    const int slices = 2 * loaders + 2;
    SeriesLoad series(slices);
    series.scan();
    ASSERT_TRUE(loadIntoVoxelCache(series));
    drainNotifications();
    const int opening = slices / 2;
    const auto rest = std::make_shared<bvtest::Latch>();
    const auto heldTooLong = std::make_shared<std::atomic<bool>>(false);
    ReaderPtr reader = series.open();
    // Slice i goes to loader i mod their count: the opening slice's loader is never held.
    reader->setBeforeEachSlice([=](int slice) {
        if (slice % loaders != opening % loaders && !rest->waitFor(std::chrono::seconds(10))) {
            *heldTooLong = true;
        }
    });
    Requester viewer;
    ValueRecorder ready(isImageSDK::NOTIFY_SLICE_READY, &viewer);
    isImageData* output = pull(reader.get());
    reader->prioritize(&viewer, series.paths[std::size_t(opening)]);
    ASSERT_TRUE(stepUntil([&] { return !ready.received.empty(); }));

    const isSliceInfo* shown = output->getSlice(opening);
    ASSERT_TRUE(shown->loaded);
    const auto* pixels = static_cast<const std::int16_t*>(shown->data);
    for (int k = 0; k < shown->width * shown->height; ++k) {
        ASSERT_EQ(pixels[k], static_cast<std::int16_t>(sampleOf(opening, k))) << "pixel " << k;
    }
    int out = 0;
    for (const isSliceInfo* slice : output->slices) {
        out += slice->loaded ? 0 : 1;
    }
    EXPECT_GE(out, slices - 2 - slices / loaders) << "the whole cache was read first";
    EXPECT_FALSE(reader->isLoadComplete());

    rest->open();
    ASSERT_TRUE(waitForLoad(reader.get()));
    expectSeriesPixels(output, slices);
    EXPECT_FALSE(*heldTooLong);
}

TEST_F(BinReaderTest, AVoxelCacheOneByteShortIsDeletedAndTheFilesAreReadAgain) {
    SeriesLoad series(6);
    series.scan();
    ASSERT_TRUE(loadIntoVoxelCache(series));
    drainNotifications();
    const std::uintmax_t whole = fileSize(series.folder.rawPath());
    std::filesystem::resize_file(series.folder.rawPath(), whole - 1);

    ReaderPtr second = series.open();
    ValueRecorder progress(isImageSDK::NOTIFY_LOAD_PROGRESS);
    isImageData* output = pull(second.get());
    ASSERT_TRUE(waitForLoad(second.get()));
    drainNotifications();
    expectSeriesPixels(output, 6);
    EXPECT_EQ(progress.received.size(), 6u);
    ASSERT_TRUE(waitForVoxelCache(series.folder));
    EXPECT_TRUE(stepUntil([&] { return fileSize(series.folder.rawPath()) == whole; }));
}

// A voxel cache cut while a reopen reads it: the slices it can no longer give are read from their
// files, the log says so once, and the load writes the whole cache again.
TEST_F(BinReaderTest, AVoxelCacheCutDuringTheReopenGivesWayToTheFiles) {
    SeriesLoad series(12, 16);
    series.scan();
    ASSERT_TRUE(loadIntoVoxelCache(series));
    drainNotifications();
    const std::string raw = series.folder.rawPath();
    const std::uintmax_t whole = fileSize(raw);
    bvtest::LogLines log;
    ReaderPtr reader = series.open();
    reader->setBeforeEachSlice([raw, whole](int) {
        std::error_code gone;
        if (fileSize(raw) == whole) {
            std::filesystem::resize_file(raw, whole / 2, gone);
        }
    });
    isImageData* output = pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    expectSeriesPixels(output, 12);
    EXPECT_EQ(reader->getFailedSliceCount(), 0);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("voxel cache"), std::string::npos) << lines[0];
    EXPECT_TRUE(stepUntil([&] { return fileSize(raw) == whole; }));
}

TEST_F(BinReaderTest, JpegLosslessSlicesLoadToTheSamePixels) {
    SeriesLoad series(5, 8, EXS_JPEGProcess14SV1);
    series.scan();
    ReaderPtr reader = series.open();
    isImageData* output = pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    expectSeriesPixels(output, 5);
}

// CT as scanners write it: unsigned samples, 12 bits stored, intercept -1024. Every loader
// rescales into its own buffer and the volume holds the rescaled values.
TEST_F(BinReaderTest, ScannerCtSlicesLoadRescaledFromEveryLoader) {
    SeriesLoad series(0, 16);
    bvtest::DicomFixture ct = series.fixture;
    ct.pixels = bvtest::DicomFixture::Pixels::U16;
    ct.bitsStored = 12;
    ct.writeRescale = true;
    ct.rescaleIntercept = -1024.0;
    for (int s = 0; s < 12; ++s) {
        ct.instanceNumber = s + 1;
        ct.imagePosition = {0.0, 0.0, 1.5 * s};
        ct.samples.clear();
        for (int k = 0; k < 16 * 16; ++k) {
            ct.samples.push_back(sampleOf(s, k) + 1024);
        }
        ASSERT_TRUE(ct.write(series.folder.path + "ct" + std::to_string(100 + s) + ".dcm"));
    }
    series.scan();
    ReaderPtr reader = series.open();
    isImageData* output = pull(reader.get());
    ASSERT_EQ(output->pixelType, isImageSDK::PIXEL_INT16);
    ASSERT_TRUE(waitForLoad(reader.get()));
    expectSeriesPixels(output, 12);
    ASSERT_TRUE(waitForVoxelCache(series.folder));
    EXPECT_EQ(fileSize(series.folder.rawPath()), 12u * 16 * 16 * 2);
}

// Slices of different sizes are a series: one buffer per slice, cached slice after slice.
TEST_F(BinReaderTest, ASeriesOfMixedSizesLoadsAndReopensFromItsCache) {
    SeriesLoad series(3);
    bvtest::DicomFixture larger = series.fixture;
    larger.rows = 6;
    larger.columns = 5;
    series.write(3, larger);
    series.scan();
    {
        ReaderPtr reader = series.open();
        isImageData* output = pull(reader.get());
        EXPECT_FALSE(output->isVolume());
        ASSERT_TRUE(waitForLoad(reader.get()));
        expectSeriesPixels(output, 4);
        ASSERT_TRUE(waitForVoxelCache(series.folder));
    }
    EXPECT_EQ(fileSize(series.folder.rawPath()), (3u * 16 + 30) * 2);
    ReaderPtr again = series.open();
    isImageData* output = pull(again.get());
    ASSERT_TRUE(waitForLoad(again.get()));
    expectSeriesPixels(output, 4);
}

// A stack without geometry of more files than one scan thread reads loads in instance order,
// as the light-box pages it, whatever its file names.
TEST_F(BinReaderTest, AStackWithoutGeometryLoadsInInstanceOrder) {
    constexpr int kFiles = 60;
    SeriesLoad series(0);
    series.fixture.customise = [](DcmDataset& set) {
        set.findAndDeleteElement(DCM_ImagePositionPatient);
        set.findAndDeleteElement(DCM_ImageOrientationPatient);
    };
    for (int s = 0; s < kFiles; ++s) {
        series.write(s, series.fixture, "f" + std::to_string(100 + (s * 7) % kFiles) + ".dcm");
    }
    series.scan();
    ReaderPtr reader = series.open();
    isImageData* output = pull(reader.get());
    EXPECT_FALSE(output->isVolume());
    ASSERT_TRUE(waitForLoad(reader.get()));
    expectSeriesPixels(output, kFiles);
}

TEST_F(BinReaderTest, AFileNameWithACommaLoads) {
    SeriesLoad series(2);
    series.write(2, series.fixture, "a,b.dcm");
    series.scan();
    ReaderPtr reader = series.open();
    isImageData* output = pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    EXPECT_EQ(output->getNumberOfSlices(), 3);
}

TEST_F(BinReaderTest, AWaitingViewerHearsOnceWhenItsSliceArrives) {
    SeriesLoad series(9);
    series.scan();
    ReaderPtr reader = series.open();
    Requester viewer;
    Requester other;
    ValueRecorder heard(isImageSDK::NOTIFY_SLICE_READY, &viewer);
    ValueRecorder otherHeard(isImageSDK::NOTIFY_SLICE_READY, &other);
    const std::string path = series.paths[7];

    reader->prioritize(&viewer, path);
    reader->prioritize(&viewer, path);
    pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    drainNotifications();
    ASSERT_EQ(heard.received.size(), 1u);
    EXPECT_EQ(heard.received[0].indexValue, static_cast<int>(NSUI::foldedHash(path)));
    EXPECT_EQ(heard.received[0].sender, reader.get());
    EXPECT_TRUE(otherHeard.received.empty());

    // A slice that is already there is announced at once rather than never.
    reader->prioritize(&other, path);
    drainNotifications();
    EXPECT_EQ(otherHeard.received.size(), 1u);
}

// While a viewer waits for its slice, the other loaders leave the processors to the screen: after
// the slices already in hand, only the waited one is stored until frames have run after it.
TEST_F(BinReaderTest, LoadersHoldBackForAWaitedSliceUntilFramesRunAfterIt) {
    const int loaders = isBinReader::loaderCountFor(std::thread::hardware_concurrency());
    const int count = 3 * loaders;
    SeriesLoad series(count);
    series.scan();
    ReaderPtr reader = series.open();
    // No frames run until the check below, however slowly this machine gets there.
    reader->setHoldLimit(std::chrono::hours(1));
    const auto release = std::make_shared<bvtest::Latch>();
    const auto stores = std::make_shared<std::atomic<int>>(0);
    reader->setBeforeEachSlice([release, stores](int) {
        stores->fetch_add(1);
        release->wait();
    });
    isImageData* output = pull(reader.get());
    // Each loader holds its first slice.
    ASSERT_TRUE(stepUntil([&] { return stores->load() >= loaders; }));
    Requester viewer;
    reader->prioritize(&viewer, series.paths[std::size_t(count - 1)]);
    release->open();
    // Each loader has slices left, so every one of them ends up held back; loaders that did not
    // hold back would store every slice instead.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while ((stores->load() < loaders + 1 || reader->loadersHeldBack() < loaders) &&
           stores->load() < count && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(reader->loadersHeldBack(), loaders);
    EXPECT_EQ(stores->load(), loaders + 1);

    ASSERT_TRUE(waitForLoad(reader.get()));
    expectSeriesPixels(output, count);
}

TEST_F(BinReaderTest, ANewSourceMidLoadCancelsTheOldLoad) {
    SeriesLoad first(40, 32);
    first.scan();
    SeriesLoad second(12);
    second.scan();
    ReaderPtr reader = first.open();
    pull(reader.get());
    ASSERT_TRUE(reader->setSource(second.folder.path, second.folder.prebinPath()));
    isImageData* output = pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    expectSeriesPixels(output, 12);
}

TEST_F(BinReaderTest, ReleasingTheReaderMidLoadEndsItsLoaders) {
    SeriesLoad series(40, 32);
    series.scan();
    ValueRecorder progress(isImageSDK::NOTIFY_LOAD_PROGRESS);
    ValueRecorder complete(isImageSDK::NOTIFY_SERIES_CACHED);
    // A sanitizer's runtime starts a helper thread of its own with the first thread the process
    // creates: let that happen before the threads the load starts are told apart.
    std::thread([] {}).join();
    // By id, not by count: a thread an earlier test let go may still be ending meanwhile.
    const std::set<std::string> before = threadIds();
    ReaderPtr reader = series.open();
    pull(reader.get());
    std::set<std::string> started;
    for (const std::string& id : threadIds()) {
        if (before.count(id) == 0) {
            started.insert(id);
        }
    }
    ASSERT_FALSE(started.empty());
    reader.reset();
    // The release hands its loaders to the keeper, which has joined every one once it returns.
    CacheWriterKeeper::instance().joinAll();
    for (const std::string& id : started) {
        EXPECT_FALSE(std::filesystem::exists("/proc/self/task/" + id)) << "thread " << id;
    }

    drainNotifications();
    const std::size_t heard = progress.received.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    drainNotifications();
    EXPECT_EQ(progress.received.size(), heard) << "a loader still posts after the release";
    EXPECT_LE(heard, series.paths.size());
    if (heard < series.paths.size()) {
        // A partial load leaves no voxel cache behind.
        EXPECT_FALSE(std::filesystem::exists(series.folder.rawPath()));
        EXPECT_TRUE(complete.received.empty());
    }
}

// Every processor but the screen's own gets a loader, counted in the threads the load starts.
TEST_F(BinReaderTest, ALoadStartsALoaderForEachProcessorButTheScreens) {
    const int loaders = isBinReader::loaderCountFor(std::thread::hardware_concurrency());
    SeriesLoad series(loaders + 3);
    series.scan();
    // A sanitizer's helper thread starts with the process's first thread, not with the load; the
    // keeper's, with the process's first load.
    std::thread([] {}).join();
    CacheWriterKeeper::instance().start();
    // Counted by id: threads an earlier test handed over to be joined may end meanwhile.
    const std::set<std::string> threadsBefore = threadIds();
    const auto startedSince = [&] {
        std::size_t started = 0;
        for (const std::string& id : threadIds()) {
            started += threadsBefore.count(id) == 0 ? 1 : 0;
        }
        return started;
    };
    ReaderPtr reader = series.open();
    isImageData* output = pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    ASSERT_TRUE(waitForVoxelCache(series.folder));
    // The cache writer's thread ends once the cache is written; the loaders stay.
    EXPECT_TRUE(stepUntil([&] { return startedSince() == std::size_t(loaders); }))
        << startedSince();
    expectSeriesPixels(output, loaders + 3);
}

TEST_F(BinReaderTest, TheSameSourceAgainKeepsWhatIsLoaded) {
    SeriesLoad series(4);
    series.scan();
    ReaderPtr reader = series.open();
    isImageData* output = pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    EXPECT_TRUE(reader->setSource(series.folder.path, series.folder.prebinPath()));
    output = pull(reader.get());
    EXPECT_TRUE(reader->isLoadComplete());
    expectSeriesPixels(output, 4);
}

// Many loaders store their slices into one fresh volume side by side: every byte of it is the
// slice written for its place.
TEST_F(BinReaderTest, SlicesStoredSideBySideFillTheVolumeExactly) {
    SeriesLoad series(48, 64);
    series.scan();
    ReaderPtr reader = series.open();
    isImageData* output = pull(reader.get());
    ASSERT_TRUE(output->isVolume());
    ASSERT_TRUE(waitForLoad(reader.get()));
    const auto* volume = static_cast<const std::int16_t*>(output->getVolumeBuffer());
    ASSERT_NE(volume, nullptr);
    for (int s = 0; s < 48; ++s) {
        for (int k = 0; k < 64 * 64; ++k) {
            ASSERT_EQ(volume[s * 64 * 64 + k], sampleOf(s, k)) << "slice " << s << " pixel " << k;
        }
    }
    expectSeriesPixels(output, 48);
}

// Every layout of samples loads to the values the library's decode gives, converted as the slice
// keeps them, with their span: those the loaders read straight from the files (uncompressed
// little endian) as those they take from the decode.
TEST_F(BinReaderTest, EveryPixelLayoutLoadsToTheValuesOfTheLibrarysDecode) {
    const struct Case {
        const char* name;
        bvtest::DicomFixture::Pixels pixels;
        E_TransferSyntax syntax;
        std::uint16_t bitsStored;
        std::uint16_t highBit;
        double slope;
        double intercept;
        int pixelType;
    } cases[] = {
        {"unsigned 8-bit", bvtest::DicomFixture::Pixels::U8, EXS_LittleEndianExplicit, 0, 0xFFFF,
         1.0, 0.0, isImageSDK::PIXEL_UINT8},
        {"signed 16-bit", bvtest::DicomFixture::Pixels::S16, EXS_LittleEndianExplicit, 0, 0xFFFF,
         1.0, 0.0, isImageSDK::PIXEL_INT16},
        {"unsigned 16-bit", bvtest::DicomFixture::Pixels::U16, EXS_LittleEndianImplicit, 0, 0xFFFF,
         1.0, 0.0, isImageSDK::PIXEL_UINT16},
        {"scanner CT", bvtest::DicomFixture::Pixels::U16, EXS_LittleEndianExplicit, 12, 0xFFFF, 1.0,
         -1024.0, isImageSDK::PIXEL_INT16},
        {"unsigned 12 bits, slope 16", bvtest::DicomFixture::Pixels::U16, EXS_LittleEndianExplicit,
         12, 0xFFFF, 16.0, 100.0, isImageSDK::PIXEL_FLOAT32},
        {"signed 10 bits ending at bit 13", bvtest::DicomFixture::Pixels::S16,
         EXS_LittleEndianImplicit, 10, 13, 1.0, 0.0, isImageSDK::PIXEL_INT16},
        {"signed 12 bits, rescaled", bvtest::DicomFixture::Pixels::S16, EXS_LittleEndianExplicit,
         12, 0xFFFF, 3.0, -20000.0, isImageSDK::PIXEL_FLOAT32},
        {"signed, fractional slope", bvtest::DicomFixture::Pixels::S16, EXS_LittleEndianExplicit, 0,
         0xFFFF, 0.5, 0.25, isImageSDK::PIXEL_FLOAT32},
        {"big endian", bvtest::DicomFixture::Pixels::U16, EXS_BigEndianExplicit, 12, 0xFFFF, 1.0,
         -1024.0, isImageSDK::PIXEL_INT16},
        {"JPEG lossless", bvtest::DicomFixture::Pixels::S16, EXS_JPEGProcess14SV1, 0, 0xFFFF, 1.0,
         0.0, isImageSDK::PIXEL_INT16},
    };
    constexpr int kSlices = 6;
    // Slices of more samples than a loader converts at a time.
    constexpr int kSide = 160;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeriesLoad series(0);
        bvtest::DicomFixture slice;
        slice.rows = kSide;
        slice.columns = kSide;
        slice.pixels = c.pixels;
        slice.bitsStored = c.bitsStored;
        slice.highBit = c.highBit;
        slice.transferSyntax = c.syntax;
        slice.writeRescale = c.slope != 1.0 || c.intercept != 0.0;
        slice.rescaleSlope = c.slope;
        slice.rescaleIntercept = c.intercept;
        const bool bytes = c.pixels == bvtest::DicomFixture::Pixels::U8;
        for (int s = 0; s < kSlices; ++s) {
            slice.instanceNumber = s + 1;
            slice.imagePosition = {0.0, 0.0, 1.5 * s};
            // Every bit of the samples set somewhere, those outside Bits Stored included.
            slice.customise = [s, bytes](DcmDataset& dataSet) {
                std::vector<Uint16> words(kSide * kSide);
                for (std::size_t k = 0; k < words.size(); ++k) {
                    words[k] = static_cast<Uint16>((k + 1) * 40503 * (s + 1));
                }
                bvtest::DicomFixture::putPixelWords(dataSet, words, bytes);
            };
            std::string error;
            ASSERT_TRUE(
                slice.write(series.folder.path + "s" + std::to_string(100 + s) + ".dcm", &error))
                << error;
        }
        series.scan();
        ReaderPtr reader = series.open();
        isImageData* output = pull(reader.get());
        ASSERT_EQ(output->getNumberOfSlices(), kSlices);
        ASSERT_EQ(output->pixelType, c.pixelType);
        ASSERT_TRUE(waitForLoad(reader.get()));
        for (const isSliceInfo* loaded : output->slices) {
            dcmSDK::dcmReader library;
            ASSERT_TRUE(library.setFile(loaded->path.c_str()));
            dcmSDK::dcmReader::PixelType type = dcmSDK::dcmReader::PIXEL_UINT8;
            int count = 0;
            const char* decoded = library.readDicomPixelPointer(type, count);
            ASSERT_NE(decoded, nullptr);
            ASSERT_EQ(count, kSide * kSide);
            std::vector<char> expected(std::size_t(count) *
                                       std::size_t(isImageSDK::bytesPerPixel(c.pixelType)));
            isImageSDK::convertPixels(decoded, type, std::size_t(count), loaded->pixelType,
                                      loaded->rescaleSlope, loaded->rescaleIntercept,
                                      loaded->signCode, expected.data());
            EXPECT_EQ(std::memcmp(loaded->data, expected.data(), expected.size()), 0)
                << loaded->path;
            const isImageSDK::PixelValueSpan span =
                isImageSDK::pixelValueSpan(expected.data(), std::size_t(count), c.pixelType);
            EXPECT_EQ(loaded->values.known, span.known);
            EXPECT_EQ(loaded->values.lowest, span.lowest);
            EXPECT_EQ(loaded->values.highest, span.highest);
        }
    }
}

// A layout of 8-bit samples, and the values pydicom gives them: the Bits Stored bits ending at
// High Bit, signed as Pixel Representation says, times the slope plus the intercept.
struct EightBitCase {
    const char* name;
    bvtest::DicomFixture::Pixels pixels;
    E_TransferSyntax syntax;
    std::uint16_t bitsStored;
    std::uint16_t highBit;
    double slope;
    double intercept;
    int pixelType;

    bool isSigned() const { return pixels == bvtest::DicomFixture::Pixels::S8; }

    double value(std::uint8_t byte) const {
        const unsigned stored = bitsStored == 0 ? 8 : bitsStored;
        const unsigned high = highBit == 0xFFFF ? stored - 1 : highBit;
        int sample = (byte >> (high + 1 - stored)) & ((1 << stored) - 1);
        if (isSigned() && (sample & (1 << (stored - 1))) != 0) {
            sample -= 1 << stored;
        }
        return sample * slope + intercept;
    }
};

// The byte slice s holds at pixel k: every value, bits outside Bits Stored included.
std::uint8_t eightBitSample(int slice, std::size_t k) {
    return static_cast<std::uint8_t>(k * 37 + std::size_t(slice) * 11 + 5);
}

// The slice's values against pydicom's, as exactly as the pixel type holds them: floats to
// single precision, the others whole.
void expectEightBitValues(const EightBitCase& c, const isSliceInfo& slice, int s) {
    ASSERT_EQ(slice.pixelType, c.pixelType);
    ASSERT_NE(slice.data, nullptr);
    const std::size_t count = std::size_t(slice.width) * std::size_t(slice.height);
    for (std::size_t k = 0; k < count; ++k) {
        const double expected = c.value(eightBitSample(s, k));
        double got = 0.0;
        switch (slice.pixelType) {
        case isImageSDK::PIXEL_UINT8:
            got = static_cast<const std::uint8_t*>(slice.data)[k];
            break;
        case isImageSDK::PIXEL_INT16:
            got = static_cast<const std::int16_t*>(slice.data)[k];
            break;
        case isImageSDK::PIXEL_UINT16:
            got = static_cast<const std::uint16_t*>(slice.data)[k];
            break;
        default:
            got = static_cast<const float*>(slice.data)[k];
            break;
        }
        ASSERT_NEAR(got, expected, 1e-6 * std::max(1.0, std::fabs(expected)))
            << "slice " << s << " pixel " << k;
    }
}

const EightBitCase kEightBitCases[] = {
    {"unsigned", bvtest::DicomFixture::Pixels::U8, EXS_LittleEndianExplicit, 0, 0xFFFF, 1.0, 0.0,
     isImageSDK::PIXEL_UINT8},
    {"unsigned 7 bits ending at bit 6", bvtest::DicomFixture::Pixels::U8, EXS_LittleEndianImplicit,
     7, 6, 1.0, 0.0, isImageSDK::PIXEL_UINT8},
    {"signed", bvtest::DicomFixture::Pixels::S8, EXS_LittleEndianExplicit, 0, 0xFFFF, 1.0, 0.0,
     isImageSDK::PIXEL_INT16},
    {"signed 6 bits ending at bit 6", bvtest::DicomFixture::Pixels::S8, EXS_LittleEndianImplicit, 6,
     6, 1.0, 0.0, isImageSDK::PIXEL_INT16},
    {"signed, RLE", bvtest::DicomFixture::Pixels::S8, EXS_RLELossless, 0, 0xFFFF, 1.0, 0.0,
     isImageSDK::PIXEL_INT16},
    {"signed, big endian, intercept -10", bvtest::DicomFixture::Pixels::S8, EXS_BigEndianExplicit,
     0, 0xFFFF, 1.0, -10.0, isImageSDK::PIXEL_INT16},
    {"unsigned, intercept -100", bvtest::DicomFixture::Pixels::U8, EXS_LittleEndianExplicit, 0,
     0xFFFF, 1.0, -100.0, isImageSDK::PIXEL_INT16},
    {"unsigned, intercept 1000", bvtest::DicomFixture::Pixels::U8, EXS_LittleEndianExplicit, 0,
     0xFFFF, 1.0, 1000.0, isImageSDK::PIXEL_UINT16},
    {"unsigned, slope -1", bvtest::DicomFixture::Pixels::U8, EXS_LittleEndianExplicit, 0, 0xFFFF,
     -1.0, 0.0, isImageSDK::PIXEL_INT16},
    {"signed, slope 3, intercept 7", bvtest::DicomFixture::Pixels::S8, EXS_LittleEndianExplicit, 0,
     0xFFFF, 3.0, 7.0, isImageSDK::PIXEL_FLOAT32},
    {"signed 7 bits, RLE, slope 0.5, intercept -0.25", bvtest::DicomFixture::Pixels::S8,
     EXS_RLELossless, 7, 0xFFFF, 0.5, -0.25, isImageSDK::PIXEL_FLOAT32},
};

// Writes the case's slices (side x side, one byte a sample) into the series' folder.
void writeEightBitSeries(SeriesLoad& series, const EightBitCase& c, int slices, int side) {
    bvtest::DicomFixture slice;
    slice.rows = static_cast<std::uint16_t>(side);
    slice.columns = static_cast<std::uint16_t>(side);
    slice.pixels = c.pixels;
    slice.bitsStored = c.bitsStored;
    slice.highBit = c.highBit;
    slice.transferSyntax = c.syntax;
    slice.writeRescale = c.slope != 1.0 || c.intercept != 0.0;
    slice.rescaleSlope = c.slope;
    slice.rescaleIntercept = c.intercept;
    for (int s = 0; s < slices; ++s) {
        slice.instanceNumber = s + 1;
        slice.imagePosition = {0.0, 0.0, 1.5 * s};
        slice.customise = [s, side](DcmDataset& dataSet) {
            std::vector<Uint8> bytes(std::size_t(side) * std::size_t(side));
            for (std::size_t k = 0; k < bytes.size(); ++k) {
                bytes[k] = eightBitSample(s, k);
            }
            dataSet.putAndInsertUint8Array(DCM_PixelData, bytes.data(), bytes.size());
        };
        std::string error;
        ASSERT_TRUE(
            slice.write(series.folder.path + "s" + std::to_string(100 + s) + ".dcm", &error))
            << error;
        series.paths.push_back(series.folder.path + "s" + std::to_string(100 + s) + ".dcm");
    }
}

// 8-bit samples of every layout hold pydicom's values (signed, rescaled) in the slices: read by
// the loaders from the files themselves or from the library's decode, read by the single-file
// reader, and taken again from the voxel cache at the next open. Without a window in the files,
// the default one spans the 255 steps of the samples through the rescale.
TEST_F(BinReaderTest, EightBitSamplesHoldPydicomsSignedRescaledValuesOnEveryPath) {
    constexpr int kSlices = 3;
    // More samples than a loader converts at a time.
    constexpr int kSide = 90;
    for (const EightBitCase& c : kEightBitCases) {
        SCOPED_TRACE(c.name);
        SeriesLoad series(0);
        ASSERT_NO_FATAL_FAILURE(writeEightBitSeries(series, c, kSlices, kSide));
        series.scan();
        {
            ReaderPtr reader = series.open();
            isImageData* output = pull(reader.get());
            ASSERT_EQ(output->getNumberOfSlices(), kSlices);
            ASSERT_EQ(output->pixelType, c.pixelType);
            ASSERT_TRUE(waitForLoad(reader.get()));
            for (int s = 0; s < kSlices; ++s) {
                const isSliceInfo& slice = *output->getSlice(s);
                ASSERT_NO_FATAL_FAILURE(expectEightBitValues(c, slice, s));
                EXPECT_FLOAT_EQ(slice.windowCentre,
                                float((c.isSigned() ? 0.0 : 128.0) * c.slope + c.intercept));
                EXPECT_FLOAT_EQ(slice.windowWidth, float(255.0 * std::fabs(c.slope)));
            }
            ASSERT_TRUE(waitForVoxelCache(series.folder));
        }
        drainNotifications();
        {
            ReaderPtr again = series.open();
            isImageData* output = pull(again.get());
            ASSERT_TRUE(waitForLoad(again.get()));
            for (int s = 0; s < kSlices; ++s) {
                ASSERT_NO_FATAL_FAILURE(expectEightBitValues(c, *output->getSlice(s), s));
            }
        }
        cocos2d::RefPtr<isImageSDK::isDcmReader> single(isImageSDK::isDcmReader::create());
        single->setFileName(series.paths[1]);
        auto* data = static_cast<isImageData*>(single->getOutput());
        data->update();
        ASSERT_EQ(data->getNumberOfSlices(), 1);
        ASSERT_NO_FATAL_FAILURE(expectEightBitValues(c, *data->getSlice(0), 1));
    }
}

// A series cache of the revision before 8-bit samples were held signed and rescaled, with the
// voxel cache written from it (the bytes as stored), is out of date: the folder is scanned again
// and the slices hold pydicom's values, not the old bytes.
TEST_F(BinReaderTest, ACacheThatHeldSignedBytesAsUnsignedIsBuiltAgain) {
    const EightBitCase& c = kEightBitCases[2];
    ASSERT_TRUE(c.isSigned());
    constexpr int kSlices = 3;
    constexpr int kSide = 16;
    SeriesLoad series(0);
    ASSERT_NO_FATAL_FAILURE(writeEightBitSeries(series, c, kSlices, kSide));
    series.scan();
    ASSERT_TRUE(isImageSDK::isPrebinValid(series.folder.prebinPath()));
    // The cache as revision 2 wrote it: unsigned bytes, in a volume of that type.
    std::string prebin;
    {
        std::ifstream in(series.folder.prebinPath(), std::ios::binary);
        prebin.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(prebin.size(),
              sizeof(isImageSDK::PrebinHeader) + sizeof(isImageSDK::PrebinVolumeInfo));
    ASSERT_EQ(std::string(prebin.data() + 44, 6), "volume");
    prebin[60] = 2;
    const std::int32_t bytes = isImageSDK::PIXEL_UINT8;
    std::memcpy(&prebin[sizeof(isImageSDK::PrebinHeader) +
                        offsetof(isImageSDK::PrebinVolumeInfo, pixelType)],
                &bytes, sizeof(bytes));
    std::ofstream(series.folder.prebinPath(), std::ios::binary | std::ios::trunc) << prebin;
    std::string raw;
    for (int s = 0; s < kSlices; ++s) {
        for (std::size_t k = 0; k < std::size_t(kSide * kSide); ++k) {
            raw += char(eightBitSample(s, k));
        }
    }
    std::ofstream(series.folder.rawPath(), std::ios::binary | std::ios::trunc) << raw;

    // As a series load takes its cache: scanned again when it is out of date.
    if (!isImageSDK::isPrebinValid(series.folder.prebinPath())) {
        series.scan();
    }
    ReaderPtr reader = series.open();
    isImageData* output = pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    for (int s = 0; s < kSlices; ++s) {
        ASSERT_NO_FATAL_FAILURE(expectEightBitValues(c, *output->getSlice(s), s));
    }
}

struct ReleaseCase {
    const char* name;
    // Releases the reader's voxels while loaders are between taking a slice and copying it.
    void (*release)(ReaderPtr& reader, SeriesLoad& other);
};

// The two ways a reader lets its voxels go: its last reference dropped, or a new source set.
const ReleaseCase kReleaseCases[] = {
    {"LastReference", [](ReaderPtr& reader, SeriesLoad&) { reader.reset(); }},
    {"NewSource",
     [](ReaderPtr& reader, SeriesLoad& other) {
         ASSERT_TRUE(reader->setSource(other.folder.path, other.folder.prebinPath()));
     }},
};

std::string releaseName(const ::testing::TestParamInfo<ReleaseCase>& info) {
    return info.param.name;
}

class BinReaderReleaseTest : public BinReaderTest,
                             public ::testing::WithParamInterface<ReleaseCase> {};

// Loaders hold after taking their slice's place and before copying into the volume, and the
// volume is released or rebuilt meanwhile: that returns while they are held (a release that
// waited for them would hold them until the latch's time ran out). Only then do they copy, into
// voxels their lease keeps: none lands in freed memory (what the sanitizer builds check) nor in
// the new volume, and once the keeper has joined nothing the load started is left. The same
// series opens again right away.
TEST_P(BinReaderReleaseTest, AReleaseWhileLoadersCopyDoesNotWaitForThem) {
    SeriesLoad series(24, 64);
    series.scan();
    SeriesLoad other(6);
    other.scan();
    std::thread([] {}).join();
    const std::set<std::string> before = threadIds();
    ReaderPtr reader = series.open();
    const auto copying = std::make_shared<bvtest::Latch>();
    const auto releasing = std::make_shared<bvtest::Latch>();
    const auto heldTooLong = std::make_shared<std::atomic<bool>>(false);
    reader->setBeforeEachSlice([copying, releasing, heldTooLong](int) {
        copying->open();
        if (!releasing->waitFor(std::chrono::seconds(10))) {
            *heldTooLong = true;
        }
    });
    pull(reader.get());
    copying->wait();
    GetParam().release(reader, other);
    EXPECT_FALSE(*heldTooLong) << "the release waited for the loaders' copies";
    releasing->open();
    if (reader) {
        reader->setBeforeEachSlice(nullptr);
        isImageData* output = pull(reader.get());
        ASSERT_TRUE(waitForLoad(reader.get()));
        expectSeriesPixels(output, 6);
        reader.reset();
    }
    CacheWriterKeeper::instance().joinAll();
    for (const std::string& id : threadIds()) {
        EXPECT_EQ(before.count(id), 1u) << "thread " << id << " is left";
    }

    ReaderPtr again = series.open();
    isImageData* output = pull(again.get());
    ASSERT_TRUE(waitForLoad(again.get()));
    expectSeriesPixels(output, 24);
}

INSTANTIATE_TEST_SUITE_P(Releases, BinReaderReleaseTest, ::testing::ValuesIn(kReleaseCases),
                         releaseName);

// The voxel cache follows the load: the load completes first, the cache is written once,
// whole, with no file left beside it, and the next open takes every slice from it.
TEST_F(BinReaderTest, TheVoxelCacheIsWrittenOnceAfterTheLoadAndReused) {
    SeriesLoad series(16, 32);
    series.scan();
    {
        ReaderPtr first = series.open();
        ReaderPtr second = series.open();
        pull(first.get());
        pull(second.get());
        ASSERT_TRUE(waitForLoad(first.get()));
        ASSERT_TRUE(waitForLoad(second.get()));
        ASSERT_TRUE(waitForVoxelCache(series.folder));
    }
    // Both writers have been joined with their readers.
    EXPECT_EQ(voxelCacheFiles(series.folder),
              std::vector<std::string>{
                  std::filesystem::path(series.folder.rawPath()).filename().string()});
    EXPECT_EQ(fileSize(series.folder.rawPath()), 16u * 32 * 32 * 2);
    const auto written = std::filesystem::last_write_time(series.folder.rawPath());

    // Only the cache can give the pixels now.
    breakFiles(series);
    ReaderPtr again = series.open();
    isImageData* output = pull(again.get());
    ASSERT_TRUE(waitForLoad(again.get()));
    expectSeriesPixels(output, 16);
    EXPECT_EQ(std::filesystem::last_write_time(series.folder.rawPath()), written);
}

// A reader released as soon as its load completes leaves either the whole voxel cache or none,
// and no temporary file.
TEST_F(BinReaderTest, ReleasingTheReaderWhileItWritesItsCacheLeavesNoPartFile) {
    SeriesLoad series(40, 256);
    series.scan();
    {
        ReaderPtr reader = series.open();
        pull(reader.get());
        ASSERT_TRUE(waitForLoad(reader.get()));
    }
    // The release let the writer go without waiting for it; the keeper joins it.
    CacheWriterKeeper::instance().joinAll();
    const std::vector<std::string> left = voxelCacheFiles(series.folder);
    ASSERT_LE(left.size(), 1u);
    if (!left.empty()) {
        EXPECT_EQ(fileSize(series.folder.rawPath()), 40u * 256 * 256 * 2);
    }
}

class BinReaderWriteReleaseTest : public BinReaderTest,
                                  public ::testing::WithParamInterface<ReleaseCase> {};

// The load is complete and its voxel cache writer is held before its second block, the first one
// in its temporary file, when the reader is released or pointed at another series. That returns
// while the writer is still held: a release that waited for the writer would hold it until the
// latch's time ran out. The writer, let go, keeps what it reads and ends on the keeper, leaving
// neither a cache nor a part of one; the next open loads the files again and writes the whole
// cache, which the open after it reads. Once the keeper has joined, no thread the loads started
// is left.
TEST_P(BinReaderWriteReleaseTest, AReleaseDuringTheCacheWriteDoesNotWaitForTheWriter) {
    // 9 MiB of voxels: two blocks of the cache writer.
    constexpr int kSlices = 72;
    constexpr int kSide = 256;
    SeriesLoad series(kSlices, kSide);
    series.scan();
    SeriesLoad other(6);
    other.scan();
    // A sanitizer's helper thread starts with the process's first thread, not with the load.
    std::thread([] {}).join();
    const std::set<std::string> before = threadIds();

    ReaderPtr reader = series.open();
    const auto held = std::make_shared<bvtest::Latch>();
    const auto go = std::make_shared<bvtest::Latch>();
    const auto blocks = std::make_shared<std::atomic<int>>(0);
    const auto heldTooLong = std::make_shared<std::atomic<bool>>(false);
    reader->setBeforeEachCacheBlock([held, go, blocks, heldTooLong] {
        if (++*blocks == 2) {
            held->open();
            *heldTooLong = !go->waitFor(std::chrono::seconds(10));
        }
    });
    pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    held->wait();
    GetParam().release(reader, other);
    EXPECT_FALSE(*heldTooLong) << "the release waited for the cache writer";
    go->open();
    if (reader) {
        reader->setBeforeEachCacheBlock(nullptr);
        isImageData* output = pull(reader.get());
        ASSERT_TRUE(waitForLoad(reader.get()));
        expectSeriesPixels(output, 6);
        reader.reset();
    }
    CacheWriterKeeper::instance().joinAll();
    EXPECT_EQ(blocks->load(), 2);
    EXPECT_TRUE(voxelCacheFiles(series.folder).empty());
    for (const std::string& id : threadIds()) {
        EXPECT_EQ(before.count(id), 1u) << "thread " << id << " is left";
    }

    ValueRecorder progress(isImageSDK::NOTIFY_LOAD_PROGRESS);
    {
        ReaderPtr again = series.open();
        isImageData* output = pull(again.get());
        ASSERT_TRUE(waitForLoad(again.get()));
        expectSeriesPixels(output, kSlices);
        ASSERT_TRUE(waitForVoxelCache(series.folder));
    }
    drainNotifications();
    EXPECT_EQ(progress.received.size(), std::size_t(kSlices));
    EXPECT_EQ(fileSize(series.folder.rawPath()), std::uintmax_t(kSlices) * kSide * kSide * 2);
    // Only the cache can give the pixels now.
    breakFiles(series);
    ReaderPtr third = series.open();
    isImageData* output = pull(third.get());
    ASSERT_TRUE(waitForLoad(third.get()));
    expectSeriesPixels(output, kSlices);
}

INSTANTIATE_TEST_SUITE_P(Releases, BinReaderWriteReleaseTest, ::testing::ValuesIn(kReleaseCases),
                         releaseName);

TEST_F(BinReaderTest, AFileThatDecodesToAnotherSizeIsNeverLoaded) {
    SeriesLoad series(5);
    series.scan();
    bvtest::DicomFixture changed = series.fixture;
    changed.rows = 5;
    changed.instanceNumber = 3;
    std::string error;
    ASSERT_TRUE(changed.write(series.paths[2], &error)) << error;

    ReaderPtr reader = series.open();
    ValueRecorder progress(isImageSDK::NOTIFY_LOAD_PROGRESS);
    pull(reader.get());
    ASSERT_TRUE(stepUntil([&] { return progress.received.size() >= 4; }));
    drainNotifications();
    EXPECT_EQ(progress.received.size(), 4u);
    EXPECT_FALSE(reader->isLoadComplete());
    EXPECT_FALSE(std::filesystem::exists(series.folder.rawPath()));
}

// Overwrites the start-of-image marker of the first JPEG fragment in a file: the header still
// reads, the pixels no longer decode.
void breakJpegStream(const std::string& path) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t marker = bytes.find("\xFF\xD8\xFF");
    ASSERT_NE(marker, std::string::npos) << path;
    file.seekp(static_cast<std::streamoff>(marker));
    file.write("\0\0\0", 3);
}

TEST_F(BinReaderTest, ASliceThatCannotBeDecodedFailsAndTheLoadStillEnds) {
    SeriesLoad series(5, 8, EXS_JPEGProcess14SV1);
    breakJpegStream(series.paths[2]);
    series.scan();
    ReaderPtr reader = series.open();
    reader->setNotificationKey(77, nullptr);
    ValueRecorder progress(isImageSDK::NOTIFY_LOAD_PROGRESS);
    ValueRecorder complete(isImageSDK::NOTIFY_SERIES_CACHED);
    isImageData* output = pull(reader.get());
    ASSERT_EQ(output->getNumberOfSlices(), 5);
    ASSERT_TRUE(stepUntil([&] { return reader->isLoadFinished(); }));
    drainNotifications();

    EXPECT_FALSE(reader->isLoadComplete());
    EXPECT_EQ(reader->getFailedSliceCount(), 1);
    int s = 0;
    for (const isSliceInfo* slice : output->slices) {
        EXPECT_EQ(slice->loadFailed, s == 2) << "slice " << s;
        EXPECT_EQ(slice->loaded, s != 2) << "slice " << s;
        ++s;
    }
    EXPECT_EQ(progress.received.size(), 4u);
    ASSERT_EQ(complete.received.size(), 1u);
    EXPECT_EQ(complete.received[0].intValue, 1);
    EXPECT_EQ(complete.received[0].dataKey, 77u);
    // Nothing is cached, so a repaired file is read at the next open.
    EXPECT_FALSE(std::filesystem::exists(series.folder.rawPath()));
}

namespace {

// A log routine that, at each line, has another thread ask the reader for its failed slices,
// which takes the reader's lock, and waits for the answer: a line logged with that lock held
// would never get it. Counts the lines answered; one at a time. A line can come after the
// routine was taken back (a thread that read it just before, or the cache writer's line after the
// load): it asks nothing, and the routine's end waits for the lines still being answered, so
// that the reader outlives every question.
class LogAsksTheReader {
public:
    explicit LogAsksTheReader(isBinReader* reader) : previous_(dcmSDK::getLogCallback()) {
        asked().store(reader);
        answered().store(0);
        dcmSDK::setLogCallback(ask);
    }
    ~LogAsksTheReader() {
        dcmSDK::setLogCallback(previous_);
        asked().store(nullptr);
        while (answering().load() > 0) {
            std::this_thread::yield();
        }
    }
    LogAsksTheReader(const LogAsksTheReader&) = delete;
    LogAsksTheReader& operator=(const LogAsksTheReader&) = delete;

    int lines() const { return answered().load(); }

private:
    static std::atomic<isBinReader*>& asked() {
        static std::atomic<isBinReader*> reader{nullptr};
        return reader;
    }
    static std::atomic<int>& answered() {
        static std::atomic<int> count{0};
        return count;
    }
    static std::atomic<int>& answering() {
        static std::atomic<int> count{0};
        return count;
    }
    static void ask(const char*) {
        ++answering();
        if (isBinReader* reader = asked().load()) {
            std::thread([reader] { reader->getFailedSliceCount(); }).join();
            ++answered();
        }
        --answering();
    }

    dcmSDK::LogCallback previous_;
};

}  // namespace

// The loaders' log lines, of a failed slice and of a voxel cache given up mid-load, run the
// program's log routine without the reader's lock: the routine may reach the reader (or wait on
// a thread that does) and the load still ends.
TEST_F(BinReaderTest, TheLoadersLogWithoutTheReadersLock) {
    {
        SeriesLoad series(5, 8, EXS_JPEGProcess14SV1);
        breakJpegStream(series.paths[2]);
        series.scan();
        ReaderPtr reader = series.open();
        LogAsksTheReader log(reader.get());
        pull(reader.get());
        ASSERT_TRUE(stepUntil([&] { return reader->isLoadFinished(); }));
        // The decoder's line and the loader's.
        EXPECT_GE(log.lines(), 1);
        EXPECT_EQ(reader->getFailedSliceCount(), 1);
    }
    drainNotifications();
    SeriesLoad series(12, 16);
    series.scan();
    {
        ReaderPtr first = series.open();
        pull(first.get());
        ASSERT_TRUE(waitForLoad(first.get()));
        ASSERT_TRUE(waitForVoxelCache(series.folder));
    }
    drainNotifications();
    const std::string raw = series.folder.rawPath();
    const std::uintmax_t whole = fileSize(raw);
    ReaderPtr reader = series.open();
    LogAsksTheReader log(reader.get());
    reader->setBeforeEachSlice([raw, whole](int) {
        std::error_code gone;
        if (fileSize(raw) == whole) {
            std::filesystem::resize_file(raw, whole / 2, gone);
        }
    });
    isImageData* output = pull(reader.get());
    ASSERT_TRUE(waitForLoad(reader.get()));
    expectSeriesPixels(output, 12);
    EXPECT_EQ(log.lines(), 1);
    EXPECT_TRUE(stepUntil([&] { return fileSize(raw) == whole; }));
}

// A file cut inside its pixel data while the loaders read the series (the hook runs on each
// loader after it parsed its file and took its slice's place): its slice fails, zero-filled, and
// every other slice loads.
TEST_F(BinReaderTest, AFileCutDuringTheLoadFailsOnlyItsSlice) {
    SeriesLoad series(8, 64);
    series.scan();
    const std::string cut = series.paths[2];
    const std::uintmax_t size = fileSize(cut) - 64 * 64;
    ReaderPtr reader = series.open();
    reader->setBeforeEachSlice([cut, size](int) { std::filesystem::resize_file(cut, size); });
    isImageData* output = pull(reader.get());
    ASSERT_EQ(output->getNumberOfSlices(), 8);
    ASSERT_TRUE(stepUntil([&] { return reader->isLoadFinished(); }));

    EXPECT_EQ(reader->getFailedSliceCount(), 1);
    EXPECT_FALSE(reader->isLoadComplete());
    int s = 0;
    for (const isSliceInfo* slice : output->slices) {
        SCOPED_TRACE(s);
        const auto* pixels = static_cast<const std::int16_t*>(slice->data);
        if (slice->path == cut) {
            EXPECT_TRUE(slice->loadFailed);
            EXPECT_FALSE(slice->loaded);
            EXPECT_FALSE(slice->values.known);
            for (int k = 0; k < 64 * 64; ++k) {
                ASSERT_EQ(pixels[k], 0) << "pixel " << k;
            }
        } else {
            EXPECT_TRUE(slice->loaded);
            for (int k = 0; k < 64 * 64; ++k) {
                ASSERT_EQ(pixels[k], static_cast<std::int16_t>(sampleOf(s, k))) << "pixel " << k;
            }
        }
        ++s;
    }
    drainNotifications();
    EXPECT_FALSE(std::filesystem::exists(series.folder.rawPath()));
}

// A slice file changed between the scan and the load, each way a file can stop giving what the
// scan found: its slice fails, the others load, and the loaders' log says why in one line naming
// the file, and says nothing of the others.
TEST_F(BinReaderTest, EveryFailedSliceSaysWhyOnce) {
    const struct Cause {
        const char* name;
        void (*change)(SeriesLoad& series, const std::string& path);
        // What the log line says.
        const char* why;
        // Changed once its loader has placed its samples, rather than before the load; its series
        // is that one slice, so that the change comes at that point and no other.
        bool whileRead = false;
    } causes[] = {
        {"cut before the load",
         [](SeriesLoad&, const std::string& path) {
             std::filesystem::resize_file(path, fileSize(path) - 100);
         },
         "cannot be read"},
        {"cut while its pixels are read",
         [](SeriesLoad&, const std::string& path) {
             std::filesystem::resize_file(path, fileSize(path) - 100);
         },
         "ends inside its pixel data", true},
        {"gone", [](SeriesLoad&, const std::string& path) { std::filesystem::remove(path); },
         "cannot be read"},
        {"not DICOM any more",
         [](SeriesLoad&, const std::string& path) {
             std::ofstream(path, std::ios::trunc) << "plain text";
         },
         "cannot be read"},
        {"another size",
         [](SeriesLoad& series, const std::string& path) {
             bvtest::DicomFixture changed = series.fixture;
             changed.rows = 12;
             ASSERT_TRUE(changed.write(path));
         },
         "pixels where the scan found"},
        {"another layout",
         [](SeriesLoad& series, const std::string& path) {
             bvtest::DicomFixture changed = series.fixture;
             changed.pixels = bvtest::DicomFixture::Pixels::RGB8;
             ASSERT_TRUE(changed.write(path));
         },
         "changed layout"},
        {"another size, compressed",
         [](SeriesLoad& series, const std::string& path) {
             bvtest::DicomFixture changed = series.fixture;
             changed.rows = 12;
             changed.transferSyntax = EXS_JPEGProcess14SV1;
             ASSERT_TRUE(changed.write(path));
         },
         "pixels where the scan found"},
    };
    for (const Cause& cause : causes) {
        SCOPED_TRACE(cause.name);
        const int slices = cause.whileRead ? 1 : 6;
        SeriesLoad series(slices, 16);
        series.scan();
        const std::string changed = series.paths[std::size_t(slices / 2)];
        bvtest::LogLines log;
        ReaderPtr reader = series.open();
        if (cause.whileRead) {
            reader->setBeforeEachSlice(
                [&series, &cause, changed](int) { cause.change(series, changed); });
        } else {
            cause.change(series, changed);
        }
        isImageData* output = pull(reader.get());
        ASSERT_TRUE(stepUntil([&] { return reader->isLoadFinished(); }));
        EXPECT_EQ(reader->getFailedSliceCount(), 1);
        int s = 0;
        for (const isSliceInfo* slice : output->slices) {
            EXPECT_EQ(slice->loadFailed, slice->path == changed) << "slice " << s++;
        }
        std::vector<std::string> lines;
        for (const std::string& line : log.lines()) {
            if (line.rfind("series loader: ", 0) == 0) {
                lines.push_back(line);
            }
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(changed), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(cause.why), std::string::npos) << lines[0];
    }
}

// A slice whose file gives no usable position, or no pixel spacing, keeps that in the series: no
// viewer positions the first, and the second's lengths read in pixels.
TEST_F(BinReaderTest, ASliceKeepsWhatItsFileLeavesUnknownInTheSeries) {
    struct Case {
        const char* name;
        std::function<void(bvtest::DicomFixture&)> leaveOut;
        bool isSliceInfo::*known;
    };
    const Case cases[] = {
        {"position",
         [](bvtest::DicomFixture& file) {
             file.customise = [](DcmDataset& set) {
                 set.putAndInsertString(DCM_ImagePositionPatient, "0\\inf\\0");
             };
         },
         &isSliceInfo::geometryValid},
        {"pixel spacing", [](bvtest::DicomFixture& file) { file.pixelSpacing.clear(); },
         &isSliceInfo::hasPixelSpacing},
    };
    for (const Case& with : cases) {
        SCOPED_TRACE(with.name);
        SeriesLoad series(2);
        bvtest::DicomFixture unknown = series.fixture;
        with.leaveOut(unknown);
        series.write(2, unknown);
        series.scan();
        ReaderPtr reader = series.open();
        isImageData* output = pull(reader.get());
        ASSERT_FALSE(output->isVolume());
        ASSERT_EQ(output->getNumberOfSlices(), 3);
        for (const isSliceInfo* slice : output->slices) {
            EXPECT_EQ(slice->*with.known, slice->path != series.paths[2]) << slice->path;
        }
        ASSERT_TRUE(waitForLoad(reader.get()));
    }
}

struct ShortageCase {
    const char* name;
    bool mixedSizes;
};

class BinReaderShortageTest : public BinReaderTest,
                              public ::testing::WithParamInterface<ShortageCase> {};

TEST_P(BinReaderShortageTest, NoVoxelMemoryLeavesTheOutputEmptyAndSaysSo) {
    SeriesLoad series(4);
    if (GetParam().mixedSizes) {
        bvtest::DicomFixture larger = series.fixture;
        larger.rows = 6;
        series.write(4, larger);
    }
    series.scan();
    ReaderPtr reader = series.open();
    ValueRecorder shortage(isImageSDK::NOTIFY_OUT_OF_MEMORY);
    isImageData* output = nullptr;
    {
        VoxelAllocatorGuard refuseAll([](std::size_t, std::size_t) { return true; });
        output = pull(reader.get());
    }
    EXPECT_EQ(output->getNumberOfSlices(), 0);
    EXPECT_FALSE(reader->isLoadComplete());
    drainNotifications();
    EXPECT_FALSE(shortage.received.empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, BinReaderShortageTest,
                         ::testing::Values(ShortageCase{"Volume", false},
                                           ShortageCase{"Series", true}),
                         [](const ::testing::TestParamInfo<ShortageCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(BinReaderTest, ADamagedCacheFileIsDeletedAndNothingIsBuilt) {
    SeriesLoad series(4);
    series.scan();
    std::filesystem::resize_file(series.folder.prebinPath(), 68 + 100);
    ReaderPtr reader = series.open();
    EXPECT_TRUE(reader->isBufferValid());
    isImageData* output = pull(reader.get());
    EXPECT_EQ(output->getNumberOfSlices(), 0);
    EXPECT_FALSE(std::filesystem::exists(series.folder.prebinPath()));
}

TEST_F(BinReaderTest, AMissingCacheFileIsRefused) {
    SeriesFolder folder;
    ReaderPtr reader(isBinReader::create());
    EXPECT_FALSE(reader->setSource(folder.path, folder.prebinPath()));
    EXPECT_FALSE(reader->isBufferValid());
    EXPECT_FALSE(reader->isLoadComplete());
}

struct LoaderCountCase {
    unsigned cores;
    int loaders;
};

class LoaderCountTest : public ::testing::TestWithParam<LoaderCountCase> {};

// Zero cores is a machine that does not say how many it has.
TEST_P(LoaderCountTest, OneLoaderPerCoreButTheScreensAndNeverFewerThanFour) {
    EXPECT_EQ(isBinReader::loaderCountFor(GetParam().cores), GetParam().loaders);
}

INSTANTIATE_TEST_SUITE_P(Cores, LoaderCountTest,
                         ::testing::Values(LoaderCountCase{0, 4}, LoaderCountCase{1, 4},
                                           LoaderCountCase{2, 4}, LoaderCountCase{4, 4},
                                           LoaderCountCase{5, 4}, LoaderCountCase{6, 5},
                                           LoaderCountCase{8, 7}, LoaderCountCase{16, 15},
                                           LoaderCountCase{64, 63}),
                         [](const ::testing::TestParamInfo<LoaderCountCase>& info) {
                             return std::to_string(info.param.cores) + "Cores";
                         });

}  // namespace
