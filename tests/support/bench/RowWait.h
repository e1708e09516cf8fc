#pragma once

#include <chrono>
#include <string>

#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/WaitLimit.h"

namespace benchsupport {

// The error of a row that gave up a wait (bvtest::waitUntil and the like): what it waited for
// and how long.
inline std::string waitedFor(const std::string& what,
                             std::chrono::seconds limit = bvtest::kWaitLimit) {
    return "waited " + std::to_string(limit.count()) + " s for " + what + "; giving up";
}

// Waits for the program's end within the limit; false when it had not ended, and was killed.
// Its exit code is then in exitCode().
inline bool endsInTime(bvtest::ChildProcess& program,
                       std::chrono::seconds limit = bvtest::kWaitLimit) {
    if (bvtest::waitUntil([&program] { return program.finished(); }, limit)) {
        return true;
    }
    program.kill();
    return false;
}

}  // namespace benchsupport
