#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Opens outside input for reading without ever waiting on it. Anything but a regular file once
// links are followed (a FIFO, a device, a socket, a folder) is refused: opening a FIFO with no
// writer for reading holds the caller in open() for good, and reading a device never ends.
// The descriptor (close-on-exec, blocking reads), or -1; notRegular, when given, tells whether
// the path was refused for its type rather than for being missing or unreadable.
int openRegularFile(const std::string& path, bool* notRegular = nullptr);

// The same as a stdio stream for binary reading, or null.
std::FILE* openRegularFileStream(const std::string& path, bool* notRegular = nullptr);

}  // namespace platform
