#include "dcmsdk/internal/DcmFileLoader.h"

#include "dcmsdk/DcmLibrary.h"
#include "dcmsdk/internal/DataSetHeaders.h"
#include "dcmsdk/internal/DcmLogAppender.h"
#include "dcmsdk/internal/MediaDirectoryCheck.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <istream>
#include <streambuf>
#include <vector>

namespace dcmSDK {

namespace {

// Values longer than this are read from the file only when they are used.
const Uint32 kLazyValueLength = 4096;
// What of DCMTK's messages about one file reaches the program's log.
const std::size_t kLogLinesPerFile = 8;

makeOFConditionConst(kUnknownSyntax, OFM_dcmdata, 0x1001, OF_error,
                     "Unknown transfer syntax in the file meta information");
makeOFConditionConst(kBadMeta, OFM_dcmdata, 0x1002, OF_error, "Malformed file meta information");
makeOFConditionConst(kInflateTooLarge, OFM_dcmdata, 0x1003, OF_error,
                     "Deflated data set inflates past 256 MiB, the bound for deflated data sets");
makeOFConditionConst(kNoDataSet, OFM_dcmdata, 0x1004, OF_error, "File holds no data set");
makeOFConditionConst(kInflateBomb, OFM_dcmdata, 0x1005, OF_error,
                     "Deflated data set inflates far beyond any real object's ratio");
makeOFConditionConst(kInflatedClaim, OFM_dcmdata, 0x1006, OF_error,
                     "Deflated data set holds an element longer than the data set");
makeOFConditionConst(kInflatedIrregular, OFM_dcmdata, 0x1007, OF_error,
                     "Deflated data set is mostly elements out of order, of no standard VR or "
                     "empty items");
makeOFConditionConst(kNesting, OFM_dcmdata, 0x1008, OF_error,
                     "Data set nests sequences deeper than any real object (over 256 levels)");
makeOFConditionConst(kMediaDirectory, OFM_dcmdata, 0x1020, OF_error,
                     "File is a media directory (DICOMDIR), not an object");
makeOFConditionConst(kImplicitBigEndian, OFM_dcmdata, 0x1009, OF_error,
                     "Data set reads as implicit big endian, which no transfer syntax is");

// A deflated data set that has grown past this many bytes at more than kMaxInflateRatio times
// the compressed bytes it came from is a bomb: only long runs of one value compress that far,
// and DCMTK would spend seconds inflating it into memory.
const std::uint64_t kBombFloorBytes = 64ULL * 1024 * 1024;
const std::uint64_t kMaxInflateRatio = 100;
// Deflate carries reports, structured documents and small images; a deflated data set past this
// size, even at a ratio real data reaches, costs seconds and as much memory at every open.
const std::uint64_t kMaxDeflatedBytes = 256ULL * 1024 * 1024;
// A run of empty or repeated elements compresses as well as zeros: a few KiB make millions of
// elements, each of which costs DCMTK a microsecond and two warnings while it keeps nothing of
// them. Real data sets, even from writers that leave some elements unsorted, are mostly regular
// elements; past this many irregular ones, a data set that is mostly irregular is refused.
const std::uint64_t kIrregularFloor = 4096;
// The piece of an uncompressed data set read at a time to follow its headers: a few elements
// between values that are passed over by seeking.
const std::size_t kWalkPieceBytes = 8 * 1024;
// The head of a file read in one go to place its pixel value: the meta information and the data
// set's elements before the pixel value, with room to spare for private ones.
const std::size_t kHeadBytes = 64 * 1024;

struct MetaScan {
    bool hasPreamble = false;
    std::uint64_t metaOffset = 0;
    std::uint64_t dataSetOffset = 0;
    std::string transferSyntax;
    bool hasTransferSyntax = false;
    // The meta information opens with its group length as UL and ends exactly where it says:
    // the form every writer uses, and the only one read without DCMTK's parse.
    bool exactGroupLength = false;
};

// Walks the explicit little endian meta information that follows the preamble, without trusting
// any length beyond the end of the file. It ends where DCMTK ends it: after the element that
// reaches the end its group length gives, whatever the groups up to there, or without a group
// length at the first element of another group.
OFCondition scanMeta(std::istream& in, std::uint64_t fileSize, MetaScan& scan) {
    char head[132] = {};
    in.read(head, static_cast<std::streamsize>(std::min<std::uint64_t>(fileSize, sizeof(head))));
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
        if (offset + 8 > fileSize || (hasGroupLength && offset >= groupEnd)) {
            break;
        }
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(reinterpret_cast<char*>(element), 8)) {
            return kBadMeta;
        }
        const unsigned group = element[0] | (element[1] << 8);
        if (group != 0x0002 && !hasGroupLength) {
            break;
        }
        const unsigned tagElement = element[2] | (element[3] << 8);
        const char vr[2] = {static_cast<char>(element[4]), static_cast<char>(element[5])};
        std::uint64_t length = 0;
        std::uint64_t headerLength = 8;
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
        if (length == 0xFFFFFFFFULL || offset + headerLength + length > fileSize) {
            return kBadMeta;
        }
        const bool first = offset == start;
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
    scan.dataSetOffset = offset;
    scan.exactGroupLength = hasGroupLength && offset == groupEnd;
    return EC_Normal;
}

// What the headers read so far make of the data set.
OFCondition checkHeaders(const DataSetHeaders& headers) {
    if (headers.nestsTooDeep()) {
        return kNesting;
    }
    const std::uint64_t irregular = headers.irregularRecords();
    if (irregular > kIrregularFloor && 2 * irregular > headers.records()) {
        return kInflatedIrregular;
    }
    return EC_Normal;
}

// Inflates the raw deflate stream into a scratch buffer only to count its size and its ratio and
// to follow its element headers, stopping at the first piece that proves the data set unsound.
OFCondition checkInflatedSize(std::istream& in, std::uint64_t offset) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return EC_MemoryExhausted;
    }
    std::vector<unsigned char> input(64 * 1024);
    // Small enough that a run of hollow elements is caught a few pieces in.
    std::vector<unsigned char> output(32 * 1024);
    std::uint64_t total = 0;
    DataSetHeaders headers(DataSetHeaders::Encoding::ExplicitLittle);
    int status = Z_OK;
    while (status == Z_OK) {
        in.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(input.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0) {
            break;
        }
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(got);
        while (stream.avail_in > 0 && status == Z_OK) {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            status = inflate(&stream, Z_NO_FLUSH);
            const std::size_t produced = output.size() - stream.avail_out;
            headers.feed(output.data(), produced);
            total += produced;
            if (total > kMaxDeflatedBytes) {
                inflateEnd(&stream);
                return kInflateTooLarge;
            }
            const OFCondition verdict = checkHeaders(headers);
            if (verdict.bad()) {
                inflateEnd(&stream);
                return verdict;
            }
            if (total > kBombFloorBytes && total > kMaxInflateRatio * stream.total_in) {
                inflateEnd(&stream);
                return kInflateBomb;
            }
            if (status == Z_BUF_ERROR) {
                status = Z_OK;
                break;
            }
        }
    }
    inflateEnd(&stream);
    return headers.furthestClaim() > total ? kInflatedClaim : EC_Normal;
}

