/*
 * Backs a ScratchFile with an anonymous memfd reached through /proc/self/fd, so readers that take
 * a path can open it; each write truncates the file and rewrites it whole.
 */
#include "tests/fuzz/ScratchFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

namespace bvfuzz {

ScratchFile::ScratchFile(const char* name) : fd_(memfd_create(name, 0)) {
    if (fd_ < 0) {
        throw std::runtime_error("memfd_create failed");
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

ScratchFile::~ScratchFile() {
    close(fd_);
}

void ScratchFile::write(const std::uint8_t* data, std::size_t size) {
    // Truncating first drops a longer earlier input's tail; pwrite at explicit offsets leaves the
    // descriptor's own offset untouched.
    if (ftruncate(fd_, 0) != 0) {
        throw std::runtime_error("ftruncate failed");
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
        if (written <= 0) {
            throw std::runtime_error("pwrite failed");
        }
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace bvfuzz
