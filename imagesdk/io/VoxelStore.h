#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imagesdk/io/VoxelCacheWriter.h"

namespace isImageSDK {

class isImageData;
class isSliceInfo;

// The voxels of a series reader's output while its loaders fill them and a voxel cache writer
// reads them: the output's slices by load index and the generation they belong to, the slices a
// loader is copying into, the copies in flight, and the cache writer of the current generation.
// Before the voxels are released or rebuilt they are retired: the loaders' slices go stale, the
// copies in flight end, and the cache writer is let go to CacheWriterKeeper with what it reads
// kept alive, so that no release waits for it.
//
// The store is guarded by its reader's lock, which it is given: every call but retire is made
// under it.
class VoxelStore {
public:
    explicit VoxelStore(std::recursive_mutex& readerLock);
    ~VoxelStore();
    VoxelStore(const VoxelStore&) = delete;
    VoxelStore& operator=(const VoxelStore&) = delete;

    // Counts the retirements of the voxels, so that a loader can tell that the slice it
    // converted for is gone.
    std::uint64_t generation() const { return retired; }
    // The output's slices by load index, after the output was built; null: none.
    void index(isImageData* output);
    // The slice at a load index; null outside the index.
    isSliceInfo* slice(std::int64_t index) const;
    // A loader takes the slice's place to copy into it without the lock; false when another
    // loader copies into it.
    bool beginCopy(std::size_t index);
    // The copy that began for `generation` ended; true when those voxels still stand, and the
    // slice's place is free again.
    bool endCopy(std::size_t index, std::uint64_t generation);

    // Whether a voxel cache write has been started since the voxels were last retired.
    bool cacheWriteStarted() const { return cacheWriter != nullptr; }
    // Starts writing the output's voxels to rawPath (see VoxelCacheWriter).
    void startCacheWrite(isImageData* output, const std::string& rawPath,
                         VoxelCacheWriter::Ended ended);
    // Runs on a cache writer's thread before each block it writes: how a test holds a write at a
    // known point (the program sets none). Set it before the load starts.
    void setBeforeEachCacheBlock(std::function<void()> hook);

    // Without the lock, on the thread that then releases or rebuilds the voxels: once it returns
    // no loader copies into them and no cache writer uses them until a new load starts. Given the
    // output whose voxels are rebuilt, a writer still reading them takes their memory over and
    // leaves the slices without pixels: true when it did.
    bool retire(isImageData* rebuilt);

private:
    std::recursive_mutex& lock;
    std::uint64_t retired = 0;
    std::vector<isSliceInfo*> slicesByIndex;
    // Whether a loader copies into each slice.
    std::vector<char> storing;
    // Loaders copying without the lock; copiesDone is signalled when the last ends.
    int copiesInFlight = 0;
    std::condition_variable_any copiesDone;
    std::unique_ptr<VoxelCacheWriter> cacheWriter;
    std::function<void()> beforeEachCacheBlock;
};

}  // namespace isImageSDK
