#include "imagesdk/io/VoxelCacheWriter.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "imagesdk/data/isImageData.h"
#include "imagesdk/io/CacheFileWriter.h"
#include "imagesdk/io/CacheWriterKeeper.h"
#include "platform/ThreadPriority.h"

namespace isImageSDK {

namespace {

// The cache is written in blocks of this size, so that an abandoned writer ends after one block
// at most.
constexpr std::uint64_t kCacheWriteBlock = std::uint64_t(8) << 20;

std::uint64_t sliceBytes(const isSliceInfo* slice) {
    if (slice->width <= 0 || slice->height <= 0 || slice->frames <= 0) {
        return 0;
    }
    return std::uint64_t(slice->width) * std::uint64_t(slice->height) *
           std::uint64_t(slice->frames) * std::uint64_t(bytesPerPixel(slice->pixelType));
}

}  // namespace

std::vector<VoxelSpan> VoxelCacheWriter::cacheLayout(const isImageData* data) {
    std::vector<VoxelSpan> layout;
    if (data->singleBuffer && data->voxels) {
        layout.push_back({data->voxels, std::uint64_t(data->width) * std::uint64_t(data->height) *
                                            std::uint64_t(data->slices.size()) *
                                            std::uint64_t(bytesPerPixel(data->pixelType))});
        return layout;
    }
    for (const isSliceInfo* slice : data->slices) {
        layout.push_back({slice->data, sliceBytes(slice)});
    }
    return layout;
}

VoxelCacheWriter::VoxelCacheWriter(isImageData* data, std::string rawPath, Ended ended,
                                   std::function<void()> beforeEachBlock)
    : data(data), rawPath(std::move(rawPath)), ended(std::move(ended)),
      beforeEachBlock(std::move(beforeEachBlock)), spans(cacheLayout(data)) {
    data->retain();
    thread = std::thread(&VoxelCacheWriter::run, this);
}

VoxelCacheWriter::~VoxelCacheWriter() {
    abandon();
    thread.join();
}

void VoxelCacheWriter::abandon() {
    std::unique_lock<std::mutex> guard(lock);
    abandoned = true;
    endedDone.wait(guard, [this] { return !endedRunning; });
}

void VoxelCacheWriter::run() {
    if (!ended) {
        platform::lowerToIdlePriority();
    }
    CacheWriterKeeper& keeper = CacheWriterKeeper::instance();
    if (keeper.claim(rawPath)) {
        write();
        keeper.unclaim(rawPath);
    }
    data->release();
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!ended || abandoned) {
            return;
        }
        endedRunning = true;
    }
    ended();
    std::lock_guard<std::mutex> guard(lock);
    endedRunning = false;
    endedDone.notify_all();
}

void VoxelCacheWriter::write() {
    if (::access(rawPath.c_str(), F_OK) == 0) {
        return;
    }
    CacheFileWriter writer(rawPath);
    for (const VoxelSpan& span : spans) {
        if (!span.bytes) {
            return;
        }
        const auto* next = static_cast<const char*>(span.bytes);
        std::uint64_t length = span.length;
        while (length > 0) {
            if (abandoned) {
                return;
            }
            if (beforeEachBlock) {
                beforeEachBlock();
            }
            const std::uint64_t block = std::min(length, kCacheWriteBlock);
            if (!writer.write(next, std::size_t(block))) {
                return;
            }
            next += block;
            length -= block;
        }
    }
    // A writer that returns before this discards its temporary file, as does one abandoned
    // during its last block.
    if (!abandoned) {
        writer.commit();
    }
}

}  // namespace isImageSDK
