#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace isImageSDK {

class isImageData;

// One stretch of voxel memory.
struct VoxelSpan {
    void* bytes = nullptr;
    std::uint64_t length = 0;
};

// Writes the voxels of a loaded image data set to its voxel cache on a thread of its own,
// through CacheFileWriter, so that the cache appears whole under its name or not at all. It holds
// a reference to the data set; the voxel memory it reads is kept alive by its owner, the load
// generation (LoadGeneration), until the writer is joined (by the generation's keeper,
// CacheWriterKeeper, once the generation has ended). The destructor asks it to leave off and joins
// its thread.
class VoxelCacheWriter {
public:
    // Runs on the writer's thread once the write has ended, whole or not, unless the writer was
    // abandoned first.
    using Ended = std::function<void()>;

    // What the voxels were read from, both noted before the load read its first file: the digest
    // of the series' files (VoxelCacheStamp::sourceOf) and the revision of the cache's series
    // (VoxelCacheRevisions).
    struct Origin {
        std::uint64_t source = 0;
        std::uint64_t revision = 0;
    };

    // The voxel memory of `data` in the order its voxel cache holds it: the volume buffer, or
    // each slice's buffer in slice order (null bytes for a slice without pixels).
    static std::vector<VoxelSpan> cacheLayout(const isImageData* data);

    // Starts writing the voxels of `data` (retained until the write ends), read from `origin`, to
    // `rawPath` with its stamp (VoxelCacheStamp), unless a cache stamped as made from the same
    // files is there. Another writer of this process writing that cache is waited for first
    // (VoxelCacheClaims), on the writer's thread. Once the series' caches have been removed since
    // `origin` was noted, the writer leaves off and puts nothing in place. Without `ended` nobody
    // waits for the cache and the thread yields to every other one (idle processor and disk
    // priority). `beforeEachBlock`, when set, runs on the writer's thread before each block it
    // writes, once it has found itself not abandoned: how a test holds a write at a known
    // point.
    VoxelCacheWriter(isImageData* data, std::string rawPath, Origin origin, Ended ended,
                     std::function<void()> beforeEachBlock);
    ~VoxelCacheWriter();
    VoxelCacheWriter(const VoxelCacheWriter&) = delete;
    VoxelCacheWriter& operator=(const VoxelCacheWriter&) = delete;

    // Asks the writer to leave off at its next block, or its wait for another writer, discarding
    // what it wrote: an abandoned writer leaves no cache. Once this returns `ended` neither runs
    // nor will (it waits for an `ended` already running).
    void abandon();

private:
    void run();
    void write();

    isImageData* data;
    const std::string rawPath;
    const Origin origin;
    const Ended ended;
    const std::function<void()> beforeEachBlock;
    const std::vector<VoxelSpan> spans;
    std::atomic<bool> abandoned{false};
    std::mutex lock;
    std::condition_variable endedDone;
    // Under the lock: `ended` is running.
    bool endedRunning = false;
    std::thread thread;
};

}  // namespace isImageSDK
