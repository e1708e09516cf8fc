#include "imagesdk/io/CacheWriterKeeper.h"

#include <utility>

#include "imagesdk/io/VoxelCacheWriter.h"

namespace isImageSDK {

CacheWriterKeeper& CacheWriterKeeper::instance() {
    static CacheWriterKeeper keeper;
    return keeper;
}

CacheWriterKeeper::~CacheWriterKeeper() {
    joinAll();
}

void CacheWriterKeeper::keep(std::unique_ptr<VoxelCacheWriter> writer) {
    if (!writer) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    kept.push_back(std::move(writer));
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
        wake.wait(guard, [this] { return stopping || !kept.empty(); });
        if (kept.empty()) {
            return;
        }
        std::unique_ptr<VoxelCacheWriter> next = std::move(kept.front());
        kept.pop_front();
        guard.unlock();
        // The writer's destructor joins its thread.
        next.reset();
        guard.lock();
    }
}

bool CacheWriterKeeper::claim(const std::string& path) {
    std::lock_guard<std::mutex> guard(claimsLock);
    return claims.insert(path).second;
}

void CacheWriterKeeper::unclaim(const std::string& path) {
    std::lock_guard<std::mutex> guard(claimsLock);
    claims.erase(path);
}

}  // namespace isImageSDK
