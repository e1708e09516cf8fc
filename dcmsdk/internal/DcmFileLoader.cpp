#include "dcmsdk/internal/DcmFileLoader.h"

#include "dcmsdk/DcmLibrary.h"
#include "dcmsdk/internal/DataSetHeaders.h"
#include "dcmsdk/internal/DcmDescriptorStream.h"
#include "dcmsdk/internal/DcmLogAppender.h"
#include "dcmsdk/internal/MediaDirectoryCheck.h"
#include "dcmsdk/internal/RegularFile.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <istream>
#include <memory>
#include <vector>

namespace dcmSDK {

namespace {

// Values longer than this are read from the file only when they are used.
const Uint32 kLazyValueLength = 4096;
// What of DCMTK's messages about one file reaches the program's log.
const std::size_t kLogLinesPerFile = 8;

makeOFConditionConst(kUnknownSyntax, OFM_dcmdata, 0x1001, OF_error,
                     "Unknown transfer syntax in the file meta information");
makeOFConditionConst(kInflateTooLarge, OFM_dcmdata, 0x1003, OF_error,
                     "Deflated data set inflates past 256 MiB, the bound for deflated data sets");
makeOFConditionConst(kNoDataSet, OFM_dcmdata, 0x1004, OF_error, "File holds no data set");
makeOFConditionConst(kInflateBomb, OFM_dcmdata, 0x1005, OF_error,
                     "Deflated data set inflates far beyond any real object's ratio");
makeOFConditionConst(kInflatedClaim, OFM_dcmdata, 0x1006, OF_error,
                     "Deflated data set holds an element longer than the data set");
makeOFConditionConst(kMediaDirectory, OFM_dcmdata, 0x1020, OF_error,
                     "File is a media directory (DICOMDIR), not an object");
makeOFConditionConst(kImplicitBigEndian, OFM_dcmdata, 0x1009, OF_error,
                     "Data set reads as implicit big endian, which no transfer syntax is");
makeOFConditionConst(kNotRegular, OFM_dcmdata, 0x100A, OF_error,
                     "Not a regular file (a FIFO, a device or a socket)");

// A deflated data set that has grown past this many bytes at more than kMaxInflateRatio times
// the compressed bytes it came from is a bomb: only long runs of one value compress that far,
// and DCMTK would spend seconds inflating it into memory.
const std::uint64_t kBombFloorBytes = 64ULL * 1024 * 1024;
const std::uint64_t kMaxInflateRatio = 100;
// Deflate carries reports, structured documents and small images; a deflated data set past this
// size, even at a ratio real data reaches, costs seconds and as much memory at every open.
const std::uint64_t kMaxDeflatedBytes = 256ULL * 1024 * 1024;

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
    bool inputEnded = false;
    // Until the stream's end, or until zlib gives nothing more: once the input is used up, zlib
    // may still hold output (a long run ends in a few bytes that inflate to many pieces).
    for (;;) {
        if (stream.avail_in == 0 && !inputEnded) {
            in.read(reinterpret_cast<char*>(input.data()),
                    static_cast<std::streamsize>(input.size()));
            const std::streamsize got = in.gcount();
            inputEnded = got <= 0;
            stream.next_in = input.data();
            stream.avail_in = inputEnded ? 0 : static_cast<uInt>(got);
        }
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(output.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = output.size() - stream.avail_out;
        headers.feed(output.data(), produced);
        total += produced;
        if (total > kMaxDeflatedBytes) {
            inflateEnd(&stream);
            return kInflateTooLarge;
        }
        const OFCondition verdict = DcmFileWalk::verdict(headers);
        if (verdict.bad()) {
            inflateEnd(&stream);
            return verdict;
        }
        if (total > kBombFloorBytes && total > kMaxInflateRatio * stream.total_in) {
            inflateEnd(&stream);
            return kInflateBomb;
        }
        if ((status != Z_OK && status != Z_BUF_ERROR) || (inputEnded && produced == 0)) {
            break;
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
    PixelValue pixels;
    return load(path, file, pixels);
}

OFCondition DcmFileLoader::load(const std::string& path, DcmFileFormat& file, PixelValue& pixels) {
    pixels = PixelValue();
    dcmsdk_init();
    bool notRegular = false;
    const int fd = openRegularFile(path, notRegular);
    if (fd < 0) {
        return notRegular ? kNotRegular : EC_InvalidFilename;
    }
    // DCMTK reads through a descriptor of its own of the file checked, never through the path
    // again, and the walks through this one, which the walk's stream closes.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        ::close(fd);
        return EC_InvalidFilename;
    }
    const std::unique_ptr<DcmDescriptorStream> stream = DcmDescriptorStream::open(copy);
    __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios::in | std::ios::binary);
    std::istream in(&buffer);
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
        return kNoDataSet;
    }
    const std::uint64_t fileSize = static_cast<std::uint64_t>(info.st_size);
    DcmFileWalk::Meta scan;
    OFCondition status = DcmFileWalk::scanMeta(in, fileSize, scan);
    if (status.bad()) {
        return status;
    }
    if (MediaDirectoryCheck::isMediaDirectory(in, scan.metaOffset, scan.dataSetOffset, fileSize)) {
        return kMediaDirectory;
    }
    // DCMTK reads the meta information and an uncompressed data set, the data set part of an
    // encapsulated one included, by recursion into every sequence: both are walked first.
    if (scan.dataSetOffset > scan.metaOffset) {
        DataSetHeaders meta(DcmFileWalk::guessEncoding(in, scan.metaOffset, fileSize));
        status = DcmFileWalk::walk(in, scan.metaOffset, scan.dataSetOffset, meta);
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
            status = DcmFileWalk::walk(in, scan.dataSetOffset, fileSize, headers);
            // DCMTK reads the data set as it detects it from its first bytes, whatever the
            // label: a data set detected otherwise is walked that way too, and the place of its
            // pixel value is left to DCMTK's reading.
            const E_TransferSyntax detected =
                DcmFileWalk::guessSyntax(in, scan.dataSetOffset, fileSize);
            const DcmXfer detectedXfer(detected);
            if (status.good() && detected == EXS_BigEndianImplicit) {
                status = kImplicitBigEndian;
            } else if (status.good() &&
                       DataSetHeaders::encodingOf(detectedXfer.isExplicitVR(),
                                                  detectedXfer.isBigEndian()) != labelled) {
                DataSetHeaders asDetected(DataSetHeaders::encodingOf(detectedXfer.isExplicitVR(),
                                                                     detectedXfer.isBigEndian()));
                status = DcmFileWalk::walk(in, scan.dataSetOffset, fileSize, asDetected);
            } else {
                DcmFileWalk::findPixelValue(headers, xfer.getXfer(), scan.dataSetOffset, fileSize,
                                            pixels);
            }
        }
    } else if (status.good() && scan.dataSetOffset < fileSize) {
        const E_TransferSyntax detected =
            DcmFileWalk::guessSyntax(in, scan.dataSetOffset, fileSize);
        if (detected == EXS_BigEndianImplicit) {
            return kImplicitBigEndian;
        }
        DataSetHeaders headers(DcmFileWalk::guessEncoding(in, scan.dataSetOffset, fileSize));
        status = DcmFileWalk::walk(in, scan.dataSetOffset, fileSize, headers);
    }
    if (status.bad()) {
        pixels = PixelValue();
        return status;
    }
    buffer.close();
    DcmLogAppender::Budget budget(kLogLinesPerFile);
    // As DcmFileFormat::loadFile reads a file, from the stream of the checked one.
    status = file.clear();
    if (status.good()) {
        const E_FileReadMode mode = file.getReadMode();
        file.setReadMode(ERM_autoDetect);
        file.transferInit();
        status = file.read(*stream, EXS_Unknown, EGL_noChange, kLazyValueLength);
        file.transferEnd();
        file.setReadMode(mode);
    }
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
