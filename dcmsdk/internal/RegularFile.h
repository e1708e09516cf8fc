#pragma once

#include <string>

namespace dcmSDK {

// Opens a file of outside input for reading without ever waiting on it: anything but a regular
// file once links are followed (a FIFO, a device, a socket) is refused, as opening a FIFO with no
// writer holds the caller in open() for good. (The toolkit's layers have platform's own; the
// library links nothing of theirs.) The descriptor (close-on-exec, blocking reads), or -1;
// notRegular tells whether the path was refused for its type.
int openRegularFile(const std::string& path, bool& notRegular);

}  // namespace dcmSDK
