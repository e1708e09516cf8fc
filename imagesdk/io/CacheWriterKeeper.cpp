#include "imagesdk/io/CacheWriterKeeper.h"

#include <utility>

#include "imagesdk/io/LoadGeneration.h"
#include "imagesdk/io/VoxelCacheWriter.h"

namespace isImageSDK {

CacheWriterKeeper& CacheWriterKeeper::instance() {
    static CacheWriterKeeper keeper;
    return keeper;
}

CacheWriterKeeper::~CacheWriterKeeper() {
    joinAll();
}

void CacheWriterKeeper::keep(std::shared_ptr<LoadGeneration> generation) {
    if (!generation) {
        return;
    }
    // Moved, not copied, into the ending: no reference of the caller's may be the last one.
    add([kept = std::move(generation)]() mutable { kept.reset(); });
}

void CacheWriterKeeper::keep(std::unique_ptr<VoxelCacheWriter> writer,
                             std::function<void()> after) {
    if (!writer) {
        return;
    }
    // An ending is copied: the writer travels in a shared handle.
    add([kept = std::shared_ptr<VoxelCacheWriter>(std::move(writer)),
         after = std::move(after)]() mutable {
        kept.reset();
        if (after) {
            after();
        }
    });
}

void CacheWriterKeeper::keep(std::vector<std::thread> threads) {
    for (std::thread& thread : threads) {
        if (thread.joinable()) {
            add([kept = std::make_shared<std::thread>(std::move(thread))] { kept->join(); });
        }
    }
}

void CacheWriterKeeper::start() {
    std::lock_guard<std::mutex> guard(lock);
    if (!keeper.joinable()) {
        keeper = std::thread(&CacheWriterKeeper::run, this);
    }
}

void CacheWriterKeeper::add(std::function<void()> ending) {
    std::lock_guard<std::mutex> guard(lock);
    endings.push_back(std::move(ending));
    if (!keeper.joinable()) {
        keeper = std::thread(&CacheWriterKeeper::run, this);
    }
    wake.notify_one();
}

void CacheWriterKeeper::joinAll() {
    std::unique_lock<std::mutex> guard(lock);
    stopping = true;
    wake.notify_all();
    // A writer kept meanwhile starts a thread of its own, which drains and ends as well.
    while (keeper.joinable()) {
        std::thread ending = std::move(keeper);
        guard.unlock();
        ending.join();
        guard.lock();
    }
    stopping = false;
}

void CacheWriterKeeper::run() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        wake.wait(guard, [this] { return stopping || !endings.empty(); });
        if (endings.empty()) {
            return;
        }
        std::function<void()> next = std::move(endings.front());
        endings.pop_front();
        guard.unlock();
        next();
        // What it held goes here, off the lock.
        next = nullptr;
        guard.lock();
    }
}

}  // namespace isImageSDK
