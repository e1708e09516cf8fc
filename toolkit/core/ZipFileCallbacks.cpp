/*
 * Adapts stdio files to minizip's zlib_filefunc_def: open wraps a FILE in a heap ZipFileStream
 * record that minizip passes back to every other callback, and close closes the file and frees the
 * record. Each callback answers its failure value (0 bytes or -1) for a null stream rather than
 * touching it.
 */
#include "toolkit/core/ZipFileCallbacks.h"

#include "engine/base/Utils.h"
#include "platform/RegularFile.h"

#include <new>

namespace NSUI {

namespace {

FILE* fileOf(voidpf stream) {
    return stream ? static_cast<ZipFileStream*>(stream)->file : nullptr;
}

}  // namespace

voidpf zipFileOpen(voidpf, const char* path, int mode) {
    if (path == nullptr) {
        return nullptr;
    }
    // Only this exact mode combination creates and truncates the file for reading and writing; any
    // other mode goes through the regular-file opener, which sets notRegular for a path that is
    // not a regular file.
    constexpr int kCreateMode =
        ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_WRITE | ZLIB_FILEFUNC_MODE_CREATE;
    bool notRegular = false;
    FILE* file = mode == kCreateMode ? std::fopen(path, "wb+")
                                     : platform::openRegularFileStream(path, &notRegular);
    if (notRegular) {
        cocos2d::log("zip: %s is not a regular file", path);
    }
    if (file == nullptr) {
        return nullptr;
    }
    auto* stream = new (std::nothrow) ZipFileStream;
    // The file is closed when the record cannot be allocated, so a failed open leaves nothing
    // open.
    if (stream == nullptr) {
        std::fclose(file);
        return nullptr;
    }
    stream->file = file;
    return stream;
}

uLong zipFileRead(voidpf, voidpf stream, void* buffer, uLong size) {
    FILE* file = fileOf(stream);
    return file ? std::fread(buffer, 1, size, file) : 0;
}

uLong zipFileWrite(voidpf, voidpf stream, const void* buffer, uLong size) {
    FILE* file = fileOf(stream);
    return file ? std::fwrite(buffer, 1, size, file) : 0;
}

long zipFileTell(voidpf, voidpf stream) {
    FILE* file = fileOf(stream);
    return file ? std::ftell(file) : -1;
}

long zipFileSeek(voidpf, voidpf stream, uLong offset, int origin) {
    int whence;
    switch (origin) {
    // minizip's origins are mapped to stdio's; any other value fails before the stream is looked
    // at.
    case ZLIB_FILEFUNC_SEEK_SET:
        whence = SEEK_SET;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        whence = SEEK_CUR;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        whence = SEEK_END;
        break;
    default:
        return -1;
    }
    FILE* file = fileOf(stream);
    if (file == nullptr) {
        return -1;
    }
    return std::fseek(file, static_cast<long>(offset), whence) == 0 ? 0 : -1;
}

int zipFileClose(voidpf, voidpf stream) {
    if (stream == nullptr) {
        return -1;
    }
    auto* record = static_cast<ZipFileStream*>(stream);
    int result = -1;
    if (record->file) {
        // A failed final flush means the archive on disk is incomplete.
        result = std::fclose(record->file) == 0 ? 0 : -1;
    }
    // The record is freed even when closing fails, so close must be the stream's last call.
    delete record;
    return result;
}

int zipFileTestError(voidpf, voidpf stream) {
    return stream ? static_cast<ZipFileStream*>(stream)->error : -1;
}

void fillZipFileFunctions(zlib_filefunc_def* functions) {
    functions->zopen_file = zipFileOpen;
    functions->zread_file = zipFileRead;
    functions->zwrite_file = zipFileWrite;
    functions->ztell_file = zipFileTell;
    functions->zseek_file = zipFileSeek;
    functions->zclose_file = zipFileClose;
    functions->zerror_file = zipFileTestError;
    // The callbacks ignore their opaque first argument, so none is supplied.
    functions->opaque = nullptr;
}

}  // namespace NSUI