// DCMTK's own guess at the encoding of a data set or a meta information without a transfer
// syntax to go by, from its first six bytes.
class SyntaxGuess : public DcmDataset {
public:
    using DcmItem::checkTransferSyntax;
};

// The transfer syntax DCMTK detects from the data set's first bytes (it reads the data set so,
// whatever the meta information says).
E_TransferSyntax guessSyntax(std::istream& in, std::uint64_t offset, std::uint64_t fileSize) {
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
    stream.releaseBuffer();
    return syntax;
}

DataSetHeaders::Encoding guessEncoding(std::istream& in, std::uint64_t offset,
                                       std::uint64_t fileSize) {
    const DcmXfer xfer(guessSyntax(in, offset, fileSize));
    return DataSetHeaders::encodingOf(xfer.isExplicitVR(), xfer.isBigEndian());
}

// Follows the element headers between from and to, seeking past every value rather than reading
// it, and refuses nesting deeper than DCMTK can read.
OFCondition checkNesting(std::istream& in, std::uint64_t from, std::uint64_t to,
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
        if (headers.nestsTooDeep()) {
            return kNesting;
        }
    }
    return EC_Normal;
}

// The pixel value the walk of a whole uncompressed data set found, where nothing in the walk
// leaves room for DCMTK to have read the data set otherwise.
void findPixelValue(const DataSetHeaders& headers, E_TransferSyntax syntax,
                    std::uint64_t dataSetOffset, std::uint64_t fileSize,
                    DcmFileLoader::PixelValue& pixels) {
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

// A file's head held in memory, read through a stream as the walks read a file.
class HeadBuffer : public std::streambuf {
public:
    explicit HeadBuffer(std::vector<char>& bytes) {
        setg(bytes.data(), bytes.data(), bytes.data() + bytes.size());
    }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir from,
                     std::ios_base::openmode) override {
        const char* base = from == std::ios_base::beg   ? eback()
                           : from == std::ios_base::cur ? gptr()
                                                        : egptr();
        return seekpos(pos_type(off_type(base - eback()) + offset), std::ios_base::in);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode) override {
        const off_type at = off_type(position);
        if (at < 0 || at > off_type(egptr() - eback())) {
            return pos_type(off_type(-1));
        }
        setg(eback(), eback() + at, egptr());
        return position;
    }
};

