/*
 * Decides whether a file is a media directory from two bounded reads of one stream. The first
 * scans the meta information, taken as explicit little endian, for the Media Storage SOP Class
 * UID. Only when that does not name the directory class does the second read the first two bytes
 * of the data set as a group number. Stream state is cleared between and after the reads, so a
 * short read never leaves the caller's stream failed.
 */
#include "dcmsdk/internal/MediaDirectoryCheck.h"

#include "dcmsdk/internal/DataSetHeaders.h"

#include <dcmtk/dcmdata/dcuid.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace dcmSDK {

namespace {

// Meta information is a few hundred bytes; the class comes among its first elements.
const std::uint64_t kMaxMetaBytes = 64 * 1024;

// The Media Storage SOP Class of an explicit little endian meta information, or empty.
std::string mediaStorageClass(const std::vector<unsigned char>& meta) {
    // Each element header is 8 bytes: group, element, VR and a 16-bit length. When hasLongLength
    // holds for the VR, the header grows to 12 bytes and the length is the 32-bit value in bytes 8
    // to 11.
    std::size_t at = 0;
    while (at + 8 <= meta.size()) {
        const unsigned group = meta[at] | (meta[at + 1] << 8);
        const unsigned element = meta[at + 2] | (meta[at + 3] << 8);
        const char vr[2] = {static_cast<char>(meta[at + 4]), static_cast<char>(meta[at + 5])};
        std::uint64_t length = meta[at + 6] | (meta[at + 7] << 8);
        std::size_t header = 8;
        if (DataSetHeaders::hasLongLength(vr)) {
            if (at + 12 > meta.size()) {
                return std::string();
            }
            length = meta[at + 8] | (meta[at + 9] << 8) | (meta[at + 10] << 16) |
                     (static_cast<std::uint64_t>(meta[at + 11]) << 24);
            header = 12;
        }
        // The scan stops at the first element outside group 0002 or whose value would run past the
        // buffer. The subtraction cannot underflow, since at + header is at most meta.size() here.
        if (group != 0x0002 || length > meta.size() - at - header) {
            return std::string();
        }
        if (element == 0x0002) {
            std::string uid(reinterpret_cast<const char*>(meta.data() + at + header),
                            static_cast<std::size_t>(length));
            // Trailing NUL and space padding is trimmed before the comparison.
            while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' ')) {
                uid.pop_back();
            }
            return uid;
        }
        at += header + static_cast<std::size_t>(length);
    }
    return std::string();
}

}  // namespace

bool MediaDirectoryCheck::isMediaDirectory(std::istream& in, std::uint64_t metaOffset,
                                           std::uint64_t dataSetOffset, std::uint64_t fileSize) {
    bool directory = false;
    if (dataSetOffset > metaOffset) {
        std::vector<unsigned char> meta(
            static_cast<std::size_t>(std::min(dataSetOffset - metaOffset, kMaxMetaBytes)));
        in.seekg(static_cast<std::streamoff>(metaOffset));
        if (in.read(reinterpret_cast<char*>(meta.data()),
                    static_cast<std::streamsize>(meta.size()))) {
            directory = mediaStorageClass(meta) == UID_MediaStorageDirectoryStorage;
        }
    }
    unsigned char group[2] = {};
    if (!directory && dataSetOffset + sizeof(group) <= fileSize) {
        in.clear();
        in.seekg(static_cast<std::streamoff>(dataSetOffset));
        if (in.read(reinterpret_cast<char*>(group), sizeof(group))) {
            // Group 0004 appears as 04 00 in little endian or 00 04 in big endian.
            directory =
                (group[0] == 0x04 && group[1] == 0x00) || (group[0] == 0x00 && group[1] == 0x04);
        }
    }
    in.clear();
    return directory;
}

}  // namespace dcmSDK
