#pragma once

#include "dcmsdk/internal/DcmFileWalk.h"
#include "dcmsdk/internal/DcmPixelDecoder.h"

#include <string>

namespace dcmSDK {

// Places the stored samples of a file without DCMTK's read: from its head (the meta information
// and the data set's elements up to the pixel value, read in one go) and a walk of the rest, it
// takes the image attributes the decode reads (layout, not yet checked) and where the pixel
// value lies. It answers only where DCMTK could not read the file otherwise, so it mirrors what
// DCMTK does with a file, rule by rule; anything else is left to DCMTK's read:
//  - the meta information ends where its group length says (DcmFileFormat's meta read); only
//    the form of a preamble and an exact group length is taken;
//  - the data set is read in the encoding DCMTK detects from its first six bytes, whatever the
//    meta information names (DcmItem::checkTransferSyntax): that encoding must be the named
//    one, explicit or implicit little endian;
//  - DCMTK drops a repeated element, warns of one out of order and guesses at a VR it does not
//    know (DcmItem's read): no such record in the meta information or the data set;
//  - the data set's own Pixel Data is one element of a defined length, kept as pixel data,
//    explicit, only as OB or OW (DcmItem's element factory);
//  - attribute values as DCMTK gives them: an unsigned short of two bytes, a code string of one
//    value padded to even length, an integer string of digits with trailing spaces; and as the
//    decode reads them (DcmPixelDecoder::inspect): Number of Frames below 1 as 1, an absent Bits
//    Stored as Bits Allocated, an absent High Bit as Bits Stored - 1.
// The DICOM fuzz target (tests/fuzz/DicomFileFuzz.cpp) guards each: samples placed here must be
// placed alike after DCMTK's read (sameSamples), and read from the file must give the decode's
// values byte for byte (expectStoredAsDecoded), or the input is a finding.
class StoredSampleLocator {
public:
    // False whenever anything leaves room for DCMTK to read the file otherwise or for the
    // attributes to read otherwise than DCMTK gives them: the file is then for DcmFileLoader.
    static bool locate(const std::string& path, PixelLayout& layout,
                       DcmFileWalk::PixelValue& pixels);
};

}  // namespace dcmSDK