bool readHead(const std::string& path, std::vector<char>& head, std::uint64_t& fileSize) {
    // Never waits on a path that is not a plain file (a pipe with no writer).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat info = {};
    bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    if (read) {
        fileSize = static_cast<std::uint64_t>(info.st_size);
        head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kHeadBytes)));
        std::size_t done = 0;
        while (read && done < head.size()) {
            const ssize_t got = ::pread(fd, head.data() + done, head.size() - done, off_t(done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            read = got > 0;
            done += read ? static_cast<std::size_t>(got) : 0;
        }
    }
    ::close(fd);
    return read;
}

// The value of an image attribute as DCMTK would give it, in the only forms taken here: an
// unsigned short of its own (US, or implicit), a code string of one value padded to even
// length (CS), an integer string of digits (IS, trailing spaces allowed).
bool wordValue(const DataSetHeaders::ImageElement& element, const char* value,
               std::uint16_t& word) {
    if (element.length != 2 ||
        !(std::memcmp(element.vr, "US", 2) == 0 || std::memcmp(element.vr, "  ", 2) == 0)) {
        return false;
    }
    word = static_cast<std::uint16_t>(static_cast<unsigned char>(value[0]) |
                                      (static_cast<unsigned char>(value[1]) << 8));
    return true;
}

bool monochromeValue(const DataSetHeaders::ImageElement& element, const char* value,
                     std::string& photometric) {
    if (!(std::memcmp(element.vr, "CS", 2) == 0 || std::memcmp(element.vr, "  ", 2) == 0)) {
        return false;
    }
    const std::string text(value, element.length);
    if (text != "MONOCHROME1 " && text != "MONOCHROME2 ") {
        return false;
    }
    photometric = text.substr(0, 11);
    return true;
}

bool framesValue(const DataSetHeaders::ImageElement& element, const char* value,
                 std::uint32_t& frames) {
    if (!(std::memcmp(element.vr, "IS", 2) == 0 || std::memcmp(element.vr, "  ", 2) == 0) ||
        element.length == 0 || element.length > 12) {
        return false;
    }
    std::uint64_t number = 0;
    std::uint32_t at = 0;
    for (; at < element.length && value[at] >= '0' && value[at] <= '9'; ++at) {
        number = number * 10 + std::uint64_t(value[at] - '0');
    }
    if (at == 0) {
        return false;
    }
    for (; at < element.length; ++at) {
        if (value[at] != ' ') {
            return false;
        }
    }
    // As the decode reads Number of Frames.
    frames = number < 1 ? 1U : static_cast<std::uint32_t>(std::min<std::uint64_t>(number, INT_MAX));
    return true;
}

