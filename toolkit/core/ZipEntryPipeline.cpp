/*
 * Reads, deflates and optionally encrypts archive entries ahead of a single writer: the
 * constructor sizes each listed file and starts workers, workers claim slots in order and fill
 * them, and take hands each slot over in order and frees its room. nextToClaim, nextToTake and
 * heldBytes change only under the one mutex, and one condition variable wakes both sides.
 * openZipSource and deflateZipEntry also serve the writer alone for files it handles itself.
 */
#include "toolkit/core/ZipEntryPipeline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <zip.h>
#include <zlib.h>

#include "platform/RegularFile.h"
#include "toolkit/core/ZipCipher.h"

namespace NSUI {

namespace {

constexpr std::size_t kReadBlock = 16384;
constexpr std::size_t kOutputBlock = 65536;

// The listed size: what the window counts for a file until a worker opens it.
std::uint64_t fileBytes(const std::string& path) {
    // A missing or non-regular path counts as 0 bytes, so it takes no room in the window and still
    // goes to a worker.
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)
               ? static_cast<std::uint64_t>(status.st_size)
               : 0;
}

// Fills `buffer` with `want` bytes, fewer only at the end of the file; false on a read error.
bool readUpTo(int fd, unsigned char* buffer, std::size_t want, std::size_t& got) {
    got = 0;
    while (got < want) {
        const ssize_t read = ::read(fd, buffer + got, want - got);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            return false;
        }
        if (read == 0) {
            break;
        }
        got += static_cast<std::size_t>(read);
    }
    return true;
}

}  // namespace

int openZipSource(const std::string& path, std::uint64_t& bytes) {
    bytes = 0;
    const int fd = platform::openRegularFile(path);
    struct stat status {};
    if (fd >= 0 && ::fstat(fd, &status) != 0) {
        ::close(fd);
        // A descriptor that cannot be examined is closed here, so the caller gets nothing to close
        // on failure.
        return -1;
    }
    bytes = fd >= 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    return fd;
}

int deflateZipEntry(int fd, std::uint64_t bytes, int level,
                    const std::function<bool(const unsigned char*, std::size_t)>& sink,
                    unsigned long& crc, unsigned long& size, int& dataType,
                    const std::atomic<bool>* stop) {
    crc = crc32(0, nullptr, 0);
    size = 0;
    dataType = Z_BINARY;
    if (fd < 0) {
        return ZIP_ERRNO;
    }
    const bool deflating = level != 0;
    z_stream stream{};
    // minizip's own settings, so that the bytes are those it would write itself.
    if (deflating && deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL,
                                  Z_DEFAULT_STRATEGY) != Z_OK) {
        return ZIP_INTERNALERROR;
    }
    std::vector<unsigned char> input(kReadBlock);
    std::vector<unsigned char> output(deflating ? kOutputBlock : 0);
    int result = ZIP_OK;
    bool finished = false;
    while (result == ZIP_OK && !finished) {
        if (stop != nullptr && *stop) {
            result = ZIP_ERRNO;
            break;
        }
        // Each block is capped by what remains of `bytes`, so a growing file is never read past
        // its counted size: 40000 bytes are read as 16384, 16384 and 7232.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes - size, input.size()));
        std::size_t read = 0;
        if (!readUpTo(fd, input.data(), want, read)) {
            result = ZIP_ERRNO;
            break;
        }
        // A short read means the file shrank, so the stream ends there; an empty file ends on its
        // first pass, since 0 of 0 remains, and still gets Z_FINISH.
        finished = read < want || size + read == bytes;
        crc = crc32(crc, input.data(), static_cast<uInt>(read));
        size += read;
        if (!deflating) {
            if (read > 0 && !sink(input.data(), read)) {
                result = ZIP_ERRNO;
            }
            continue;
        }
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(read);
        const int flush = finished ? Z_FINISH : Z_NO_FLUSH;
        int deflated;
        // deflate is called again while it filled the whole output block, since more may be
        // pending; with Z_FINISH this goes on until Z_STREAM_END.
        do {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            deflated = deflate(&stream, flush);
            const size_t produced = output.size() - stream.avail_out;
            if (deflated == Z_STREAM_ERROR) {
                result = ZIP_INTERNALERROR;
            } else if (produced > 0 && !sink(output.data(), produced)) {
                result = ZIP_ERRNO;
            }
        } while (result == ZIP_OK && stream.avail_out == 0 && deflated != Z_STREAM_END);
    }
    if (deflating) {
        // data_type is read after the last deflate call, and deflateEnd runs on every exit after a
        // successful init, stops and sink failures included.
        dataType = stream.data_type;
        deflateEnd(&stream);
    }
    return result;
}

ZipEntryPipeline::ZipEntryPipeline(std::vector<std::string> paths, int level,
                                   const std::string& password, unsigned workerCount)
    : level(level), password(password) {
    slots.resize(paths.size());
    std::size_t workerEntries = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Slot& slot = slots[i];
        slot.path = std::move(paths[i]);
        if (slot.path.empty()) {
            continue;
        }
        slot.bytes = fileBytes(slot.path);
        slot.byWorker = slot.bytes <= kWriterEntryBytes;
        workerEntries += slot.byWorker ? 1 : 0;
    }
    if (workerCount == 0) {
        workerCount = std::max(1u, std::thread::hardware_concurrency());
    }
    // No more workers than files they can take; with none, no thread starts.
    workerCount = static_cast<unsigned>(std::min<std::size_t>(workerCount, workerEntries));
    // Two entries per worker: one being deflated, one waiting for the writer.
    windowEntries = std::max<std::size_t>(2, 2 * workerCount);
    workers.reserve(workerCount);
    try {
        for (unsigned i = 0; i < workerCount; ++i) {
            workers.emplace_back([this] { work(); });
        }
    } catch (const std::system_error&) {
        // Fewer workers do the same work; without any the writer deflates every file itself.
        if (workers.empty()) {
            // Every slot falls back to the writer so take never waits for a worker that does not
            // exist.
            for (Slot& slot : slots) {
                slot.byWorker = false;
            }
        }
    }
}

