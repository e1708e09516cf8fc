#pragma once

#include <atomic>
#include <memory>

#include "tests/support/lib/Latch.h"

namespace bvtest {

// Holds the database worker after each file it files, before it hands the file on, until
// released, and counts the filings. It releases the worker and takes its hook away when it
// ends, also when the test fails.
class FilingHold {
public:
    FilingHold();
    ~FilingHold();
    FilingHold(const FilingHold&) = delete;
    FilingHold& operator=(const FilingHold&) = delete;

    // Lets the worker go on, now and after every later filing.
    void release();
    int filings() const;

private:
    // Shared with the hook, which the worker may still be running when this ends.
    struct State {
        std::atomic<int> filings{0};
        Latch released;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace bvtest
