#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dcmSDK {

// Follows the element headers of a data set as DCMTK reads them, in any of the three uncompressed
// encodings (explicit or implicit VR little endian, explicit VR big endian; the items of an
// unknown-VR sequence are implicit little endian in all of them), and passes over every value by
// its length, so its cost goes by elements, not by bytes. It keeps the furthest byte a value or a
// container of a defined length claims, and the deepest nesting of sequences and items: DCMTK
// reads a nested container by recursion, so a data set nested some thousands deep ends the
// program before DCMTK could refuse it. It also counts the elements that DCMTK keeps nothing of
// or has to guess at: an element of no standard VR, one whose tag is not above every tag before
// it in its item (DCMTK drops a repeated one and warns of each), and an element where only an
// item or a delimiter may come (in a sequence, of items or of fragments); and, apart from them,
// the empty items, which are legal and kept but cost DCMTK an object each. And it notes a Directory
// Record Sequence (0004,1220) at any depth: DCMTK reads the items of a sequence of that tag,
// wherever it lies, as directory records, and leaves what it read of a malformed one behind; only a
// media directory holds one, never an object the program takes. verdict() is the one rule every
// walk applies to these: of a file's meta information and data set, of an inflated data set, of a
// query's answer and of a command. The data set may come in pieces of any size; a reader of a file
// may seek past the value to pass over instead of feeding it (pendingSkip, skip).
class DataSetHeaders {
public:
    enum class Encoding { ExplicitLittle, ImplicitLittle, ExplicitBig };

    explicit DataSetHeaders(Encoding encoding);
    // The encoding of a transfer syntax's data set (no syntax is implicit and big endian).
    static Encoding encodingOf(bool explicitVR, bool bigEndian) {
        return !explicitVR ? Encoding::ImplicitLittle
               : bigEndian ? Encoding::ExplicitBig
                           : Encoding::ExplicitLittle;
    }

    // Whether an explicit VR takes a 32-bit length (after two reserved bytes), as DCMTK reads it.
    static bool hasLongLength(const char vr[2]);

    void feed(const unsigned char* data, std::size_t size);
    // The bytes of a value still to be passed over before the next header.
    std::uint64_t pendingSkip() const { return skip_; }
    // Passes over bytes (at most pendingSkip()) without their being fed.
    void skip(std::uint64_t bytes);
    // The furthest byte of the stream a length read so far reaches.
    std::uint64_t furthestClaim() const { return furthest_; }
    // Elements and items read so far, how many of them are irregular elements as above, and how
    // many are empty items.
    std::uint64_t records() const { return records_; }
    std::uint64_t irregularRecords() const { return irregular_; }
    std::uint64_t emptyItems() const { return emptyItems_; }
    // The most sequences and items open at once so far.
    std::size_t deepestNesting() const { return deepest_; }
    // The value of the data set's own Pixel Data element (not one inside a sequence): where it
    // starts in the stream and its length. False unless exactly one such element was read, of a
    // defined length, and no item tag came out of place: DCMTK refuses such a stream, or
    // reads its elements elsewhere than the walk does.
    bool pixelValue(std::uint64_t& offset, std::uint32_t& length) const;
    // An element of the data set's own (not one inside a sequence) of the image group (0028),
    // of a defined length: its tag, its explicit VR (blank in implicit data), and where its value
    // starts in the stream.
    struct ImageElement {
        std::uint16_t element = 0;
        char vr[2] = {' ', ' '};
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
    };
    // The image group's elements read so far, at most kMaxImageElements of them.
    const std::vector<ImageElement>& imageElements() const { return imageElements_; }
    static const std::size_t kMaxImageElements = 64;
    // Whether the stream read so far ends between two elements of the data set itself: no header
    // half read, no value still to pass over, no sequence or item open.
    bool atDataSetBoundary() const {
        return headerLength_ == 0 && skip_ == 0 && frames_.size() == 1;
    }
    // Bytes read or passed over so far.
    std::uint64_t position() const { return position_; }
    // Real objects nest a few dozen containers at most (enhanced multi-frame functional groups
    // and structured reports included); DCMTK runs out of stack some thousands of levels down.
    static const std::size_t kMaxNesting = 256;
    // A sequence level is two of those containers: the sequence and the item that holds the next.
    static const std::size_t kMaxSequenceLevels = kMaxNesting / 2;
    // Why a data set that nests deeper is refused, naming the limit (after "Data set ").
    static std::string nestingRefusal();
    bool nestsTooDeep() const { return deepest_ > kMaxNesting; }
    // A run of empty or repeated elements costs DCMTK a microsecond and two warnings each while
    // it keeps nothing of them, and a few KiB of zeros (or of deflated input) make millions.
    // Real data sets, even from writers that leave some elements unsorted, are mostly regular
    // elements: past this many irregular ones, a data set that is mostly irregular is refused.
    static const std::uint64_t kIrregularFloor = 4096;
    // Empty items are legal, and a sequence may hold thousands; millions of them, made of a few
    // KiB of deflated input, cost DCMTK seconds and an object each. Past this many, a data set
    // that is mostly empty items is refused as well.
    static const std::uint64_t kEmptyItemFloor = 65536;
    // Whether a Directory Record Sequence header was read, at any depth.
    bool holdsDirectoryRecords() const { return directoryRecords_; }
    enum class Verdict { Sound, NestsTooDeep, MostlyIrregular, HoldsDirectoryRecords };
    // What the headers read so far make of the data set; a walk stops at the first piece that
    // is not Sound, so that its cost stays bounded whatever follows.
    Verdict verdict() const;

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

    bool implicit() const { return implicitData_ || implicitDepth_ > 0; }
    bool bigEndian() const { return bigEndian_ && implicitDepth_ == 0; }
    std::uint16_t word16(const unsigned char* bytes) const;
    std::uint32_t word32(const unsigned char* bytes) const;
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
    // What DCMTK makes of an element of undefined length: a sequence of items (of implicit ones
    // for an unknown VR) or, for pixel data and the VRs it cannot hold items in, of fragments.
    Content openContent(std::uint16_t group, std::uint16_t element) const;
    void takeElement(std::uint16_t group, std::uint16_t element, std::uint32_t length,
                     bool undefined);
    void take();

    const bool implicitData_;
    const bool bigEndian_;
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
    std::uint64_t emptyItems_ = 0;
    bool directoryRecords_ = false;
    // An item tag came out of place: a delimiter that closed nothing open, or an item begun
    // inside an item.
    bool misplacedItemTag_ = false;
    // The data set's own Pixel Data elements read, and the last one's value.
    std::size_t pixelElements_ = 0;
    bool pixelUndefined_ = false;
    std::uint64_t pixelOffset_ = 0;
    std::uint32_t pixelLength_ = 0;
    std::vector<ImageElement> imageElements_;
};

}  // namespace dcmSDK
