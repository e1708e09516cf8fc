#pragma once

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <cstdint>
#include <vector>

namespace bvfuzz {

// An item of an encapsulated pixel sequence holding the bytes, for the sequence a fuzz target puts
// together from its input.
inline DcmPixelItem* pixelItemOf(const std::vector<std::uint8_t>& bytes) {
    auto* item = new DcmPixelItem(DCM_PixelItemTag);
    item->putUint8Array(bytes.data(), static_cast<Uint32>(bytes.size()));
    return item;
}

}  // namespace bvfuzz
