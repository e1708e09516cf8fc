/*
 * Walks element headers one byte at a time. feed() gathers each header into header_ until
 * headerComplete() knows its size from tag and VR. take() then closes the containers whose defined
 * length has run out and hands the header to takeItemTag() or takeElement(), which count it, open
 * or close frames and set skip_ so the value's bytes are passed over. frames_ is a stack whose
 * bottom is the data set itself, never popped; while implicitDepth_ is above zero, implicit() and
 * bigEndian() read everything as implicit little endian whatever the encoding given.
 */
#include "dcmsdk/internal/DataSetHeaders.h"

#include <dcmtk/dcmdata/dctag.h>
#include <dcmtk/dcmdata/dcvr.h>

#include <algorithm>

namespace dcmSDK {

namespace {

// An all-ones 32-bit length marks a value or item of undefined length, ended by a delimiter
// instead.
const std::uint32_t kUndefinedLength = 0xFFFFFFFFu;

}  // namespace

DataSetHeaders::DataSetHeaders(Encoding encoding)
    : implicitData_(encoding == Encoding::ImplicitLittle),
      bigEndian_(encoding == Encoding::ExplicitBig) {}

std::uint16_t DataSetHeaders::word16(const unsigned char* bytes) const {
    return bigEndian() ? static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1])
                       : static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t DataSetHeaders::word32(const unsigned char* bytes) const {
    const std::uint32_t first = word16(bytes);
    const std::uint32_t second = word16(bytes + 2);
    // The halves join in stream order: bytes 04 03 02 01 little endian give 0x0304 and 0x0102, so
    // 0x01020304.
    return bigEndian() ? (first << 16) | second : (second << 16) | first;
}

bool DataSetHeaders::hasLongLength(const char vr[2]) {
    // DCMTK's own rule, which also gives any unknown VR of two letters the long form.
    const char name[3] = {vr[0], vr[1], '\0'};
    return DcmVR(name).usesExtendedLengthEncoding();
}

bool DataSetHeaders::isItemTag() const {
    const std::uint16_t element = word16(header_ + 2);
    return word16(header_) == 0xFFFE &&
           (element == 0xE000 || element == 0xE00D || element == 0xE0DD);
}

DataSetHeaders::Verdict DataSetHeaders::verdict() const {
    if (directoryRecords_) {
        return Verdict::HoldsDirectoryRecords;
    }
    if (nestsTooDeep()) {
        return Verdict::NestsTooDeep;
    }
    // A count must pass its floor and exceed half of all records: with 9000 records, 5000
    // irregular ones (over 4096, and 10000 > 9000) give MostlyIrregular; 4000 would not, being
    // under the floor.
    const auto mostly = [this](std::uint64_t count, std::uint64_t floor) {
        return count > floor && 2 * count > records_;
    };
    return mostly(irregular_, kIrregularFloor) || mostly(emptyItems_, kEmptyItemFloor)
               ? Verdict::MostlyIrregular
               : Verdict::Sound;
}

void DataSetHeaders::skip(std::uint64_t bytes) {
    bytes = std::min(bytes, skip_);
    skip_ -= bytes;
    position_ += bytes;
}

void DataSetHeaders::feed(const unsigned char* data, std::size_t size) {
    std::size_t at = 0;
    while (at < size) {
        if (skip_ > 0) {
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(skip_, size - at));
            skip_ -= take;
            at += take;
            position_ += take;
            continue;
        }
        // A header may be split across pieces, so it is copied byte by byte; header_ never takes
        // more than 12 because headerComplete() asks for no more.
        header_[headerLength_++] = data[at++];
        ++position_;
        if (headerComplete()) {
            take();
            headerLength_ = 0;
            expected_ = 4;
        }
    }
}

bool DataSetHeaders::headerComplete() {
    if (headerLength_ < expected_) {
        return false;
    }
    // With the tag read: an implicit header or an item tag has its 32-bit length right after it (8
    // bytes in all); an explicit one first needs its two VR bytes (6).
    if (headerLength_ == 4) {
        expected_ = implicit() || isItemTag() ? 8 : 6;
        return false;
    }
    if (headerLength_ == 6 && expected_ == 6) {
        // DCMTK's own rules, which also give any unknown VR of two letters the long form and
        // read a value of undefined length of UN or of a VR it does not know as a sequence of
        // implicit items.
        const char name[3] = {static_cast<char>(header_[4]), static_cast<char>(header_[5]), '\0'};
        const DcmVR vr(name);
        const DcmEVR known = vr.getEVR();
        longVR_ = vr.usesExtendedLengthEncoding();
        standardVR_ = vr.isStandard();
        unknownVR_ = known == EVR_UN || known == EVR_UNKNOWN || known == EVR_UNKNOWN2B;
        // Example: OB needs 12 bytes (tag, VR, two reserved bytes, 32-bit length), US needs 8
        // (tag, VR, 16-bit length). These flags are set only for explicit headers and read only
        // when !implicit().
        expected_ = longVR_ ? 12 : 8;
        return false;
    }
    return true;
}

