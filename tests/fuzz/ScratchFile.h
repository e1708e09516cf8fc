#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bvfuzz {

// A file in memory (memfd) with a path that opens it, for the readers that take a path: each
// input replaces the file's content, without touching a disk.
class ScratchFile {
public:
    // Throws when no file can be made.
    explicit ScratchFile(const char* name);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // The file holds exactly these bytes afterwards.
    void write(const std::uint8_t* data, std::size_t size);
    // "/proc/self/fd/N": opening it opens the file from its start.
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace bvfuzz
