/*
 * Computes and checks the stamp that ties a voxel cache to the files it was made from. sourceOf
 * folds each slice file's path and stat identity into one 64-bit FNV-1a digest. write pairs that
 * digest with the fstat identity of the cache's still-open file and puts the fixed-size record
 * beside the cache through CacheFileWriter. vouchesFor stats the cache at its path, reads the
 * record back whole and requires the magic, version, digest and every identity field to match.
 */
#include "imagesdk/io/VoxelCacheStamp.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "imagesdk/data/isImageData.h"
#include "imagesdk/io/CacheFileWriter.h"
#include "imagesdk/io/FolderBuffer.h"
#include "platform/RegularFile.h"

namespace isImageSDK {

namespace {

// Compared over all 16 bytes, so the zero bytes after the text must match too.
constexpr char kStampMagic[16] = "ISImage.stamp";
// A record of any other version is refused by vouchesFor.
constexpr std::uint32_t kStampVersion = 1;
// The 64-bit FNV-1a offset basis and prime that Digest uses.
constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// The stamp file: written and read whole, on the machine that wrote it.
struct StampRecord {
    // The record's bytes are the file format: it is read back as one item of sizeof(StampRecord)
    // bytes.
    char magic[16] = {};
    std::uint32_t version = 0;
    // Written as zero and not checked on read.
    std::uint32_t reserved = 0;
    std::uint64_t source = 0;
    // The cache file's identity.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
};

// Shared by write (fstat of the open descriptor) and vouchesFor (stat of the path), so both sides
// compare the same fields after the same casts.
void identify(const struct stat& info, StampRecord& record) {
    record.device = std::uint64_t(info.st_dev);
    record.inode = std::uint64_t(info.st_ino);
    record.size = std::uint64_t(info.st_size);
    record.modifiedSeconds = std::int64_t(info.st_mtim.tv_sec);
    record.modifiedNanoseconds = std::int64_t(info.st_mtim.tv_nsec);
}

class Digest {
public:
    // FNV-1a: each byte is xored in first, then the hash is multiplied by the prime.
    void add(const void* bytes, std::size_t length) {
        const auto* next = static_cast<const unsigned char*>(bytes);
        for (std::size_t i = 0; i < length; ++i) {
            hash ^= next[i];
            hash *= kFnvPrime;
        }
    }
    // Adds the value's bytes in native byte order, so the digest only compares on the machine that
    // made it.
    void add(std::int64_t value) { add(&value, sizeof(value)); }
    std::uint64_t value() const { return hash; }

private:
    std::uint64_t hash = kFnvOffsetBasis;
};

}  // namespace

std::uint64_t VoxelCacheStamp::sourceOf(const isImageData* data) {
    Digest digest;
    for (const isSliceInfo* slice : data->slices) {
        // With its terminator: names never run into each other.
        digest.add(slice->path.c_str(), slice->path.size() + 1);
        struct stat info = {};
        if (::stat(slice->path.c_str(), &info) != 0) {
            // A missing file adds -1 in place of its identity, so one that appears later changes
            // the digest.
            digest.add(-1);
            continue;
        }
        digest.add(std::int64_t(info.st_dev));
        digest.add(std::int64_t(info.st_ino));
        digest.add(std::int64_t(info.st_size));
        digest.add(std::int64_t(info.st_mtim.tv_sec));
        digest.add(std::int64_t(info.st_mtim.tv_nsec));
        digest.add(std::int64_t(info.st_ctim.tv_sec));
        digest.add(std::int64_t(info.st_ctim.tv_nsec));
    }
    return digest.value();
}

bool VoxelCacheStamp::vouchesFor(const std::string& rawPath, std::uint64_t source) {
    struct stat info = {};
    // The identity compared is that of whatever file stands at rawPath now.
    if (::stat(rawPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    std::FILE* file = platform::openRegularFileStream(getVoxelStampPath(rawPath));
    if (!file) {
        return false;
    }
    StampRecord stamp;
    // A short read leaves whole false, and the file is closed either way before the comparison.
    const bool whole = std::fread(&stamp, sizeof(stamp), 1, file) == 1;
    std::fclose(file);
    StampRecord cache;
    identify(info, cache);
    return whole && std::memcmp(stamp.magic, kStampMagic, sizeof(kStampMagic)) == 0 &&
           stamp.version == kStampVersion && stamp.source == source &&
           stamp.device == cache.device && stamp.inode == cache.inode && stamp.size == cache.size &&
           stamp.modifiedSeconds == cache.modifiedSeconds &&
           stamp.modifiedNanoseconds == cache.modifiedNanoseconds;
}

bool VoxelCacheStamp::write(const std::string& rawPath, int written, std::uint64_t source) {
    struct stat info = {};
    // The descriptor rather than the path, because the cache is renamed to rawPath only after
    // this; a rename keeps the inode, size and times recorded here.
    if (written < 0 || ::fstat(written, &info) != 0) {
        return false;
    }
    StampRecord stamp;
    std::memcpy(stamp.magic, kStampMagic, sizeof(kStampMagic));
    stamp.version = kStampVersion;
    stamp.source = source;
    identify(info, stamp);
    CacheFileWriter writer(getVoxelStampPath(rawPath));
    // Committed only after the whole record was written, so a stamp is in place whole or not at
    // all.
    return writer.write(&stamp, sizeof(stamp)) && writer.commit();
}

}  // namespace isImageSDK