std::string DataSetHeaders::nestingRefusal() {
    return "nests sequences deeper than any real object (over " +
           std::to_string(kMaxSequenceLevels) + " sequence levels)";
}

void DataSetHeaders::claim(std::uint64_t length) {
    // Called right after a header, where position_ is the value's first byte: a header ending at
    // byte 132 with length 10 claims up to 142.
    furthest_ = std::max(furthest_, position_ + length);
}

void DataSetHeaders::push(const Frame& frame) {
    if (!frame.item && frame.content == Content::ImplicitItems) {
        ++implicitDepth_;
    }
    frames_.push_back(frame);
    deepest_ = std::max(deepest_, frames_.size() - 1);
}

void DataSetHeaders::pop() {
    const Frame& top = frames_.back();
    if (!top.item && top.content == Content::ImplicitItems) {
        --implicitDepth_;
    }
    frames_.pop_back();
}

bool DataSetHeaders::closeOpenEnded(bool item, Frame& closed) {
    std::size_t at = frames_.size() - 1;
    // Index 0, the data set, is never reached, so no delimiter can close it. Frames nested in the
    // one found are closed with it even if their defined end lies further on.
    while (at > 0 && !(frames_[at].item == item && frames_[at].end == kOpenEnd)) {
        --at;
    }
    if (at == 0) {
        return false;
    }
    closed = frames_[at];
    while (frames_.size() > at) {
        pop();
    }
    return true;
}

void DataSetHeaders::takeItemTag(std::uint16_t element, std::uint32_t length, bool undefined) {
    Frame closed;
    if (element == 0xE0DD) {
        misplacedItemTag_ = !closeOpenEnded(false, closed) || misplacedItemTag_;
        return;
    }
    if (element == 0xE00D) {
        if (!closeOpenEnded(true, closed)) {
            misplacedItemTag_ = true;
        } else if (!closed.holdsElement) {
            ++emptyItems_;
        }
        return;
    }
    if (element != 0xE000) {
        return;
    }
    ++records_;
    const Frame top = frames_.back();
    if (!undefined) {
        claim(length);
    }
    // A fragment is a value; an item's elements are read one by one.
    if (!top.item && top.content == Content::Fragments) {
        if (!undefined) {
            skip_ = length;
        }
        return;
    }
    // Only a sequence of items may open an item; an item tag straight inside an item, the data set
    // included, is flagged and opens nothing.
    if (top.item) {
        misplacedItemTag_ = true;
        return;
    }
    Frame item;
    if (!undefined) {
        // A zero-length item opens no frame and is counted as empty at once, as an item closed
        // with no element is above.
        if (length == 0) {
            ++emptyItems_;
            return;
        }
        item.end = position_ + length;
    }
    push(item);
}

DataSetHeaders::Content DataSetHeaders::openContent(std::uint16_t group,
                                                    std::uint16_t element) const {
    const bool pixelData = group == 0x7FE0 && element == 0x0010;
    if (implicit()) {
        return pixelData ? Content::Fragments : Content::Items;
    }
    if (header_[4] == 'S' && header_[5] == 'Q') {
        return Content::Items;
    }
    if (unknownVR_) {
        return Content::ImplicitItems;
    }
    // Other than pixel data and overlay data, DCMTK reads an OB or OW of undefined length as a
    // sequence, whose items may nest further.
    const bool overlayData = (group & 0xFFE1) == 0x6000 && element == 0x3000;
    // The overlay test above keeps the even groups 6000 to 601E: 0x6002 & 0xFFE1 is 0x6000, while
    // 0x6001 and 0x6020 fail.
    const bool otherWords = header_[4] == 'O' && (header_[5] == 'B' || header_[5] == 'W');
    // So in explicit data, Pixel Data and overlay data of undefined length hold fragments, any
    // other OB or OW holds items, and every remaining VR falls to fragments.
    return otherWords && !pixelData && !overlayData ? Content::Items : Content::Fragments;
}

