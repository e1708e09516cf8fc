#include "toolkit/core/ZipEntryPipeline.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

#include <zip.h>
#include <zlib.h>

#include "toolkit/core/ZipCipher.h"

namespace NSUI {

namespace {

constexpr std::size_t kReadBlock = 16384;
constexpr std::size_t kOutputBlock = 65536;

std::uint64_t fileBytes(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)
               ? static_cast<std::uint64_t>(status.st_size)
               : 0;
}

}  // namespace

int deflateZipEntry(const std::string& path, int level,
                    const std::function<bool(const unsigned char*, std::size_t)>& sink,
                    unsigned long& crc, unsigned long& size, int& dataType,
                    const std::atomic<bool>* stop) {
    crc = crc32(0, nullptr, 0);
    size = 0;
    dataType = Z_BINARY;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return ZIP_ERRNO;
    }
    const bool deflating = level != 0;
    z_stream stream{};
    // minizip's own settings, so that the bytes are those it would write itself.
    if (deflating && deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL,
                                  Z_DEFAULT_STRATEGY) != Z_OK) {
        std::fclose(file);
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
        const size_t read = std::fread(input.data(), 1, input.size(), file);
        if (read < input.size() && std::ferror(file)) {
            result = ZIP_ERRNO;
            break;
        }
        finished = read < input.size();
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
        dataType = stream.data_type;
        deflateEnd(&stream);
    }
    std::fclose(file);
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
    return !slot.byWorker || heldBytes == 0 || heldBytes + slot.bytes <= kWindowBytes;
}

void ZipEntryPipeline::work() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [this] { return stopping || mayClaim(); });
        if (stopping || nextToClaim >= slots.size()) {
            return;
        }
        const std::size_t index = nextToClaim++;
        Slot& slot = slots[index];
        if (!slot.byWorker) {
            continue;
        }
        heldBytes += slot.bytes;
        guard.unlock();
        std::unique_ptr<ZipEntryData> data = deflate(slot.path);
        guard.lock();
        slot.data = std::move(data);
        slot.ready = true;
        changed.notify_all();
    }
}

std::unique_ptr<ZipEntryData> ZipEntryPipeline::deflate(const std::string& path) const {
    auto data = std::make_unique<ZipEntryData>();
    const bool encrypted = !password.empty();
    if (encrypted) {
        data->bytes.resize(ZipCipher::kHeaderSize);
    }
    data->error = deflateZipEntry(
        path, level,
        [&data](const unsigned char* bytes, std::size_t length) {
            data->bytes.insert(data->bytes.end(), bytes, bytes + length);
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
        if (!slot.ready) {
            data = std::make_unique<ZipEntryData>();
            data->error = ZIP_ERRNO;
            return data;
        }
        data = std::move(slot.data);
        heldBytes -= slot.bytes;
    }
    nextToTake = index + 1;
    nextToClaim = std::max(nextToClaim, nextToTake);
    guard.unlock();
    changed.notify_all();
    return data;
}

}  // namespace NSUI
