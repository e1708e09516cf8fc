#include "dcmsdk/internal/StoredSampleLocator.h"

#include "dcmsdk/DcmLibrary.h"
#include "dcmsdk/internal/RegularFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <istream>
#include <streambuf>
#include <vector>

namespace dcmSDK {

namespace {

// The head of a file read in one go to place its pixel value: the meta information and the data
// set's elements before the pixel value, with room to spare for private ones.
const std::size_t kHeadBytes = 64 * 1024;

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
    bool notRegular = false;
    const int fd = openRegularFile(path, notRegular);
    if (fd < 0) {
        return false;
    }
    struct stat info = {};
    bool read = ::fstat(fd, &info) == 0 && info.st_size > 0;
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

}  // namespace

bool StoredSampleLocator::locate(const std::string& path, PixelLayout& layout,
                                 DcmFileWalk::PixelValue& pixels) {
    pixels = DcmFileWalk::PixelValue();
    layout = PixelLayout();
    dcmsdk_init();
    std::vector<char> head;
    std::uint64_t fileSize = 0;
    if (!readHead(path, head, fileSize)) {
        return false;
    }
    HeadBuffer buffer(head);
    std::istream in(&buffer);
    DcmFileWalk::Meta scan;
    if (DcmFileWalk::scanMeta(in, fileSize, scan).bad() || !scan.hasPreamble ||
        !scan.hasTransferSyntax || !scan.exactGroupLength ||
        scan.dataSetOffset <= scan.metaOffset || scan.dataSetOffset >= fileSize) {
        return false;
    }
    const DcmXfer xfer(scan.transferSyntax.c_str());
    const DataSetHeaders::Encoding encoding =
        DataSetHeaders::encodingOf(xfer.isExplicitVR(), false);
    DataSetHeaders meta(DcmFileWalk::guessEncoding(in, scan.metaOffset, fileSize));
    // The whole file walked as load walks it, and a data set DCMTK detects as the very syntax
    // the meta information names (it reads the data set as it detects it), so that DCMTK could
    // not read it otherwise.
    if ((xfer.getXfer() != EXS_LittleEndianExplicit &&
         xfer.getXfer() != EXS_LittleEndianImplicit) ||
        DcmFileWalk::walk(in, scan.metaOffset, scan.dataSetOffset, meta).bad() ||
        !meta.atDataSetBoundary() || meta.irregularRecords() != 0 ||
        DcmFileWalk::guessSyntax(in, scan.dataSetOffset, fileSize) != xfer.getXfer()) {
        return false;
    }
    DataSetHeaders headers(encoding);
    if (DcmFileWalk::walk(in, scan.dataSetOffset, fileSize, headers).bad() ||
        !headers.atDataSetBoundary() || headers.position() != fileSize - scan.dataSetOffset) {
        return false;
    }
    DcmFileWalk::PixelValue found;
    DcmFileWalk::findPixelValue(headers, xfer.getXfer(), scan.dataSetOffset, fileSize, found);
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
