#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace isImageSDK {

// The voxel caches this process's writers are writing, by path: one writer at a time writes a
// cache, so that a series open in two readers, or loaded again while an earlier writer of it is
// still ending, is written once and whole. A writer refused a claim waits for it rather than
// giving up, since the earlier writer may be one that was abandoned and writes nothing. Every
// operation may be called from any thread but the main one's (a claim waits).
class VoxelCacheClaims {
public:
    static VoxelCacheClaims& instance();

    VoxelCacheClaims(const VoxelCacheClaims&) = delete;
    VoxelCacheClaims& operator=(const VoxelCacheClaims&) = delete;

    // Takes the claim of the cache at `path` once no other writer holds it: true. False, without
    // the claim, when `givenUp` holds first; whoever sets it calls wake after.
    bool claim(const std::string& path, const std::atomic<bool>& givenUp);
    // Gives back a claim that was granted.
    void unclaim(const std::string& path);
    // The claims waiting look at their `givenUp` again.
    void wake();

    // Writers waiting for the claim of `path` now: how a test knows one is held up by another.
    int waiting(const std::string& path);
    // Whether a writer holds the claim of `path` now: how a test knows one has ended its write.
    bool held(const std::string& path);

private:
    VoxelCacheClaims() = default;

    struct Claim {
        bool held = false;
        int waiting = 0;
    };

    std::mutex lock;
    std::condition_variable changed;
    // A path is here while a writer holds its claim or waits for it.
    std::map<std::string, Claim> claims;
};

}  // namespace isImageSDK
