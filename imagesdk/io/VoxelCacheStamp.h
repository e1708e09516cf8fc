#pragma once

#include <cstdint>
#include <string>

namespace isImageSDK {

class isImageData;

// What a voxel cache was made from, kept beside it in a small file of its own (getVoxelStampPath):
// a digest of the identities of the files its slices were read from, in slice order, and the
// identity of the cache file it was written for. A load takes a cache only when its stamp names
// that very file and the series' files are still the ones the stamp names. A file of the series
// replaced or rewritten, while the program ran or not, has another identity; a cache left by
// another writer, or its stamp's own cache replaced, is not vouched for.
// The identity of a file is its device, inode, size and modification and change times: a rename
// into place gives a new inode, a rewrite in place new times (the change time cannot be set back).
class VoxelCacheStamp {
public:
    // The digest of the files the slices of `data` are read from, as they are now: one stat each.
    // A missing file counts as such.
    static std::uint64_t sourceOf(const isImageData* data);
    // Whether the cache at `rawPath` is a regular file that its stamp vouches for as made from
    // files whose digest is `source`.
    static bool vouchesFor(const std::string& rawPath, std::uint64_t source);
    // Puts in place, whole or not at all, the stamp of the cache at `rawPath` as the open file
    // `written` (renamed there after this call) and made from `source`: false when it could not.
    static bool write(const std::string& rawPath, int written, std::uint64_t source);
};

}  // namespace isImageSDK
