#pragma once

#include <cstdint>
#include <istream>

namespace dcmSDK {

// Tells a media directory (DICOMDIR) from an object: DCMTK reads the items of a Directory Record
// Sequence as directory records, whose reading leaves memory behind at each malformed one, and no
// directory is an object the program shows, so the loader refuses one before DCMTK reads it.
// A Directory Record Sequence anywhere else in a file is refused by the walks' own rule
// (DataSetHeaders::verdict).
class MediaDirectoryCheck {
public:
    // Whether the file's meta information (from metaOffset to dataSetOffset, none when they are
    // equal) names the Media Storage Directory class, or its data set opens with an element of
    // the directory's own group (0004), in either byte order. Leaves the stream good.
    static bool isMediaDirectory(std::istream& in, std::uint64_t metaOffset,
                                 std::uint64_t dataSetOffset, std::uint64_t fileSize);
};

}  // namespace dcmSDK
