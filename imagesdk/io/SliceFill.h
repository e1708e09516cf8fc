#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dcmsdk/dcmReader.h"
#include "imagesdk/data/isSliceInfo.h"

namespace isImageSDK {

// What a slice keeps of its file's samples: its pixel type and the rescale and sign code its
// samples are converted with (convertPixels), from the library's pixel type they come in
// (dcmReader::PixelType: bytes, 16-bit words or RGB).
struct SliceConversion {
    int pixelType = 0;
    float slope = 1.0f;
    float intercept = 0.0f;
    int signCode = 0;
    int libraryType = 0;
};

// How a loader fills a slice's place in the volume with the values of `count` pixels and records
// their span (isSliceInfo::values) on the way: from samples the library decoded, or from the
// file's own bytes where the library says they lie as stored (dcmReader::StoredPixels), read
// straight into the slice and converted in its place. Both give the same values.
class SliceFill {
public:
    // How a fill from the file ended.
    enum class End {
        Filled,
        // Its `stop` said so: the slice is left as it is, its memory no longer wanted.
        Stopped,
        // The file cannot be opened any more.
        Unopened,
        // The path is no longer a regular file (a FIFO, a device, a folder): it is not opened.
        NotRegular,
        // The file's samples do not fit the slice: fewer than it asks for, or wider than its
        // values.
        Unfit,
        // The file ends inside its samples.
        Short,
    };
    // The largest read of a fill: a fill asked to stop ends within one, however large the slice.
    static constexpr std::size_t kReadPiece = std::size_t(4) << 20;

    // The decoded samples converted into the slice.
    static PixelValueSpan fromDecoded(const void* samples, std::size_t count,
                                      const SliceConversion& conversion, void* slice);
    // The stored samples read from the file at path into the slice, kReadPiece bytes at most at
    // a time, and converted there through scratch. `stop`, when set, is asked before each read.
    // Other than Filled and Stopped, the slice is zero-filled again; nothing is read past the
    // samples nor written past the slice.
    static End fromFile(const std::string& path, const dcmSDK::dcmReader::StoredPixels& stored,
                        std::size_t count, const SliceConversion& conversion, void* slice,
                        std::vector<char>& scratch, PixelValueSpan& span,
                        const std::function<bool()>& stop = {});
    // `length` bytes that are already the slice's values (a voxel cache's) read from the file at
    // path, from `offset`, into the slice as fromFile reads; Unfit never.
    static End fromBytes(const std::string& path, std::uint64_t offset, std::size_t length,
                         void* slice, const std::function<bool()>& stop = {});
};

}  // namespace isImageSDK
