/*
 * Passes DCMTK's log events to logMessage, each prefixed with a level letter, and limits them per
 * thread through Budget objects. Each Budget is pushed onto a thread_local chain when it is
 * constructed and popped back to its predecessor when it is destroyed, at which point it reports
 * how many messages it dropped. Budgets must therefore end in reverse order of construction on
 * their thread.
 */
#include "dcmsdk/internal/DcmLogAppender.h"

#include "dcmsdk/DcmCallbacks.h"

#include <dcmtk/oflog/logger.h>
#include <dcmtk/oflog/spi/logevent.h>

namespace dcmSDK {

namespace {

// The budget in force on this thread, if any.
thread_local DcmLogAppender::Budget* currentBudget = nullptr;

// Anything below error level maps to "W". Since install sets the root logger to WARN, nothing
// lower should arrive here.
const char* levelLetter(dcmtk::log4cplus::LogLevel level) {
    if (level >= dcmtk::log4cplus::FATAL_LOG_LEVEL) {
        return "F";
    }
    if (level >= dcmtk::log4cplus::ERROR_LOG_LEVEL) {
        return "E";
    }
    return "W";
}

}  // namespace

DcmLogAppender::Budget::Budget(std::size_t lines) : left_(lines), previous_(currentBudget) {
    currentBudget = this;
}

DcmLogAppender::Budget::~Budget() {
    currentBudget = previous_;
    if (suppressed_ > 0) {
        logMessage("W: %zu more DCMTK messages suppressed", suppressed_);
    }
}

DcmLogAppender::DcmLogAppender() = default;

DcmLogAppender::~DcmLogAppender() {
    destructorImpl();
}

void DcmLogAppender::close() {
    closed = true;
}

void DcmLogAppender::install() {
    dcmtk::log4cplus::Logger root = dcmtk::log4cplus::Logger::getRoot();
    root.removeAllAppenders();
    root.addAppender(dcmtk::log4cplus::SharedAppenderPtr(new DcmLogAppender));
    root.setLogLevel(dcmtk::log4cplus::WARN_LOG_LEVEL);
}

void DcmLogAppender::append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) {
    // Without any Budget on this thread, every message is passed on.
    if (Budget* budget = currentBudget) {
        if (budget->left_ == 0) {
            ++budget->suppressed_;
            return;
        }
        --budget->left_;
    }
    logMessage("%s: %s", levelLetter(event.getLogLevel()), event.getMessage().c_str());
}

}  // namespace dcmSDK
