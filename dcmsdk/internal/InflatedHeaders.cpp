/*
 * Parses element headers incrementally and does not parse values. feed gathers header bytes,
 * headerComplete grows the expected header length from the tag and VR, and take reads the length
 * and hands the record to takeItemTag or takeElement. A value's bytes are skipped through skip_,
 * while sequences and items are pushed on frames_ with their end offset so later headers nest
 * inside them. position_ counts every byte fed, and claim measures each defined length from it. An
 * open sequence of implicit items switches header reading to the implicit form until it closes.
 */
#include "dcmsdk/internal/InflatedHeaders.h"

#include <dcmtk/dcmdata/dctag.h>
#include <dcmtk/dcmdata/dcvr.h>

#include <algorithm>

namespace dcmSDK {

namespace {

const std::uint32_t kUndefinedLength = 0xFFFFFFFFu;

std::uint32_t word32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (bytes[1] << 8) | (bytes[2] << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

bool InflatedHeaders::hasLongLength(const char vr[2]) {
    // DCMTK's own rule, which also gives any unknown VR of two letters the long form.
    const char name[3] = {vr[0], vr[1], '\0'};
    return DcmVR(name).usesExtendedLengthEncoding();
}

bool InflatedHeaders::isItemTag() const {
    // Group FFFE is stored little endian, so it arrives as the bytes FE FF.
    const std::uint16_t element = static_cast<std::uint16_t>(header_[2] | (header_[3] << 8));
    return header_[0] == 0xFE && header_[1] == 0xFF &&
           (element == 0xE000 || element == 0xE00D || element == 0xE0DD);
}

// A piece may split a header or a value anywhere: header bytes accumulate in header_ across calls,
// and skip_ carries over the unread rest of a value.
void InflatedHeaders::feed(const unsigned char* data, std::size_t size) {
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
        header_[headerLength_++] = data[at++];
        ++position_;
        if (headerComplete()) {
            take();
            headerLength_ = 0;
            expected_ = 4;
        }
    }
}

bool InflatedHeaders::headerComplete() {
    if (headerLength_ < expected_) {
        return false;
    }
    // After the tag, an implicit header or an item tag takes a 32-bit length next (8 bytes in
    // all), while an explicit header reads its VR first (6 so far).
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
        // For example, OB needs 12 bytes (tag, VR, two reserved, 32-bit length) and US needs 8
        // (tag, VR, 16-bit length).
        expected_ = longVR_ ? 12 : 8;
        return false;
    }
    return true;
}

void InflatedHeaders::claim(std::uint64_t length) {
    // position_ is just past the header here, so the claim is the end of the value: a 50-byte
    // value after a header ending at 100 claims 150.
    furthest_ = std::max(furthest_, position_ + length);
}

void InflatedHeaders::push(const Frame& frame) {
    if (!frame.item && frame.content == Content::ImplicitItems) {
        ++implicitDepth_;
    }
    frames_.push_back(frame);
    // The data set frame is not counted, so one open sequence gives depth 1.
    deepest_ = std::max(deepest_, frames_.size() - 1);
}

void InflatedHeaders::pop() {
    const Frame& top = frames_.back();
    if (!top.item && top.content == Content::ImplicitItems) {
        --implicitDepth_;
    }
    frames_.pop_back();
}

bool InflatedHeaders::closeOpenEnded(bool item, Frame& closed) {
    std::size_t at = frames_.size() - 1;
    // Index 0, the data set, is never closed, so a delimiter with nothing open to match pops
    // nothing.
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

void InflatedHeaders::takeItemTag(std::uint16_t element, std::uint32_t length, bool undefined) {
    Frame closed;
    if (element == 0xE0DD) {
        // A sequence delimiter also closes any items still open inside that sequence.
        closeOpenEnded(false, closed);
        return;
    }
    if (element == 0xE00D) {
        if (closeOpenEnded(true, closed) && !closed.holdsElement) {
            ++irregular_;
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
        // A fragment of undefined length skips nothing, and reading goes on at the next header.
        if (!undefined) {
            skip_ = length;
        }
        return;
    }
    if (top.item) {
        return;
    }
    Frame item;
    if (!undefined) {
        // A defined empty item is irregular and opens nothing that would need popping later.
        if (length == 0) {
            ++irregular_;
            return;
        }
        // take pops the item once a header starts at or past the end of its value.
        item.end = position_ + length;
    }
    push(item);
}

void InflatedHeaders::takeElement(std::uint16_t group, std::uint16_t element, std::uint32_t length,
                                  bool undefined) {
    ++records_;
    Frame& top = frames_.back();
    const std::uint32_t tag = (static_cast<std::uint32_t>(group) << 16) | element;
    // DCMTK warns of an element below the highest tag of its item and drops a repeated one.
    bool irregular = false;
    if (top.item) {
        // With tags 0010,0010 then 0008,0020 in one item, the second is not above the highest, so
        // it counts as irregular and the highest stays 0010,0010.
        irregular = top.holdsElement && tag <= top.highestTag;
        if (!irregular) {
            top.highestTag = tag;
        }
        top.holdsElement = true;
    }
    if (!implicit() && !standardVR_) {
        irregular = true;
    }
    // An element that breaks both rules is still counted only once.
    if (irregular) {
        ++irregular_;
    }
    const bool explicitSequence = !implicit() && header_[4] == 'S' && header_[5] == 'Q';
    Frame sequence;
    sequence.item = false;
    if (undefined) {
        const bool unknown = !implicit() && unknownVR_;
        // SQ, or any sequence inside implicit items, holds items; an unknown VR holds implicit
        // items; any other VR holds fragments.
        sequence.content = explicitSequence || implicit() ? Content::Items
                           : unknown                      ? Content::ImplicitItems
                                                          : Content::Fragments;
        push(sequence);
        return;
    }
    claim(length);
    // In implicit items the dictionary tells a sequence, as it does DCMTK.
    const bool implicitSequence =
        implicit() && DcmTag(DcmTagKey(group, element)).getEVR() == EVR_SQ;
    if (!explicitSequence && !implicitSequence) {
        skip_ = length;
    } else if (length > 0) {
        sequence.end = position_ + length;
        push(sequence);
    }
}

void InflatedHeaders::take() {
    // Containers of a defined length that end where this header starts are left.
    const std::uint64_t start = position_ - headerLength_;
    // Open-ended containers have end kOpenEnd and are never popped here, and the data set always
    // stays.
    while (frames_.size() > 1 && frames_.back().end <= start) {
        pop();
    }
    const std::uint16_t group = static_cast<std::uint16_t>(header_[0] | (header_[1] << 8));
    const std::uint16_t element = static_cast<std::uint16_t>(header_[2] | (header_[3] << 8));
    const bool itemTag = isItemTag();
    // Only an explicit short VR carries a 16-bit length, which therefore can never be undefined.
    const bool wide = headerLength_ == 12 || itemTag || implicit();
    const std::uint32_t length = headerLength_ == 12 ? word32(header_ + 8)
                                 : wide
                                     ? word32(header_ + 4)
                                     : static_cast<std::uint32_t>(header_[6] | (header_[7] << 8));
    const bool undefined = wide && length == kUndefinedLength;
    if (itemTag) {
        takeItemTag(element, length, undefined);
    } else {
        takeElement(group, element, length, undefined);
    }
}

}  // namespace dcmSDK
