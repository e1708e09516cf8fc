#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dcmSDK {

// Follows the element headers of an inflated data set (explicit little endian, whose unknown-VR
// sequences hold implicit items) as DCMTK reads them, and keeps the furthest byte a value or a
// container of a defined length claims. DCMTK cannot leave a value of a deflated stream unread
// and reserves its whole length before reading it, so a claim past the end of the stream is found
// here first. The stream may come in pieces of any size.
class InflatedHeaders {
public:
    // Whether an explicit VR takes a 32-bit length (after two reserved bytes), as DCMTK reads it.
    static bool hasLongLength(const char vr[2]);

    void feed(const unsigned char* data, std::size_t size);
    // The furthest byte of the stream a length read so far reaches.
    std::uint64_t furthestClaim() const { return furthest_; }

private:
    // What a sequence of undefined length holds until its delimiter.
    enum class Content { Items, ImplicitItems, Fragments };

    bool implicit() const;
    // An item or a delimiter: the tags that carry no VR. Other tags of their group carry one.
    bool isItemTag() const;
    std::size_t expectedHeaderLength() const;
    void claim(std::uint64_t length);
    void take();

    unsigned char header_[12] = {};
    std::size_t headerLength_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t skip_ = 0;
    std::uint64_t furthest_ = 0;
    std::vector<Content> open_;
};

}  // namespace dcmSDK