// The image attributes of the data set's own image group, from their values in the head; false
// when one of those the decode reads is in another form than the ones taken, or lies past the
// head.
bool imageLayout(const std::vector<char>& head, std::uint64_t dataSetOffset,
                 const DataSetHeaders& headers, PixelLayout& layout) {
    if (headers.imageElements().size() >= DataSetHeaders::kMaxImageElements) {
        return false;
    }
    bool rows = false;
    bool columns = false;
    bool allocated = false;
    bool stored = false;
    bool highBit = false;
    for (const DataSetHeaders::ImageElement& element : headers.imageElements()) {
        const std::uint64_t at = dataSetOffset + element.offset;
        const bool inHead = at + element.length <= head.size();
        const char* value = inHead ? head.data() + at : nullptr;
        bool read = true;
        switch (element.element) {
        case 0x0002:
            read = inHead && wordValue(element, value, layout.samplesPerPixel);
            break;
        case 0x0004:
            read = inHead && monochromeValue(element, value, layout.photometric);
            break;
        case 0x0006:
            read = inHead && wordValue(element, value, layout.planarConfiguration);
            break;
        case 0x0008:
            read = inHead && framesValue(element, value, layout.frames);
            break;
        case 0x0010:
            read = rows = inHead && wordValue(element, value, layout.rows);
            break;
        case 0x0011:
            read = columns = inHead && wordValue(element, value, layout.columns);
            break;
        case 0x0100:
            read = allocated = inHead && wordValue(element, value, layout.bitsAllocated);
            break;
        case 0x0101:
            read = stored = inHead && wordValue(element, value, layout.bitsStored);
            break;
        case 0x0102:
            read = highBit = inHead && wordValue(element, value, layout.highBit);
            break;
        case 0x0103:
            read = inHead && wordValue(element, value, layout.pixelRepresentation);
            break;
        default:
            break;
        }
        if (!read) {
            return false;
        }
    }
    if (!rows || !columns || !allocated || layout.rows == 0 || layout.columns == 0) {
        return false;
    }
    if (!stored) {
        layout.bitsStored = layout.bitsAllocated;
    }
    if (!highBit) {
        layout.highBit = static_cast<std::uint16_t>(layout.bitsStored - 1);
    }
    return true;
}

bool holdsDataElement(DcmDataset& dataset) {
    const unsigned long count = dataset.card();
    for (unsigned long i = 0; i < count; ++i) {
        const DcmElement* element = dataset.getElement(i);
        if (element != nullptr && element->getGTag() > 0x0002 && element->getETag() != 0x0000) {
            return true;
        }
    }
    return false;
}

}  // namespace

OFCondition DcmFileLoader::load(const std::string& path, DcmFileFormat& file) {
    PixelValue pixels;
    return load(path, file, pixels);
}

OFCondition DcmFileLoader::load(const std::string& path, DcmFileFormat& file, PixelValue& pixels) {
    pixels = PixelValue();
    dcmsdk_init();
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return EC_InvalidFilename;
    }
    const std::streamoff end = in.tellg();
    if (end <= 0) {
        return kNoDataSet;
    }
    const std::uint64_t fileSize = static_cast<std::uint64_t>(end);
    in.seekg(0);
    MetaScan scan;
    OFCondition status = scanMeta(in, fileSize, scan);
    if (status.bad()) {
        return status;
    }
    if (MediaDirectoryCheck::isMediaDirectory(in, scan.metaOffset, scan.dataSetOffset, fileSize)) {
        return kMediaDirectory;
    }
    // DCMTK reads the meta information and an uncompressed data set, the data set part of an
    // encapsulated one included, by recursion into every sequence: both are walked first.
    if (scan.dataSetOffset > scan.metaOffset) {
        DataSetHeaders meta(guessEncoding(in, scan.metaOffset, fileSize));
        status = checkNesting(in, scan.metaOffset, scan.dataSetOffset, meta);
    }
    if (status.good() && scan.hasTransferSyntax) {
        const DcmXfer xfer(scan.transferSyntax.c_str());
        if (xfer.getXfer() == EXS_Unknown) {
            return kUnknownSyntax;
        }
        if (xfer.getStreamCompression() != ESC_none) {
            status = checkInflatedSize(in, scan.dataSetOffset);
        } else {
            const DataSetHeaders::Encoding labelled =
                DataSetHeaders::encodingOf(xfer.isExplicitVR(), xfer.isBigEndian());
            DataSetHeaders headers(labelled);
            status = checkNesting(in, scan.dataSetOffset, fileSize, headers);
            // DCMTK reads the data set as it detects it from its first bytes, whatever the
            // label: a data set detected otherwise is walked that way too, and the place of its
            // pixel value is left to DCMTK's reading.
            const E_TransferSyntax detected = guessSyntax(in, scan.dataSetOffset, fileSize);
            const DcmXfer detectedXfer(detected);
            if (status.good() && detected == EXS_BigEndianImplicit) {
                status = kImplicitBigEndian;
            } else if (status.good() &&
                       DataSetHeaders::encodingOf(detectedXfer.isExplicitVR(),
                                                  detectedXfer.isBigEndian()) != labelled) {
                DataSetHeaders asDetected(DataSetHeaders::encodingOf(detectedXfer.isExplicitVR(),
                                                                     detectedXfer.isBigEndian()));
                status = checkNesting(in, scan.dataSetOffset, fileSize, asDetected);
            } else {
                findPixelValue(headers, xfer.getXfer(), scan.dataSetOffset, fileSize, pixels);
            }
        }
    } else if (status.good() && scan.dataSetOffset < fileSize) {
        const E_TransferSyntax detected = guessSyntax(in, scan.dataSetOffset, fileSize);
        if (detected == EXS_BigEndianImplicit) {
            return kImplicitBigEndian;
        }
        DataSetHeaders headers(guessEncoding(in, scan.dataSetOffset, fileSize));
        status = checkNesting(in, scan.dataSetOffset, fileSize, headers);
    }
    if (status.bad()) {
        pixels = PixelValue();
        return status;
    }
    in.close();
    DcmLogAppender::Budget budget(kLogLinesPerFile);
    status = file.loadFile(OFFilename(path.c_str()), EXS_Unknown, EGL_noChange, kLazyValueLength,
                           ERM_autoDetect);
    DcmDataset* dataset = file.getDataset();
    if (status.good() && (dataset == nullptr || !holdsDataElement(*dataset))) {
        status = kNoDataSet;
    }
    if (status.bad()) {
        pixels = PixelValue();
    }
    return status;
}

}  // namespace dcmSDK

