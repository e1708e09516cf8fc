#include "BinReaderFixture.h"

#include "tests/support/lib/WaitLimit.h"

using namespace binreadertest;

namespace {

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
// which takes the lock of the reader's load, and waits for the answer: a line logged with that
// lock held would never get it. Counts the lines answered; one at a time. A line can come after
// the routine was taken back (a thread that read it just before, or the cache writer's line
// after the load): it asks nothing, and the routine's end waits for the lines still being
// answered, so that the reader outlives every question.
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
        const bvtest::WaitLimit limit("the log lines still being answered");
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
// program's log routine without the lock of the reader's load: the routine may reach the reader
// (or wait on a thread that does) and the load still ends.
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
    ASSERT_TRUE(loadIntoVoxelCache(series));
    drainNotifications();
    const std::string raw = series.folder.rawPath();
    const std::uintmax_t whole = fileSize(raw);
    ReaderPtr reader = series.open();
    LogAsksTheReader log(reader.get());
    cutBeforeEachSlice(reader.get(), raw, whole);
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

}  // namespace
