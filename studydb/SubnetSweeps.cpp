#include "studydb/SubnetSweeps.h"

#include "toolkit/core/ConfigFile.h"
#include "toolkit/core/TextRoutines.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>

namespace studydb {

namespace {

// Read by the discovery threads as well as the main thread.
std::atomic<bool> sweeping{true};

enum class Choice { On, Off, None };

Choice choiceOf(std::string text) {
    NSUI::trim(text);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text == "off") {
        return Choice::Off;
    }
    return text == "on" ? Choice::On : Choice::None;
}

}  // namespace

bool SubnetSweeps::enabled() {
    return sweeping.load();
}

void SubnetSweeps::setEnabled(bool enabled) {
    sweeping.store(enabled);
}

bool SubnetSweeps::configured(const std::string& writablePath) {
    const char* variable = std::getenv("BRIMVALE_DISCOVERY");
    Choice choice = choiceOf(variable != nullptr ? variable : "");
    if (choice == Choice::None) {
        choice = choiceOf(NSUI::readConfigFileValue(writablePath, "discovery"));
    }
    return choice != Choice::Off;
}

}  // namespace studydb
