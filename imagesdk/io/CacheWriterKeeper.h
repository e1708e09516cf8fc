#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace isImageSDK {

class VoxelCacheWriter;

// The process's voxel cache writers and slice loaders once their readers are done with them, and
// the caches its writers are writing. A reader that releases or rebuilds its voxels lets its
// writer go here rather than wait for it, and a reader that is released lets its stopped loaders
// go here rather than wait for the files they read: the keeper joins what it was given on a
// thread of its own, so that no release waits for a writer of idle priority or a loader's read.
// joinAll (at library shutdown, and when the process ends) waits for everything let go and ends
// that thread. Every operation may be called from any thread.
class CacheWriterKeeper {
public:
    static CacheWriterKeeper& instance();

    ~CacheWriterKeeper();
    CacheWriterKeeper(const CacheWriterKeeper&) = delete;
    CacheWriterKeeper& operator=(const CacheWriterKeeper&) = delete;

    // Starts the keeper's thread unless it runs. A reader does so as its load starts, so that its
    // release starts no thread: a thread's stack is mapped under the process's memory map lock,
    // which a loader faulting in the voxels holds again and again, and a loader put off the
    // processor by busy threads can keep from the release for tens of milliseconds.
    void start();
    // Takes the writer over; it is joined on the keeper's thread, started with the first one.
    void keep(std::unique_ptr<VoxelCacheWriter> writer);
    // Takes the threads over, to be joined on the keeper's thread; the threads must end without
    // anything from the caller.
    void keep(std::vector<std::thread> threads);
    // Takes a reference over, to be let go on the keeper's thread: what it keeps alive is freed
    // there, or by whoever holds it last.
    void keep(std::shared_ptr<void> retired);
    // Waits until every writer and thread kept so far has been joined and ends the keeper's thread;
    // a later keep starts it again.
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
    void add(std::function<void()> ending);

    // What the keeper's thread runs, in the order given.
    std::deque<std::function<void()>> endings;
    bool stopping = false;
    std::thread keeper;
    std::mutex claimsLock;
    std::set<std::string> claims;
};

}  // namespace isImageSDK
