/*
 * Collects the library's log lines by installing a plain function that appends them to a
 * mutex-guarded list, and puts the earlier routine back when the collector goes.
 */
#include "tests/support/lib/LogLines.h"

#include <algorithm>
#include <mutex>

namespace bvtest {

namespace {

// The log routine is a plain function, so the lines live beside it.
std::mutex linesMutex;
std::vector<std::string> keptLines;

void keep(const char* text) {
    std::lock_guard<std::mutex> lock(linesMutex);
    keptLines.emplace_back(text);
}

}  // namespace

LogLines::LogLines() : previous_(dcmSDK::getLogCallback()) {
    // The list is cleared before the routine is set, so lines left by an earlier collector are not
    // seen.
    clear();
    dcmSDK::setLogCallback(keep);
}

LogLines::~LogLines() {
    dcmSDK::setLogCallback(previous_);
}

std::vector<std::string> LogLines::lines() const {
    std::lock_guard<std::mutex> lock(linesMutex);
    return keptLines;
}

std::size_t LogLines::count() const {
    std::lock_guard<std::mutex> lock(linesMutex);
    return keptLines.size();
}

bool LogLines::contains(const std::string& first, const std::string& second) const {
    std::lock_guard<std::mutex> lock(linesMutex);
    return std::any_of(keptLines.begin(), keptLines.end(), [&](const std::string& line) {
        // When second is left empty, find returns 0 for it, so any line holding first counts.
        return line.find(first) != std::string::npos && line.find(second) != std::string::npos;
    });
}

void LogLines::clear() {
    std::lock_guard<std::mutex> lock(linesMutex);
    keptLines.clear();
}

}  // namespace bvtest
