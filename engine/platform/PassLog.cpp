/*
 * Times main-loop passes against a steady clock. Each pass slower than one 60 Hz frame is written
 * to the open file, and a count-and-longest summary is written when the file is closed.
 */
#include "engine/platform/PassLog.h"

namespace cocos2d {

namespace {

double millisecondsBetween(PassLog::Clock::time_point from, PassLog::Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

PassLog::~PassLog() {
    close();
}

bool PassLog::open(const std::string& path) {
    // Reopening first writes the previous file's closing line; the counters restart even when the
    // new file cannot be opened.
    close();
    _file = std::fopen(path.c_str(), "w");
    _opened = Clock::now();
    _passes = 0;
    _longest = 0.0;
    return _file != nullptr;
}

void PassLog::record(Clock::time_point start, Clock::time_point end) {
    if (_file == nullptr) {
        return;
    }
    const double took = millisecondsBetween(start, end);
    ++_passes;
    if (took > _longest) {
        _longest = took;
    }
    // A 20 ms pass is written out, while a 16 ms pass is only counted.
    if (took > kWrittenFromMilliseconds) {
        std::fprintf(_file, "pass %.1f %.1f\n", millisecondsBetween(_opened, start), took);
        // A reader follows the file while the program runs, and a killed program keeps its lines.
        std::fflush(_file);
    }
}

void PassLog::close() {
    if (_file == nullptr) {
        return;
    }
    std::fprintf(_file, "passes %lld longest %.1f\n", _passes, _longest);
    std::fclose(_file);
    _file = nullptr;
}

}  // namespace cocos2d
