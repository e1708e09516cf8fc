/*
 * Hand-encodes DIMSE command elements in implicit little endian and pushes ready bytes through
 * DCMTK's DUL layer one PDV at a time.
 */
#include "tests/support/lib/RawDimse.h"

#include <algorithm>

namespace bvtest {

std::string RawDimse::element(std::uint16_t tag, const std::string& value) {
    // Group 0000 leaves the first two bytes zero; the element number follows low byte first, then
    // a four-byte length.
    std::string bytes(4, '\0');
    bytes[2] = static_cast<char>(tag & 0xFF);
    bytes[3] = static_cast<char>(tag >> 8);
    for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>((value.size() >> shift) & 0xFF);
    }
    return bytes + value;
}

std::string RawDimse::us(std::uint16_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string RawDimse::commandSet(const std::string& elements) {
    std::string length;
    for (int shift = 0; shift < 32; shift += 8) {
        length += static_cast<char>((elements.size() >> shift) & 0xFF);
    }
    // The group length element (0000,0000) holds the size of the elements after it, as a four-byte
    // value.
    return element(0x0000, length) + elements;
}

bool RawDimse::send(T_ASC_Association* association, T_ASC_PresentationContextID context,
                    const std::string& bytes, DUL_DATAPDV type, bool moreFollows) {
    const std::size_t kFragment = 16000;
    // The offset == 0 test sends one empty PDV for an empty message. Example: 40000 bytes go as
    // 16000, 16000 and 8000, and only the third, at offset 32000, can be marked last.
    for (std::size_t offset = 0; offset == 0 || offset < bytes.size(); offset += kFragment) {
        DUL_PDV pdv{};
        pdv.fragmentLength = static_cast<unsigned long>(std::min(kFragment, bytes.size() - offset));
        pdv.presentationContextID = context;
        pdv.pdvType = type;
        pdv.lastPDV = !moreFollows && offset + kFragment >= bytes.size() ? OFTrue : OFFalse;
        pdv.data = const_cast<char*>(bytes.data() + offset);
        DUL_PDVLIST list{};
        list.count = 1;
        list.pdv = &pdv;
        if (DUL_WritePDVs(&association->DULassociation, &list).bad()) {
            return false;
        }
    }
    return true;
}

}  // namespace bvtest
