#pragma once

#include <optional>
#include <string>

#include "tests/support/lib/ChildProcess.h"

namespace studydbtest {

// The library folder and node port a test hands to the storage node it runs in a child process.
struct ChildNodePlace {
    std::string folder;
    std::string port;
};

// Starts this test program again as the node over `folder` on `port`, running only the test
// `childTest`, which finds them with childNodePlace(); its output is appended to `logPath`.
bool startChildNode(bvtest::ChildProcess& node, const std::string& childTest,
                    const std::string& folder, int port, const std::string& logPath);

// The place startChildNode handed on, or none when this process is not such a child.
std::optional<ChildNodePlace> childNodePlace();

// Points the program at the place's library and node port, with discovery on a free loopback
// port, and registers the filing callbacks, as the program does before its node starts.
void setUpChildNode(const ChildNodePlace& place);

}  // namespace studydbtest
