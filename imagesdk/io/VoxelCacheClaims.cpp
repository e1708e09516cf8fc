#include "imagesdk/io/VoxelCacheClaims.h"

namespace isImageSDK {

VoxelCacheClaims& VoxelCacheClaims::instance() {
    // Never destroyed: the writers the keeper joins as the process ends give their claims back
    // after every static object made later than the keeper has gone.
    static auto* claims = new VoxelCacheClaims();
    return *claims;
}

bool VoxelCacheClaims::claim(const std::string& path, const std::atomic<bool>& givenUp) {
    std::unique_lock<std::mutex> guard(lock);
    // An entry stays put while anyone holds or waits for it.
    Claim& entry = claims[path];
    if (entry.held) {
        ++entry.waiting;
        changed.wait(guard, [&] { return givenUp.load() || !entry.held; });
        --entry.waiting;
    }
    if (givenUp) {
        if (!entry.held && entry.waiting == 0) {
            claims.erase(path);
        }
        return false;
    }
    entry.held = true;
    return true;
}

void VoxelCacheClaims::unclaim(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock);
    const auto entry = claims.find(path);
    if (entry == claims.end()) {
        return;
    }
    if (entry->second.waiting == 0) {
        claims.erase(entry);
        return;
    }
    entry->second.held = false;
    changed.notify_all();
}

void VoxelCacheClaims::wake() {
    std::lock_guard<std::mutex> guard(lock);
    changed.notify_all();
}

int VoxelCacheClaims::waiting(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock);
    const auto entry = claims.find(path);
    return entry == claims.end() ? 0 : entry->second.waiting;
}

bool VoxelCacheClaims::held(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock);
    const auto entry = claims.find(path);
    return entry != claims.end() && entry->second.held;
}

}  // namespace isImageSDK
