/*
 * Turns one image slice into a DICOM file in the favorite folder under a data root and announces
 * it. favoriteSamples brings the pixels into the form the convertor takes, widening bytes and
 * scaling floats to 16-bit integers. writeFavoriteDicom fills the convertor's record and looks for
 * an unused file name. saveFavoriteDicom supplies the timestamp, posts the saved notification and
 * disposes of the slice it was given.
 */
#include "viewerscreen/FavoriteDicomWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "dcmsdk/dcmConvertor.h"
#include "imagesdk/data/PixelType.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/data/isSliceInfo.h"
#include "toolkit/core/DateTimeRoutines.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"

namespace {

// The organisation's UID roots that name the series of a favourite.
constexpr const char* kSeriesRoot = "2.25.181232187398161245830212683041";
constexpr const char* kSeriesRoot2 = "2.25.181232187398161245830212683041.7";
// The target magnitude for scaled floats: the largest absolute value lands near this, inside the
// signed 16-bit range.
constexpr float kFloatRange = 32000.0f;
// Below this magnitude the scale stays 1, so data near zero is not blown up.
constexpr float kSmallestScaledRange = 0.01f;
// The names tried per save: the stamp alone, then -1 through -999.
constexpr int kNameAttempts = 1000;

// Cuts the text to fit the slot and leaves it zero-terminated, as snprintf does.
void copyText(char* slot, std::size_t size, const std::string& text) {
    std::snprintf(slot, size, "%s", text.c_str());
}

// A filesystem error counts as absent instead of throwing.
bool fileExists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

}  // namespace

FavoriteSamples favoriteSamples(const isImageSDK::isSliceInfo& slice) {
    FavoriteSamples samples;
    // The pixel count; a negative width or height counts as zero.
    const std::size_t n =
        static_cast<std::size_t>(std::max(0, slice.width)) * std::max(0, slice.height);
    samples.pixels = slice.data;
    samples.isSigned =
        slice.pixelType == isImageSDK::PIXEL_INT16 || slice.pixelType == isImageSDK::PIXEL_FLOAT32;
    // Types without a case here keep the slice's own buffer unchanged.
    switch (slice.pixelType) {
    case isImageSDK::PIXEL_FLOAT32: {
        const auto* values = static_cast<const float*>(slice.data);
        float lo = 99999.0f;
        float hi = -99999.0f;
        for (std::size_t i = 0; i < n; ++i) {
            lo = std::min(lo, values[i]);
            hi = std::max(hi, values[i]);
        }
        // Values from -2 to 0.5 give magnitude 2, scale 16000 and slope 1/16000, so a stored
        // sample times the slope gives back the float.
        const float magnitude = std::max(std::fabs(lo), std::fabs(hi));
        const float scale = magnitude < kSmallestScaledRange ? 1.0f : kFloatRange / magnitude;
        samples.widened.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            samples.widened[i] = static_cast<std::int16_t>(values[i] * scale);
        }
        // pixels now points into widened, so the samples object must outlive every use of pixels.
        samples.pixels = samples.widened.data();
        samples.rescaleSlope = 1.0f / scale;
        break;
    }
    case isImageSDK::PIXEL_UINT8: {
        const auto* values = static_cast<const std::uint8_t*>(slice.data);
        // Bytes widen into the same 16-bit buffer with their values unchanged.
        samples.widened.assign(values, values + n);
        samples.pixels = samples.widened.data();
        break;
    }
    case isImageSDK::PIXEL_RGB24:
        // RGB keeps the slice's buffer and only marks the layout.
        samples.rgb = true;
        break;
    default:
        break;
    }
    return samples;
}