ZipEntryPipeline::~ZipEntryPipeline() {
    stop();
}

void ZipEntryPipeline::stop() {
    {
        // stopping is raised under the lock so a worker between its predicate check and its wait
        // cannot miss the notify.
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    changed.notify_all();
    for (std::thread& worker : workers) {
        if (worker.joinable()) {
            worker.join();
        }
    }
}

bool ZipEntryPipeline::mayClaim() const {
    if (nextToClaim >= slots.size()) {
        return true;
    }
    if (nextToClaim >= nextToTake + windowEntries) {
        return false;
    }
    const Slot& slot = slots[nextToClaim];
    // Writer slots are claimed only to be skipped, and an empty window takes any worker file,
    // which never exceeds kWriterEntryBytes; otherwise, with 60 MiB held, an 8 MiB file waits
    // until take frees room.
    return !slot.byWorker || heldBytes == 0 || heldBytes + slot.bytes <= kWindowBytes;
}

// Under the lock, once a worker has opened the slot's file: the window counts the open file's
// size in place of the listed one. A file that grew past the bound of a worker's entry, or past
// the room the other entries leave, is counted no more and left to the writer (false).
bool ZipEntryPipeline::resize(Slot& slot, std::uint64_t bytes) {
    // slot.bytes was added at claim, so others is the rest of the window: listed at 10 MiB with 50
    // MiB elsewhere, an open size of 15 MiB would make 65 MiB, so it drops to 0 and heldBytes to
    // 50 MiB.
    const std::uint64_t others = heldBytes - slot.bytes;
    const bool fits = bytes <= slot.bytes || (bytes <= kWriterEntryBytes &&
                                              (others == 0 || others + bytes <= kWindowBytes));
    slot.bytes = fits ? bytes : 0;
    heldBytes = others + slot.bytes;
    return fits;
}

void ZipEntryPipeline::work() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [this] { return stopping || mayClaim(); });
        if (stopping || nextToClaim >= slots.size()) {
            return;
        }
        // Claims go in index order, one slot per pass; writer slots are passed over here and
        // handled by take alone.
        const std::size_t index = nextToClaim++;
        Slot& slot = slots[index];
        if (!slot.byWorker) {
            continue;
        }
        // Counted before the lock is released so other workers' mayClaim sees the room as taken
        // while this file is opened.
        heldBytes += slot.bytes;
        guard.unlock();
        std::uint64_t bytes = 0;
        const int fd = openZipSource(slot.path, bytes);
        guard.lock();
        std::unique_ptr<ZipEntryData> data;
        // A failed open still goes through deflate, which answers ZIP_ERRNO so the writer sees the
        // error; a file that outgrew its room is closed unread and its slot readied with null
        // data, leaving it to the writer.
        if (fd < 0 || resize(slot, bytes)) {
            guard.unlock();
            data = deflate(fd, bytes);
            if (fd >= 0) {
                ::close(fd);
            }
            guard.lock();
        } else {
            ::close(fd);
        }
        slot.data = std::move(data);
        // ready is set under the lock and every waiter woken, since take and window-blocked
        // workers wait on the one condition.
        slot.ready = true;
        changed.notify_all();
    }
}

std::unique_ptr<ZipEntryData> ZipEntryPipeline::deflate(int fd, std::uint64_t bytes) const {
    auto data = std::make_unique<ZipEntryData>();
    const bool encrypted = !password.empty();
    if (encrypted) {
        data->bytes.resize(ZipCipher::kHeaderSize);
    }
    data->error = deflateZipEntry(
        fd, bytes, level,
        [&data](const unsigned char* block, std::size_t length) {
            data->bytes.insert(data->bytes.end(), block, block + length);
            return true;
        },
        data->crc, data->size, data->dataType, &stopping);
    if (encrypted && data->error == ZIP_OK) {
        // The header's check byte is the top byte of the CRC, known only now.
        ZipCipher cipher(password);
        unsigned char header[ZipCipher::kHeaderSize];
        cipher.makeHeader(header, static_cast<unsigned char>(data->crc >> 24));
        std::copy(header, header + ZipCipher::kHeaderSize, data->bytes.begin());
        cipher.encrypt(data->bytes.data() + ZipCipher::kHeaderSize,
                       data->bytes.size() - ZipCipher::kHeaderSize);
    }
    return data;
}

std::unique_ptr<ZipEntryData> ZipEntryPipeline::take(std::size_t index) {
    std::unique_lock<std::mutex> guard(lock);
    Slot& slot = slots[index];
    std::unique_ptr<ZipEntryData> data;
    if (slot.byWorker) {
        changed.wait(guard, [this, &slot] { return slot.ready || stopping; });
        // Woken by stop before a worker finished, the writer gets an error entry rather than null,
        // so it does not deflate the file itself.
        if (!slot.ready) {
            data = std::make_unique<ZipEntryData>();
            data->error = ZIP_ERRNO;
            return data;
        }
        data = std::move(slot.data);
        heldBytes -= slot.bytes;
    }
    nextToTake = index + 1;
    // Claims never lag the writer, so no worker picks up a writer slot the writer has already
    // passed.
    nextToClaim = std::max(nextToClaim, nextToTake);
    guard.unlock();
    changed.notify_all();
    return data;
}

}  // namespace NSUI
