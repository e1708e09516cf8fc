#pragma once

#include "dcmsdk/internal/DataSetHeaders.h"

#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/ofstd/ofcond.h>

#include <cstdint>
#include <istream>
#include <string>

namespace dcmSDK {

// The walks of a DICOM file's parts that come before any read by DCMTK, over a stream that can
// seek (the file itself, or its head held in memory), trusting no length beyond the end of the
// file: the meta information, DCMTK's own guess at a data set's encoding from its first bytes,
// and the element headers of a range, each piece of which is judged by the headers' rule
// (DataSetHeaders::verdict) as it comes, so that a walk's cost stays bounded whatever follows.
class DcmFileWalk {
public:
    // What the walk of the meta information found.
    struct Meta {
        bool hasPreamble = false;
        std::uint64_t metaOffset = 0;
        std::uint64_t dataSetOffset = 0;
        std::string transferSyntax;
        bool hasTransferSyntax = false;
        // The meta information opens with its group length as UL and ends exactly where it
        // says: the form every writer uses, and the only one read without DCMTK's parse.
        bool exactGroupLength = false;
    };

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

    // Walks the explicit little endian meta information that follows the preamble. It ends where
    // DCMTK ends it: after the element that reaches the end its group length gives, whatever the
    // groups up to there, or without a group length at the first element of another group.
    static OFCondition scanMeta(std::istream& in, std::uint64_t fileSize, Meta& meta);
    // The transfer syntax DCMTK detects from the six bytes at offset (it reads a data set so,
    // whatever the meta information says), and the encoding of the headers that follow.
    static E_TransferSyntax guessSyntax(std::istream& in, std::uint64_t offset,
                                        std::uint64_t fileSize);
    static DataSetHeaders::Encoding guessEncoding(std::istream& in, std::uint64_t offset,
                                                  std::uint64_t fileSize);
    // Follows the element headers between from and to, seeking past every value rather than
    // reading it, and stops at the first piece the headers' rule refuses, with its reason.
    static OFCondition walk(std::istream& in, std::uint64_t from, std::uint64_t to,
                            DataSetHeaders& headers);
    // The headers' verdict so far as a condition that names its reason.
    static OFCondition verdict(const DataSetHeaders& headers);
    // The pixel value the walk of a whole uncompressed data set found, where nothing in the walk
    // leaves room for DCMTK to have read the data set otherwise; pixels is left as it is else.
    static void findPixelValue(const DataSetHeaders& headers, E_TransferSyntax syntax,
                               std::uint64_t dataSetOffset, std::uint64_t fileSize,
                               PixelValue& pixels);
};

}  // namespace dcmSDK
