#pragma once

#include "dcmsdk/internal/DcmFileWalk.h"

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/ofstd/ofcond.h>

#include <string>

namespace dcmSDK {

// Loads one DICOM file into a DCMTK file format object under the library's safety rules: a path
// that is not a regular file (a FIFO, a device, a socket) is refused without being waited on,
// and DCMTK reads the file checked, values left on disk included, never its path again
// (DcmDescriptorStream), an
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
    using PixelValue = DcmFileWalk::PixelValue;

    static OFCondition load(const std::string& path, DcmFileFormat& file);
    // The same, telling where the pixel value lies when the walk can say so.
    static OFCondition load(const std::string& path, DcmFileFormat& file, PixelValue& pixels);
};

}  // namespace dcmSDK
