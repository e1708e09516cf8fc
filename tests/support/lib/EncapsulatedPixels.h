#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class DcmDataset;

namespace bvtest {

// Encapsulated pixel data put together item by item, so that a test or a fuzz target can give a
// data set a frame count, an offset table and fragments that disagree in ways no encoder writes.
struct EncapsulatedPixels {
    using Bytes = std::vector<std::uint8_t>;

    // Number of Frames as written; empty leaves the data set's own.
    std::string numberOfFrames;
    // The value of the first item, as it stands (no length check).
    Bytes offsetTable;
    std::vector<Bytes> fragments;

    // An offset table that names the given fragments (indices, ascending) as frame starts.
    static Bytes tableFor(const std::vector<Bytes>& fragments,
                          const std::vector<std::size_t>& frameStarts);

    // Puts the items in place of the data set's pixel data, in the data set's own (encapsulated)
    // transfer syntax.
    void replace(DcmDataset& dataset) const;

    // The fragments of the data set's encapsulated pixel data, the offset table left out; none
    // when its pixel data is not encapsulated in its own transfer syntax.
    static std::vector<Bytes> fragmentsOf(DcmDataset& dataset);
};

}  // namespace bvtest
