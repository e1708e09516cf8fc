#include "toolkit/core/TextCut.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/2d/Label.h"

namespace {

using NSUI::kCutMark;

bool continues(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

size_t characters(const std::string& text) {
    size_t count = 0;
    for (const char byte : text) {
        count += continues(byte) ? 0 : 1;
    }
    return count;
}

float widthOf(const std::string& text) {
    return cocos2d::Label::createWithSystemFont(text, "", 20.0f)->getContentSize().width;
}

// One bound: how a caller cuts, and what being within it means for a shown text (`cut` when it
// ends in the mark that the cut added).
struct Bound {
    const char* name;
    std::function<std::string(const std::string& text, size_t limit)> cut;
    std::function<bool(const std::string& shown, bool cut, size_t limit)> within;
    std::vector<size_t> limits;
};

// Every caller's bound follows the one rule: the text whole when within the bound; else the
// longest start that ends on a character boundary and is within it with the mark after it.
TEST(TextCutTest, EveryBoundCutsByTheOneRule) {
    const std::string mark = kCutMark;
    // The width bound measures real glyphs: the longer texts pass its narrower limits.
    ASSERT_GT(widthOf("ImageOrientationPatient"), 120.0f);
    const std::vector<std::string> texts = {
        "",
        "REMOTE01",
        "ImageOrientationPatient",
        "xx\xC3\xA9\xC3\xA9\xC3\xA9",               // two-byte characters
        "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97 ID",  // three-byte characters
        "a\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
        "b",  // four-byte characters
    };
    const std::vector<Bound> bounds = {
        {"characters",
         [](const std::string& t, size_t n) { return NSUI::cutText(t, n); },
         [](const std::string& shown, bool cut, size_t n) {
             return characters(shown) - (cut ? 1 : 0) <= n;
         },
         {0, 1, 2, 3, 5, 7, 8, 12, 30}},
        {"bytes",
         [](const std::string& t, size_t n) { return NSUI::cutTextToBytes(t, n); },
         [](const std::string& shown, bool, size_t n) { return shown.size() <= n; },
         {0, 2, 3, 4, 5, 6, 8, 11, 20, 40}},
        {"width",
         [](const std::string& t, size_t n) {
             return NSUI::fitText(t, "", 20.0f, static_cast<float>(n));
         },
         [](const std::string& shown, bool, size_t n) {
             return widthOf(shown) <= static_cast<float>(n);
         },
         {1, 20, 35, 50, 80, 120, 400}},
    };
    for (const Bound& bound : bounds) {
        for (const std::string& text : texts) {
            for (const size_t limit : bound.limits) {
                SCOPED_TRACE(std::string(bound.name) + " " + std::to_string(limit) + " " + text);
                const std::string shown = bound.cut(text, limit);
                if (bound.within(text, false, limit)) {
                    EXPECT_EQ(shown, text);
                    continue;
                }
                ASSERT_GE(shown.size(), mark.size());
                ASSERT_EQ(shown.substr(shown.size() - mark.size()), mark);
                const std::string kept = shown.substr(0, shown.size() - mark.size());
                ASSERT_LT(kept.size(), text.size());
                EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << "a start of the text";
                EXPECT_FALSE(continues(text[kept.size()])) << "no character split";
                if (!kept.empty()) {
                    EXPECT_TRUE(bound.within(shown, true, limit));
                }
                // One character more would not be within the bound.
                size_t next = kept.size() + 1;
                while (next < text.size() && continues(text[next])) {
                    ++next;
                }
                if (next < text.size()) {
                    EXPECT_FALSE(bound.within(text.substr(0, next) + mark, true, limit));
                }
            }
        }
    }
}

}  // namespace
