#include "studydb/RowId.h"

#include <gtest/gtest.h>

#include <string>

// Only plain decimal texts of up to eighteen digits are row ids, so no text can wrap a 64-bit
// id or name another row by a sign, a space or a suffix.
TEST(RowIdTest, OnlyPlainDecimalTextsThatFitAreRowIds) {
    const struct {
        std::string text;
        bool accepted;
        long long id;
    } cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"007", true, 7},
        {"999999999999999999", true, 999999999999999999LL},
        {"1000000000000000000", false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1a", false, 0},
        {"1.0", false, 0},
        {"None", false, 0},
        {std::string("1\0"
                     "2",
                     3),
         false, 0},
    };
    for (const auto& c : cases) {
        long long id = -5;
        EXPECT_EQ(studydb::parseRowId(c.text, id), c.accepted) << c.text;
        EXPECT_EQ(id, c.accepted ? c.id : -5) << c.text;
    }
}
