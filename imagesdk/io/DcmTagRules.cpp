/*
 * Turns the tag texts of a file open in dcmReader into a DicomHeader, and turns the library's
 * decoded samples into slice pixel buffers. readDicomHeader drives the header side: it resets the
 * record to the rules' absent values and reads Modality first, because geometry, PET values and
 * the extra counts branch on it. It then reads geometry, size, frames, spacing, patient values,
 * rescale, sign and window, and PET values last. Every read goes through readTagText and the text
 * helpers below it. On the pixel side, choosePixelType picks the slice type and convertsFrom
 * checks it against the library type, since convertPixels does not check the pair itself;
 * convertPixels then copies, or rescales through an integer or a double path.
 */
#include "imagesdk/io/DcmTagRules.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dcmsdk/DcmRescale.h"
#include "dcmsdk/dcmReader.h"
#include "imagesdk/data/PixelType.h"

namespace isImageSDK {

namespace {

// One Patient Position text with its codes: the trailing letters give orientation 0 to 3 and the
// HF/FF prefix gives head/feet 0 or 1.
struct PositionName {
    const char* text;
    int orientation;
    int headFeet;
};

// Searched front to back by patientPositionCodes with exact, case-sensitive comparison.
constexpr PositionName kPositions[] = {
    {"HFS", 0, 0}, {"HFP", 1, 0}, {"HFDR", 2, 0}, {"HFDL", 3, 0},
    {"FFS", 0, 1}, {"FFP", 1, 1}, {"FFDR", 2, 1}, {"FFDL", 3, 1},
};

// The integer in width characters from offset, or 0 when offset lies past the end; substr clips
// the width, so in "12345" offset 4 width 2 reads "5" as 5, and offset 6 of "123456" gives 0.
int digitsAt(const std::string& text, size_t offset, size_t width) {
    if (offset >= text.size()) {
        return 0;
    }
    return textToInt(text.substr(offset, width));
}

// Row and column directions are unit vectors at right angles; these tolerances leave room for
// the few decimals some systems write. A direction whose length is further than kUnitTolerance
// from 1, or a pair whose cosine is further than kRightAngleTolerance from 0, does not place a
// slice.
constexpr double kUnitTolerance = 1e-2;
constexpr double kRightAngleTolerance = 1e-2;
// Pixel Spacing in millimetres outside this range measures nothing real (and the renderer's
// single-precision sizes would overflow or vanish).
constexpr double kMinPixelSpacing = 1e-6;
constexpr double kMaxPixelSpacing = 1e4;

double length(const double v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Called only after usableOrientation has accepted the vector, so its length is within
// kUnitTolerance of 1 and never zero.
void scaleToUnit(double v[3]) {
    const double size = length(v);
    for (int i = 0; i < 3; ++i) {
        v[i] /= size;
    }
}

// True for an empty vector; callers check the count first.
bool allFinite(const std::vector<double>& values) {
    for (const double value : values) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    return true;
}

// The real of a tag as the records keep it; false, with value untouched, when absent.
bool readReal(dcmSDK::dcmReader& reader, DicomTag tag, float& value) {
    std::string text;
    if (!readTagText(reader, tag, text)) {
        return false;
    }
    // A present tag whose text is not a number still writes 0 here, since textToReal gives 0 for
    // it.
    value = static_cast<float>(textToReal(text));
    return true;
}

// The real of a text when the records can hold it, else NaN.
double finiteRealOrNaN(const std::string& text) {
    double value = 0.0;
    return textToFiniteReal(text, value) ? value : std::numeric_limits<double>::quiet_NaN();
}

// 0 when the tag is absent; the unsigned value is reinterpreted as signed, so 40000 becomes
// -25536.
std::int16_t readShort(dcmSDK::dcmReader& reader, DicomTag tag) {
    unsigned short value = 0;
    return reader.readDicomTagUint16(tag.group, tag.element, value)
               ? static_cast<std::int16_t>(value)
               : 0;
}

// Patient position, image position and orientation into the codes, the flag and the matrix.
void readGeometry(dcmSDK::dcmReader& reader, const DicomHeaderRules& rules, DicomHeader& header) {
    std::string text;
    // Codes 0, 1 and 3 are what modalityCode gives for CT, PT and MR.
    const bool ctPetOrMr = header.modality == 0 || header.modality == 1 || header.modality == 3;
    int orientation = 0;
    int headFeet = 0;
    if (readTagText(reader, dicomTags::PatientPosition, text)) {
        // The codes are reset here because a failed lookup leaves them as they were; head/feet 2
        // marks the position as undetermined.
        if (!patientPositionCodes(text, orientation, headFeet)) {
            orientation = 0;
            headFeet = 2;
            // geometryValid is still true from the reset in readDicomHeader, so only the rule
            // decides here.
            header.geometryValid = header.geometryValid && !rules.patientPositionDecidesGeometry;
        }
    } else if (ctPetOrMr) {
        // A missing position in CT, PT or MR keeps the geometry flag but leaves head/feet
        // undetermined; elsewhere it stays 0 (head first).
        headFeet = 2;
    } else if (rules.patientPositionDecidesGeometry) {
        header.geometryValid = false;
    }
    header.orientationCode = orientation;
    header.headFeetCode = headFeet;

    // Origin and identity directions, used for the matrix whenever a tag below is missing or
    // refused.
    double position[3] = {0.0, 0.0, 0.0};
    double row[3] = {1.0, 0.0, 0.0};
    double column[3] = {0.0, 1.0, 0.0};
    std::vector<double> values;
    // values is reused for both tags; splitFiniteDecimals clears it before each read.
    if (readTagText(reader, dicomTags::ImagePositionPatient, text) &&
        splitFiniteDecimals(text, values) && usablePosition(values)) {
        // usablePosition has checked for exactly three values, so the copy fits position.
        std::copy(values.begin(), values.end(), position);
    } else {
        header.geometryValid = false;
    }
    if (readTagText(reader, dicomTags::ImageOrientationPatient, text) &&
        splitFiniteDecimals(text, values) && usableOrientation(values)) {
        // usableOrientation has checked for exactly six: the first three are the row direction,
        // the last three the column direction.
        std::copy(values.begin(), values.begin() + 3, row);
        std::copy(values.begin() + 3, values.end(), column);
        // A direction within the tolerance may still be a shade long or short, and every
        // position along it would be off by as much: it is used at unit length.
        scaleToUnit(row);
        scaleToUnit(column);
    } else {
        header.geometryValid = false;
    }
    // Built even when geometryValid was cleared, from whatever defaults remain.
    header.matrix = sliceFrameMatrix(row, column, position, orientation, headFeet);
}

// Absent PET reals keep their defaults of 0; absent Decay Correction and Units take the same codes
// (4 and 3) as unrecognised texts.
void readPetValues(dcmSDK::dcmReader& reader, DicomHeader& header) {
    std::string text;
    readReal(reader, dicomTags::DecayFactor, header.decayFactor);
    header.decayCorrection =
        readTagText(reader, dicomTags::DecayCorrection, text) ? decayCorrectionCode(text) : 4;
    readReal(reader, dicomTags::RadionuclideTotalDose, header.totalDose);
    readReal(reader, dicomTags::SuvScaleFactor, header.suvFactor);
    readReal(reader, dicomTags::RadionuclideHalfLife, header.halfLife);
    header.units = readTagText(reader, dicomTags::Units, text) ? unitsCode(text) : 3;
    // decayValid is whatever readPetDates decides; nothing else here sets it.
    readPetDates(reader, header.acquired, header.injected, header.decayValid);
}

// NaN counts as fractional, since NaN compares unequal to itself; infinities do not.
bool hasFraction(float value) {
    return std::trunc(value) != value;
}

// The double path: each value is truncated toward zero, NaN becomes 0, and the clamp comes before
// the cast so the conversion is always in range. Sample 1000, slope 0.5, intercept -1024.5 gives
// -524.5, truncated to -524.
template <typename S, typename T>
void rescaleSamples(const S* source, size_t count, float slope, float intercept, double lowest,
                    double highest, T* target) {
    const double a = slope;
    const double b = intercept;
    for (size_t i = 0; i < count; ++i) {
        double value = std::trunc(double(source[i]) * a + b);
        if (std::isnan(value)) {
            value = 0.0;
        }
        value = value < lowest ? lowest : (value > highest ? highest : value);
        target[i] = static_cast<T>(value);
    }
}

// Block of samples converted together; a fixed trip count lets the compiler vectorise the block.
constexpr std::size_t kBlock = 16;

// Integral slope and intercept, the usual CT case: the double path's values, in integer
// arithmetic. Every product and sum stays inside 32 bits for the bounds rescaleIsIntegral allows.
#if defined(__SSE2__)
// Slope 1 onto the whole range of T, the CT case: eight samples widened to 32 bits, the intercept
// added, and narrowed back with saturation, which is the clamp to T's range. The count done.
template <typename S, typename T>
std::size_t addInterceptSaturating(const S* source, std::size_t count, std::int32_t intercept,
                                   T* target) {
    const __m128i offset = _mm_set1_epi32(intercept);
    // Unsigned targets saturate about the middle of their range, then move back up.
    const __m128i bias = _mm_set1_epi32(std::is_signed_v<T> ? 0 : 32768);
    // XOR with 0x8000 adds 32768 back modulo 2^16 after the signed pack.
    const __m128i flip = _mm_set1_epi16(std::is_signed_v<T> ? 0 : std::int16_t(-32768));
    std::size_t i = 0;
    // Whole groups of eight only; the returned index is the first sample left for
    // rescaleIntegral's loops. T is a 16-bit type in every use here, so eight results fill the
    // 16-byte store.
    for (; i + 8 <= count; i += 8) {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        __m128i low;
        __m128i high;
        if constexpr (std::is_signed_v<S>) {
            // Unpacking a sample with itself places it in the upper half of each 32-bit lane; the
            // arithmetic shift by 16 brings it down sign-extended.
            low = _mm_srai_epi32(_mm_unpacklo_epi16(samples, samples), 16);
            high = _mm_srai_epi32(_mm_unpackhi_epi16(samples, samples), 16);
        } else {
            // Zero in the upper half zero-extends unsigned samples.
            low = _mm_unpacklo_epi16(samples, _mm_setzero_si128());
            high = _mm_unpackhi_epi16(samples, _mm_setzero_si128());
        }
        // For a uint16 target, sample 60000 with intercept 10000 gives 70000 - 32768 = 37232,
        // which the pack saturates to 32767 and the flip turns into 65535; sample 100 with
        // intercept -1024 saturates to -32768 and flips to 0.
        low = _mm_sub_epi32(_mm_add_epi32(low, offset), bias);
        high = _mm_sub_epi32(_mm_add_epi32(high, offset), bias);
        const __m128i packed = _mm_xor_si128(_mm_packs_epi32(low, high), flip);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), packed);
    }
    return i;
}
#endif

// The integer path: for integral slope and intercept the product and sum are exact, so truncation
// changes nothing and the results match rescaleSamples. The largest case, 65535 * 16384 +
// 536870912 = 1610596352, still fits a signed 32-bit value.
template <typename S, typename T>
void rescaleIntegral(const S* __restrict source, std::size_t count, std::int32_t slope,
                     std::int32_t intercept, std::int32_t lowest, std::int32_t highest,
                     T* __restrict target) {
    // Clamped in 32 bits before the narrowing conversion, so out-of-range values saturate rather
    // than wrap.
    auto one = [=](S sample) {
        const std::int32_t value = std::int32_t(sample) * slope + intercept;
        return T(std::min(std::max(value, lowest), highest));
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    // The SIMD path needs 16-bit samples, slope 1 and a clamp to T's full range, which
    // convertPixels passes for both 16-bit targets; any other case starts the scalar loops at 0.
    if constexpr (sizeof(S) == 2) {
        if (slope == 1 && lowest == std::numeric_limits<T>::min() &&
            highest == std::numeric_limits<T>::max()) {
            i = addInterceptSaturating(source, count, intercept, target);
        }
    }
#endif
    // Blocks of kBlock first, then the remaining samples one by one.
    for (; i + kBlock <= count; i += kBlock) {
        for (std::size_t k = 0; k < kBlock; ++k) {
            target[i + k] = one(source[i + k]);
        }
    }
    for (; i < count; ++i) {
        target[i] = one(source[i]);
    }
}

// The bounds keep rescaleIntegral's arithmetic inside 32 bits. Slope 1 with intercept -1024 takes
// the integer path; slope 1.5, or a NaN slope, takes the double path.
bool rescaleIsIntegral(float slope, float intercept) {
    return !hasFraction(slope) && !hasFraction(intercept) && std::fabs(slope) <= 16384.0f &&
           std::fabs(intercept) <= 536870912.0f;
}

template <typename S, typename T>
void rescaleTyped(const S* source, std::size_t count, float slope, float intercept,
                  std::int32_t lowest, std::int32_t highest, T* target) {
    if (rescaleIsIntegral(slope, intercept)) {
        rescaleIntegral(source, count, std::int32_t(slope), std::int32_t(intercept), lowest,
                        highest, target);
    } else {
        rescaleSamples(source, count, slope, intercept, lowest, highest, target);
    }
}

// The library's samples (bytes or 16-bit words, signed or not) rescaled into T's range.
template <typename T>
void rescaleLibrarySamples(const void* source, int libraryType, bool signedSamples,
                           std::size_t count, float slope, float intercept, std::int32_t lowest,
                           std::int32_t highest, T* target) {
    // Signedness comes from signCode, not from the library type: PIXEL_UINT8 samples are read as
    // int8 when signed. Any other library type is read as 16-bit words.
    if (libraryType == dcmSDK::dcmReader::PIXEL_UINT8) {
        if (signedSamples) {
            rescaleTyped(static_cast<const std::int8_t*>(source), count, slope, intercept, lowest,
                         highest, target);
        } else {
            rescaleTyped(static_cast<const std::uint8_t*>(source), count, slope, intercept, lowest,
                         highest, target);
        }
    } else if (signedSamples) {
        rescaleTyped(static_cast<const std::int16_t*>(source), count, slope, intercept, lowest,
                     highest, target);
    } else {
        rescaleTyped(static_cast<const std::uint16_t*>(source), count, slope, intercept, lowest,
                     highest, target);
    }
}

// Float arithmetic with no truncation or clamp; every 8-bit and 16-bit sample converts to float
// exactly before the rescale.
template <typename S>
void rescaleToFloat(const S* source, std::size_t count, float slope, float intercept, float* out) {
    for (size_t i = 0; i < count; ++i) {
        out[i] = float(source[i]) * slope + intercept;
    }
}

}  // namespace

// On failure text is cleared, so a caller reusing one string never keeps a previous tag's value.
bool readTagText(dcmSDK::dcmReader& reader, DicomTag tag, std::string& text) {
    char buffer[kTagTextSize];
    if (!reader.readDicomTagString(tag.group, tag.element, buffer, kTagTextSize)) {
        text.clear();
        return false;
    }
    text = buffer;
    return true;
}

// PT's code 1 is what selects PET reading in readDicomHeader and float pixels in choosePixelType.
int modalityCode(const std::string& text) {
    if (text == "CT") {
        return 0;
    }
    if (text == "PT") {
        return 1;
    }
    if (text == "US") {
        return 2;
    }
    if (text == "MR") {
        return 3;
    }
    if (text == "DR" || text == "DX") {
        return 4;
    }
    if (text == "NM") {
        return 5;
    }
    if (text == "XA") {
        return 6;
    }
    return 7;
}

// The first exact match wins; on a miss both codes keep their incoming values.
bool patientPositionCodes(const std::string& text, int& orientationCode, int& headFeetCode) {
    for (const PositionName& position : kPositions) {
        if (text == position.text) {
            orientationCode = position.orientation;
            headFeetCode = position.headFeet;
            return true;
        }
    }
    return false;
}

// Case-sensitive, so "m" and an empty text both give 3.
int sexCode(const std::string& text) {
    if (text == "M") {
        return 1;
    }
    return text == "F" ? 2 : 3;
}

int decayCorrectionCode(const std::string& text) {
    if (text == "ADMIN") {
        return 1;
    }
    if (text == "START") {
        return 2;
    }
    return text == "NONE" ? 3 : 4;
}

int unitsCode(const std::string& text) {
    if (text == "BQML") {
        return 1;
    }
    return text == "CNTS" ? 2 : 3;
}

// Never empty: an empty text gives one value 0, and "1\2\" gives 1, 2, 0. When no backslash
// remains, end is npos and substr takes the rest of the text.
std::vector<double> splitDecimals(const std::string& text) {
    std::vector<double> values;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\\', start);
        values.push_back(textToReal(text.substr(start, end - start)));
        if (end == std::string::npos) {
            return values;
        }
        start = end + 1;
    }
}