namespace dcmSDK {

bool DcmFileLoader::findStoredPixels(const std::string& path, PixelLayout& layout,
                                     PixelValue& pixels) {
    pixels = PixelValue();
    layout = PixelLayout();
    dcmsdk_init();
    std::vector<char> head;
    std::uint64_t fileSize = 0;
    if (!readHead(path, head, fileSize)) {
        return false;
    }
    HeadBuffer buffer(head);
    std::istream in(&buffer);
    MetaScan scan;
    if (scanMeta(in, fileSize, scan).bad() || !scan.hasPreamble || !scan.hasTransferSyntax ||
        !scan.exactGroupLength || scan.dataSetOffset <= scan.metaOffset ||
        scan.dataSetOffset >= fileSize) {
        return false;
    }
    const DcmXfer xfer(scan.transferSyntax.c_str());
    const DataSetHeaders::Encoding encoding =
        DataSetHeaders::encodingOf(xfer.isExplicitVR(), false);
    DataSetHeaders meta(guessEncoding(in, scan.metaOffset, fileSize));
    // The whole file walked as load walks it, and a data set DCMTK detects as the very syntax
    // the meta information names (it reads the data set as it detects it), so that DCMTK could
    // not read it otherwise.
    if ((xfer.getXfer() != EXS_LittleEndianExplicit &&
         xfer.getXfer() != EXS_LittleEndianImplicit) ||
        checkNesting(in, scan.metaOffset, scan.dataSetOffset, meta).bad() ||
        !meta.atDataSetBoundary() || meta.irregularRecords() != 0 ||
        guessSyntax(in, scan.dataSetOffset, fileSize) != xfer.getXfer()) {
        return false;
    }
    DataSetHeaders headers(encoding);
    if (checkNesting(in, scan.dataSetOffset, fileSize, headers).bad() ||
        !headers.atDataSetBoundary() || headers.position() != fileSize - scan.dataSetOffset) {
        return false;
    }
    PixelValue found;
    findPixelValue(headers, xfer.getXfer(), scan.dataSetOffset, fileSize, found);
    // DCMTK keeps an explicit Pixel Data element as pixel data only as OB or OW.
    const std::uint64_t vrAt = found.offset - 8;
    if (!found.known || !imageLayout(head, scan.dataSetOffset, headers, layout) ||
        (encoding == DataSetHeaders::Encoding::ExplicitLittle &&
         (vrAt + 2 > head.size() || (std::memcmp(head.data() + vrAt, "OB", 2) != 0 &&
                                     std::memcmp(head.data() + vrAt, "OW", 2) != 0)))) {
        return false;
    }
    layout.transferSyntax = xfer.getXfer();
    pixels = found;
    return true;
}

}  // namespace dcmSDK