bool DataSetHeaders::pixelValue(std::uint64_t& offset, std::uint32_t& length) const {
    if (pixelElements_ != 1 || pixelUndefined_ || misplacedItemTag_) {
        return false;
    }
    offset = pixelOffset_;
    length = pixelLength_;
    return true;
}

void DataSetHeaders::takeElement(std::uint16_t group, std::uint16_t element, std::uint32_t length,
                                 bool undefined) {
    ++records_;
    // Whatever its VR and length: DCMTK goes by the sequence's tag alone.
    if (group == 0x0004 && element == 0x1220) {
        directoryRecords_ = true;
    }
    // Only the data set's own level is recorded, with position_ at the value's first byte; a
    // second one overwrites the offset but raises the count, which pixelValue() then refuses.
    if (frames_.size() == 1 && group == 0x7FE0 && element == 0x0010) {
        ++pixelElements_;
        pixelUndefined_ = undefined;
        pixelOffset_ = position_;
        pixelLength_ = length;
    }
    if (frames_.size() == 1 && group == 0x0028 && !undefined &&
        imageElements_.size() < kMaxImageElements) {
        ImageElement found;
        found.element = element;
        if (!implicit()) {
            found.vr[0] = static_cast<char>(header_[4]);
            found.vr[1] = static_cast<char>(header_[5]);
        }
        found.offset = position_;
        found.length = length;
        imageElements_.push_back(found);
    }
    Frame& top = frames_.back();
    const std::uint32_t tag = (static_cast<std::uint32_t>(group) << 16) | element;
    // DCMTK warns of an element below the highest tag of its item and drops a repeated one.
    // In a sequence only items and delimiters may come: DCMTK cannot place anything else.
    bool irregular = !top.item;
    // The data set's frame counts as an item, so its own elements are checked too. Example:
    // (0010,0020) after (0010,0010) raises highestTag; a later (0010,0010) is irregular and leaves
    // it unchanged.
    if (top.item) {
        irregular = top.holdsElement && tag <= top.highestTag;
        if (!irregular) {
            top.highestTag = tag;
        }
        top.holdsElement = true;
    }
    if (!implicit() && !standardVR_) {
        irregular = true;
    }
    if (irregular) {
        ++irregular_;
    }
    const bool explicitSequence = !implicit() && header_[4] == 'S' && header_[5] == 'Q';
    Frame sequence;
    sequence.item = false;
    if (undefined) {
        sequence.content = openContent(group, element);
        push(sequence);
        return;
    }
    claim(length);
    // In implicit items the dictionary tells a sequence, as it does DCMTK.
    const bool implicitSequence =
        implicit() && DcmTag(DcmTagKey(group, element)).getEVR() == EVR_SQ;
    // Example: in implicit data a tag the dictionary lists as SQ with length 40 opens a frame
    // ending 40 bytes on; any other tag has its 40 bytes skipped.
    if (!explicitSequence && !implicitSequence) {
        skip_ = length;
    } else if (length > 0) {
        sequence.end = position_ + length;
        push(sequence);
    }
}

void DataSetHeaders::take() {
    // Containers of a defined length that end where this header starts are left.
    const std::uint64_t start = position_ - headerLength_;
    // Open-ended frames hold kOpenEnd and never pass this test. Example: an item ending at byte
    // 200 is popped when the next header starts at 200.
    while (frames_.size() > 1 && frames_.back().end <= start) {
        pop();
    }
    const std::uint16_t group = word16(header_);
    const std::uint16_t element = word16(header_ + 2);
    const bool itemTag = isItemTag();
    // A 12-byte header keeps its length at byte 8, item tags and implicit headers at byte 4 (32
    // bits), other explicit headers at byte 6 (16 bits), which cannot mark an undefined length.
    const bool wide = headerLength_ == 12 || itemTag || implicit();
    const std::uint32_t length = headerLength_ == 12 ? word32(header_ + 8)
                                 : wide              ? word32(header_ + 4)
                                                     : word16(header_ + 6);
    const bool undefined = wide && length == kUndefinedLength;
    if (itemTag) {
        takeItemTag(element, length, undefined);
    } else {
        takeElement(group, element, length, undefined);
    }
}

}  // namespace dcmSDK