std::string writeFavoriteDicom(const isImageSDK::isSliceInfo& slice, const std::string& dataRoot,
                               const std::string& stamp, const std::string& shows) {
    // No file is written for a missing or empty image.
    if (!slice.data || slice.width <= 0 || slice.height <= 0) {
        return "";
    }
    const FavoriteSamples samples = favoriteSamples(slice);
    auto record = std::make_unique<dcmSDK::PIXEL_Mem_ConvertorData>();
    std::memset(record.get(), 0, sizeof(*record));
    record->pixels = samples.pixels;
    copyText(record->sourcePath, sizeof(record->sourcePath), slice.path);
    copyText(record->seriesText, sizeof(record->seriesText), kSeriesRoot);
    copyText(record->seriesText2, sizeof(record->seriesText2), kSeriesRoot2);
    copyText(record->instanceNumber, sizeof(record->instanceNumber), "1");
    // A slab is said so: its picture must not pass for the slice at its centre.
    copyText(record->seriesDescription, sizeof(record->seriesDescription),
             shows.empty() ? "1" : shows);
    copyText(record->seriesNumber, sizeof(record->seriesNumber), "9000");
    NSUI::DateTimeFields now;
    // When the current time does not parse, a fixed fallback keeps the date and time fields
    // well-formed.
    if (!NSUI::parseDateTime(NSUI::getCurrentDateTime(), now)) {
        now = NSUI::DateTimeFields{1900, 1, 1, 0, 0, 0};
    }
    // Writes the year, then a two-digit month and day; the time is two-digit hour, minute and
    // second.
    std::snprintf(record->date, sizeof(record->date), "%i%02d%02d", now.year, now.month, now.day);
    std::snprintf(record->time, sizeof(record->time), "%02d%02d%02d", now.hour, now.minute,
                  now.second);
    record->rows = slice.height;
    record->columns = slice.width;
    record->windowWidth = slice.windowWidth;
    record->windowCentre = slice.windowCentre;
    // What the source did not say stays out of the new file (zero spacing and zero directions
    // are not written), so the favourite is not shown measured or placed by assumption.
    if (slice.hasPixelSpacing) {
        record->spacingX = slice.pixelSpacingX;
        record->spacingY = slice.pixelSpacingY;
    }
    if (slice.geometryValid) {
        // The matrix is read as column-major: the origin comes from elements 12 to 14, the row
        // axis from 0 to 2 and the column axis from 4 to 6. Each is then handed to the slice's
        // toPatientAxes.
        const float* m = slice.matrix.m;
        for (int i = 0; i < 3; ++i) {
            record->origin[i] = m[12 + i];
            record->rowDirection[i] = m[i];
            record->columnDirection[i] = m[4 + i];
        }
        slice.toPatientAxes(record->origin);
        slice.toPatientAxes(record->rowDirection);
        slice.toPatientAxes(record->columnDirection);
    }
    // The depth for the convertor: 8-bit colour for RGB, otherwise 16-bit grey.
    record->highBit = samples.rgb ? dcmSDK::dcmConvertor::kRgb8 : dcmSDK::dcmConvertor::kGrey16;
    record->rescaleSlope = samples.rescaleSlope;
    record->rescaleIntercept = 0.0f;
    record->isSigned = samples.isSigned ? 1 : 0;

    // dataRoot is used as a plain prefix, so it must end with its separator. Folder errors are
    // ignored; they surface later as a failed conversion.
    const std::string folder = dataRoot + "favorite/";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    dcmSDK::dcmConvertor convertor;
    // With stamp.dcm and stamp-1.dcm already present, the third attempt writes stamp-2.dcm.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string path =
            folder + stamp + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".dcm";
        if (fileExists(path)) {
            continue;
        }
        copyText(record->outputPath, sizeof(record->outputPath), path);
        if (convertor.convert(record.get())) {
            return path;
        }
        // The convertor never replaces a file: one that appeared meanwhile means another name.
        if (!fileExists(path)) {
            // A failure that left no file behind is not a name clash, so the search stops.
            return "";
        }
    }
    // Every name was taken or kept colliding.
    return "";
}

// Takes ownership of record: once it is non-null, its pixel buffer is freed with free and the
// record is deleted, whether or not the write succeeded.
void saveFavoriteDicom(isImageSDK::isSliceInfo* record, const std::string& dataRoot,
                       const std::string& shows) {
    if (!record) {
        return;
    }
    const std::string path =
        writeFavoriteDicom(*record, dataRoot, NSUI::getTimestampString(), shows);
    if (!path.empty()) {
        auto* data = new NSUI::NSNotificationData();
        data->stringValue = path;
        // The pixel aspect sent to listeners: spacing 0.5 by 0.25 gives 2, and a zero Y spacing
        // gives 1.
        data->floatValue =
            record->pixelSpacingY != 0.0f ? record->pixelSpacingX / record->pixelSpacingY : 1.0f;
        NSUI::NSNotificationCenter::getInstance()->postNotification(
            nullptr, isImageSDK::NOTIFY_FAVORITE_SAVED, data, nullptr, false);
        // This function's own reference is dropped once the post returns.
        data->release();
    }
    std::free(record->data);
    delete record;
}
