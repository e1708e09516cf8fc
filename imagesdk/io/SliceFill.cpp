#include "imagesdk/io/SliceFill.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "dcmsdk/DcmCallbacks.h"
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

// Whether the stored samples are already the slice's values.
bool keptAsStored(const dcmSDK::dcmReader::StoredPixels& stored,
                  const SliceConversion& conversion) {
    return stored.highBit + 1 == stored.bitsStored &&
           stored.bitsStored == 8 * stored.bytesPerSample &&
           bytesPerPixel(conversion.pixelType) == stored.bytesPerSample &&
           convertsAsCopy(conversion.libraryType, conversion.pixelType, conversion.slope,
                          conversion.intercept);
}

// The samples are read in one go into the slice's end (the whole slice for values as wide as
// the samples), as a plain read of them would fill it, and converted piece by piece from there
// through scratch to the slice's start: the slice's memory is filled by the read and then
// worked on while in the processor's cache. A piece's values never reach the samples of a later
// piece, as values are at least as wide as samples.
bool readConverted(int fd, const dcmSDK::dcmReader::StoredPixels& stored, std::size_t count,
                   const SliceConversion& conversion, char* slice, std::vector<char>& scratch,
                   PixelValueSpan& span) {
    const std::size_t sampleBytes = static_cast<std::size_t>(stored.bytesPerSample);
    const std::size_t pixelBytes = static_cast<std::size_t>(bytesPerPixel(conversion.pixelType));
    if (pixelBytes < sampleBytes) {
        return false;
    }
    char* samples = slice + count * (pixelBytes - sampleBytes);
    if (!readAt(fd, samples, count * sampleBytes, stored.offset)) {
        return false;
    }
    scratch.resize(kPieceSamples * sampleBytes);
    char* values = scratch.data();
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(kPieceSamples, count - done);
        dcmSDK::dcmReader::storedToValues(stored, samples + done * sampleBytes, n, values);
        char* target = slice + done * pixelBytes;
        convertPixels(values, conversion.libraryType, n, conversion.pixelType, conversion.slope,
                      conversion.intercept, conversion.signCode, target);
        span.include(pixelValueSpan(target, n, conversion.pixelType));
        done += n;
    }
    return true;
}

}  // namespace

PixelValueSpan SliceFill::fromDecoded(const void* samples, std::size_t count,
                                      const SliceConversion& conversion, void* slice) {
    convertPixels(samples, conversion.libraryType, count, conversion.pixelType, conversion.slope,
                  conversion.intercept, conversion.signCode, slice);
    return pixelValueSpan(slice, count, conversion.pixelType);
}

bool SliceFill::fromFile(const std::string& path, const dcmSDK::dcmReader::StoredPixels& stored,
                         std::size_t count, const SliceConversion& conversion, void* slice,
                         std::vector<char>& scratch, PixelValueSpan& span) {
    span = PixelValueSpan();
    auto* target = static_cast<char*>(slice);
    const std::size_t sliceBytes = count * std::size_t(bytesPerPixel(conversion.pixelType));
    bool read = count <= std::size_t(stored.count) &&
                count * std::size_t(stored.bytesPerSample) <= stored.bytes;
    bool notRegular = false;
    const int fd = read ? platform::openRegularFile(path, &notRegular) : -1;
    read = fd >= 0;
    if (read && keptAsStored(stored, conversion)) {
        // One read straight into the slice, as the bytes need no conversion.
        read = readAt(fd, target, sliceBytes, stored.offset);
        if (read) {
            span = pixelValueSpan(target, count, conversion.pixelType);
        }
    } else if (read) {
        read = readConverted(fd, stored, count, conversion, target, scratch, span);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    if (!read) {
        dcmSDK::logMessage(notRegular ? "series loader: %s: not a regular file"
                                      : "series loader: %s: the pixel data could not be read whole",
                           path.c_str());
        std::memset(target, 0, sliceBytes);
        span = PixelValueSpan();
    }
    return read;
}

}  // namespace isImageSDK
