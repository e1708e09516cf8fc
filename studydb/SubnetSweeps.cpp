#include "studydb/SubnetSweeps.h"

#include "engine/base/Utils.h"
#include "toolkit/core/ConfigFile.h"
#include "toolkit/core/TextRoutines.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <set>

namespace studydb {

namespace {

constexpr const char* kVariable = "BRIMVALE_DISCOVERY";

enum class Choice { On, Off, None };

// Read by the discovery threads as well as the main thread. Unread until the first use or the
// first setEnabled.
enum State : int { kUnread, kOff, kOn };
std::atomic<int> sweeping{kUnread};

// An unknown value is logged the first time it is met, not at every reading.
void logUnknown(const char* source, const std::string& value) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!logged.insert(std::string(source) + '\n' + value).second) {
            return;
        }
    }
    cocos2d::log("%s: unknown value \"%s\" for the subnet sweeps (off, false, no, 0 or on, true, "
                 "yes, 1); it is ignored",
                 source, value.c_str());
}

// The usual spellings of a switch, in any case and with blanks around; `source` names where the
// text came from in the log.
Choice choiceOf(const char* source, std::string text) {
    NSUI::trim(text);
    std::string word = text;
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (word == "off" || word == "false" || word == "no" || word == "0") {
        return Choice::Off;
    }
    if (word == "on" || word == "true" || word == "yes" || word == "1") {
        return Choice::On;
    }
    if (!word.empty()) {
        logUnknown(source, text);
    }
    return Choice::None;
}

Choice environmentChoice() {
    const char* variable = std::getenv(kVariable);
    return variable != nullptr ? choiceOf(kVariable, variable) : Choice::None;
}

}  // namespace

bool SubnetSweeps::enabled() {
    int state = sweeping.load();
    if (state == kUnread) {
        int unread = kUnread;
        sweeping.compare_exchange_strong(unread, environmentChoice() == Choice::Off ? kOff : kOn);
        state = sweeping.load();
    }
    return state == kOn;
}

void SubnetSweeps::setEnabled(bool enabled) {
    sweeping.store(enabled ? kOn : kOff);
}

bool SubnetSweeps::configured(const std::string& writablePath) {
    Choice choice = environmentChoice();
    if (choice == Choice::None) {
        choice = choiceOf("discovery= in brimvale.conf",
                          NSUI::readConfigFileValue(writablePath, "discovery"));
    }
    return choice != Choice::Off;
}

}  // namespace studydb
