/*
 * Builds encapsulated Pixel Data by hand with DCMTK and reads its fragments back. tableFor works
 * out Basic Offset Table bytes from fragment sizes. replace puts a new pixel sequence in place of
 * the data set's Pixel Data: an offset table item first, then one item per fragment. fragmentsOf
 * reads the fragment items back, skipping the first.
 */
#include "tests/support/lib/EncapsulatedPixels.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

namespace bvtest {

EncapsulatedPixels::Bytes
EncapsulatedPixels::tableFor(const std::vector<Bytes>& fragments,
                             const std::vector<std::size_t>& frameStarts) {
    Bytes table;
    std::uint32_t offset = 0;
    // next walks frameStarts alongside i, so an index that is never met (past the end or out of
    // order) ends the table there. Example: fragments of 100, 50 and 30 bytes with starts {0, 2}
    // give offsets 0 and 108 + 58 = 166.
    for (std::size_t i = 0, next = 0; i < fragments.size(); ++i) {
        if (next < frameStarts.size() && frameStarts[next] == i) {
            // Each offset goes in as four bytes, low byte first.
            for (int shift = 0; shift < 32; shift += 8) {
                table.push_back(static_cast<std::uint8_t>(offset >> shift));
            }
            ++next;
        }
        // Each item's tag and length take eight bytes ahead of its value.
        offset += static_cast<std::uint32_t>(fragments[i].size()) + 8;
    }
    return table;
}

void EncapsulatedPixels::replace(DcmDataset& dataset) const {
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    auto* tableItem = new DcmPixelItem(DCM_PixelItemTag);
    tableItem->putUint8Array(offsetTable.data(), static_cast<Uint32>(offsetTable.size()));
    sequence->insert(tableItem);
    for (const Bytes& fragment : fragments) {
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        item->putUint8Array(fragment.data(), static_cast<Uint32>(fragment.size()));
        sequence->insert(item);
    }
    auto* pixels = new DcmPixelData(DCM_PixelData);
    pixels->putOriginalRepresentation(dataset.getOriginalXfer(), nullptr, sequence);
    dataset.insert(pixels, true);
    if (!numberOfFrames.empty()) {
        dataset.putAndInsertString(DCM_NumberOfFrames, numberOfFrames.c_str());
    }
}

std::vector<EncapsulatedPixels::Bytes> EncapsulatedPixels::fragmentsOf(DcmDataset& dataset) {
    std::vector<Bytes> fragments;
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element).bad() ||
        static_cast<DcmPixelData*>(element)
            ->getEncapsulatedRepresentation(dataset.getOriginalXfer(), nullptr, sequence)
            .bad()) {
        return fragments;
    }
    // Item 0 is the offset table, so the fragments start at index 1.
    for (unsigned long i = 1; sequence != nullptr && i < sequence->card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* data = nullptr;
        sequence->getItem(item, i);
        item->getUint8Array(data);
        fragments.emplace_back(data, data + item->getLength());
    }
    return fragments;
}

}  // namespace bvtest
