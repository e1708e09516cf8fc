/*
 * Reads the parts of a DICOM file that come before DCMTK's own parse, over a stream that can seek.
 * scanMeta follows the group 0002 element headers to find where the meta information ends and
 * which transfer syntax it names. guessSyntax and guessEncoding hand the six bytes at a data set's
 * start to DCMTK's own detector. walk feeds a DataSetHeaders object in pieces of at most 8 KiB,
 * seeking past the values it is told to skip, and turns the headers' verdict into a condition
 * after each piece. findPixelValue then reads the Pixel Data position out of those same headers,
 * so it is meaningful only after walk has covered the whole data set.
 */
#include "dcmsdk/internal/DcmFileWalk.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcistrmb.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace dcmSDK {

namespace {

makeOFConditionConst(kBadMeta, OFM_dcmdata, 0x1002, OF_error, "Malformed file meta information");
makeOFConditionConst(kIrregular, OFM_dcmdata, 0x1007, OF_error,
                     "Data set is mostly elements out of order, of no standard VR, out of place "
                     "or empty items");
makeOFConditionConst(kDirectoryRecords, OFM_dcmdata, 0x1021, OF_error,
                     "Data set holds directory records (0004,1220), which only a media directory "
                     "(DICOMDIR) holds");

// The piece of an uncompressed data set read at a time to follow its headers: a few elements
// between values that are passed over by seeking.
const std::size_t kWalkPieceBytes = 8 * 1024;

// DCMTK's own guess at the encoding of a data set or a meta information without a transfer
// syntax to go by, from its first six bytes.
class SyntaxGuess : public DcmDataset {
public:
    using DcmItem::checkTransferSyntax;
};

}  // namespace

// Reads the first 132 bytes: a 128-byte preamble followed by "DICM". A file shorter than that has
// no preamble. The walk then starts at 0 only if the first two bytes are 02 00, which is group
// 0002 in little endian. Any other file returns EC_Normal with scan left at its defaults, so
// dataSetOffset stays 0 and no transfer syntax is set.
OFCondition DcmFileWalk::scanMeta(std::istream& in, std::uint64_t fileSize, Meta& scan) {
    char head[132] = {};
    in.read(head, static_cast<std::streamsize>(std::min<std::uint64_t>(fileSize, sizeof(head))));
    // Clears the state flags so that the seeks below still work if the read stopped at the end of
    // the stream.
    in.clear();
    scan.hasPreamble = fileSize >= sizeof(head) && std::memcmp(head + 128, "DICM", 4) == 0;
    // Without a preamble, DCMTK takes elements of group 0002 at the start for the meta information.
    if (!scan.hasPreamble && !(fileSize >= 2 && head[0] == 0x02 && head[1] == 0x00)) {
        return EC_Normal;
    }
    const std::uint64_t start = scan.hasPreamble ? sizeof(head) : 0;
    scan.metaOffset = start;
    std::uint64_t offset = start;
    bool hasGroupLength = false;
    std::uint64_t groupEnd = 0;
    for (;;) {
        unsigned char element[12];
        // The walk stops when fewer than 8 bytes remain, or when it reaches the end given by a
        // group length. For example, a group length at offset 132 with the value 200 gives
        // groupEnd = 132 + 12 + 200 = 344.
        if (offset + 8 > fileSize || (hasGroupLength && offset >= groupEnd)) {
            break;
        }
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(reinterpret_cast<char*>(element), 8)) {
            return kBadMeta;
        }
        const unsigned group = element[0] | (element[1] << 8);
        // Without a group length, the first element of any other group ends the meta information.
        // With one, every element before groupEnd is walked, whatever its group.
        if (group != 0x0002 && !hasGroupLength) {
            break;
        }
        const unsigned tagElement = element[2] | (element[3] << 8);
        const char vr[2] = {static_cast<char>(element[4]), static_cast<char>(element[5])};
        std::uint64_t length = 0;
        std::uint64_t headerLength = 8;
        // For the VRs with a long form, bytes 6 and 7 are reserved and the 4-byte length follows
        // them, so the header is 12 bytes. The other VRs keep a 2-byte length in bytes 6 and 7.
        if (DataSetHeaders::hasLongLength(vr)) {
            if (offset + 12 > fileSize || !in.read(reinterpret_cast<char*>(element + 8), 4)) {
                return kBadMeta;
            }
            length = static_cast<std::uint64_t>(element[8]) | (element[9] << 8) |
                     (element[10] << 16) | (static_cast<std::uint64_t>(element[11]) << 24);
            headerLength = 12;
        } else {
            length = element[6] | (element[7] << 8);
        }
        // An undefined length (0xFFFFFFFF) is refused. So is any value that would run past the end
        // of the file. Lengths are below 2^32 and offsets never exceed fileSize, so the sum cannot
        // overflow 64 bits.
        if (length == 0xFFFFFFFFULL || offset + headerLength + length > fileSize) {
            return kBadMeta;
        }
        const bool first = offset == start;
        // Only a first element (0002,0000) of VR UL and length 4 counts as the group length. The
        // stream stands just after its 8-byte header, so this read gets the value itself.
        if (group == 0x0002 && tagElement == 0x0000 && first && vr[0] == 'U' && vr[1] == 'L' &&
            length == 4) {
            unsigned char value[4];
            if (!in.read(reinterpret_cast<char*>(value), 4)) {
                return kBadMeta;
            }
            hasGroupLength = true;
            groupEnd = offset + headerLength + length + value[0] + (value[1] << 8) +
                       (value[2] << 16) + (static_cast<std::uint64_t>(value[3]) << 24);
        }
        // The Transfer Syntax UID (0002,0010) is taken only when it is shorter than 256 bytes, and
        // its trailing NUL and space padding are stripped. A longer one leaves hasTransferSyntax
        // false. If the element appears twice, the last one wins.
        if (group == 0x0002 && tagElement == 0x0010 && length < 256) {
            std::string uid(static_cast<std::size_t>(length), '\0');
            in.seekg(static_cast<std::streamoff>(offset + headerLength));
            if (!in.read(&uid[0], static_cast<std::streamsize>(length))) {
                return kBadMeta;
            }
            while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' ')) {
                uid.pop_back();
            }
            scan.transferSyntax = uid;
            scan.hasTransferSyntax = true;
        }
        offset += headerLength + length;
    }
    // The data set starts wherever the walk stopped. exactGroupLength holds only when that point
    // is exactly groupEnd; an element that overran groupEnd, or a file that ended early, leaves it
    // false.
    scan.dataSetOffset = offset;
    scan.exactGroupLength = hasGroupLength && offset == groupEnd;
    return EC_Normal;
}

