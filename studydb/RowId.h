#pragma once

#include <string_view>

namespace studydb {

// A row id given as text; false unless it is a plain decimal number that fits 63 bits.
bool parseRowId(std::string_view text, long long& id);

}  // namespace studydb