// On false, values holds those read before the bad one: "1.5\x" fails with values {1.5}. An empty
// text, or one ending in a backslash, fails because an empty piece reads no number.
bool splitFiniteDecimals(const std::string& text, std::vector<double>& values) {
    values.clear();
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\\', start);
        double value = 0.0;
        if (!textToFiniteReal(text.substr(start, end - start), value)) {
            return false;
        }
        values.push_back(value);
        if (end == std::string::npos) {
            return true;
        }
        start = end + 1;
    }
}

// strtod skips leading white space and reads only a prefix, so "12abc" gives 12; "abc" reads
// nothing, and "1e40" is a finite double but beyond float, so both fail. value is untouched on
// false.
bool textToFiniteReal(const std::string& text, double& value) {
    char* end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    // The records keep single-precision values: what overflows them is not finite either.
    if (end == text.c_str() || !std::isfinite(read) ||
        std::fabs(read) > std::numeric_limits<float>::max()) {
        return false;
    }
    value = read;
    return true;
}

// 0 when the text has no leading integer; "2.9" reads as 2.
int textToInt(const std::string& text) {
    int value = 0;
    integerFromText(text, value);
    return value;
}

// strtoll itself saturates on overflow, and the result is then clamped to int, so "99999999999"
// gives 2147483647. value is untouched when there are no digits.
bool integerFromText(const std::string& text, int& value) {
    const char* start = text.c_str();
    char* end = nullptr;
    const long long read = std::strtoll(start, &end, 10);
    if (end == start) {
        return false;
    }
    value = static_cast<int>(
        std::max<long long>(std::numeric_limits<int>::min(),
                            std::min<long long>(read, std::numeric_limits<int>::max())));
    return true;
}

