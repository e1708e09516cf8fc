/*
 * Turns the fixture's fields into a DICOM file. Optional attributes are written only when set, and
 * the pixels come from samples or a generated ramp. Each value is masked to BitsStored, shifted up
 * to HighBit, and reordered for planar RGB. A customise hook then edits the dataset before the
 * data is encoded to an encapsulated transfer syntax, using DCMTK encoders registered once per
 * process, and saved. writeSeries writes copies of the fixture as slices spaced along the slice
 * normal, with a shared study and series.
 */
#include "tests/support/lib/DicomFixture.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcrlerp.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/dcmjpls/djrparam.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>

namespace bvtest {

// With asBytes, the word buffer's memory is stored as an 8-bit array of words.size() bytes;
// otherwise, the values are stored as a 16-bit array.
void DicomFixture::putPixelWords(DcmDataset& dataSet, const std::vector<std::uint16_t>& words,
                                 bool asBytes) {
    if (asBytes) {
        dataSet.putAndInsertUint8Array(DCM_PixelData, reinterpret_cast<const Uint8*>(words.data()),
                                       static_cast<unsigned long>(words.size()));
    } else {
        dataSet.putAndInsertUint16Array(DCM_PixelData, words.data(),
                                        static_cast<unsigned long>(words.size()));
    }
}

namespace {

void registerEncoders() {
    static std::once_flag registered;
    // call_once registers the JPEG, JPEG-LS and RLE encoders a single time, even with concurrent
    // callers.
    std::call_once(registered, [] {
        DJEncoderRegistration::registerCodecs();
        DJLSEncoderRegistration::registerCodecs();
        DcmRLEEncoderRegistration::registerCodecs();
    });
}

// DICOM separates multiple values with a backslash, and 10 significant digits are kept; for
// example, {0.5, 1, 2.25} gives 0.5\1\2.25.
std::string joinNumbers(const std::vector<double>& values) {
    std::ostringstream text;
    text.precision(10);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            text << '\\';
        }
        text << values[i];
    }
    return text.str();
}

std::string newUID(const char* root) {
    char buffer[100];
    // The generated UID is copied into a std::string before the buffer goes out of scope; 100
    // bytes hold a UID of at most 64 characters.
    return dcmGenerateUniqueIdentifier(buffer, root);
}

unsigned bitsAllocatedOf(DicomFixture::Pixels pixels) {
    // Only U16 and S16 are 16-bit; every other kind, RGB8 included, is 8-bit.
    return pixels == DicomFixture::Pixels::U16 || pixels == DicomFixture::Pixels::S16 ? 16 : 8;
}

bool isSignedType(DicomFixture::Pixels pixels) {
    return pixels == DicomFixture::Pixels::S8 || pixels == DicomFixture::Pixels::S16;
}

}  // namespace

std::vector<int> DicomFixture::effectiveSamples() const {
    if (!samples.empty()) {
        // Explicit samples are returned as given, with no check against rows, columns and frames.
        return samples;
    }
    const unsigned allocated = bitsAllocatedOf(pixels);
    const unsigned stored = bitsStored == 0 ? allocated : bitsStored;
    const int spp = pixels == Pixels::RGB8 ? 3 : 1;
    const std::size_t count = static_cast<std::size_t>(rows) * columns * frames * spp;
    // Values cycle through 0 to 2^stored - 1, and signed types are shifted down by half the range.
    // With 12 bits stored, i = 4 gives 4959 % 4096 = 863, which becomes -1185 for S16.
    const long range = 1L << stored;
    std::vector<int> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        long value = static_cast<long>((i * 1237 + 11) % static_cast<std::size_t>(range));
        if (isSignedType(pixels)) {
            value -= range / 2;
        }
        values[i] = static_cast<int>(value);
    }
    return values;
}

