#include "dcmsdk/internal/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dcmSDK {

int openRegularFile(const std::string& path, bool& notRegular) {
    notRegular = false;
    struct stat info = {};
    // Checked before the open, so that no device is opened at all, and on the descriptor, for a
    // path replaced in between; the open itself does not wait on a FIFO.
    if (::stat(path.c_str(), &info) != 0) {
        return -1;
    }
    int fd = -1;
    if (S_ISREG(info.st_mode)) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    }
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    notRegular = fd < 0 && !S_ISREG(info.st_mode);
    if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return fd;
}

}  // namespace dcmSDK
