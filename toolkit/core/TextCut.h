#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace NSUI {

// Texts too long for their place, cut by one rule whatever the bound: a cut text is the longest
// start of the text that ends on a character boundary (a UTF-8 sequence is never split) and,
// with "…" after it, stays within the bound; "…" alone when no start does. The "…" tells that
// the value is not whole. A text within its bound stands as it is.

// What ends every cut text.
extern const char* const kCutMark;

// The rule itself: `whole` says whether the text stands as it is; `fits` whether a cut (a start
// followed by the mark) stays within the bound. A shorter cut must fit whenever a longer one does.
std::string cutText(const std::string& text, bool whole,
                    const std::function<bool(const std::string& cut)>& fits);

// At most `count` characters of the text are kept, the mark after them.
std::string cutText(const std::string& text, size_t count);
// At most `bytes` bytes are shown, the mark included.
std::string cutTextToBytes(const std::string& text, size_t bytes);
// One line in the system font is no wider than `width`, the mark included; a width of 0 or less
// keeps the text whole.
std::string fitText(const std::string& text, const std::string& font, float fontSize, float width);

}  // namespace NSUI
