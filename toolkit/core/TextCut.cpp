#include "toolkit/core/TextCut.h"

#include <vector>

#include "engine/2d/Label.h"

namespace NSUI {

const char* const kCutMark = "\u2026";

namespace {

bool startsCharacter(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

size_t characterCount(const std::string& text) {
    size_t count = 0;
    for (const char byte : text) {
        count += startsCharacter(byte) ? 1 : 0;
    }
    return count;
}

}  // namespace

std::string cutText(const std::string& text, bool whole,
                    const std::function<bool(const std::string& cut)>& fits) {
    if (whole) {
        return text;
    }
    // The byte lengths of the starts a cut may keep: none, then up to each later character.
    std::vector<size_t> starts = {0};
    for (size_t i = 1; i < text.size(); ++i) {
        if (startsCharacter(text[i])) {
            starts.push_back(i);
        }
    }
    const auto cutAt = [&](size_t k) { return text.substr(0, starts[k]) + kCutMark; };
    // The longest start that fits: a binary search, since fitting shorter follows from longer.
    size_t low = 0;
    size_t high = starts.size() - 1;
    while (low < high) {
        const size_t middle = (low + high + 1) / 2;
        if (fits(cutAt(middle))) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return cutAt(low);
}

std::string cutText(const std::string& text, size_t count) {
    // The mark is one character more than those kept.
    return cutText(text, characterCount(text) <= count,
                   [count](const std::string& cut) { return characterCount(cut) <= count + 1; });
}

std::string cutTextToBytes(const std::string& text, size_t bytes) {
    return cutText(text, text.size() <= bytes,
                   [bytes](const std::string& cut) { return cut.size() <= bytes; });
}

std::string fitText(const std::string& text, const std::string& font, float fontSize, float width) {
    const auto fits = [&](const std::string& shown) {
        cocos2d::Label* probe = cocos2d::Label::createWithSystemFont(shown, font, fontSize);
        return probe == nullptr || probe->getContentSize().width <= width;
    };
    return cutText(text, width <= 0.0f || fits(text), fits);
}

}  // namespace NSUI
