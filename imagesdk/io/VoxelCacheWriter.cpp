#include "imagesdk/io/VoxelCacheWriter.h"

#include <algorithm>
#include <utility>

#include "imagesdk/data/isImageData.h"
#include "imagesdk/io/CacheFileWriter.h"
#include "imagesdk/io/VoxelCacheClaims.h"
#include "imagesdk/io/VoxelCacheRevisions.h"
#include "imagesdk/io/VoxelCacheStamp.h"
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

VoxelCacheWriter::VoxelCacheWriter(isImageData* data, std::string rawPath, Origin origin,
                                   Ended ended, std::function<void()> beforeEachBlock)
    : data(data), rawPath(std::move(rawPath)), origin(origin), ended(std::move(ended)),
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
    // Another writer of these files' voxels put them in place already; any other file there is
    // no cache of them and is replaced.
    if (VoxelCacheStamp::vouchesFor(rawPath, origin.source)) {
        return;
    }
    VoxelCacheRevisions& revisions = VoxelCacheRevisions::instance();
    CacheFileWriter writer(rawPath);
    for (const VoxelSpan& span : spans) {
        if (!span.bytes) {
            return;
        }
        const auto* next = static_cast<const char*>(span.bytes);
        std::uint64_t length = span.length;
        while (length > 0) {
            // A file of the series changed since the voxels were read: they are no cache of it.
            if (abandoned || revisions.current(rawPath) != origin.revision) {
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
    // during its last block, or one whose series' caches were removed since its load began,
    // however late: that is checked again with the rename, under the lock the removal takes. The
    // stamp goes first, naming the file the rename puts in place; one left without it, by a
    // removal in between, names no cache.
    if (!abandoned && revisions.current(rawPath) == origin.revision &&
        VoxelCacheStamp::write(rawPath, writer.descriptor(), origin.source)) {
        revisions.commitIfCurrent(rawPath, origin.revision, writer);
    }
}

}  // namespace isImageSDK
