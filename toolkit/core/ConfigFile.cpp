/*
 * Scans brimvale.conf line by line and returns the trimmed value of the first line whose trimmed
 * key matches. An empty value and an absent key both give the empty text.
 */
#include "toolkit/core/ConfigFile.h"

#include "toolkit/core/TextRoutines.h"

#include <fstream>

namespace NSUI {

namespace {

const char kConfigFile[] = "brimvale.conf";

}  // namespace

std::string readConfigFileValue(const std::string& writablePath, const std::string& key) {
    std::ifstream file(writablePath + kConfigFile);
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, equals);
        if (trim(name) == key) {
            // Only the first '=' splits the line, so a value may itself contain '='.
            std::string value = line.substr(equals + 1);
            return trim(value);
        }
    }
    return "";
}

}  // namespace NSUI
