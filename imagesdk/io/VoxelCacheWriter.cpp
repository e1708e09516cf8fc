#include "imagesdk/io/VoxelCacheWriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "imagesdk/data/isImageData.h"
#include "imagesdk/io/CacheFileWriter.h"
#include "imagesdk/io/VoxelCacheClaims.h"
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
    abandoned = true;
    // A writer waiting for its claim leaves off too.
    VoxelCacheClaims::instance().wake();
    std::unique_lock<std::mutex> guard(lock);
    endedDone.wait(guard, [this] { return !endedRunning; });
}

void VoxelCacheWriter::run() {
    if (!ended) {
        platform::lowerToIdlePriority();
    }
    // An earlier writer of the cache, even one abandoned, may hold it still: this one writes
    // after it, unless abandoned meanwhile.
    VoxelCacheClaims& claims = VoxelCacheClaims::instance();
    if (claims.claim(rawPath, abandoned)) {
        write();
        claims.unclaim(rawPath);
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
    // A cache of this layout is there already; one of another size, left by an earlier writer
    // of another layout, is no cache of this one and is replaced.
    std::uint64_t whole = 0;
    for (const VoxelSpan& span : spans) {
        whole += span.length;
    }
    struct stat there = {};
    if (::stat(rawPath.c_str(), &there) == 0 && std::uint64_t(there.st_size) == whole) {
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
