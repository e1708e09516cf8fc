/*
 * Encodes a CT data set by hand, byte for byte, so that its sequence nesting is limited by no
 * writer. An Encoder turns tags, lengths and values into the chosen byte order and VR style.
 * bytes() lays down fixed attributes, then depth openings and as many closings. write can put an
 * explicit little endian meta information ahead, naming the encoding or the one in labelled.
 */
#include "tests/support/lib/NestedDataSet.h"

#include <dcmtk/dcmdata/dcuid.h>

#include <cstdint>
#include <fstream>

namespace bvtest {

namespace {

class Encoder {
public:
    Encoder(bool explicitVR, bool bigEndian) : explicit_(explicitVR), big_(bigEndian) {}

    // Splits value into its low `bytes` bytes in the encoder's order: 0x0008 as two bytes is 08 00
    // little endian and 00 08 big endian.
    std::string word(std::uint32_t value, int bytes) const {
        std::string out;
        for (int i = 0; i < bytes; ++i) {
            const int shift = big_ ? 8 * (bytes - 1 - i) : 8 * i;
            out += static_cast<char>((value >> shift) & 0xFF);
        }
        return out;
    }

    std::string header(std::uint16_t group, std::uint16_t element, const char* vr,
                       std::uint32_t length) const {
        std::string out = word(group, 2) + word(element, 2);
        // Item and delimitation tags carry no VR in any syntax, and implicit VR never writes one,
        // so both take a bare four-byte length.
        if (group == 0xFFFE || !explicit_) {
            return out + word(length, 4);
        }
        out += vr;
        const std::string vrText(vr);
        // In explicit VR, OB, SQ and UN take two reserved zero bytes and a four-byte length; the
        // other VRs used here take a two-byte length.
        if (vrText == "OB" || vrText == "SQ" || vrText == "UN") {
            return out + std::string(2, '\0') + word(length, 4);
        }
        return out + word(length, 2);
    }

    // An element of even length, padded as its VR pads.
    std::string element(std::uint16_t group, std::uint16_t element, const char* vr,
                        std::string value) const {
        if (value.size() % 2 != 0) {
            // UI is padded with a NUL, every other VR with a space.
            value += std::string(vr) == "UI" ? '\0' : ' ';
        }
        return header(group, element, vr, static_cast<std::uint32_t>(value.size())) + value;
    }

private:
    bool explicit_;
    bool big_;
};

const std::uint32_t kUndefined = 0xFFFFFFFFu;

const char* syntaxOf(NestedDataSet::Encoding encoding) {
    switch (encoding) {
    case NestedDataSet::Encoding::ImplicitLittle:
        return UID_LittleEndianImplicitTransferSyntax;
    case NestedDataSet::Encoding::ExplicitBig:
        return UID_BigEndianExplicitTransferSyntax;
    case NestedDataSet::Encoding::ExplicitLittle:
        break;
    }
    return UID_LittleEndianExplicitTransferSyntax;
}

}  // namespace

std::string NestedDataSet::bytes() const {
    const Encoder e(encoding != Encoding::ImplicitLittle, encoding == Encoding::ExplicitBig);
    std::string out =
        e.element(0x0008, 0x0016, "UI", UID_CTImageStorage) +
        e.element(0x0008, 0x0018, "UI", sopInstanceUID) + e.element(0x0008, 0x0060, "CS", "CT") +
        e.element(0x0010, 0x0010, "PN", "Nested^Deep") + e.element(0x0010, 0x0020, "LO", "NEST1") +
        e.element(0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.2.1143.5") +
        e.element(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.1143.6");
    const std::string open =
        e.header(0x0040, 0xA730, "SQ", kUndefined) + e.header(0xFFFE, 0xE000, "", kUndefined);
    // Each item delimitation closes the innermost item and each sequence delimitation closes its
    // sequence, so the closings undo the openings innermost first. In explicit little endian an
    // opening takes 20 bytes and a closing 16.
    const std::string close = e.header(0xFFFE, 0xE00D, "", 0) + e.header(0xFFFE, 0xE0DD, "", 0);
    out.reserve(out.size() + static_cast<std::size_t>(depth) * (open.size() + close.size()));
    for (int i = 0; i < depth; ++i) {
        out += open;
    }
    for (int i = 0; i < depth; ++i) {
        out += close;
    }
    return out;
}

bool NestedDataSet::write(const std::string& path, bool withMeta) const {
    std::ofstream file(path, std::ios::binary);
    if (withMeta) {
        const Encoder e(true, false);
        const std::string group =
            e.element(0x0002, 0x0001, "OB", std::string("\0\1", 2)) +
            e.element(0x0002, 0x0002, "UI", UID_CTImageStorage) +
            e.element(0x0002, 0x0003, "UI", sopInstanceUID) +
            e.element(0x0002, 0x0010, "UI", syntaxOf(labelled.value_or(encoding)));
        file << std::string(128, '\0') << "DICM"
             << e.element(0x0002, 0x0000, "UL", e.word(static_cast<std::uint32_t>(group.size()), 4))
             << group;
    }
    file << bytes();
    return static_cast<bool>(file.flush());
}

}  // namespace bvtest