bool DicomFixture::write(const std::string& path, std::string* error) const {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    const unsigned allocated = bitsAllocatedOf(pixels);
    const unsigned stored = bitsStored == 0 ? allocated : bitsStored;
    // A HighBit of 0xFFFF means unset, so the top stored bit defaults to bitsStored - 1.
    const unsigned high = highBit == 0xFFFF ? stored - 1 : highBit;
    const bool rgb = pixels == Pixels::RGB8;

    if (!specificCharacterSet.empty()) {
        ds->putAndInsertString(DCM_SpecificCharacterSet, specificCharacterSet.c_str());
    }
    ds->putAndInsertString(DCM_SOPClassUID,
                           rgb ? UID_SecondaryCaptureImageStorage : UID_CTImageStorage);
    // An empty UID gets a new one; the temporary string lives until the call returns.
    ds->putAndInsertString(DCM_SOPInstanceUID, sopInstanceUID.empty()
                                                   ? newUID(SITE_INSTANCE_UID_ROOT).c_str()
                                                   : sopInstanceUID.c_str());
    ds->putAndInsertString(DCM_StudyDate, studyDate.c_str());
    ds->putAndInsertString(DCM_StudyTime, studyTime.c_str());
    ds->putAndInsertString(DCM_Modality, modality.c_str());
    ds->putAndInsertString(DCM_PatientName, patientName.c_str());
    ds->putAndInsertString(DCM_PatientID, patientID.c_str());
    if (!patientPosition.empty()) {
        ds->putAndInsertString(DCM_PatientPosition, patientPosition.c_str());
    }
    // A thickness of zero leaves the attribute out.
    if (sliceThickness != 0.0) {
        ds->putAndInsertString(DCM_SliceThickness, joinNumbers({sliceThickness}).c_str());
    }
    ds->putAndInsertString(DCM_StudyInstanceUID, studyInstanceUID.empty()
                                                     ? newUID(SITE_STUDY_UID_ROOT).c_str()
                                                     : studyInstanceUID.c_str());
    ds->putAndInsertString(DCM_SeriesInstanceUID, seriesInstanceUID.empty()
                                                      ? newUID(SITE_SERIES_UID_ROOT).c_str()
                                                      : seriesInstanceUID.c_str());
    ds->putAndInsertString(DCM_StudyID, studyID.c_str());
    ds->putAndInsertString(DCM_SeriesNumber, seriesNumber.c_str());
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(instanceNumber).c_str());
    if (!imagePosition.empty()) {
        ds->putAndInsertString(DCM_ImagePositionPatient, joinNumbers(imagePosition).c_str());
    }
    if (!imageOrientation.empty()) {
        ds->putAndInsertString(DCM_ImageOrientationPatient, joinNumbers(imageOrientation).c_str());
    }
    // Dose, half-life and start times go either at top level or in the first item of the
    // radiopharmaceutical sequence. Units, decay correction and decay factor always stay at top
    // level.
    if (pet) {
        DcmItem* target = ds;
        if (petInSequence) {
            ds->findOrCreateSequenceItem(DCM_RadiopharmaceuticalInformationSequence, target, 0);
        }
        target->putAndInsertString(DCM_RadionuclideTotalDose, totalDose.c_str());
        target->putAndInsertString(DCM_RadionuclideHalfLife, halfLife.c_str());
        target->putAndInsertString(DCM_RadiopharmaceuticalStartTime, startTime.c_str());
        if (!startDateTime.empty()) {
            target->putAndInsertString(DCM_RadiopharmaceuticalStartDateTime, startDateTime.c_str());
        }
        ds->putAndInsertString(DCM_Units, units.c_str());
        ds->putAndInsertString(DCM_DecayCorrection, decayCorrection.c_str());
        ds->putAndInsertString(DCM_DecayFactor, decayFactor.c_str());
    }
    if (!triggerTime.empty()) {
        ds->putAndInsertString(DCM_TriggerTime, triggerTime.c_str());
    }
    ds->putAndInsertUint16(DCM_SamplesPerPixel, rgb ? 3 : 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, rgb ? "RGB" : "MONOCHROME2");
    if (rgb) {
        ds->putAndInsertUint16(DCM_PlanarConfiguration, planar ? 1 : 0);
    }
    if (frames > 1) {
        ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
    }
    ds->putAndInsertUint16(DCM_Rows, rows);
    ds->putAndInsertUint16(DCM_Columns, columns);
    if (!pixelSpacing.empty()) {
        ds->putAndInsertString(DCM_PixelSpacing, joinNumbers(pixelSpacing).c_str());
    }
    ds->putAndInsertUint16(DCM_BitsAllocated, static_cast<Uint16>(allocated));
    ds->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(stored));
    ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(high));
    ds->putAndInsertUint16(DCM_PixelRepresentation, isSignedType(pixels) ? 1 : 0);
    if (writeWindow) {
        ds->putAndInsertString(DCM_WindowCenter, joinNumbers({windowCentre}).c_str());
        ds->putAndInsertString(DCM_WindowWidth, joinNumbers({windowWidth}).c_str());
    }
    if (writeRescale) {
        ds->putAndInsertString(DCM_RescaleIntercept, joinNumbers({rescaleIntercept}).c_str());
        ds->putAndInsertString(DCM_RescaleSlope, joinNumbers({rescaleSlope}).c_str());
    }

    const std::vector<int> values = effectiveSamples();
    // The shift puts the top stored bit at HighBit: with 12 bits stored and high bit 15, it is 4.
    // The mask writes negative values as two's complement in the stored width, so -1185 becomes
    // 2911.
    const unsigned shift = high + 1 - stored;
    const unsigned mask = (1U << stored) - 1U;
    if (allocated == 8) {
        std::vector<Uint8> bytes(values.size());
        const std::size_t planeSize = static_cast<std::size_t>(rows) * columns;
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::size_t target = i;
            // Samples are given interleaved (RGBRGB…) but stored plane by plane within each frame.
            // With a plane of 4 pixels, i = 5 (pixel 1, blue) goes to 2 * 4 + 1 = 9.
            if (rgb && planar) {
                const std::size_t frame = i / (planeSize * 3);
                const std::size_t within = i % (planeSize * 3);
                target = frame * planeSize * 3 + (within % 3) * planeSize + within / 3;
            }
            bytes[target] = static_cast<Uint8>((static_cast<unsigned>(values[i]) & mask) << shift);
        }
        ds->putAndInsertUint8Array(DCM_PixelData, bytes.data(),
                                   static_cast<unsigned long>(bytes.size()));
    } else {
        // No reordering is needed here, because only RGB8 is planar and it is 8-bit.
        std::vector<Uint16> words(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            words[i] = static_cast<Uint16>((static_cast<unsigned>(values[i]) & mask) << shift);
        }
        ds->putAndInsertUint16Array(DCM_PixelData, words.data(),
                                    static_cast<unsigned long>(words.size()));
    }
    // The hook runs after every attribute and the pixel data are in place, so it can overwrite or
    // remove any of them before encoding.
    if (customise) {
        customise(*ds);
    }

    OFCondition status = EC_Normal;
    // Native syntaxes are saved as they are. Encapsulated ones are converted first, with lossless
    // JPEG predictor 1 and point transform 0, lossless JPEG-LS, or default RLE parameters; other
    // syntaxes are passed a null parameter.
    if (DcmXfer(transferSyntax).isEncapsulated()) {
        registerEncoders();
        std::unique_ptr<DcmRepresentationParameter> parameters;
        if (transferSyntax == EXS_JPEGProcess14SV1 || transferSyntax == EXS_JPEGProcess14) {
            parameters.reset(new DJ_RPLossless(1, 0));
        } else if (transferSyntax == EXS_JPEGLSLossless) {
            parameters.reset(new DJLSRepresentationParameter(0, OFTrue));
        } else if (transferSyntax == EXS_RLELossless) {
            parameters.reset(new DcmRLERepresentationParameter());
        }
        status = ds->chooseRepresentation(transferSyntax, parameters.get());
        // A representation that DCMTK cannot write in the requested syntax fails here instead of
        // being saved in another one.
        if (status.good() && !ds->canWriteXfer(transferSyntax)) {
            status = EC_CannotChangeRepresentation;
        }
    }
    if (status.good()) {
        status = file.saveFile(path.c_str(), transferSyntax);
    }
    if (status.bad() && error != nullptr) {
        *error = status.text();
    }
    return status.good();
}

