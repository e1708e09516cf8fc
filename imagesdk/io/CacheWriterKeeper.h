#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace isImageSDK {

class LoadGeneration;
class VoxelCacheWriter;

// The process's load generations and slice loaders once their readers are done with them. A reader
// that releases or rebuilds its voxels lets its load generation (LoadGeneration) go here whole,
// with its voxel cache writer and whatever of the voxels is still in use, rather than wait for it,
// and a reader that is released lets its stopped loaders go here rather than wait for the files
// they read: the keeper lets go of what it was given, and joins it, on a thread of its own, so
// that no release waits for a writer of idle priority or a loader's read. A generation that ends
// elsewhere (its last loading request let go on a loader or on the main thread) hands its writer
// back here, so that no generation's end waits for its writer either.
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
    // the first one. The generation ends there, or with its last request.
    void keep(std::shared_ptr<LoadGeneration> generation);
    // Takes over the voxel cache writer of a generation that ended: it is joined on the keeper's
    // thread, and `after` then lets go of the voxels it read.
    void keep(std::unique_ptr<VoxelCacheWriter> writer, std::function<void()> after);
    // Takes the threads over, to be joined on the keeper's thread; the threads must end without
    // anything from the caller.
    void keep(std::vector<std::thread> threads);
    // Waits until every generation and thread kept so far has been let go or joined and ends the
    // keeper's thread; a later keep starts it again.
    void joinAll();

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
};

}  // namespace isImageSDK
