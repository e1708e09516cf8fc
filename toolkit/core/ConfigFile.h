#pragma once

#include <string>

namespace NSUI {

// The settings an installation writes by hand: lines "key=value" of "brimvale.conf" in the
// writable folder. Blanks around keys and values are ignored; other lines are skipped.

// The value of the first line naming `key`, or the empty text when there is none or the file is
// missing; `writablePath` ends in "/".
std::string readConfigFileValue(const std::string& writablePath, const std::string& key);

}  // namespace NSUI