std::vector<std::string> DicomFixture::writeSeries(const std::string& folder, int count,
                                                   double spacing) const {
    // The slices edit a copy, and study and series UIDs are fixed once so that every slice shares
    // them.
    DicomFixture slice = *this;
    if (slice.studyInstanceUID.empty()) {
        slice.studyInstanceUID = newUID(SITE_STUDY_UID_ROOT);
    }
    if (slice.seriesInstanceUID.empty()) {
        slice.seriesInstanceUID = newUID(SITE_SERIES_UID_ROOT);
    }
    const std::vector<double> origin =
        imagePosition.size() == 3 ? imagePosition : std::vector<double>{0.0, 0.0, 0.0};
    std::vector<double> normal = {0.0, 0.0, 1.0};
    if (imageOrientation.size() == 6) {
        const std::vector<double>& o = imageOrientation;
        // The normal is the cross product of the row and column direction cosines; for example,
        // 1,0,0,0,1,0 gives 0,0,1.
        normal = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5], o[0] * o[4] - o[1] * o[3]};
    }
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        slice.instanceNumber = i + 1;
        // Clearing the UID makes write() generate a new instance UID for every slice.
        slice.sopInstanceUID.clear();
        slice.imagePosition = {origin[0] + normal[0] * spacing * i,
                               origin[1] + normal[1] * spacing * i,
                               origin[2] + normal[2] * spacing * i};
        char name[32];
        std::snprintf(name, sizeof(name), "IM%04d.dcm", i + 1);
        const std::string path =
            folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
        // A slice that fails to write is left out silently, so the list can be shorter than count.
        if (slice.write(path)) {
            paths.push_back(path);
        }
    }
    return paths;
}

}  // namespace bvtest
