#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dcmSDK {

// Follows the element headers of an inflated data set (explicit little endian, whose unknown-VR
// sequences hold implicit items) as DCMTK reads them, and keeps the furthest byte a value or a
// container of a defined length claims. DCMTK cannot leave a value of a deflated stream unread
// and reserves its whole length before reading it, so a claim past the end of the stream is found
// here first. It also counts the records (elements and items) that DCMTK keeps nothing of or has
// to guess at: an element of no standard VR, one whose tag is not above every tag before it in
// its item (DCMTK drops a repeated one and warns of each), and an empty item. The stream may come
// in pieces of any size.
class InflatedHeaders {
public:
    // Whether an explicit VR takes a 32-bit length (after two reserved bytes), as DCMTK reads it.
    static bool hasLongLength(const char vr[2]);

    void feed(const unsigned char* data, std::size_t size);
    // The furthest byte of the stream a length read so far reaches.
    std::uint64_t furthestClaim() const { return furthest_; }
    // Elements and items read so far, and how many of them are irregular as above.
    std::uint64_t records() const { return records_; }
    std::uint64_t irregularRecords() const { return irregular_; }
    // The most sequences and items open at once so far.
    std::size_t deepestNesting() const { return deepest_; }

private:
    // What a sequence holds until its end.
    enum class Content { Items, ImplicitItems, Fragments };
    static const std::uint64_t kOpenEnd = ~0ULL;

    // An open container: a sequence, or an item (the data set is the outermost one). Ends at its
    // end when it has a defined length, else at its delimiter.
    struct Frame {
        bool item = true;
        Content content = Content::Items;
        std::uint64_t end = kOpenEnd;
        // An item's highest element tag so far, and whether it holds one.
        std::uint32_t highestTag = 0;
        bool holdsElement = false;
    };

    bool implicit() const { return implicitDepth_ > 0; }
    // An item or a delimiter: the tags that carry no VR. Other tags of their group carry one.
    bool isItemTag() const;
    // Whether the header read so far is whole; learns its length from its tag and VR on the way.
    bool headerComplete();
    void claim(std::uint64_t length);
    void push(const Frame& frame);
    void pop();
    // Closes the containers up to and including the innermost one of undefined length that is an
    // item (or a sequence); returns false when none is open.
    bool closeOpenEnded(bool item, Frame& closed);
    void takeItemTag(std::uint16_t element, std::uint32_t length, bool undefined);
    void takeElement(std::uint16_t group, std::uint16_t element, std::uint32_t length,
                     bool undefined);
    void take();

    unsigned char header_[12] = {};
    std::size_t headerLength_ = 0;
    std::size_t expected_ = 4;
    // What DCMTK makes of the explicit VR of the header being read.
    bool longVR_ = false;
    bool standardVR_ = true;
    bool unknownVR_ = false;
    std::uint64_t position_ = 0;
    std::uint64_t skip_ = 0;
    std::uint64_t furthest_ = 0;
    std::vector<Frame> frames_ = {Frame()};
    // Open sequences of implicit items.
    std::size_t implicitDepth_ = 0;
    std::size_t deepest_ = 0;
    std::uint64_t records_ = 0;
    std::uint64_t irregular_ = 0;
};

}  // namespace dcmSDK
