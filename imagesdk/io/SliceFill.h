#pragma once

#include <cstddef>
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
    // The decoded samples converted into the slice.
    static PixelValueSpan fromDecoded(const void* samples, std::size_t count,
                                      const SliceConversion& conversion, void* slice);
    // The stored samples read from the file at path into the slice and converted there, a piece
    // at a time through scratch. False, the slice zero-filled again, when the file cannot be opened
    // or ends before the samples do; nothing is read past them nor written past the slice.
    static bool fromFile(const std::string& path, const dcmSDK::dcmReader::StoredPixels& stored,
                         std::size_t count, const SliceConversion& conversion, void* slice,
                         std::vector<char>& scratch, PixelValueSpan& span);
};

}  // namespace isImageSDK
