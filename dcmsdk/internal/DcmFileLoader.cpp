#include "dcmsdk/internal/DcmFileLoader.h"

#include "dcmsdk/DcmLibrary.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dctag.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace dcmSDK {

namespace {

// Values longer than this are read from the file only when they are used.
const Uint32 kLazyValueLength = 4096;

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

// A deflated data set that has grown past this many bytes at more than kMaxInflateRatio times
// the compressed bytes it came from is a bomb: only long runs of one value compress that far,
// and DCMTK would spend seconds inflating it into memory.
const std::uint64_t kBombFloorBytes = 64ULL * 1024 * 1024;
const std::uint64_t kMaxInflateRatio = 100;
// Deflate carries reports, structured documents and small images; a deflated data set past this
// size, even at a ratio real data reaches, costs seconds and as much memory at every open.
const std::uint64_t kMaxDeflatedBytes = 256ULL * 1024 * 1024;

struct MetaScan {
    bool hasPreamble = false;
    std::uint64_t dataSetOffset = 0;
    std::string transferSyntax;
    bool hasTransferSyntax = false;
};

bool hasLongLength(const char vr[2]) {
    static const char* const longVRs[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                          "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* candidate : longVRs) {
        if (vr[0] == candidate[0] && vr[1] == candidate[1]) {
            return true;
        }
    }
    return false;
}

// Walks the explicit little endian group 0002 that follows the preamble, without trusting any
// length beyond the end of the file.
OFCondition scanMeta(std::ifstream& in, std::uint64_t fileSize, MetaScan& scan) {
    char head[132];
    if (fileSize < sizeof(head) || !in.read(head, sizeof(head)) ||
        std::memcmp(head + 128, "DICM", 4) != 0) {
        return EC_Normal;
    }
    scan.hasPreamble = true;
    std::uint64_t offset = sizeof(head);
    for (;;) {
        unsigned char element[12];
        if (offset + 8 > fileSize) {
            break;
        }
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(reinterpret_cast<char*>(element), 8)) {
            return kBadMeta;
        }
        const unsigned group = element[0] | (element[1] << 8);
        if (group != 0x0002) {
            break;
        }
        const unsigned tagElement = element[2] | (element[3] << 8);
        const char vr[2] = {static_cast<char>(element[4]), static_cast<char>(element[5])};
        std::uint64_t length = 0;
        std::uint64_t headerLength = 8;
        if (hasLongLength(vr)) {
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
        if (tagElement == 0x0010 && length < 256) {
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
    return EC_Normal;
}

// Follows the element headers of an inflated data set (explicit little endian, whose unknown-VR
// sequences hold implicit items) as DCMTK reads them, and keeps the furthest byte a value or a
// container of a defined length claims. DCMTK cannot leave a value of a deflated stream unread
// and reserves its whole length before reading it, so a claim past the end of the stream is found
// here first.
class InflatedHeaders {
public:
    void feed(const unsigned char* data, std::size_t size) {
        std::size_t at = 0;
        while (at < size) {
            if (skip_ > 0) {
                const std::size_t take =
                    static_cast<std::size_t>(std::min<std::uint64_t>(skip_, size - at));
                skip_ -= take;
                at += take;
                position_ += take;
                continue;
            }
            header_[headerLength_++] = data[at++];
            ++position_;
            if (headerLength_ == expectedHeaderLength()) {
                take();
                headerLength_ = 0;
            }
        }
    }

    // The furthest byte of the stream a length read so far reaches.
    std::uint64_t furthestClaim() const { return furthest_; }

private:
    // What a sequence of undefined length holds until its delimiter.
    enum class Content { Items, ImplicitItems, Fragments };

    static std::uint32_t word32(const unsigned char* bytes) {
        return static_cast<std::uint32_t>(bytes[0]) | (bytes[1] << 8) | (bytes[2] << 16) |
               (static_cast<std::uint32_t>(bytes[3]) << 24);
    }

    bool implicit() const {
        return std::find(open_.begin(), open_.end(), Content::ImplicitItems) != open_.end();
    }

    bool isItemTag() const { return header_[0] == 0xFE && header_[1] == 0xFF; }

    std::size_t expectedHeaderLength() const {
        if (headerLength_ < 4) {
            return 4;
        }
        if (implicit() || isItemTag()) {
            return 8;
        }
        if (headerLength_ < 6) {
            return 6;
        }
        const char vr[2] = {static_cast<char>(header_[4]), static_cast<char>(header_[5])};
        return hasLongLength(vr) ? 12 : 8;
    }

    void claim(std::uint64_t length) { furthest_ = std::max(furthest_, position_ + length); }

    void take() {
        const std::uint16_t group = static_cast<std::uint16_t>(header_[0] | (header_[1] << 8));
        const std::uint16_t element = static_cast<std::uint16_t>(header_[2] | (header_[3] << 8));
        const bool itemTag = isItemTag();
        const bool wide = headerLength_ == 12 || itemTag || implicit();
        const std::uint32_t length =
            headerLength_ == 12 ? word32(header_ + 8)
            : wide              ? word32(header_ + 4)
                                : static_cast<std::uint32_t>(header_[6] | (header_[7] << 8));
        const bool undefined = wide && length == 0xFFFFFFFFu;
        if (itemTag) {
            if (element == 0xE0DD && !open_.empty()) {
                open_.pop_back();
            } else if (element == 0xE000 && !undefined) {
                claim(length);
                // A fragment is a value; an item's elements are read one by one.
                if (!open_.empty() && open_.back() == Content::Fragments) {
                    skip_ = length;
                }
            }
            return;
        }
        const bool explicitSequence = !implicit() && header_[4] == 'S' && header_[5] == 'Q';
        if (undefined) {
            const bool unknown = !implicit() && header_[4] == 'U' && header_[5] == 'N';
            open_.push_back(explicitSequence || implicit() ? Content::Items
                            : unknown                      ? Content::ImplicitItems
                                                           : Content::Fragments);
            return;
        }
        claim(length);
        const bool implicitSequence =
            implicit() && DcmTag(DcmTagKey(group, element)).getEVR() == EVR_SQ;
        if (!explicitSequence && !implicitSequence) {
            skip_ = length;
        }
    }

    unsigned char header_[12] = {};
    std::size_t headerLength_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t skip_ = 0;
    std::uint64_t furthest_ = 0;
    std::vector<Content> open_;
};

// Inflates the raw deflate stream into a scratch buffer only to count its size and its ratio and
// to follow its element headers.
OFCondition checkInflatedSize(std::ifstream& in, std::uint64_t offset) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return EC_MemoryExhausted;
    }
    std::vector<unsigned char> input(64 * 1024);
    std::vector<unsigned char> output(256 * 1024);
    std::uint64_t total = 0;
    InflatedHeaders headers;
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
    if (scan.hasTransferSyntax) {
        const DcmXfer xfer(scan.transferSyntax.c_str());
        if (xfer.getXfer() == EXS_Unknown) {
            return kUnknownSyntax;
        }
        if (xfer.getStreamCompression() != ESC_none) {
            status = checkInflatedSize(in, scan.dataSetOffset);
            if (status.bad()) {
                return status;
            }
        }
    }
    in.close();
    status = file.loadFile(OFFilename(path.c_str()), EXS_Unknown, EGL_noChange, kLazyValueLength,
                           ERM_autoDetect);
    if (status.bad()) {
        return status;
    }
    DcmDataset* dataset = file.getDataset();
    if (dataset == nullptr || !holdsDataElement(*dataset)) {
        return kNoDataSet;
    }
    return EC_Normal;
}

}  // namespace dcmSDK
