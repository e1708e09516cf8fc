#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace NSUI {

// One entry's data as it goes into the archive: deflated (or stored) and, with a password,
// encrypted behind its header. `crc` and `size` are those of the file as read.
struct ZipEntryData {
    std::vector<unsigned char> bytes;
    unsigned long crc = 0;
    unsigned long size = 0;
    // What deflate judged the data to be (zlib's data type): the archive's text attribute.
    int dataType = 0;
    // 0, or a minizip error when the file could not be read whole.
    int error = 0;
};

// Opens a file of the archive for reading without ever waiting on it (anything but a regular
// file, a FIFO nobody writes among them, is refused) and sizes it from the open file, so that
// what is read is what was counted: the descriptor (the caller closes it), or -1.
int openZipSource(const std::string& path, std::uint64_t& bytes);

// Reads the open file `fd` from where it stands, no more than `bytes` of it however it grows,
// and hands its data block by block to `sink` (deflated at `level` as raw deflate with minizip's
// settings, or stored at level 0), computing its CRC-32 and size on the way, and zlib's data type
// of what it deflated (binary when stored). The sink answers false to stop. Stops early, with an
// error, when `stop` is raised. Returns 0 or a minizip error.
int deflateZipEntry(int fd, std::uint64_t bytes, int level,
                    const std::function<bool(const unsigned char*, std::size_t)>& sink,
                    unsigned long& crc, unsigned long& size, int& dataType,
                    const std::atomic<bool>* stop = nullptr);

// Deflates an archive's files side by side on worker threads and hands them to the one writer
// in their order. Only a window of entries runs ahead of the writer, bounded in count and in
// bytes; a file too large for the window is left to the writer, which deflates it as it writes
// (`take` answers null for it). A file is counted at its listed size until a worker opens it,
// then at the size of the open file, and never read past that: one that grew beyond what the
// window has room for is left to the writer too. Every worker is joined by `stop` or the
// destructor.
class ZipEntryPipeline {
public:
    // Files larger than this are deflated by the writer while it writes them.
    static constexpr std::uint64_t kWriterEntryBytes = 16u << 20;
    // The bytes of the files being deflated or waiting for the writer, at most.
    static constexpr std::uint64_t kWindowBytes = 64u << 20;

    // `paths` in archive order; an empty path (a folder entry) has no data. `workers` 0 takes
    // one per core. With a password, each entry's data is encrypted behind its header.
    ZipEntryPipeline(std::vector<std::string> paths, int level, const std::string& password,
                     unsigned workers);
    ~ZipEntryPipeline();

    ZipEntryPipeline(const ZipEntryPipeline&) = delete;
    ZipEntryPipeline& operator=(const ZipEntryPipeline&) = delete;

    // Waits for entry `index` (taken in order, each once) and hands it over; its bytes leave the
    // window. Null for an entry left to the writer or one without data.
    std::unique_ptr<ZipEntryData> take(std::size_t index);

    // Workers abandon their entries and end; returns once all are joined.
    void stop();

private:
    struct Slot {
        std::string path;
        std::uint64_t bytes = 0;
        bool byWorker = false;
        bool ready = false;
        std::unique_ptr<ZipEntryData> data;
    };

    void work();
    bool mayClaim() const;
    bool resize(Slot& slot, std::uint64_t bytes);
    std::unique_ptr<ZipEntryData> deflate(int fd, std::uint64_t bytes) const;

    const int level;
    const std::string password;
    std::size_t windowEntries = 2;
    std::vector<Slot> slots;

    std::mutex lock;
    std::condition_variable changed;
    std::size_t nextToClaim = 0;
    std::size_t nextToTake = 0;
    std::uint64_t heldBytes = 0;
    std::atomic<bool> stopping{false};
    std::vector<std::thread> workers;
};

}  // namespace NSUI
