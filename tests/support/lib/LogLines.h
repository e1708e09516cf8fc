#pragma once

#include "dcmsdk/DcmCallbacks.h"

#include <cstddef>
#include <string>
#include <vector>

namespace bvtest {

// Keeps the library's log lines, from any thread, while the object lives (one at a time), and
// puts the log routine before it back at its end.
class LogLines {
public:
    LogLines();
    ~LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::vector<std::string> lines() const;
    std::size_t count() const;
    // Whether a line holds both texts.
    bool contains(const std::string& first, const std::string& second = std::string()) const;
    // Forgets the lines kept so far.
    void clear();

private:
    dcmSDK::LogCallback previous_;
};

}  // namespace bvtest
