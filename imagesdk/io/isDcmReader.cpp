/*
 * Reads a single image file into the output as one fully loaded slice, pixels included, on the
 * calling thread. setFileName marks the data modified, and execute then empties the output and, if
 * the file opens, calls readSlice. readSlice takes the header through readDicomHeader with this
 * file's rules, checks the decoded pixel count, picks a pixel type and converts the pixels into
 * the slice's copy. Any failure inside readSlice leaves the output without slices.
 */
#include "imagesdk/io/isDcmReader.h"

#include <cstdint>
#include <new>
#include <utility>

#include "dcmsdk/dcmReader.h"
#include "imagesdk/io/DcmTagRules.h"

namespace isImageSDK {

namespace {

// A file's unknown values are the slice record's own, and a file that cannot say how the patient
// lay loses its geometry (see DicomHeaderRules).
const DicomHeaderRules kSingleFileRules = {7, -1.0f, DicomDateTime(), true, false};

}  // namespace

// Both an allocation failure and a failed init give null.
isDcmReader* isDcmReader::create() {
    auto* reader = new (std::nothrow) isDcmReader();
    if (reader && !reader->init()) {
        delete reader;
        return nullptr;
    }
    return reader;
}

isDcmReader::~isDcmReader() = default;

bool isDcmReader::init() {
    isImageFilter::init();
    fileName.clear();
    return true;
}

void isDcmReader::setFileName(std::string path) {
    fileName = std::move(path);
    dataModified = true;
    informationModified = true;
}

// Nothing is left to load later, because execute reads the pixels at once.
void isDcmReader::updateOutput(isImageData*, isImageData*) {}

void isDcmReader::execute() {
    // Runs when the file name changed or the input reports modified data; otherwise the last
    // result stands.
    if (!dataModified && !(input && input->isDataModified())) {
        return;
    }
    isFilterObject::execute();
    isImageData* data = outputData;
    if (!data) {
        return;
    }
    // The old slice is dropped even if the new file then fails to open, so a failure leaves an
    // empty output.
    data->releaseVoxels();
    data->resetGeometry();
    dcmSDK::dcmReader reader;
    if (reader.setFile(fileName.c_str())) {
        readSlice(reader, data);
        // Measurements drawn on this image are kept under its file.
        data->setDataName(fileName);
    }
}

void isDcmReader::readSlice(dcmSDK::dcmReader& reader, isImageData* data) {
    DicomHeader header;
    if (!readDicomHeader(reader, kSingleFileRules, header)) {
        return;
    }
    isSliceInfo slice;
    slice.path = fileName;
    slice.modality = header.modality;
    slice.orientationCode = header.orientationCode;
    slice.headFeetCode = header.headFeetCode;
    slice.geometryValid = header.geometryValid;
    slice.matrix = header.matrix;
    slice.width = header.width;
    slice.height = header.height;
    slice.frames = static_cast<std::int16_t>(header.frames);
    slice.hasPixelSpacing = header.hasPixelSpacing;
    slice.pixelSpacingX = header.spacingX;
    slice.pixelSpacingY = header.spacingY;
    slice.sex = static_cast<std::int16_t>(sexCode(header.sex));
    slice.patientWeight = header.patientWeight;
    slice.patientSize = header.patientSize;
    // Only the first 9 characters of the scan options are kept.
    slice.scanOptions = header.scanOptions.substr(0, 9);
    slice.triggerTime = header.triggerTime;
    slice.rescaleIntercept = header.rescaleIntercept;
    slice.rescaleSlope = header.rescaleSlope;
    slice.signCode = header.signCode;
    slice.windowCentre = header.windowCentre;
    slice.windowWidth = header.windowWidth;
    // Decay and dose values are copied only for modality 1; other slices keep isSliceInfo's
    // defaults.
    if (header.modality == 1) {
        slice.decayFactor = header.decayFactor;
        slice.decayCorrection = header.decayCorrection;
        slice.totalDose = header.totalDose;
        slice.suvFactor = header.suvFactor;
        slice.halfLife = header.halfLife;
        slice.units = header.units;
        slice.acquired = header.acquired;
        slice.injected = header.injected;
        slice.decayValid = header.decayValid;
    }

    dcmSDK::dcmReader::PixelType libraryType = dcmSDK::dcmReader::PIXEL_UINT8;
    int count = 0;
    const char* pixels = reader.readDicomPixelPointer(libraryType, count);
    // The conversion reads exactly frames x rows x columns samples of the library's buffer.
    const std::int64_t expected =
        static_cast<std::int64_t>(header.frames) * header.width * header.height;
    // A missing buffer or a count off by even one sample leaves the output empty; for example, 2
    // frames of 512 x 512 must give exactly 524288.
    if (!pixels || count <= 0 || count != expected) {
        return;
    }
    slice.pixelType = choosePixelType(header.bitsAllocated, libraryType, slice.modality,
                                      slice.rescaleSlope, slice.rescaleIntercept, slice.signCode);
    // A negative type means no type fits, and convertsFrom rules out pairs the conversion cannot
    // do.
    if (slice.pixelType < 0 || !convertsFrom(libraryType, slice.pixelType)) {
        return;
    }

    // The slice is copied into the output first, and the pixels are converted straight into the
    // copy's buffer; the local slice never gets pixels.
    isSliceInfo* added = data->addSliceCopy(&slice);
    if (!added) {
        return;
    }
    convertPixels(pixels, libraryType, static_cast<std::size_t>(count), slice.pixelType,
                  slice.rescaleSlope, slice.rescaleIntercept, slice.signCode, added->data);
    // values spans count samples of the chosen type over that buffer.
    added->values = pixelValueSpan(added->data, static_cast<std::size_t>(count), slice.pixelType);
    added->loaded = true;
}

}  // namespace isImageSDK
