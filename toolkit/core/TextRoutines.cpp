/*
 * Text helpers for the toolkit: in-place trimming, splitting and replacing, printf-style
 * formatting into per-call storage, number text, platform codec conversions, a folded FNV-1a key
 * and parent-directory cutting. Functions taking a std::string& edit that object and hand it back
 * so calls chain, as trim does. A process-wide buffer is kept apart in one atomic pointer that
 * create fills and free empties.
 */
#include "toolkit/core/TextRoutines.h"

#include "platform/TextCodec.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace NSUI {

namespace {

// Casting to unsigned char keeps isspace defined for bytes above 0x7F, and the < 0x80 test keeps
// every UTF-8 lead or continuation byte out of the white-space class whatever the locale says.
bool isSpaceByte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x80 && std::isspace(u) != 0;
}

std::atomic<char*> sharedFormattingBuffer{nullptr};
constexpr size_t kSharedFormattingBufferSize = 65536;

}  // namespace

std::string& trimLeft(std::string& text) {
    size_t start = 0;
    while (start < text.size() && isSpaceByte(text[start])) {
        ++start;
    }
    text.erase(0, start);
    return text;
}

std::string& trimRight(std::string& text) {
    size_t end = text.size();
    while (end > 0 && isSpaceByte(text[end - 1])) {
        --end;
    }
    text.erase(end);
    return text;
}

std::string& trim(std::string& text) {
    return trimLeft(trimRight(text));
}

void splitString(const std::string& text, const std::string& delimiter,
                 std::vector<std::string>& pieces) {
    if (delimiter.empty()) {
        pieces.push_back(text);
        return;
    }
    // Appending the delimiter lets every piece, the last included, end on a match: "a,,b" with ","
    // scans "a,,b," and matches at 1, 2 and 4, each piece running from `start` to the match.
    const std::string scanned = text + delimiter;
    size_t start = 0;
    for (size_t found = scanned.find(delimiter); found != std::string::npos;
         found = scanned.find(delimiter, start)) {
        pieces.push_back(scanned.substr(start, found - start));
        start = found + delimiter.size();
    }
}

std::string& replaceAll(std::string& text, const std::string& search,
                        const std::string& replacement) {
    if (search.empty()) {
        return text;
    }
    // The search resumes past the inserted text, so a replacement containing the search text is
    // not expanded again: replacing a with aa in "a" gives "aa" and the next search starts at 2.
    for (size_t at = text.find(search); at != std::string::npos;
         at = text.find(search, at + replacement.size())) {
        text.replace(at, search.size(), replacement);
    }
    return text;
}

std::string formatString(const char* format, ...) {
    if (format == nullptr) {
        return std::string();
    }
    char small[256];
    va_list args;
    va_start(args, format);
    // vsnprintf consumes the argument list, so a copy is kept for the second pass a long result
    // needs.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof(small), format, args);
    va_end(args);
    std::string result;
    if (length >= 0 && static_cast<size_t>(length) <= kFormatLimit) {
        if (static_cast<size_t>(length) < sizeof(small)) {
            result.assign(small, static_cast<size_t>(length));
        } else {
            // Output of 256 bytes or more is formatted a second time straight into the string; the
            // extra byte in the size lets vsnprintf write its terminating zero onto the string's
            // own terminator.
            result.resize(static_cast<size_t>(length));
            std::vsnprintf(result.data(), result.size() + 1, format, again);
        }
    }
    va_end(again);
    return result;
}

std::string formatFloat(float value, int decimals) {
    // The doubled %% leaves a literal %, so decimals 3 builds the format "%.3f".
    const std::string format = formatString("%%.%if", decimals < 0 ? 0 : decimals);
    std::string text = formatString(format.c_str(), static_cast<double>(value));
    // Trimming runs only while a point remains, so integer zeros survive: "100" from decimals 0
    // stays as it is, while "2.000" loses three zeros, then the point, and stops.
    while (text.find('.') != std::string::npos && !text.empty()) {
        const char last = text.back();
        if (last != '0' && last != '.') {
            break;
        }
        text.pop_back();
        if (last == '.') {
            break;
        }
    }
    return text;
}

std::string intToString(int value) {
    return formatString("%i", value);
}

bool isNumeric(const std::string& text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

std::string ansiToUtf8(const std::string& text) {
    return platform::gbToUtf8(text);
}

char16_t* utf8ToWide(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const size_t length = std::strlen(text);
    const std::u16string wide = platform::utf8ToUtf16(std::string(text, length));
    // UTF-8 never takes fewer bytes than UTF-16 takes units, so the copy always fits.
    auto* buffer = static_cast<char16_t*>(std::calloc(length + 2, sizeof(char16_t)));
    if (buffer != nullptr) {
        std::memcpy(buffer, wide.data(), wide.size() * sizeof(char16_t));
    }
    return buffer;
}

std::string wideToUtf8(const char16_t* text) {
    if (text == nullptr) {
        return std::string();
    }
    return platform::utf16ToUtf8(std::u16string(text));
}

cocos2d::Mat4 makeMat4(const float (&values)[16]) {
    cocos2d::Mat4 matrix;
    std::memcpy(matrix.m, values, sizeof(values));
    return matrix;
}

std::string sharePlatformText() {
    return std::string();
}

uint32_t foldedHash(const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

std::string stableTextKey(const std::string& text) {
    return formatString("%lu", static_cast<unsigned long>(foldedHash(text)));
}

std::string getParentDirectory(const std::string& path) {
    // With no character other than '/', as in "" or "///", the result is empty; "/a" finds its
    // separator at 0 and also gives an empty text.
    const size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) {
        return std::string();
    }
    const std::string trimmed = path.substr(0, end + 1);
    const size_t separator = trimmed.find_last_of("/\\");
    return separator == std::string::npos ? trimmed : trimmed.substr(0, separator);
}

void createSharedFormattingBuffer() {
    char* expected = nullptr;
    // The buffer is made and zero-filled before the swap and deleted when one is already
    // installed, so repeated or concurrent calls leave one installed buffer.
    char* buffer = new char[kSharedFormattingBufferSize]();
    if (!sharedFormattingBuffer.compare_exchange_strong(expected, buffer)) {
        delete[] buffer;
    }
}

void freeSharedFormattingBuffer() {
    // exchange hands the old pointer to one caller only, so a second free deletes null and does
    // nothing.
    delete[] sharedFormattingBuffer.exchange(nullptr);
}

bool hasSharedFormattingBuffer() {
    return sharedFormattingBuffer.load() != nullptr;
}

}  // namespace NSUI
