#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace isImageSDK {

class CacheFileWriter;

// How often the caches of each series have been removed in this process, by the path of their
// voxel cache: a removal (removeFolderBuffer, whenever a file of the series changes) advances it,
// a load notes it before it reads the series' first file, and the load's voxel cache writer puts
// its file in place only while it has not moved since, checked under one lock with the rename.
// So a writer of voxels read before a file of its series changed never leaves a cache after the
// removal that followed the change, however late it comes to its rename.
// Paths share a fixed set of counters by their hash, so that the counts take no more memory as
// series come and go: one series' removal may make a writer of another give up its cache, never
// keep one. Every operation may be called from any thread.
class VoxelCacheRevisions {
public:
    static VoxelCacheRevisions& instance();

    VoxelCacheRevisions(const VoxelCacheRevisions&) = delete;
    VoxelCacheRevisions& operator=(const VoxelCacheRevisions&) = delete;

    // The revision of the voxel cache at `rawPath` now; never waits for a commit.
    std::uint64_t current(const std::string& rawPath);
    // The series' caches are being removed: writers that noted an earlier revision commit nothing.
    void advance(const std::string& rawPath);
    // Commits `writer` (whose final path is `rawPath`) when the revision is still `noted`: true
    // when the file was put in place. Otherwise the writer is left uncommitted.
    bool commitIfCurrent(const std::string& rawPath, std::uint64_t noted, CacheFileWriter& writer);

private:
    VoxelCacheRevisions() = default;
    std::atomic<std::uint64_t>& counter(const std::string& rawPath);

    // Taken by an advance and a commit, so that one comes wholly before the other; a look at a
    // counter takes nothing.
    std::mutex lock;
    std::array<std::atomic<std::uint64_t>, 1024> counters{};
};

}  // namespace isImageSDK
