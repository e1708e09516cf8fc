#pragma once

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>

namespace dcmSDK {

// The Pixel Data element of a data set, or nullptr when it has none of that kind.
DcmPixelData* findPixelData(DcmDataset& dataset);
// The encapsulated fragments of the data set's pixel data in the syntax it was read in, or
// nullptr when its pixel data is native or missing.
DcmPixelSequence* encapsulatedPixels(DcmDataset& dataset);
// The JPEG 2000 syntaxes, which DCMTK cannot decode and Jpeg2000Decoder does.
bool isJpeg2000(E_TransferSyntax xfer);

}  // namespace dcmSDK