// 0 when there is no number; strtod also accepts texts such as "inf" and "nan", which is why the
// finite variants exist.
double textToReal(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

// "", "0" and "abc" all read as 0 and fail, as does "40000"; "3.7" reads as 3. frames is untouched
// on false.
bool framesFromText(const std::string& text, int& frames) {
    const int value = textToInt(text);
    if (value < 1 || value > kMaxFrames) {
        return false;
    }
    frames = value;
    return true;
}

bool usablePosition(const std::vector<double>& values) {
    return values.size() == 3 && allFinite(values);
}

// Row (1,0,0) with column (0,0.995,0.01) passes: the column's length is about 0.995 and the dot
// product is 0.
bool usableOrientation(const std::vector<double>& values) {
    if (values.size() != 6 || !allFinite(values)) {
        return false;
    }
    const double* row = values.data();
    const double* column = values.data() + 3;
    const double rowLength = length(row);
    const double columnLength = length(column);
    if (std::fabs(rowLength - 1.0) > kUnitTolerance ||
        std::fabs(columnLength - 1.0) > kUnitTolerance) {
        return false;
    }
    const double dot = row[0] * column[0] + row[1] * column[1] + row[2] * column[2];
    // The tolerance is scaled by both lengths, so it bounds the cosine of the angle; row (1,0,0)
    // with column (0.02,1,0) has a dot product of 0.02 and fails.
    return std::fabs(dot) <= kRightAngleTolerance * rowLength * columnLength;
}

bool usablePixelSpacing(const std::vector<double>& values) {
    return values.size() == 2 && allFinite(values) &&
           std::all_of(values.begin(), values.end(), [](double value) {
               return value >= kMinPixelSpacing && value <= kMaxPixelSpacing;
           });
}

// The starting mapping (x, z, -y) serves head first with orientation 0, and also head/feet 2 or
// any other code. Head first, orientation 0 maps (1,2,3) to (1,3,-2); feet first, orientation 0
// maps it to (-1,-3,-2).
cocos2d::Vec3 patientToWorld(const double v[3], int orientationCode, int headFeetCode) {
    const double x = v[0];
    const double y = v[1];
    const double z = v[2];
    double w[3] = {x, z, -y};
    if (headFeetCode == 1) {
        switch (orientationCode) {
        case 1:
            w[0] = x, w[1] = -z, w[2] = y;
            break;
        case 2:
            w[0] = -y, w[1] = -z, w[2] = x;
            break;
        case 3:
            w[0] = y, w[1] = -z, w[2] = -x;
            break;
        default:
            w[0] = -x, w[1] = -z, w[2] = -y;
            break;
        }
    } else if (headFeetCode == 0) {
        switch (orientationCode) {
        case 1:
            w[0] = -x, w[1] = z, w[2] = y;
            break;
        case 2:
            w[0] = y, w[1] = z, w[2] = x;
            break;
        case 3:
            w[0] = -y, w[1] = z, w[2] = -x;
            break;
        default:
            break;
        }
    }
    return cocos2d::Vec3(static_cast<float>(w[0]), static_cast<float>(w[1]),
                         static_cast<float>(w[2]));
}

// The normal is the cross product of the mapped directions, so its handedness follows the mapping:
// r (1,0,0) and c (0,1,0) give n (0,0,1).
cocos2d::Mat4 sliceFrameMatrix(const double row[3], const double column[3],
                               const double position[3], int orientationCode, int headFeetCode) {
    const cocos2d::Vec3 r = patientToWorld(row, orientationCode, headFeetCode);
    const cocos2d::Vec3 c = patientToWorld(column, orientationCode, headFeetCode);
    const cocos2d::Vec3 p = patientToWorld(position, orientationCode, headFeetCode);
    const cocos2d::Vec3 n(r.y * c.z - r.z * c.y, r.z * c.x - r.x * c.z, r.x * c.y - r.y * c.x);
    cocos2d::Mat4 matrix;
    const cocos2d::Vec3 columns[4] = {r, c, n, p};
    // Each vector fills four consecutive entries of m, Mat4's column-major layout, with 0 last for
    // the directions and 1 for the position, which makes p the translation.
    for (int i = 0; i < 4; ++i) {
        matrix.m[i * 4 + 0] = columns[i].x;
        matrix.m[i * 4 + 1] = columns[i].y;
        matrix.m[i * 4 + 2] = columns[i].z;
        matrix.m[i * 4 + 3] = i == 3 ? 1.0f : 0.0f;
    }
    return matrix;
}

int choosePixelType(int bitsAllocated, int libraryType, int modality, float rescaleSlope,
                    float rescaleIntercept, int signCode) {
    // 24 bits means RGB whatever the library reports.
    if (bitsAllocated == 24) {
        return PIXEL_RGB24;
    }
    if (bitsAllocated == 8 && libraryType == dcmSDK::dcmReader::PIXEL_RGB) {
        return PIXEL_RGB24;
    }
    const bool eightBits = bitsAllocated == 8 && libraryType == dcmSDK::dcmReader::PIXEL_UINT8;
    // Any other combination, 16 bits with byte samples for instance, is refused.
    if (!eightBits && (bitsAllocated != 16 || libraryType != dcmSDK::dcmReader::PIXEL_INT16)) {
        return -1;
    }
    // Unsigned bytes that the rescale leaves as they are stay bytes; any other 8-bit samples are
    // held as 16-bit ones would be.
    if (eightBits && !hasSignedSamples(signCode) && rescaleSlope == 1.0f &&
        rescaleIntercept == 0.0f) {
        return PIXEL_UINT8;
    }
    // PET is always float, as is any fractional rescale or a slope above 1: slope 2 with intercept
    // -1024 gives float.
    if (modality == 1 || hasFraction(rescaleSlope) || hasFraction(rescaleIntercept) ||
        rescaleSlope > 1.0f) {
        return PIXEL_FLOAT32;
    }
    // Signed whenever samples are signed or the rescale can make values negative.
    const int type = hasSignedSamples(signCode) || rescaleIntercept < 0.0f || rescaleSlope < 0.0f
                         ? PIXEL_INT16
                         : PIXEL_UINT16;
    if (eightBits) {
        // Every 8-bit value fits a float; a 16-bit type only when the rescale keeps all 255 steps
        // in its range.
        const bool isSigned = hasSignedSamples(signCode);
        const double first = (isSigned ? -128.0 : 0.0) * rescaleSlope + rescaleIntercept;
        const double last = (isSigned ? 127.0 : 255.0) * rescaleSlope + rescaleIntercept;
        float lowest = 0.0f;
        float highest = 0.0f;
        pixelValueRange(type, lowest, highest);
        // Unsigned bytes with slope 1 and intercept -1024 span -1024 to -769 and stay INT16; with
        // intercept 65500 they reach 65755, past UINT16 as pixelValueRange gives it, so they
        // become float.
        if (std::min(first, last) < lowest || std::max(first, last) > highest) {
            return PIXEL_FLOAT32;
        }
    }
    return type;
}

// The pairs convertPixels can fill; 8-bit samples reach every single-channel type, 16-bit ones
// every type except bytes.
bool convertsFrom(int libraryType, int pixelType) {
    switch (libraryType) {
    case dcmSDK::dcmReader::PIXEL_UINT8:
        return pixelType == PIXEL_UINT8 || pixelType == PIXEL_INT16 || pixelType == PIXEL_UINT16 ||
               pixelType == PIXEL_FLOAT32;
    case dcmSDK::dcmReader::PIXEL_INT16:
        return pixelType == PIXEL_INT16 || pixelType == PIXEL_UINT16 || pixelType == PIXEL_FLOAT32;
    case dcmSDK::dcmReader::PIXEL_RGB:
        return pixelType == PIXEL_RGB24;
    default:
        return false;
    }
}

// Bytes and RGB are always copied. For 16-bit types, choosePixelType leaves only integral slopes
// and intercepts, for which this is slope 1 and intercept 0 from 16-bit samples.
bool convertsAsCopy(int libraryType, int pixelType, float rescaleSlope, float rescaleIntercept) {
    switch (pixelType) {
    case PIXEL_UINT8:
    case PIXEL_RGB24:
        return true;
    case PIXEL_INT16:
    case PIXEL_UINT16:
        return libraryType == dcmSDK::dcmReader::PIXEL_INT16 && std::trunc(rescaleSlope) == 1.0f &&
               std::trunc(rescaleIntercept) == 0.0f;
    default:
        return false;
    }
}

void convertPixels(const void* source, int libraryType, std::size_t count, int pixelType,
                   float rescaleSlope, float rescaleIntercept, int signCode, void* target) {
    const bool signedSamples = hasSignedSamples(signCode);
    switch (pixelType) {
    case PIXEL_UINT8:
        // One byte per sample, three per sample for RGB below, two for 16-bit types.
        std::memcpy(target, source, count);
        return;
    case PIXEL_RGB24:
        std::memcpy(target, source, count * 3);
        return;
    case PIXEL_INT16:
    case PIXEL_UINT16:
        if (convertsAsCopy(libraryType, pixelType, rescaleSlope, rescaleIntercept)) {
            std::memcpy(target, source, count * 2);
        } else if (pixelType == PIXEL_INT16) {
            // These bounds are each target type's full range, which lets rescaleIntegral take its
            // SIMD path when the slope is 1.
            rescaleLibrarySamples(source, libraryType, signedSamples, count, rescaleSlope,
                                  rescaleIntercept, -32768, 32767,
                                  static_cast<std::int16_t*>(target));
        } else {
            rescaleLibrarySamples(source, libraryType, signedSamples, count, rescaleSlope,
                                  rescaleIntercept, 0, 65535, static_cast<std::uint16_t*>(target));
        }
        return;
    case PIXEL_FLOAT32: {
        float* out = static_cast<float*>(target);
        if (libraryType == dcmSDK::dcmReader::PIXEL_UINT8) {
            if (signedSamples) {
                rescaleToFloat(static_cast<const std::int8_t*>(source), count, rescaleSlope,
                               rescaleIntercept, out);
            } else {
                rescaleToFloat(static_cast<const std::uint8_t*>(source), count, rescaleSlope,
                               rescaleIntercept, out);
            }
        } else if (signedSamples) {
            rescaleToFloat(static_cast<const std::int16_t*>(source), count, rescaleSlope,
                           rescaleIntercept, out);
        } else {
            rescaleToFloat(static_cast<const std::uint16_t*>(source), count, rescaleSlope,
                           rescaleIntercept, out);
        }
        return;
    }
    // Nothing is written for -1 or any unknown type.
    default:
        return;
    }
}

// Fields past the end of the text become 0: a four-character text sets only the year.
void parseDicomDate(const std::string& text, DicomDateTime& value) {
    value.year = digitsAt(text, 0, 4);
    value.month = digitsAt(text, 4, 2);
    value.day = digitsAt(text, 6, 2);
}

// Only the time fields change, and any fraction after the seconds is ignored; readPetDates relies
// on the date fields staying as they were.
void parseDicomTime(const std::string& text, DicomDateTime& value) {
    value.hour = digitsAt(text, 0, 2);
    value.minute = digitsAt(text, 2, 2);
    value.second = digitsAt(text, 4, 2);
}

// Anything after the seconds, such as a fraction or an offset, is ignored.
void parseDicomDateTime(const std::string& text, DicomDateTime& value) {
    parseDicomDate(text, value);
    value.hour = digitsAt(text, 8, 2);
    value.minute = digitsAt(text, 10, 2);
    value.second = digitsAt(text, 12, 2);
}

bool readDicomHeader(dcmSDK::dcmReader& reader, const DicomHeaderRules& rules,
                     DicomHeader& header) {
    // The reset clears everything a previous file left in the record.
    header = DicomHeader();
    header.patientWeight = rules.absentWeightAndSize;
    header.patientSize = rules.absentWeightAndSize;
    header.acquired = rules.absentDate;
    header.injected = rules.absentDate;
    std::string text;

    header.modality =
        readTagText(reader, dicomTags::Modality, text) ? modalityCode(text) : rules.absentModality;
    const bool pet = header.modality == 1;
    // Needs the modality read just above.
    readGeometry(reader, rules, header);

    unsigned short columns = 0;
    unsigned short rows = 0;
    if (!reader.readDicomTagUint16(dicomTags::Columns.group, dicomTags::Columns.element, columns) ||
        !reader.readDicomTagUint16(dicomTags::Rows.group, dicomTags::Rows.element, rows)) {
        // Geometry and modality are already filled when this returns false.
        return false;
    }
    header.width = columns;
    header.height = rows;
    // An absent Number of Frames keeps the default of 1.
    if (readTagText(reader, dicomTags::NumberOfFrames, text) &&
        !framesFromText(text, header.frames)) {
        return false;
    }

    std::vector<double> values;
    if (readTagText(reader, dicomTags::PixelSpacing, text) && splitFiniteDecimals(text, values) &&
        usablePixelSpacing(values)) {
        header.hasPixelSpacing = true;
        header.spacingX = static_cast<float>(values[1]);
        header.spacingY = static_cast<float>(values[0]);
    }

    // Kept as raw text; sexCode maps it when needed.
    readTagText(reader, dicomTags::PatientSex, header.sex);
    // Absent values keep rules.absentWeightAndSize.
    readReal(reader, dicomTags::PatientWeight, header.patientWeight);
    readReal(reader, dicomTags::PatientSize, header.patientSize);
    if (rules.extrasOfEveryModality || header.modality == 0) {
        readTagText(reader, dicomTags::ScanOptions, header.scanOptions);
    }
    if (rules.extrasOfEveryModality || pet) {
        header.triggerTime = readShort(reader, dicomTags::TriggerTime);
    }
    if (rules.extrasOfEveryModality) {
        header.rrIntervals = readShort(reader, dicomTags::NumberOfRRIntervals);
        header.timeSlots = readShort(reader, dicomTags::NumberOfTimeSlots);
        header.slicesPerPhase = readShort(reader, dicomTags::NumberOfSlices);
        header.timeSlices = readShort(reader, dicomTags::NumberOfTimeSlices);
    }

    // Defaults to 8 when the tag is absent.
    unsigned short bitsAllocated = 8;
    reader.readDicomTagUint16(dicomTags::BitsAllocated.group, dicomTags::BitsAllocated.element,
                              bitsAllocated);
    header.bitsAllocated = bitsAllocated;
    if (readTagText(reader, dicomTags::RescaleIntercept, text)) {
        // A text that is not a finite single-precision number is passed on as NaN rather than 0.
        header.rescaleIntercept =
            static_cast<float>(dcmSDK::usableRescaleIntercept(finiteRealOrNaN(text)));
    }
    if (readTagText(reader, dicomTags::RescaleSlope, text)) {
        header.rescaleSlope = static_cast<float>(dcmSDK::usableRescaleSlope(finiteRealOrNaN(text)));
    }
    unsigned short representation = 0;
    reader.readDicomTagUint16(dicomTags::PixelRepresentation.group,
                              dicomTags::PixelRepresentation.element, representation);
    // Bit 0 marks signed samples and bit 1 marks MONOCHROME1, which is why hasSignedSamples
    // accepts 1 and 3.
    header.signCode = representation > 0 ? 1 : 0;
    if (readTagText(reader, dicomTags::PhotometricInterpretation, text) && text == "MONOCHROME1") {
        header.signCode += 2;
    }

    header.windowCentre = pet ? 10000.0f : 128.0f;
    header.windowWidth = pet ? 20000.0f : 255.0f;
    // 8-bit samples span 255 steps from 0, or from -128 when signed, through the rescale.
    if (!pet && header.bitsAllocated == 8) {
        // Unsigned, slope 1, intercept 0 gives centre 128 and width 255; signed, slope 2,
        // intercept 10 gives centre 10 and width 510.
        header.windowCentre =
            (hasSignedSamples(header.signCode) ? 0.0f : 128.0f) * header.rescaleSlope +
            header.rescaleIntercept;
        header.windowWidth = 255.0f * std::fabs(header.rescaleSlope);
    }
    double window = 0.0;
    // Only the leading number is read, so a multi-valued "40\400" gives 40.
    if (readTagText(reader, dicomTags::WindowCenter, text) && textToFiniteReal(text, window)) {
        header.windowCentre = static_cast<float>(window);
    }
    // window is tested here only after a successful read, so a value left from the centre is never
    // used.
    if (readTagText(reader, dicomTags::WindowWidth, text) && textToFiniteReal(text, window) &&
        window > 0.0) {
        header.windowWidth = static_cast<float>(window);
    }

    if (pet) {
        // Last, so PET values never affect anything read above.
        readPetValues(reader, header);
    }
    return true;
}

void readPetDates(dcmSDK::dcmReader& reader, DicomDateTime& acquired, DicomDateTime& injected,
                  bool& valid) {
    valid = true;
    std::string text;
    // More than 13 characters means at least a full date and time.
    if (readTagText(reader, dicomTags::AcquisitionDateTime, text) && text.size() > 13) {
        parseDicomDateTime(text, acquired);
    } else {
        // Tried in order: acquisition, series, then study; the first pair with an eight-character
        // date and a time of six or more characters wins.
        static const DicomTag kPairs[3][2] = {
            {dicomTags::AcquisitionDate, dicomTags::AcquisitionTime},
            {dicomTags::SeriesDate, dicomTags::SeriesTime},
            {dicomTags::StudyDate, dicomTags::StudyTime}};
        bool found = false;
        for (const auto& pair : kPairs) {
            std::string date;
            std::string time;
            if (readTagText(reader, pair[0], date) && date.size() == 8 &&
                readTagText(reader, pair[1], time) && time.size() >= 6) {
                parseDicomDate(date, acquired);
                parseDicomTime(time, acquired);
                found = true;
                break;
            }
        }
        if (!found) {
            // Only the year is set; the other fields keep what acquired held on entry, such as the
            // absent date readDicomHeader stored.
            acquired.year = 1900;
            valid = false;
        }
    }
    if (readTagText(reader, dicomTags::RadiopharmaceuticalStartDateTime, text) &&
        text.size() > 13) {
        parseDicomDateTime(text, injected);
    } else if (readTagText(reader, dicomTags::RadiopharmaceuticalStartTime, text) &&
               text.size() >= 6) {
        // A time without a date takes the acquisition date, then overwrites the time fields.
        injected = acquired;
        parseDicomTime(text, injected);
    } else {
        // injected keeps its incoming value.
        valid = false;
    }
}

}  // namespace isImageSDK
