#pragma once

// What the series reader's tests share: a scanned folder of slices with pixels of their own, and
// the waits and checks on a load.

#include "imagesdk/io/isBinReader.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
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
#include "engine/base/Director.h"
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

namespace binreadertest {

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

using ReaderPtr = cocos2d::RefPtr<isBinReader>;

// A plain reference-counted object standing for a viewer.
class Requester : public cocos2d::Ref {};

// The sample slice s holds at pixel k.
inline int sampleOf(int slice, int k) {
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

    // Slice s's file of the series' own fixture written again, byte for byte but for its samples,
    // which become those of slice `valuesOf`: in place, or beside it and renamed over it.
    void rewrite(int s, int valuesOf, bool byRename) {
        const std::string& path = paths[std::size_t(s)];
        std::string bytes;
        {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // The fixture's pixel data ends the file: 16-bit samples, little-endian.
        const std::size_t count = std::size_t(fixture.rows) * fixture.columns;
        ASSERT_GE(bytes.size(), 2 * count);
        for (std::size_t k = 0; k < count; ++k) {
            const auto sample = static_cast<std::int16_t>(sampleOf(valuesOf, int(k)));
            std::memcpy(&bytes[bytes.size() - 2 * count + 2 * k], &sample, sizeof(sample));
        }
        const std::string written = byRename ? path + ".new" : path;
        std::ofstream(written, std::ios::binary | std::ios::trunc) << bytes;
        if (byRename) {
            std::filesystem::rename(written, path);
        }
    }

    void scan() { isImageSDK::isDcmScan().createBuffer(folder.path); }

    ReaderPtr open() {
        ReaderPtr reader(isBinReader::create(&cocos2d::Director::frameCount));
        EXPECT_TRUE(reader->setSource(folder.path, folder.prebinPath()));
        return reader;
    }

    SeriesFolder folder;
    bvtest::DicomFixture fixture;
    std::vector<std::string> paths;
};

// Counts the files of a folder opened while it lives (inotify, which queues each opening as it
// happens): a series whose pixels come from its voxel cache opens none of its files.
class FolderOpenings {
public:
    explicit FolderOpenings(const std::string& folder)
        : events(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(inotify_add_watch(events, folder.c_str(), IN_OPEN), 0) << folder;
    }
    ~FolderOpenings() { ::close(events); }
    FolderOpenings(const FolderOpenings&) = delete;
    FolderOpenings& operator=(const FolderOpenings&) = delete;

    // The files opened so far; the folder's own listing is not counted.
    int count() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = ::read(events, buffer, sizeof(buffer));
            if (length <= 0) {
                return opened;
            }
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && (event->mask & IN_ISDIR) == 0) {
                    ++opened;
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int events;
    int opened = 0;
};

inline isImageData* pull(isBinReader* reader) {
    auto* output = static_cast<isImageData*>(reader->getOutput());
    output->update();
    return output;
}

inline bool waitForLoad(isBinReader* reader) {
    return stepUntil([reader] { return reader->isLoadComplete(); });
}

// Every slice holds the samples written for it, or for slice valuesOf[s] when given.
inline void expectSeriesPixels(isImageData* output, int count,
                               const std::vector<int>& valuesOf = {}) {
    ASSERT_EQ(output->getNumberOfSlices(), count);
    int s = 0;
    for (const isSliceInfo* slice : output->slices) {
        ASSERT_TRUE(slice->loaded) << "slice " << s;
        const int values = valuesOf.empty() ? s : valuesOf[std::size_t(s)];
        const auto* pixels = static_cast<const std::int16_t*>(slice->data);
        for (int k = 0; k < slice->width * slice->height; ++k) {
            // As 16-bit samples hold it: the samples of large slices wrap.
            ASSERT_EQ(pixels[k], static_cast<std::int16_t>(sampleOf(values, k)))
                << "slice " << s << " pixel " << k;
        }
        ++s;
    }
}

// The ids of the process's threads now.
inline std::set<std::string> threadIds() {
    std::set<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(task.path().filename().string());
    }
    return ids;
}

inline std::uintmax_t fileSize(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// The voxel cache is written after the load completes, on a thread of its own.
inline bool waitForVoxelCache(const SeriesFolder& folder) {
    return stepUntil([&folder] { return std::filesystem::exists(folder.rawPath()); });
}

// Loads the series with a reader of its own, which is let go once the voxel cache is written:
// what a later open finds.
inline bool loadIntoVoxelCache(SeriesLoad& series) {
    ReaderPtr first = series.open();
    pull(first.get());
    return waitForLoad(first.get()) && waitForVoxelCache(series.folder);
}

// Before each slice the reader loads, cuts the file at `path` to half its `whole` size if it
// still has that size: a file that shrinks under the loaders.
inline void cutBeforeEachSlice(isBinReader* reader, const std::string& path, std::uintmax_t whole) {
    reader->setBeforeEachSlice([path, whole](int) {
        std::error_code gone;
        if (fileSize(path) == whole) {
            std::filesystem::resize_file(path, whole / 2, gone);
        }
    });
}

// Names of the series' files in the cache folder (which other series share) but its series
// cache, in order: its voxel cache, its stamp and any temporary file of them.
inline std::vector<std::string> voxelCacheFiles(const SeriesFolder& folder) {
    std::vector<std::string> names;
    const std::filesystem::path prebin(folder.prebinPath());
    const std::string key = prebin.stem().string() + ".";
    for (const auto& entry : std::filesystem::directory_iterator(prebin.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (entry.path() != prebin && name.compare(0, key.size(), key) == 0) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What voxelCacheFiles lists of a voxel cache in place: the cache and its stamp.
inline std::vector<std::string> wholeVoxelCache(const SeriesFolder& folder) {
    const std::string raw = std::filesystem::path(folder.rawPath()).filename().string();
    return {raw, raw + ".stamp"};
}

class BinReaderTest : public ::testing::Test {
protected:
    void SetUp() override { NSUI::NSNotificationCenter::getInstance(); }
};

}  // namespace binreadertest
