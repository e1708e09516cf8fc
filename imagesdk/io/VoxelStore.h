#pragma once

#include <atomic>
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

// The voxels of one generation as the copies into them see them. A copy holds its generation's
// lease from taking its slice's place until it ends; the voxels retired while copies are in
// flight stay alive in the lease (their memory, or a reference to the output holding it, and a
// cache writer still reading them) until the last copy or CacheWriterKeeper lets go of it.
class VoxelLease {
public:
    VoxelLease() = default;
    ~VoxelLease();
    VoxelLease(const VoxelLease&) = delete;
    VoxelLease& operator=(const VoxelLease&) = delete;

    // The generation has been retired: a copy into it may stop, as nobody wants what it writes.
    bool retired() const { return isRetired.load(); }

private:
    friend class VoxelStore;

    std::atomic<bool> isRetired{false};
    // Joined before the memory it may read goes.
    std::unique_ptr<VoxelCacheWriter> writer;
    std::vector<void*> memory;
    isImageData* kept = nullptr;
};

// The voxels of a series reader's output while its loaders fill them and a voxel cache writer
// reads them: the output's slices by load index and the generation they belong to, the slices a
// loader is copying into, the lease of the current generation, and its cache writer. Before the
// voxels are released or rebuilt they are retired: the loaders' slices go stale, the copies in
// flight keep what they write into alive in their lease, and the cache writer is let go to
// CacheWriterKeeper with what it reads kept alive, so that no release waits for either.
//
// The store takes a lock of its own for each call, under which it calls nothing of anyone else's.
// A retirement comes in two steps: detach, short, taken under the lock that guards the slices'
// fields for whoever reads them (the reader's), so that no copy begins into retired voxels and
// nobody reads a slice while its memory is taken; then letGo, under no lock, which abandons the
// writer and hands over what must stay alive.
class VoxelStore {
public:
    // What detach took from the store, for letGo.
    struct Retirement {
        std::unique_ptr<VoxelCacheWriter> writer;
        std::shared_ptr<VoxelLease> lease;
        isImageData* output = nullptr;
    };

    VoxelStore() = default;
    ~VoxelStore();
    VoxelStore(const VoxelStore&) = delete;
    VoxelStore& operator=(const VoxelStore&) = delete;

    // Counts the retirements of the voxels, so that a loader can tell that the slice it
    // converted for is gone.
    std::uint64_t generation() const;
    // The output's slices by load index, after the output was built; null: none.
    void index(isImageData* output);
    // The slice at a load index; null outside the index, and from detach until indexed again.
    isSliceInfo* slice(std::int64_t index) const;
    // A loader takes the slice's place to copy into it without the lock, holding the lease it is
    // given until the copy ends; null when another loader copies into it or the index no longer
    // holds it.
    std::shared_ptr<VoxelLease> beginCopy(std::size_t index);
    // The copy that began under `lease` ended; true when those voxels still stand, and the
    // slice's place is free again.
    bool endCopy(std::size_t index, const std::shared_ptr<VoxelLease>& lease);

    // Whether a voxel cache write has been started since the voxels were last retired.
    bool cacheWriteStarted() const;
    // Starts writing the output's voxels to rawPath (see VoxelCacheWriter), unless they were
    // retired since generation `built` or a write has started.
    void startCacheWrite(std::uint64_t built, isImageData* output, const std::string& rawPath,
                         VoxelCacheWriter::Ended ended);
    // Runs on a cache writer's thread before each block it writes: how a test holds a write at a
    // known point (the program sets none). Set it before the load starts.
    void setBeforeEachCacheBlock(std::function<void()> hook);

    // The first step of a retirement: once it returns no copy begins into the voxels and no
    // slice is indexed. On the thread that then releases or rebuilds the voxels.
    Retirement detach();
    // The second step, on the same thread, under no lock, waiting for nobody: once it returns no
    // cache writer uses the voxels. Given the output whose voxels are rebuilt, a writer still
    // reading them, or the lease of copies still in flight, takes their memory over and leaves
    // the slices without pixels: true when that happened. Without it, copies in flight keep the
    // indexed output alive.
    static bool letGo(Retirement retired, isImageData* rebuilt);

private:
    mutable std::mutex lock;
    std::uint64_t retired = 0;
    isImageData* indexed = nullptr;
    std::vector<isSliceInfo*> slicesByIndex;
    // Whether a loader copies into each slice.
    std::vector<char> storing;
    std::shared_ptr<VoxelLease> lease = std::make_shared<VoxelLease>();
    std::unique_ptr<VoxelCacheWriter> cacheWriter;
    std::function<void()> beforeEachCacheBlock;
};

}  // namespace isImageSDK