// The condition for NestsTooDeep is built on each call because its text comes from nestingRefusal.
// The other refusals use the fixed conditions declared above.
OFCondition DcmFileWalk::verdict(const DataSetHeaders& headers) {
    switch (headers.verdict()) {
    case DataSetHeaders::Verdict::NestsTooDeep:
        return makeOFCondition(OFM_dcmdata, 0x1008, OF_error,
                               ("Data set " + DataSetHeaders::nestingRefusal()).c_str());
    case DataSetHeaders::Verdict::MostlyIrregular:
        return kIrregular;
    case DataSetHeaders::Verdict::HoldsDirectoryRecords:
        return kDirectoryRecords;
    case DataSetHeaders::Verdict::Sound:
        break;
    }
    return EC_Normal;
}

// When fewer than six bytes remain, the rest of head stays zero, yet DCMTK is still given all six
// bytes. offset is expected not to exceed fileSize. SyntaxGuess only exists to make DCMTK's
// protected checkTransferSyntax callable here.
E_TransferSyntax DcmFileWalk::guessSyntax(std::istream& in, std::uint64_t offset,
                                          std::uint64_t fileSize) {
    unsigned char head[6] = {};
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(head),
            static_cast<std::streamsize>(std::min<std::uint64_t>(sizeof(head), fileSize - offset)));
    DcmInputBufferStream stream;
    stream.setBuffer(head, sizeof(head));
    stream.setEos();
    SyntaxGuess guess;
    const E_TransferSyntax syntax = guess.checkTransferSyntax(stream);
    // Hands the local array back to the buffer stream before the stream is destroyed.
    stream.releaseBuffer();
    return syntax;
}

DataSetHeaders::Encoding DcmFileWalk::guessEncoding(std::istream& in, std::uint64_t offset,
                                                    std::uint64_t fileSize) {
    // The guessed syntax is reduced to its two properties that matter to header parsing: explicit
    // or implicit VR, and big or little endian.
    const DcmXfer xfer(guessSyntax(in, offset, fileSize));
    return DataSetHeaders::encodingOf(xfer.isExplicitVR(), xfer.isBigEndian());
}

// Each turn of the loop either passes over the bytes the headers still want skipped, without
// reading them, or reads and feeds the next piece. For example, after a header that announces a 1
// MiB value, pendingSkip makes the loop step over that whole value in one move. The verdict is
// checked only after a feed, because only a feed gives the headers new elements to judge.
OFCondition DcmFileWalk::walk(std::istream& in, std::uint64_t from, std::uint64_t to,
                              DataSetHeaders& headers) {
    std::vector<unsigned char> piece(kWalkPieceBytes);
    in.clear();
    for (std::uint64_t offset = from; offset < to;) {
        const std::uint64_t pass = std::min(headers.pendingSkip(), to - offset);
        if (pass > 0) {
            headers.skip(pass);
            offset += pass;
            continue;
        }
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), to - offset));
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(size))) {
            return EC_Normal;
        }
        headers.feed(piece.data(), size);
        offset += size;
        const OFCondition judged = verdict(headers);
        if (judged.bad()) {
            return judged;
        }
    }
    return EC_Normal;
}

// The position is reported only in these cases: the data set is explicit or implicit little
// endian, it has no irregular records, and no skip is left pending, meaning the walk reached the
// end of every value. pixelValue gives an offset relative to the data set. For example,
// dataSetOffset 344 and offset 1000 give a file offset of 1344, and a length of 524288 then
// requires a file of at least 525632 bytes.
void DcmFileWalk::findPixelValue(const DataSetHeaders& headers, E_TransferSyntax syntax,
                                 std::uint64_t dataSetOffset, std::uint64_t fileSize,
                                 PixelValue& pixels) {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    if ((syntax != EXS_LittleEndianExplicit && syntax != EXS_LittleEndianImplicit) ||
        headers.irregularRecords() != 0 || headers.pendingSkip() != 0 ||
        !headers.pixelValue(offset, length) || dataSetOffset + offset + length > fileSize) {
        return;
    }
    pixels.known = true;
    pixels.syntax = syntax;
    pixels.offset = dataSetOffset + offset;
    pixels.length = length;
}

}  // namespace dcmSDK
