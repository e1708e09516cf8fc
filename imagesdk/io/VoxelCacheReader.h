#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace isImageSDK {

class isImageData;

// Where a voxel cache, as VoxelCacheWriter writes it, holds each slice of an image data set: the
// slices' bytes one after the other in slice order, the cache exactly their sum. A reopened
// series' loaders read each slice from there into its place (SliceFill::fromBytes), the slice a
// viewer waits for first, rather than the whole cache before anything is shown.
class VoxelCacheReader {
public:
    // Reads the layout of `data`, whose slices have their pixels.
    explicit VoxelCacheReader(const isImageData* data);

    // Where slice i's bytes start in the cache, and how many there are.
    std::uint64_t offset(std::size_t slice) const { return offsets[slice]; }
    std::uint64_t length(std::size_t slice) const { return offsets[slice + 1] - offsets[slice]; }
    // The size of a cache of this layout; 0 when the layout is not known (a slice has no pixels).
    std::uint64_t size() const { return offsets.back(); }
    // Whether the file at rawPath is a cache of this layout, not empty, made from files whose
    // digest is `source` (VoxelCacheStamp): of its size, and vouched for by its stamp.
    bool fits(const std::string& rawPath, std::uint64_t source) const;

private:
    // One more than the slices: the last is the cache's size.
    std::vector<std::uint64_t> offsets;
};

}  // namespace isImageSDK
