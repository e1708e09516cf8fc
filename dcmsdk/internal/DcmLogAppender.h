#pragma once

#include <dcmtk/oflog/appender.h>

#include <cstddef>

namespace dcmSDK {

// An appender for DCMTK's logger that hands each message, with its level's letter ("W: ...",
// "E: ...", "F: ..."), to the program's log routine instead of the console.
class DcmLogAppender : public dcmtk::log4cplus::Appender {
public:
    // While it lives, at most `lines` of the messages DCMTK raises on the constructing thread
    // reach the program's log; at its end one line counts those held back. One parse of a broken
    // file can raise millions. Budgets nest: the innermost one counts.
    class Budget {
    public:
        explicit Budget(std::size_t lines);
        ~Budget();
        Budget(const Budget&) = delete;
        Budget& operator=(const Budget&) = delete;

    private:
        friend class DcmLogAppender;
        std::size_t left_;
        std::size_t suppressed_ = 0;
        Budget* previous_;
    };

    DcmLogAppender();
    ~DcmLogAppender() override;

    void close() override;

    // Routes DCMTK's messages at warning level and above through the program's log; the
    // library's informational and debug messages are dropped.
    static void install();

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override;
};

}  // namespace dcmSDK
