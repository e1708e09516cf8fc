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

class LoadGeneration;

// The process's load generations and slice loaders once their readers are done with them, and the
// caches their writers are writing. A reader that releases or rebuilds its voxels lets its load
// generation (LoadGeneration) go here whole, with its voxel cache writer and whatever of the
// voxels is still in use, rather than wait for it, and a reader that is released lets its stopped
// loaders go here rather than wait for the files they read: the keeper lets go of what it was
// given, and joins it, on a thread of its own, so that no release waits for a writer of idle
// priority or a loader's read.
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
    // Takes the retired generation over; the keeper's reference goes on its thread, started with
    // the first one. The generation ends there, its writer joined, or with its last request.
    void keep(std::shared_ptr<LoadGeneration> generation);
    // Takes the threads over, to be joined on the keeper's thread; the threads must end without
    // anything from the caller.
    void keep(std::vector<std::thread> threads);
    // Waits until every generation and thread kept so far has been let go or joined and ends the
    // keeper's thread; a later keep starts it again.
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
