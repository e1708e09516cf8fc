/*
 * Accepts only unsigned runs of 1 to 18 digits, so value * 10 + digit never exceeds
 * 999999999999999999, below 2^63.
 */
#include "studydb/RowId.h"

#include <cstddef>

namespace studydb {

namespace {

// Eighteen decimal digits always fit 63 bits.
constexpr std::size_t kMaxDigits = 18;

}  // namespace

bool parseRowId(std::string_view text, long long& id) {
    // A sign, a space or an empty text makes the parse fail, and `id` is left untouched.
    if (text.empty() || text.size() > kMaxDigits) {
        return false;
    }
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    id = value;
    return true;
}

}  // namespace studydb
