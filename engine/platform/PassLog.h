#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace cocos2d {

// What the main loop's passes cost, for measuring the running program from outside: every pass
// (input handling and one frame) that runs longer than a frame is written to a file as it ends,
// "pass <ms since the log opened> <ms the pass took>", and the log's end adds
// "passes <count> longest <ms>". Nothing is kept or written until a file is opened.
class PassLog {
public:
    using Clock = std::chrono::steady_clock;

    PassLog() = default;
    ~PassLog();
    PassLog(const PassLog&) = delete;
    PassLog& operator=(const PassLog&) = delete;

    // False when the file cannot be written; the log stays closed then.
    bool open(const std::string& path);
    bool isOpen() const { return _file != nullptr; }

    // One pass from `start` to `end`.
    void record(Clock::time_point start, Clock::time_point end);
    // Writes the closing line and closes the file.
    void close();

    long long passes() const { return _passes; }
    double longestMilliseconds() const { return _longest; }

    // A pass longer than this is written out as it ends: one frame at 60 frames a second.
    static constexpr double kWrittenFromMilliseconds = 1000.0 / 60.0;

private:
    std::FILE* _file = nullptr;
    Clock::time_point _opened;
    long long _passes = 0;
    double _longest = 0.0;
};

}  // namespace cocos2d
