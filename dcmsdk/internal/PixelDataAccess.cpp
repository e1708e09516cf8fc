/*
 * Lookups over a data set DCMTK has parsed. findPixelData confirms, by ident, that the element
 * under the Pixel Data tag is a DcmPixelData before downcasting it. encapsulatedPixels builds on
 * that to fetch the fragment sequence for the transfer syntax the data set was read in.
 */
#include "dcmsdk/internal/PixelDataAccess.h"

#include <dcmtk/dcmdata/dcdeftag.h>

namespace dcmSDK {

DcmPixelData* findPixelData(DcmDataset& dataset) {
    DcmElement* element = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element).bad() || element == nullptr ||
        element->ident() != EVR_PixelData) {
        return nullptr;
    }
    return static_cast<DcmPixelData*>(element);
}

DcmPixelSequence* encapsulatedPixels(DcmDataset& dataset) {
    DcmPixelData* pixels = findPixelData(dataset);
    DcmPixelSequence* sequence = nullptr;
    if (pixels == nullptr ||
        pixels->getEncapsulatedRepresentation(dataset.getOriginalXfer(), nullptr, sequence).bad()) {
        return nullptr;
    }
    return sequence;
}

bool isJpeg2000(E_TransferSyntax xfer) {
    return xfer == EXS_JPEG2000LosslessOnly || xfer == EXS_JPEG2000;
}

}  // namespace dcmSDK
