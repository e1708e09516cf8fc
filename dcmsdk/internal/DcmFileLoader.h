#pragma once

#include "dcmsdk/internal/DcmPixelDecoder.h"

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/ofstd/ofcond.h>

#include <cstdint>
#include <string>

namespace dcmSDK {

// Loads one DICOM file into a DCMTK file format object under the library's safety rules: a path
// that is not a regular file (a FIFO, a device, a socket) is refused without being waited on, an
// unknown transfer syntax is refused rather than guessed, a meta information or a data set of any
// syntax (the one DCMTK guesses for a file without meta information included) that nests
// sequences deeper than DCMTK's recursive reader can go or that is mostly elements DCMTK drops or
// warns of (DataSetHeaders' rule) is refused before DCMTK reads it, at the first piece of its
// walk that shows it, a deflated data set that would inflate past 256 MiB, or past 64 MiB at over
// a hundred times its compressed size, or that holds an element longer than itself is refused
// before DCMTK inflates it, large values stay on disk until they are asked for, a file without
// any real data element is not a data set, and a few of DCMTK's messages about the file reach
// the program's log, however many it raises.
class DcmFileLoader {
public:
    // Where a file keeps the value of its data set's Pixel Data element, as the walk before
    // DCMTK's read found it.
    struct PixelValue {
        // The data set is little endian and uncompressed (its transfer syntax says so), its walk
        // met no element DCMTK drops or guesses at, and it has exactly one Pixel Data element
        // of its own, of a defined length that the file holds whole.
        bool known = false;
        E_TransferSyntax syntax = EXS_Unknown;
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
    };

    static OFCondition load(const std::string& path, DcmFileFormat& file);
    // The same, telling where the pixel value lies when the walk can say so.
    static OFCondition load(const std::string& path, DcmFileFormat& file, PixelValue& pixels);
    // Without DCMTK's read: walks the file's head (the meta information and the data set's
    // elements up to the pixel value, read in one go) and the rest as load does, and takes the
    // image attributes the decode reads from their values there (layout, not yet checked).
    // False whenever anything leaves room for DCMTK to read the file otherwise or for the
    // attributes to read otherwise than DCMTK gives them: the file is then for load.
    static bool findStoredPixels(const std::string& path, PixelLayout& layout, PixelValue& pixels);
};

}  // namespace dcmSDK
