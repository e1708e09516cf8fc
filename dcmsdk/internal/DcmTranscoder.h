#pragma once

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/ofstd/ofcond.h>

namespace dcmSDK {

// Turns the pixel data of a data set into an uncompressed transfer syntax, for a peer that takes
// no other: JPEG 2000 and RLE through the library's own decoders (DCMTK has no JPEG 2000 codec,
// and its RLE decoder leaves what a short segment did not fill as the heap held it), the other
// encapsulated syntaxes through DCMTK's decoders once JpegFrameCheck has passed them. Pixel data
// that would decode past the single-buffer limit is refused before any frame is decoded, and the
// compressed copy is let go once the frames are decoded.
class DcmTranscoder {
public:
    // EC_Normal when the data set can now be written in target; otherwise the reason it cannot.
    static OFCondition toUncompressed(DcmDataset& dataset, E_TransferSyntax target);
};

}  // namespace dcmSDK
