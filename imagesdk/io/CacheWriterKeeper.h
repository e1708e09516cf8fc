#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace isImageSDK {

class VoxelCacheWriter;

// The process's voxel cache writers once their readers are done with them, and the caches its
// writers are writing. A reader that releases or rebuilds its voxels lets its writer go here
// rather than wait for it: the keeper joins the writers let go on a thread of its own, so that
// no release waits for a writer of idle priority. joinAll (at library shutdown, and when the
// process ends) waits for every writer let go and ends that thread. Every operation may be
// called from any thread.
class CacheWriterKeeper {
public:
    static CacheWriterKeeper& instance();

    ~CacheWriterKeeper();
    CacheWriterKeeper(const CacheWriterKeeper&) = delete;
    CacheWriterKeeper& operator=(const CacheWriterKeeper&) = delete;

    // Takes the writer over; it is joined on the keeper's thread, started with the first one.
    void keep(std::unique_ptr<VoxelCacheWriter> writer);
    // Waits until every writer kept so far has been joined and ends the keeper's thread; a later
    // keep starts it again.
    void joinAll();

    // Whether the caller may write the cache at that path: false while another writer of this
    // process writes it, so that a series open in two readers is written once. A claim that was
    // granted is given back with unclaim.
    bool claim(const std::string& path);
    void unclaim(const std::string& path);

private:
    CacheWriterKeeper() = default;
    void run();

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::unique_ptr<VoxelCacheWriter>> kept;
    bool stopping = false;
    std::thread keeper;
    std::mutex claimsLock;
    std::set<std::string> claims;
};

}  // namespace isImageSDK
