#include "imagesdk/io/VoxelCacheRevisions.h"

#include <functional>

#include "imagesdk/io/CacheFileWriter.h"

namespace isImageSDK {

VoxelCacheRevisions& VoxelCacheRevisions::instance() {
    // Never destroyed: writers the keeper joins as the process ends may still commit.
    static auto* revisions = new VoxelCacheRevisions();
    return *revisions;
}

std::atomic<std::uint64_t>& VoxelCacheRevisions::counter(const std::string& rawPath) {
    return counters[std::hash<std::string>()(rawPath) % counters.size()];
}

std::uint64_t VoxelCacheRevisions::current(const std::string& rawPath) {
    // The main thread looks when a load starts, and a writer may hold the lock across a rename.
    return counter(rawPath).load();
}

void VoxelCacheRevisions::advance(const std::string& rawPath) {
    std::lock_guard<std::mutex> guard(lock);
    ++counter(rawPath);
}

bool VoxelCacheRevisions::commitIfCurrent(const std::string& rawPath, std::uint64_t noted,
                                          CacheFileWriter& writer) {
    // A removal waits for the rename, so that it either comes before it (no commit) or finds
    // the file to remove.
    std::lock_guard<std::mutex> guard(lock);
    return counter(rawPath) == noted && writer.commit();
}

}  // namespace isImageSDK
