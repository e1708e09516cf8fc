#include "imagesdk/io/SliceFill.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "imagesdk/data/PixelType.h"
#include "imagesdk/io/DcmTagRules.h"
#include "platform/RegularFile.h"

namespace isImageSDK {

namespace {

// Samples converted a piece at a time, small enough that a piece's samples and values stay in the
// processor's nearest cache between the passes over them.
constexpr std::size_t kPieceSamples = 4 * 1024;

bool readAt(int fd, char* buffer, std::size_t length, std::uint64_t offset) {
    while (length > 0) {
        const ssize_t got = ::pread(fd, buffer, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        buffer += got;
        length -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// Reads `length` bytes at `offset` in pieces of at most `piece` bytes, asking `stop` before each
// and handing each piece read to `done`.
SliceFill::End readInPieces(int fd, char* buffer, std::size_t length, std::uint64_t offset,
                            std::size_t piece, const std::function<bool()>& stop,
                            const std::function<void(std::size_t from, std::size_t bytes)>& done) {
    for (std::size_t at = 0; at < length;) {
        if (stop && stop()) {
            return SliceFill::End::Stopped;
        }
        const std::size_t bytes = std::min(piece, length - at);
        if (!readAt(fd, buffer + at, bytes, offset + at)) {
            return SliceFill::End::Short;
        }
        if (done) {
            done(at, bytes);
        }
        at += bytes;
    }
    return SliceFill::End::Filled;
}

// Whether the stored samples are already the slice's values.
bool keptAsStored(const dcmSDK::dcmReader::StoredPixels& stored,
                  const SliceConversion& conversion) {
    return stored.highBit + 1 == stored.bitsStored &&
           stored.bitsStored == 8 * stored.bytesPerSample &&
           bytesPerPixel(conversion.pixelType) == stored.bytesPerSample &&
           convertsAsCopy(conversion.libraryType, conversion.pixelType, conversion.slope,
                          conversion.intercept);
}

// The samples are read into the slice's end (the whole slice for values as wide as the samples),
// as a plain read of them would fill it, and each piece read is converted a few thousand samples
// at a time through scratch towards the slice's start: the slice's memory is filled by the read
// and then worked on while in the processor's cache. A piece's values never reach the samples of
// a later piece, as values are at least as wide as samples.
SliceFill::End readConverted(int fd, const dcmSDK::dcmReader::StoredPixels& stored,
                             std::size_t count, const SliceConversion& conversion, char* slice,
                             std::vector<char>& scratch, PixelValueSpan& span,
                             const std::function<bool()>& stop) {
    const std::size_t sampleBytes = static_cast<std::size_t>(stored.bytesPerSample);
    const std::size_t pixelBytes = static_cast<std::size_t>(bytesPerPixel(conversion.pixelType));
    if (pixelBytes < sampleBytes || sampleBytes == 0) {
        return SliceFill::End::Unfit;
    }
    char* samples = slice + count * (pixelBytes - sampleBytes);
    scratch.resize(kPieceSamples * sampleBytes);
    char* values = scratch.data();
    // Whole samples in every read.
    const std::size_t piece = SliceFill::kReadPiece / sampleBytes * sampleBytes;
    return readInPieces(
        fd, samples, count * sampleBytes, stored.offset, piece, stop,
        [&](std::size_t from, std::size_t bytes) {
            const std::size_t first = from / sampleBytes;
            const std::size_t end = first + bytes / sampleBytes;
            for (std::size_t done = first; done < end;) {
                const std::size_t n = std::min(kPieceSamples, end - done);
                dcmSDK::dcmReader::storedToValues(stored, samples + done * sampleBytes, n, values);
                char* target = slice + done * pixelBytes;
                convertPixels(values, conversion.libraryType, n, conversion.pixelType,
                              conversion.slope, conversion.intercept, conversion.signCode, target);
                span.include(pixelValueSpan(target, n, conversion.pixelType));
                done += n;
            }
        });
}

}  // namespace

PixelValueSpan SliceFill::fromDecoded(const void* samples, std::size_t count,
                                      const SliceConversion& conversion, void* slice) {
    convertPixels(samples, conversion.libraryType, count, conversion.pixelType, conversion.slope,
                  conversion.intercept, conversion.signCode, slice);
    return pixelValueSpan(slice, count, conversion.pixelType);
}

SliceFill::End SliceFill::fromFile(const std::string& path,
                                   const dcmSDK::dcmReader::StoredPixels& stored, std::size_t count,
                                   const SliceConversion& conversion, void* slice,
                                   std::vector<char>& scratch, PixelValueSpan& span,
                                   const std::function<bool()>& stop) {
    span = PixelValueSpan();
    auto* target = static_cast<char*>(slice);
    const std::size_t sliceBytes = count * std::size_t(bytesPerPixel(conversion.pixelType));
    End end = count <= std::size_t(stored.count) &&
                      count * std::size_t(stored.bytesPerSample) <= stored.bytes
                  ? End::Filled
                  : End::Unfit;
    bool notRegular = false;
    const int fd = end == End::Filled ? platform::openRegularFile(path, &notRegular) : -1;
    if (end == End::Filled && fd < 0) {
        end = notRegular ? End::NotRegular : End::Unopened;
    }
    if (end == End::Filled && keptAsStored(stored, conversion)) {
        // Straight into the slice, as the bytes need no conversion.
        end = readInPieces(fd, target, sliceBytes, stored.offset, kReadPiece, stop, nullptr);
        if (end == End::Filled) {
            span = pixelValueSpan(target, count, conversion.pixelType);
        }
    } else if (end == End::Filled) {
        end = readConverted(fd, stored, count, conversion, target, scratch, span, stop);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    if (end != End::Filled) {
        span = PixelValueSpan();
    }
    if (end != End::Filled && end != End::Stopped) {
        std::memset(target, 0, sliceBytes);
    }
    return end;
}

SliceFill::End SliceFill::fromBytes(const std::string& path, std::uint64_t offset,
                                    std::size_t length, void* slice,
                                    const std::function<bool()>& stop) {
    auto* target = static_cast<char*>(slice);
    bool notRegular = false;
    const int fd = platform::openRegularFile(path, &notRegular);
    End end = fd < 0 ? (notRegular ? End::NotRegular : End::Unopened)
                     : readInPieces(fd, target, length, offset, kReadPiece, stop, nullptr);
    if (fd >= 0) {
        ::close(fd);
    }
    if (end != End::Filled && end != End::Stopped) {
        std::memset(target, 0, length);
    }
    return end;
}

}  // namespace isImageSDK
