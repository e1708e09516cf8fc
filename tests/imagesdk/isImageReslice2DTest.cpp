/*
 * Tests the oblique reslice of a voxel volume into one 2D slice, both through the isImageReslice2D
 * filter and through resliceVolume called directly with a ResliceRequest. ReferenceVolume samples
 * voxels by the trilinear and Catmull-Rom formulas, and referenceReslice walks the output plane
 * and folds slab planes the same way. Most tests require the filter's output to equal that walk
 * bit for bit. Other tests pin how the filter derives output size, spacing, slab samples and
 * origin from its matrix and input, what it copies into the output record, and which setters mark
 * data or only information modified. The thread and fingerprint tests require banded multithreaded
 * runs to reproduce the single-threaded bytes exactly.
 */
#include "imagesdk/data/isImageReslice2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VolumeFixture.h"
#include "VoxelAllocatorGuard.h"
#include "imagesdk/data/BandPool.h"
#include "imagesdk/data/isImagePlane.h"

using cocos2d::Mat4;
using cocos2d::Vec3;
using imagesdktest::loadVoxel;
using imagesdktest::makeVolume;
using imagesdktest::pixelAt;
using imagesdktest::RefPtr;
using imagesdktest::VoxelAllocatorGuard;
using isImageSDK::isImageData;
using isImageSDK::isImagePlane;
using isImageSDK::isImageReslice2D;
using isImageSDK::isSliceInfo;

namespace {

// Updating the output runs the filter when it is out of date; the reslice result is slice 0, and
// it is null when the filter gives no slice, as for RGB input below.
isSliceInfo* pullSlice(isImageSDK::isImageFilter* filter) {
    auto* out = static_cast<isImageData*>(filter->getOutput());
    out->update();
    return out->getSlice(0);
}

Mat4 translation(float x, float y, float z) {
    Mat4 m;
    Mat4::createTranslation(x, y, z, &m);
    return m;
}

// Columns given as the plane's x direction, y direction, normal and origin.
Mat4 frameOf(const Vec3& x, const Vec3& y, const Vec3& normal, const Vec3& origin) {
    Mat4 m;
    // Mat4 is column-major, so column c fills m[4c]..m[4c+2]; only rows 0 to 2 are written, and
    // the default identity leaves the bottom row as 0, 0, 0, 1.
    const Vec3* columns[4] = {&x, &y, &normal, &origin};
    for (int c = 0; c < 4; ++c) {
        m.m[4 * c + 0] = columns[c]->x;
        m.m[4 * c + 1] = columns[c]->y;
        m.m[4 * c + 2] = columns[c]->z;
    }
    return m;
}

// Lowest value each type holds: -32768 for INT16, a bound just inside float's largest magnitude
// for FLOAT32, and 0 for the unsigned types.
double typeLowest(int type) {
    return type == isImageSDK::PIXEL_INT16 ? -32768.0
                                           : (type == isImageSDK::PIXEL_FLOAT32 ? -3.35e38 : 0.0);
}
double typeHighest(int type) {
    switch (type) {
    case isImageSDK::PIXEL_UINT8:
        return 255.0;
    case isImageSDK::PIXEL_INT16:
        return 32767.0;
    case isImageSDK::PIXEL_UINT16:
        return 65535.0;
    default:
        return 3.35e38;
    }
}

// The value a sample takes in the output: truncated toward zero into the type's range.
double stored(float value, int type) {
    // Float output keeps the sample as it is, with no clamp at all.
    if (type == isImageSDK::PIXEL_FLOAT32) {
        return value;
    }
    // A NaN fails value == value and becomes the type's lowest value before it can reach trunc.
    if (!(value == value)) {
        return typeLowest(type);
    }
    // Clamping comes before truncating, so 300.0 in UINT8 gives 255 and -1.7 in INT16 gives -1.
    return std::trunc(std::min(std::max(double(value), typeLowest(type)), typeHighest(type)));
}

// Straightforward samplers written from the formulas, reading voxels one by one.
struct ReferenceVolume {
    // One contiguous buffer with x varying fastest, then y, then z, as voxel() indexes it.
    const void* voxels;
    int type;
    int w, h, n;
    // Spacing along x, y and z; positions passed to the samplers are in these units, with voxel
    // (0, 0, 0) at the origin.
    float sx, sy, sz;
    // Returned for every position a sampler rejects; referenceReslice has already converted it
    // into the pixel type.
    float background;

    // Indices are clamped to the edges, so neighbours that fall beyond the volume repeat the
    // border voxel rather than reading outside the buffer.
    double voxel(int x, int y, int z) const {
        x = std::min(std::max(x, 0), w - 1);
        y = std::min(std::max(y, 0), h - 1);
        z = std::min(std::max(z, 0), n - 1);
        return loadVoxel(voxels, std::size_t(x) + std::size_t(w) * (y + std::size_t(h) * z), type);
    }

    // Positions outside [0, (count - 1) * spacing] on any axis give the background; because the
    // test is negated, NaN positions give it too.
    double linear(float x, float y, float z) const {
        const float xMax = float(w - 1) * sx;
        const float yMax = float(h - 1) * sy;
        const float zMax = float(n - 1) * sz;
        if (!(x >= 0.0f && x <= xMax && y >= 0.0f && y <= yMax && z >= 0.0f && z <= zMax)) {
            return background;
        }
        // Scales by the reciprocal of the spacing: with sx = 0.5 and x = 0.75, fx = 1.5, so i = 1
        // and tx = 0.5.
        const float fx = x * (1.0f / sx);
        const float fy = y * (1.0f / sy);
        const float fz = z * (1.0f / sz);
        // The min keeps i at or below w - 1. At fx = w - 1 the fraction is 0, so the i + 1
        // neighbour, clamped by voxel(), carries no weight.
        const int i = std::min(int(fx), w - 1);
        const int j = std::min(int(fy), h - 1);
        const int k = std::min(int(fz), n - 1);
        const float tx = fx - float(i);
        const float ty = fy - float(j);
        const float tz = fz - float(k);
        // Weights of the two z layers. Each layer blends its four x/y corners bilinearly in single
        // precision, and only the final sum goes through stored().
        const float wz[2] = {1.0f - tz, tz};
        const float wy0 = 1.0f - ty;
        const float wx0 = 1.0f - tx;
        float sum = 0.0f;
        for (int s = 0; s < 2; ++s) {
            const int kk = k + s;
            const float v00 = float(voxel(i, j, kk));
            const float v10 = float(voxel(i + 1, j, kk));
            const float v01 = float(voxel(i, j + 1, kk));
            const float v11 = float(voxel(i + 1, j + 1, kk));
            sum += wz[s] * (wy0 * wx0 * v00 + tx * wy0 * v10 + ty * wx0 * v01 + ty * tx * v11);
        }
        return stored(sum, type);
    }

    // Weights for the neighbours at offsets -1, 0, +1 and +2. At t = 0 they are {0, 1, 0, 0} and
    // at t = 1 they are {0, 0, 1, 0}. For any t they sum to 1, because the t, t² and t³
    // coefficients each cancel.
    static void catmullRom(float t, float out[4]) {
        const float t2 = t * t;
        const float t3 = t2 * t;
        out[0] = 0.0f + -0.5f * t + 1.0f * t2 + -0.5f * t3;
        out[1] = 1.0f + 0.0f * t + -2.5f * t2 + 1.5f * t3;
        out[2] = 0.0f + 0.5f * t + 2.0f * t2 + -1.5f * t3;
        out[3] = 0.0f + 0.0f * t + -0.5f * t2 + 0.5f * t3;
    }

    double cubic(float x, float y, float z) const {
        const float fx = x * (1.0f / sx);
        const float fy = y * (1.0f / sy);
        const float fz = z * (1.0f / sz);
        // Fractional indices above -1 on every axis are accepted; the negated form also sends NaN
        // to the background.
        if (!(fx > -1.0f && fy > -1.0f && fz > -1.0f)) {
            return background;
        }
        // int() truncates toward zero, so fx in (-1, 0) gives i = 0 with a negative fraction; for
        // example, fx = -0.25 evaluates the weights at t = -0.25.
        const int i = int(fx);
        const int j = int(fy);
        const int k = int(fz);
        // Indices up to count - 1 are kept, so fx just below w is still sampled; the i + 1 and i +
        // 2 neighbours then repeat the edge through voxel().
        if (i > w - 1 || j > h - 1 || k > n - 1) {
            return background;
        }
        float wx[4];
        float wy[4];
        float wz[4];
        catmullRom(fx - float(i), wx);
        catmullRom(fy - float(j), wy);
        catmullRom(fz - float(k), wz);
        float sum = 0.0f;
        for (int c = 0; c < 4; ++c) {
            for (int b = 0; b < 4; ++b) {
                for (int a = 0; a < 4; ++a) {
                    // The 4 × 4 × 4 neighbours from i-1..i+2, j-1..j+2 and k-1..k+2 are weighted
                    // by the product of the three 1D weights. The sum can overshoot the voxel
                    // range, and stored() clamps it for integer types.
                    sum += wz[c] * wy[b] * wx[a] * float(voxel(i - 1 + a, j - 1 + b, k - 1 + c));
                }
            }
        }
        return stored(sum, type);
    }
};

// The reslice written out step by step: each plane's start and each row's start computed from the
// origin in double precision, the walk along a row carried in single precision, slabs folded
// through a double buffer.
// What a reslice is asked for: the frame, output size and spacings, slab and kernel.
struct ResliceAsked {
    // Columns 0 to 2 are the plane's x direction, y direction and normal; column 3 is its origin
    // in volume space, laid out as frameOf builds it.
    Mat4 m;
    int width;
    int height;
    float spacingX;
    float spacingY;
    // Distance between neighbouring slab planes along the normal.
    float slabStep;
    // Below 2 the reslice takes one plane with no offset.
    int samples;
    // 0 folds by minimum and 1 by maximum; other values sum, with 2 dividing by samples and 3
    // keeping the clamped sum.
    int mode;
    bool tricubic;
    float background;
};

std::vector<double> referenceReslice(isImageData* v, const ResliceAsked& asked) {
    // The background goes through stored() first, so -1024 asked of a UINT8 volume becomes 0, and
    // rejected samples equal a value the output type can hold.
    ReferenceVolume ref{
        v->voxels,     v->pixelType,  v->width,
        v->height,     v->sliceCount, v->spacing[0],
        v->spacing[1], v->spacing[2], float(stored(asked.background, v->pixelType))};
    const Mat4& m = asked.m;
    const int width = asked.width;
    const int height = asked.height;
    const int samples = asked.samples;
    const int mode = asked.mode;
    const bool tricubic = asked.tricubic;
    float X[3], Y[3], Z[3];
    // Per-pixel steps in float: the x column scaled by spacingX, the y column by spacingY, and the
    // normal by slabStep.
    for (int c = 0; c < 3; ++c) {
        X[c] = asked.spacingX * m.m[c];
        Y[c] = asked.spacingY * m.m[4 + c];
        Z[c] = asked.slabStep * m.m[8 + c];
    }
    const int planes = samples < 2 ? 1 : samples;
    std::vector<double> out(std::size_t(width) * height);
    std::vector<double> sums(out.size());
    for (int plane = 0; plane < planes; ++plane) {
        float start[3];
        for (int c = 0; c < 3; ++c) {
            // Plane offsets start at -samples/2 and rise in whole steps; 5 samples give -2.5,
            // -1.5, -0.5, 0.5 and 1.5 steps along the normal.
            const double offset = samples < 2 ? 0.0 : double(plane) - samples * 0.5;
            // Each plane start is computed from the origin in double and rounded to float once, so
            // no error builds up from one plane to the next.
            start[c] = float(double(m.m[12 + c]) + offset * double(Z[c]));
        }
        for (int j = 0; j < height; ++j) {
            float p[3];
            for (int c = 0; c < 3; ++c) {
                // Each row start is likewise computed from the plane start in double. Only the
                // walk along a row accumulates in float (the p += X below), and the expected bits
                // depend on exactly this order.
                p[c] = float(double(start[c]) + double(j) * double(Y[c]));
            }
            for (int i = 0; i < width; ++i) {
                const double s =
                    tricubic ? ref.cubic(p[0], p[1], p[2]) : ref.linear(p[0], p[1], p[2]);
                double& o = out[std::size_t(j) * width + i];
                // The first plane seeds both the min/max result and the running sum; later planes
                // fold into one or the other by mode. Samples are already converted by stored(),
                // so min and max compare type values.
                if (plane == 0) {
                    o = s;
                    sums[std::size_t(j) * width + i] = s;
                } else if (mode == 1) {
                    o = std::max(o, s);
                } else if (mode == 0) {
                    o = std::min(o, s);
                } else {
                    sums[std::size_t(j) * width + i] += s;
                }
                for (int c = 0; c < 3; ++c) {
                    p[c] += X[c];
                }
            }
        }
    }
    // Mean and sum are finished only with two or more planes; a single plane keeps its sample as
    // it is.
    if (samples >= 2 && (mode == 2 || mode == 3)) {
        const bool isFloat = v->pixelType == isImageSDK::PIXEL_FLOAT32;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Sum clamps to the type range: three UINT16 samples of 30000 give 90000, clamped to
            // 65535. Mean multiplies by the reciprocal of samples: (-1000 - 1001 - 1001) * (1/3) ≈
            // -1000.67.
            const double value = mode == 3 ? std::min(std::max(sums[i], typeLowest(v->pixelType)),
                                                      typeHighest(v->pixelType))
                                           : sums[i] * (1.0 / samples);
            // Float output rounds the double to float once. Integer output truncates toward zero,
            // so the mean above stores -1000.
            out[i] = isFloat ? double(float(value)) : std::trunc(value);
        }
    }
    return out;
}

std::vector<double> referenceReslice(isImageData* v, const isImageReslice2D* filter) {
    // Reads back the size, spacings, slab samples, step and kernel the filter derived, so the walk
    // follows whatever the filter chose for its current matrix and thickness.
    return referenceReslice(v, {filter->getResliceMatrix(), filter->getOutputWidth(),
                                filter->getOutputHeight(), filter->getOutputSpacingX(),
                                filter->getOutputSpacingY(), filter->getSlabStep(),
                                filter->getSlabSamples(), filter->getSlabMode(),
                                filter->getInterpolation() == isImageSDK::INTERPOLATION_TRICUBIC,
                                filter->getBackground()});
}

double spreadValue(int type, int x, int y, int z) {
    // Unsigned 32-bit products wrap by definition, so each position maps to a fixed, well-mixed
    // value.
    const std::uint32_t hash =
        std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^ std::uint32_t(z) * 83492791u;
    // The remainder is mapped onto [0, 1], so both ends of the range can occur.
    const double unit = double(hash % 10007) / 10006.0;
    switch (type) {
    case isImageSDK::PIXEL_UINT8:
        // UINT8 spans 0 to 255, INT16 spans -32768 to 32767 and UINT16 spans 0 to 65535, so the
        // saturation ends of each type can be reached.
        return std::floor(unit * 255.0);
    case isImageSDK::PIXEL_INT16:
        return std::floor(unit * 65535.0) - 32768.0;
    case isImageSDK::PIXEL_UINT16:
        return std::floor(unit * 65535.0);
    default:
        return unit * 2e4 - 1e4 + 0.37;
    }
}

struct ObliqueCase {
    // Index used by obliqueName's table: 0 u8, 1 s16, 2 f32, 3 u16.
    int pixelType;
    // 1 for trilinear and 2 for tricubic, as obliqueName reads it.
    int interpolation;
    int mode;
    // A value below 1 gives a single plane in these cases.
    float thickness;
};

class ResliceAgainstReference : public ::testing::TestWithParam<ObliqueCase> {};

TEST_P(ResliceAgainstReference, EveryPixelMatchesTheStepByStepResult) {
    const ObliqueCase c = GetParam();
    // A small anisotropic volume, so oblique planes cross its edges and both the background and
    // border paths are reached.
    const float spacing[3] = {0.7f, 0.9f, 1.3f};
    RefPtr<isImageData> volume =
        makeVolume(9, 8, 7, c.pixelType, spacing,
                   [&](int x, int y, int z) { return spreadValue(c.pixelType, x, y, z); });
    RefPtr<isImageReslice2D> filter(isImageReslice2D::create());
    filter->setInputData(volume.get());
    filter->setInterpolation(c.interpolation);
    filter->setSlabMode(c.mode);

    Mat4 tilted;
    Mat4::createRotation(Vec3(1.0f, 2.0f, 3.0f), 0.5f, &tilted);
    Mat4 turned;
    Mat4::createRotation(Vec3(0.0f, 1.0f, 0.0f), 1.5707964f, &turned);
    Mat4 steep;
    Mat4::createRotation(Vec3(-1.0f, 0.2f, 0.1f), 2.4f, &steep);
    // The identity frame plus three rotated frames, with origins near the centre of the 5.6 × 6.3
    // × 7.8 extent. 1.5707964 rad turns the plane a quarter turn about y.
    const Mat4 matrices[] = {Mat4::IDENTITY, translation(2.8f, 3.6f, 3.9f) * tilted,
                             translation(3.0f, 3.0f, 4.0f) * turned,
                             translation(2.0f, 4.0f, 2.5f) * steep};
    for (const Mat4& matrix : matrices) {
        filter->setResliceMatrix(matrix);
        // The thickness is set again after each matrix, so the slab samples and step are derived
        // for the new frame before the run.
        filter->setSlabThickness(c.thickness);
        isSliceInfo* slice = pullSlice(filter.get());
        ASSERT_NE(slice, nullptr);
        const std::vector<double> expected = referenceReslice(volume.get(), filter.get());
        ASSERT_EQ(std::size_t(slice->width) * slice->height, expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Every element must match exactly; each is read back as a double through loadVoxel.
            ASSERT_EQ(loadVoxel(slice->data, i, c.pixelType), expected[i]) << "element " << i;
        }
    }
}

std::vector<ObliqueCase> obliqueCases() {
    // Gives 4 types × 2 kernels × (one single-plane case plus 4 modes at thickness 5), that is 40
    // cases. The single-plane cases use mode 1, which their names ignore.
    std::vector<ObliqueCase> cases;
    for (int type : {0, 1, 2, 3}) {
        for (int interpolation : {1, 2}) {
            cases.push_back({type, interpolation, 1, 0.01f});
            for (int mode = 0; mode < 4; ++mode) {
                cases.push_back({type, interpolation, mode, 5.0f});
            }
        }
    }
    return cases;
}

std::string obliqueName(const ::testing::TestParamInfo<ObliqueCase>& info) {
    // Both tables are indexed directly by pixelType and mode, so these must stay within 0 to 3.
    const char* types[] = {"u8", "s16", "f32", "u16"};
    const char* modes[] = {"min", "max", "mean", "sum"};
    return std::string(types[info.param.pixelType]) +
           (info.param.interpolation == 2 ? "_cubic_" : "_linear_") +
           (info.param.thickness < 1.0f ? std::string("plane") : modes[info.param.mode]);
}

INSTANTIATE_TEST_SUITE_P(Oblique, ResliceAgainstReference, ::testing::ValuesIn(obliqueCases()),
                         obliqueName);

// Outputs many pixels wide and high, and slabs of dozens of planes, so that the kernel's
// partition of the work (and the position carried across it) is crossed in every direction.
TEST(ResliceWideOutput, TilesAndThickSlabsMatchTheStepByStepResult) {
    const float spacing[3] = {0.7f, 0.6f, 0.8f};
    RefPtr<isImageData> volume =
        makeVolume(83, 71, 45, isImageSDK::PIXEL_INT16, spacing, [](int x, int y, int z) {
            // All terms are non-negative and their sum fits in int for this volume size, so each
            // value lands in [-32768, 32767].
            return double((x * 7919 + y * 104729 + z * 1299709) % 65536 - 32768);
        });
    RefPtr<isImageReslice2D> filter(isImageReslice2D::create());
    filter->setInputData(volume.get());
    Mat4 tilted;
    Mat4::createRotation(Vec3(1.0f, 0.6f, 0.2f), 0.6f, &tilted);
    // Thickness 0.01 gives one plane, and 45 gives a thick slab whose sample count is printed on
    // failure.
    const struct {
        int mode;
        float thickness;
    } slabs[] = {{isImageSDK::SLAB_MAXIMUM, 0.01f},
                 {isImageSDK::SLAB_MAXIMUM, 45.0f},
                 {isImageSDK::SLAB_MINIMUM, 45.0f},
                 {isImageSDK::SLAB_MEAN, 45.0f},
                 {isImageSDK::SLAB_SUM, 45.0f}};
    for (const auto& slab : slabs) {
        filter->setSlabMode(slab.mode);
        // The matrix is set before the thickness on every pass, the same order used throughout
        // these tests.
        filter->setResliceMatrix(translation(29.0f, 21.0f, 17.0f) * tilted);
        filter->setSlabThickness(slab.thickness);
        // These checks confirm that the derived output is large enough in both directions for the
        // test to mean what its comment says.
        ASSERT_GT(filter->getOutputWidth(), 64);
        ASSERT_GT(filter->getOutputHeight(), 64);
        isSliceInfo* slice = pullSlice(filter.get());
        ASSERT_NE(slice, nullptr);
        const std::vector<double> expected = referenceReslice(volume.get(), filter.get());
        ASSERT_EQ(std::size_t(slice->width) * slice->height, expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(loadVoxel(slice->data, i, isImageSDK::PIXEL_INT16), expected[i])
                << "mode " << slab.mode << " samples " << filter->getSlabSamples() << " element "
                << i;
        }
    }
}

// Output sizes on both sides of the kernel's blocks of rows and columns, and of its bands, on an
// oblique plane and slab: every pixel as the step-by-step walk gives it, none written beyond.
TEST(ResliceOutputSizes, PartialBlocksMatchTheStepByStepResult) {
    // Calls resliceVolume directly, so width, height and spacings are chosen freely rather than
    // derived by the filter.
    const float spacing[3] = {0.7f, 0.6f, 0.8f};
    RefPtr<isImageData> volume =
        makeVolume(40, 36, 30, isImageSDK::PIXEL_INT16, spacing, [](int x, int y, int z) {
            return double((x * 7919 + y * 104729 + z * 1299709) % 65536 - 32768);
        });
    Mat4 tilted;
    Mat4::createRotation(Vec3(1.0f, 0.6f, 0.2f), 0.6f, &tilted);
    const Mat4 frame = translation(3.0f, 2.0f, 4.0f) * tilted;
    int sampled = 0;
    const int sizes[][2] = {{1, 1}, {3, 2},   {4, 4},  {7, 5},  {8, 8},
                            {9, 9}, {13, 11}, {17, 6}, {31, 3}, {33, 17}};
    for (const auto& size : sizes) {
        for (int samples : {1, 5}) {
            const int width = size[0];
            const int height = size[1];
            // Spacings 0.45 and 0.55, step 0.7, max fold, trilinear, background -1000; the
            // reference walk takes the same values.
            const ResliceAsked asked{frame, width,   height,  0.45f,
                                     0.55f, 0.7f,    samples, isImageSDK::SLAB_MAXIMUM,
                                     false, -1000.0f};
            // Eight extra elements filled with 0x5a5a act as a guard that the final loop checks.
            std::vector<std::int16_t> out(std::size_t(width) * height + 8, 0x5a5a);
            isImageSDK::ResliceRequest request;
            request.slice.width = width;
            request.slice.height = height;
            request.slice.pixelSpacingX = asked.spacingX;
            request.slice.pixelSpacingY = asked.spacingY;
            request.slice.pixelType = isImageSDK::PIXEL_INT16;
            request.slice.data = out.data();
            request.slice.matrix = frame;
            request.slabMode = asked.mode;
            request.slabSamples = samples;
            request.slabStep = asked.slabStep;
            request.interpolation = isImageSDK::INTERPOLATION_TRILINEAR;
            request.background = asked.background;
            isImageSDK::resliceVolume<short>(volume.get(), &request);
            // Once the run is done, the request no longer points at the local buffer.
            request.slice.data = nullptr;
            const std::vector<double> expected = referenceReslice(volume.get(), asked);
            for (std::size_t i = 0; i < expected.size(); ++i) {
                ASSERT_EQ(double(out[i]), expected[i])
                    << width << " x " << height << ", " << samples << " planes, element " << i;
                // Counts pixels that reached the volume, so the final check guarantees the
                // comparisons covered real samples and not only background.
                sampled += expected[i] != -1000.0;
            }
            for (std::size_t i = expected.size(); i < out.size(); ++i) {
                ASSERT_EQ(out[i], 0x5a5a) << width << " x " << height << " wrote past the end";
            }
        }
    }
    EXPECT_GT(sampled, 1000);
}

struct FrameCase {
    const char* name;
    Mat4 matrix;
    int width;
    int height;
    float spacingX;
    float spacingY;
    float step;
};

class ResliceFrame : public ::testing::TestWithParam<FrameCase> {};

// The voxel values are all zero because only the derived geometry and record are checked here.
TEST_P(ResliceFrame, OutputCoversTheVolumeOnePixelPerDominantVoxel) {
    const FrameCase& c = GetParam();
    const float spacing[3] = {0.5f, 0.5f, 2.0f};
    RefPtr<isImageData> volume =
        makeVolume(256, 256, 40, isImageSDK::PIXEL_INT16, spacing, [](int, int, int) { return 0; });
    RefPtr<isImageReslice2D> filter(isImageReslice2D::create());
    filter->setInputData(volume.get());
    filter->setResliceMatrix(c.matrix);
    EXPECT_EQ(filter->getOutputWidth(), c.width);
    EXPECT_EQ(filter->getOutputHeight(), c.height);
    EXPECT_FLOAT_EQ(filter->getOutputSpacingX(), c.spacingX);
    EXPECT_FLOAT_EQ(filter->getOutputSpacingY(), c.spacingY);
    EXPECT_FLOAT_EQ(filter->getSlabStep(), c.step);
    // With a single plane the sample spacing equals the slab step.
    EXPECT_FLOAT_EQ(filter->getSampleSpacing(), c.step);
    // With no thickness set, the filter takes one sample.
    EXPECT_EQ(filter->getSlabSamples(), 1);

    isSliceInfo* slice = pullSlice(filter.get());
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(slice->width, c.width);
    EXPECT_EQ(slice->height, c.height);
    EXPECT_FLOAT_EQ(slice->pixelSpacingX, c.spacingX);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ResliceFrame,
    ::testing::Values(FrameCase{"Identity", Mat4::IDENTITY, 255, 255, 0.5f, 0.5f, 2.0f},
                      FrameCase{"TurnedAboutZ",
                                frameOf(Vec3(0.6f, 0.8f, 0.0f), Vec3(-0.8f, 0.6f, 0.0f),
                                        Vec3(0.0f, 0.0f, 1.0f), Vec3(0.0f, 0.0f, 0.0f)),
                                286, 286, 0.625f, 0.625f, 2.0f},
                      // Every column's dominant component is negative: spacings stay positive.
                      FrameCase{"Reversed",
                                frameOf(Vec3(-1.0f, 0.0f, 0.0f), Vec3(0.0f, -1.0f, 0.0f),
                                        Vec3(0.0f, 0.0f, 1.0f), Vec3(0.0f, 0.0f, 0.0f)),
                                255, 255, 0.5f, 0.5f, 2.0f},
                      FrameCase{"Sagittal",
                                frameOf(Vec3(0.0f, 0.0f, 1.0f), Vec3(0.0f, 1.0f, 0.0f),
                                        Vec3(-1.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f)),
                                39, 255, 2.0f, 0.5f, 0.5f}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

TEST(ResliceFrame, ReversedFrameStartsAtTheFarCorner) {
    const float spacing[3] = {0.5f, 0.5f, 2.0f};
    // The voxel value x + 10y + z identifies which voxel each output pixel lands on.
    RefPtr<isImageData> volume = makeVolume(8, 6, 4, isImageSDK::PIXEL_UINT8, spacing,
                                            [](int x, int y, int z) { return x + 10 * y + z; });
    RefPtr<isImageReslice2D> filter(isImageReslice2D::create());
    filter->setInputData(volume.get());
    filter->setResliceMatrix(frameOf(Vec3(-1.0f, 0.0f, 0.0f), Vec3(0.0f, -1.0f, 0.0f),
                                     Vec3(0.0f, 0.0f, 1.0f), Vec3(0.0f, 0.0f, 2.0f)));
    const Mat4& m = filter->getResliceMatrix();
    // The filter moves the origin to the far x/y corner, (8 - 1) × 0.5 = 3.5 and (6 - 1) × 0.5 =
    // 2.5, and keeps z = 2.0, which is slice 1.
    EXPECT_FLOAT_EQ(m.m[12], 3.5f);
    EXPECT_FLOAT_EQ(m.m[13], 2.5f);
    EXPECT_FLOAT_EQ(m.m[14], 2.0f);
    isSliceInfo* slice = pullSlice(filter.get());
    ASSERT_NE(slice, nullptr);
    ASSERT_EQ(slice->width, 7);
    ASSERT_EQ(slice->height, 5);
    // Pixel (i, j) lands on voxel (7 - i, 5 - j, 1), so pixel (0, 0) reads 7 + 50 + 1 = 58.
    for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < 7; ++i) {
            ASSERT_EQ(pixelAt(slice, i, j), (7 - i) + 10 * (5 - j) + 1);
        }
    }
}

TEST(ResliceSlab, ThicknessSetsSamplesAndStep) {
    const float spacing[3] = {1.0f, 1.0f, 2.0f};
    RefPtr<isImageData> volume =
        makeVolume(4, 4, 8, isImageSDK::PIXEL_INT16, spacing, [](int, int, int) { return 0; });
    RefPtr<isImageReslice2D> filter(isImageReslice2D::create());
    filter->setInputData(volume.get());
    filter->setSlabThickness(10.0f);
    // 10 mm over a z spacing of 2 gives 5 samples 2.5 apart, and 4 intervals of 2.5 span the 10
    // mm.
    EXPECT_EQ(filter->getSlabSamples(), 5);
    EXPECT_FLOAT_EQ(filter->getSlabStep(), 2.5f);

    // The thickness survives a new matrix; the step is recomputed from it.
    filter->setResliceMatrix(translation(0.0f, 0.0f, 4.0f));
    EXPECT_EQ(filter->getSlabSamples(), 5);
    EXPECT_FLOAT_EQ(filter->getSlabStep(), 2.5f);

    const float unit[3] = {1.0f, 1.0f, 1.0f};
    RefPtr<isImageData> fine =
        makeVolume(4, 4, 8, isImageSDK::PIXEL_INT16, unit, [](int, int, int) { return 0; });
    filter->setInputData(fine.get());
    // With unit spacing, a thickness of 1.9 yields a single sample and a step equal to the 1.0
    // spacing.
    filter->setSlabThickness(1.9f);
    EXPECT_EQ(filter->getSlabSamples(), 1);
    EXPECT_FLOAT_EQ(filter->getSlabStep(), 1.0f);
    // A negative thickness must not produce a slab.
    filter->setSlabThickness(-3.0f);
    EXPECT_LT(filter->getSlabSamples(), 2);
}

struct SlabCase {
    const char* name;
    int pixelType;
    // Mode follows referenceReslice: 0 min, 1 max, 2 mean, 3 sum.
    std::vector<double> values;  // slices k0 - r .. k0 + r of the slab
    int mode;
    double expected;
};

class ResliceSlabOnGrid : public ::testing::TestWithParam<SlabCase> {};

// Planes placed exactly on slices, so every sample is a voxel value.
TEST_P(ResliceSlabOnGrid, FoldsTheSlicesOfTheSlab) {
    const SlabCase& c = GetParam();
    const int samples = int(c.values.size());
    // The values fill slices 2 to 2 + samples - 1, and n = samples + 4 leaves two zero slices on
    // each side.
    const int n = samples + 4;
    const float spacing[3] = {1.0f, 1.0f, 2.0f};
    RefPtr<isImageData> volume = makeVolume(5, 4, n, c.pixelType, spacing, [&](int, int, int z) {
        return z >= 2 && z < 2 + samples ? c.values[z - 2] : 0.0;
    });
    RefPtr<isImageReslice2D> filter(isImageReslice2D::create());
    filter->setInputData(volume.get());
    filter->setSlabMode(c.mode);
    const int centre = 2 + samples / 2;
    // The +0.5 offsets the half-step start of the plane offsets. For 3 samples, centre is 3 and
    // the origin is 7 mm; offsets of -1.5, -0.5 and 0.5 steps of 2 mm give 4, 6 and 8 mm, which
    // are slices 2, 3 and 4 exactly.
    filter->setResliceMatrix(translation(0.0f, 0.0f, (float(centre) + 0.5f) * 2.0f));
    // A thickness of (samples - 1) × 2 mm, for example 4 mm for 3 samples; the asserts then
    // confirm the derivation gives exactly those samples at step 2.
    filter->setSlabThickness(float(samples - 1) * 2.0f);
    ASSERT_EQ(filter->getSlabSamples(), samples);
    ASSERT_FLOAT_EQ(filter->getSlabStep(), 2.0f);
    isSliceInfo* slice = pullSlice(filter.get());
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(pixelAt(slice, 2, 1), c.expected);
}

// MeanTowardZero: -3002 / 3 ≈ -1000.67 truncates to -1000. SumU16: 90000 clamps to 65535.
// SumS16High: 60000 clamps to 32767, and SumS16Low: -60000 clamps to -32768. SumU8: 300 clamps to
// 255. MeanF32: the float result of 4.5 / 3.
INSTANTIATE_TEST_SUITE_P(
    Modes, ResliceSlabOnGrid,
    ::testing::Values(
        SlabCase{"MaxS16", isImageSDK::PIXEL_INT16, {-5, 90, 7}, 1, 90},
        SlabCase{"MinU8", isImageSDK::PIXEL_UINT8, {50, 9, 70, 40, 60}, 0, 9},
        SlabCase{"MeanTowardZero", isImageSDK::PIXEL_INT16, {-1000, -1001, -1001}, 2, -1000},
        SlabCase{"SumU16", isImageSDK::PIXEL_UINT16, {30000, 30000, 30000}, 3, 65535},
        SlabCase{"SumS16High", isImageSDK::PIXEL_INT16, {20000, 20000, 20000}, 3, 32767},
        SlabCase{"SumS16Low", isImageSDK::PIXEL_INT16, {-20000, -20000, -20000}, 3, -32768},
        SlabCase{"SumU8", isImageSDK::PIXEL_UINT8, {100, 100, 100}, 3, 255},
        SlabCase{"MeanF32", isImageSDK::PIXEL_FLOAT32, {0.5, 1.0, 3.0}, 2, double(4.5f / 3.0f)}),
    [](const ::testing::TestParamInfo<SlabCase>& info) { return info.param.name; });

class ResliceEqualsPlanes : public ::testing::TestWithParam<int> {};

// Axis-aligned reslices sample on the grid, so they reproduce the orthogonal planes over the
// area they cover (one pixel short of the volume on each side).
TEST_P(ResliceEqualsPlanes, AxialSagittalAndCoronal) {
    const int type = GetParam();
    const float spacing[3] = {0.5f, 0.25f, 2.0f};
    const int w = 12;
    const int h = 10;
    const int n = 7;
    RefPtr<isImageData> volume = makeVolume(
        w, h, n, type, spacing, [&](int x, int y, int z) { return spreadValue(type, x, y, z); });
    RefPtr<isImagePlane> plane(isImagePlane::create());
    plane->setInputData(volume.get());
    RefPtr<isImageReslice2D> filter(isImageReslice2D::create());
    filter->setInputData(volume.get());

    struct View {
        int axis;
        int index;
        Mat4 matrix;
    };
    // Each view pairs the plane filter's axis and index with a frame on the same voxel slice. For
    // axis 1, index 3, the origin x = (12 - 1 - 3) × 0.5 = 4 mm lies on voxel column 8, with the
    // normal along -x. For axis 2, index 6, the origin y = 6 × 0.25 = 1.5 mm lies on voxel row 6.
    const View views[] = {
        {0, 0, Mat4::IDENTITY},
        {0, 4, translation(0.0f, 0.0f, 4 * 2.0f)},
        {1, 3,
         frameOf(Vec3(0.0f, 0.0f, 1.0f), Vec3(0.0f, 1.0f, 0.0f), Vec3(-1.0f, 0.0f, 0.0f),
                 Vec3((w - 1 - 3) * 0.5f, 0.0f, 0.0f))},
        {2, 6,
         frameOf(Vec3(0.0f, 0.0f, 1.0f), Vec3(1.0f, 0.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f),
                 Vec3(0.0f, 6 * 0.25f, 0.0f))},
    };
    for (const View& view : views) {
        plane->setAxis(view.axis);
        plane->setIndex(view.index);
        isSliceInfo* expected = pullSlice(plane.get());
        filter->setResliceMatrix(view.matrix);
        isSliceInfo* actual = pullSlice(filter.get());
        ASSERT_NE(expected, nullptr);
        ASSERT_NE(actual, nullptr);
        // Each side is one pixel short of the plane, as the frame tests' 255 pixels for 256 voxels
        // also show.
        ASSERT_EQ(actual->width, expected->width - 1) << view.axis;
        ASSERT_EQ(actual->height, expected->height - 1) << view.axis;
        for (int y = 0; y < actual->height; ++y) {
            for (int x = 0; x < actual->width; ++x) {
                // On the grid the trilinear weights are 0 or 1, so samples equal voxel values
                // exactly for every type.
                ASSERT_EQ(pixelAt(actual, x, y), pixelAt(expected, x, y))
                    << "axis " << view.axis << " at " << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PixelTypes, ResliceEqualsPlanes, ::testing::Values(0, 1, 2, 3));

struct BackgroundCase {
    int pixelType;
    double expected;
};

class ResliceBackground : public ::testing::TestWithParam<BackgroundCase> {};

TEST_P(ResliceBackground, SamplesOutsideTheVolumeTakeTheTypeBackground) {
    const BackgroundCase& c = GetParam();
    const float spacing[3] = {1.0f, 1.0f, 1.0f};
    // A 10-voxel cube of 77 turned 45° about z at slice 4: the corner pixel lies outside the
    // volume and the centre pixel inside.
    RefPtr<isImageData> volume =
        makeVolume(10, 10, 10, c.pixelType, spacing, [](int, int, int) { return 77; });
    RefPtr<isImageReslice2D> filter(isImageReslice2D::create());
    filter->setInputData(volume.get());
    Mat4 turned;
    Mat4::createRotationZ(0.7853982f, &turned);
    filter->setResliceMatrix(translation(0.0f, 0.0f, 4.0f) * turned);
    isSliceInfo* slice = pullSlice(filter.get());
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(pixelAt(slice, 0, 0), c.expected);
    EXPECT_EQ(pixelAt(slice, slice->width / 2, slice->height / 2), 77);
}

// The background follows the input type: -1024 for INT16 and 0 for the others.
INSTANTIATE_TEST_SUITE_P(PixelTypes, ResliceBackground,
                         ::testing::Values(BackgroundCase{isImageSDK::PIXEL_INT16, -1024},
                                           BackgroundCase{isImageSDK::PIXEL_UINT8, 0},
                                           BackgroundCase{isImageSDK::PIXEL_UINT16, 0},
                                           BackgroundCase{isImageSDK::PIXEL_FLOAT32, 0}));

TEST(ResliceOutput, RecordCarriesThePlaneFrameAndTheFirstSliceValues) {
    const float spacing[3] = {0.5f, 0.5f, 2.0f};
    Mat4 world = translation(-20.0f, 10.0f, 5.0f);
    RefPtr<isImageData> volume = makeVolume(
        8, 8, 4, isImageSDK::PIXEL_INT16, spacing, [](int, int, int) { return 1; }, world);
    isSliceInfo* first = volume->slices.front();
    first->modality = 0;
    first->rescaleIntercept = -1024.0f;
    first->rescaleSlope = 2.0f;
    first->windowWidth = 350.0f;
    first->windowCentre = 40.0f;
    first->signCode = 3;
    first->extra = 9;
    first->path = "/data/first.dcm";
    first->orientationCode = 1;

    RefPtr<isImageReslice2D> filter(isImageReslice2D::create());
    filter->setInputData(volume.get());
    filter->setResliceMatrix(translation(0.0f, 0.0f, 2.0f));
    isSliceInfo* slice = pullSlice(filter.get());
    ASSERT_NE(slice, nullptr);
    // The output frame combines the volume's world frame with the reslice origin: x stays -20, and
    // z is 5 + 2 = 7.
    EXPECT_FLOAT_EQ(slice->matrix.m[12], -20.0f);
    EXPECT_FLOAT_EQ(slice->matrix.m[14], 7.0f);
    EXPECT_EQ(slice->modality, 0);
    EXPECT_FLOAT_EQ(slice->rescaleIntercept, -1024.0f);
    EXPECT_FLOAT_EQ(slice->rescaleSlope, 2.0f);
    EXPECT_FLOAT_EQ(slice->windowWidth, 350.0f);
    EXPECT_FLOAT_EQ(slice->windowCentre, 40.0f);
    EXPECT_EQ(slice->signCode, 3);
    EXPECT_EQ(slice->extra, 9);
    EXPECT_EQ(slice->orientationCode, 1);
    // Values from the first slice are carried over, but its path is not.
    EXPECT_TRUE(slice->path.empty());
}

TEST(ResliceOutput, RgbGivesNoSliceAndPerSliceVolumeStaysZero) {
    const float spacing[3] = {1.0f, 1.0f, 1.0f};
    RefPtr<isImageData> rgb =
        makeVolume(4, 4, 4, isImageSDK::PIXEL_RGB24, spacing, [](int, int, int) { return 5; });
    RefPtr<isImageReslice2D> filter(isImageReslice2D::create());
    filter->setInputData(rgb.get());
    // RGB input yields no slice at all.
    EXPECT_EQ(pullSlice(filter.get()), nullptr);

    RefPtr<isImageData> perSlice;
    {
        // Refusing the one big buffer makes the volume fall back to a buffer per slice.
        VoxelAllocatorGuard guard(
            [](std::size_t, std::size_t requestIndex) { return requestIndex == 0; });
        perSlice =
            makeVolume(4, 4, 4, isImageSDK::PIXEL_UINT16, spacing, [](int, int, int) { return 5; });
    }
    ASSERT_TRUE(perSlice->isVolume());
    ASSERT_FALSE(perSlice->singleBuffer);
    filter->setInputData(perSlice.get());
    isSliceInfo* slice = pullSlice(filter.get());
    ASSERT_NE(slice, nullptr);
    for (int y = 0; y < slice->height; ++y) {
        for (int x = 0; x < slice->width; ++x) {
            // A volume held slice by slice reslices to all zeros, even though its voxels hold 5.
            ASSERT_EQ(pixelAt(slice, x, y), 0);
        }
    }
}

TEST(ResliceOutput, FlatMatrixGivesOneZeroPixel) {
    const float spacing[3] = {1.0f, 1.0f, 1.0f};
    RefPtr<isImageData> volume =
        makeVolume(4, 4, 4, isImageSDK::PIXEL_UINT8, spacing, [](int, int, int) { return 5; });
    RefPtr<isImageReslice2D> filter(isImageReslice2D::create());
    filter->setInputData(volume.get());
    Mat4 flat;
    flat.setZero();
    filter->setResliceMatrix(flat);
    isSliceInfo* slice = pullSlice(filter.get());
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(slice->width, 1);
    EXPECT_EQ(slice->height, 1);
    // A zero matrix still yields a 1 × 1 slice, and its one pixel is 0.
    EXPECT_EQ(pixelAt(slice, 0, 0), 0);
}

TEST(ResliceFlags, MatrixMarksBothContentSettersOnlyInformation) {
    const float spacing[3] = {1.0f, 1.0f, 1.0f};
    RefPtr<isImageData> volume =
        makeVolume(4, 4, 4, isImageSDK::PIXEL_INT16, spacing, [](int, int, int) { return 5; });
    RefPtr<isImageReslice2D> filter(isImageReslice2D::create());
    EXPECT_EQ(filter->getSlabMode(), isImageSDK::SLAB_MAXIMUM);
    EXPECT_EQ(filter->getInterpolation(), isImageSDK::INTERPOLATION_TRILINEAR);
    EXPECT_FLOAT_EQ(filter->getBackground(), 0.0f);
    filter->setInputData(volume.get());
    // The default background becomes -1024 once an INT16 input is set.
    EXPECT_FLOAT_EQ(filter->getBackground(), -1024.0f);

    struct Case {
        const char* name;
        std::function<void(isImageReslice2D*)> set;
        bool data;
        bool information;
    };
    // The order matters: "same mode" repeats the SLAB_MEAN the case before it set, so it must mark
    // nothing. Only the matrix marks data modified.
    const Case cases[] = {
        {"matrix", [](isImageReslice2D* f) { f->setResliceMatrix(translation(0, 0, 1)); }, true,
         true},
        {"thickness", [](isImageReslice2D* f) { f->setSlabThickness(2.0f); }, false, true},
        {"mode", [](isImageReslice2D* f) { f->setSlabMode(isImageSDK::SLAB_MEAN); }, false, true},
        {"same mode", [](isImageReslice2D* f) { f->setSlabMode(isImageSDK::SLAB_MEAN); }, false,
         false},
        {"interpolation",
         [](isImageReslice2D* f) { f->setInterpolation(isImageSDK::INTERPOLATION_TRICUBIC); },
         false, true},
    };
    for (const Case& c : cases) {
        // Pulling first clears both flags, as the asserts that follow require.
        isSliceInfo* before = pullSlice(filter.get());
        ASSERT_FALSE(filter->isDataModified());
        ASSERT_FALSE(filter->isInformationModified());
        c.set(filter.get());
        EXPECT_EQ(filter->isDataModified(), c.data) << c.name;
        EXPECT_EQ(filter->isInformationModified(), c.information) << c.name;
        isSliceInfo* after = pullSlice(filter.get());
        // When only information changed, the filter returns the same slice record.
        if (!c.data) {
            EXPECT_EQ(after, before) << c.name;
        }
    }
}

}  // namespace

// A 512 x 512 request through the centre of the volume, turned 50 degrees about x and then 40
// degrees about y, with the given slab.
isImageSDK::ResliceRequest steepRequest(isImageData* volume, void* out, int samples, int mode) {
    Mat4 aboutX;
    Mat4::createRotationX(0.87266463f, &aboutX);
    Mat4 aboutY;
    Mat4::createRotationY(0.6981317f, &aboutY);
    // Vectors are turned about x first and then about y.
    Mat4 frame = aboutY * aboutX;
    // Half of the 512-pixel side at 0.35 mm, which is 89.6 mm.
    const float half = 256.0f * 0.35f;
    Vec3 corner;
    // Rotates the offset from the plane's centre to its first pixel, without translation.
    frame.transformVector(Vec3(-half, -half, 0.0f), &corner);
    for (int c = 0; c < 3; ++c) {
        const float centre = 0.5f *
                             float((c == 0   ? volume->width
                                    : c == 1 ? volume->height
                                             : volume->sliceCount) -
                                   1) *
                             volume->spacing[c];
        // The origin is the volume centre plus the rotated corner offset, which centres the 512 ×
        // 512 plane in the volume; (&corner.x)[c] reads x, y and z in turn.
        frame.m[12 + c] = centre + (&corner.x)[c];
    }
    isImageSDK::ResliceRequest request;
    request.slice.width = 512;
    request.slice.height = 512;
    request.slice.pixelSpacingX = 0.35f;
    request.slice.pixelSpacingY = 0.35f;
    request.slice.pixelType = volume->pixelType;
    request.slice.data = out;
    request.slice.matrix = frame;
    request.slabMode = mode;
    request.slabSamples = samples;
    // Planes 1 mm apart along the normal, with background -1 for samples outside.
    request.slabStep = 1.0f;
    request.interpolation = isImageSDK::INTERPOLATION_TRILINEAR;
    request.background = -1.0f;
    return request;
}

// Volumes whose voxels hold their own x, y or z position in millimetres: trilinear sampling then
// returns the position it sampled at, which a double-precision walk can check.
TEST(ResliceObliquePositions, EveryPixelSamplesWhereTheExactFrameSaysAtASteepAngle) {
    const float spacing[3] = {0.7f, 0.7f, 1.25f};
    std::vector<std::vector<float>> sampled;
    isImageSDK::ResliceRequest request;
    for (int axis = 0; axis < 3; ++axis) {
        // Each volume holds one coordinate, in millimetres, of every voxel; trilinear sampling of
        // such a linear ramp returns the sampled position up to rounding.
        RefPtr<isImageData> volume =
            makeVolume(128, 128, 80, isImageSDK::PIXEL_FLOAT32, spacing, [&](int x, int y, int z) {
                const int at[3] = {x, y, z};
                return double(float(at[axis]) * spacing[axis]);
            });
        sampled.emplace_back(std::size_t(512) * 512);
        request = steepRequest(volume.get(), sampled.back().data(), 1, isImageSDK::SLAB_MAXIMUM);
        isImageSDK::resliceVolume<float>(volume.get(), &request);
        request.slice.data = nullptr;
    }
    // All three volumes share size and spacing, so the last request's frame is the frame of each
    // run.
    const Mat4& m = request.slice.matrix;
    const double extent[3] = {127 * 0.7, 127 * 0.7, 79 * 1.25};
    int inside = 0;
    for (int j = 0; j < 512; ++j) {
        for (int i = 0; i < 512; ++i) {
            double p[3];
            bool clear = true;
            for (int c = 0; c < 3; ++c) {
                // The exact pixel position, computed in double from float column products with no
                // walk.
                p[c] = double(m.m[12 + c]) + i * double(0.35f * m.m[c]) +
                       j * double(0.35f * m.m[4 + c]);
                // Pixels within 0.01 of any face are skipped, because there the output is
                // background or edge-clamped rather than a position.
                clear = clear && p[c] > 0.01 && p[c] < extent[c] - 0.01;
            }
            if (!clear) {
                continue;
            }
            ++inside;
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(sampled[c][std::size_t(j) * 512 + i], p[c], 0.01)
                    << "axis " << c << " at (" << i << ", " << j << ")";
            }
        }
    }
    // Requires at least a quarter of the plane inside the volume, so most pixels are actually
    // checked.
    EXPECT_GT(inside, 512 * 512 / 4);
}

// Every voxel a different value: each plane of a slab must be sampled exactly where a single
// plane with that plane's origin would be.
TEST(ResliceObliquePositions, ThirtySampleSlabEqualsItsThirtyPlanesFoldedExactly) {
    const float spacing[3] = {0.7f, 0.7f, 1.25f};
    RefPtr<isImageData> volume =
        makeVolume(128, 128, 80, isImageSDK::PIXEL_FLOAT32, spacing,
                   [](int x, int y, int z) { return double(x) + 128.0 * y + 128.0 * 128.0 * z; });
    constexpr int kSamples = 30;
    const std::size_t count = std::size_t(512) * 512;
    std::vector<std::vector<float>> planes(kSamples, std::vector<float>(count));
    for (int k = 0; k < kSamples; ++k) {
        isImageSDK::ResliceRequest single =
            steepRequest(volume.get(), planes[k].data(), 1, isImageSDK::SLAB_MAXIMUM);
        Mat4& m = single.slice.matrix;
        for (int c = 0; c < 3; ++c) {
            const float step = 1.0f * m.m[8 + c];
            // Moves the origin by (k - 15) steps along the normal, computed in double, matching
            // the plane offsets that referenceReslice gives a 30-sample slab.
            m.m[12 + c] = float(double(m.m[12 + c]) + (k - kSamples * 0.5) * double(step));
        }
        isImageSDK::resliceVolume<float>(volume.get(), &single);
        single.slice.data = nullptr;
    }
    for (int mode : {isImageSDK::SLAB_MAXIMUM, isImageSDK::SLAB_MEAN}) {
        std::vector<float> slab(count);
        isImageSDK::ResliceRequest request =
            steepRequest(volume.get(), slab.data(), kSamples, mode);
        isImageSDK::resliceVolume<float>(volume.get(), &request);
        request.slice.data = nullptr;
        int differing = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // Max folds in float; mean sums in double and multiplies by 1/30 before rounding to
            // float, as referenceReslice does.
            float expected = planes[0][i];
            double sum = planes[0][i];
            for (int k = 1; k < kSamples; ++k) {
                expected = std::max(expected, planes[k][i]);
                sum += planes[k][i];
            }
            if (mode == isImageSDK::SLAB_MEAN) {
                expected = float(sum * (1.0 / kSamples));
            }
            differing += slab[i] != expected;
        }
        EXPECT_EQ(differing, 0) << "mode " << mode;
    }
}

// The output rows shared out over threads give the single thread's result to the bit, for every
// kernel and fold.
TEST(ResliceThreads, OneTwoFourAndEightThreadsGiveTheSameBits) {
    const float spacing[3] = {0.7f, 0.7f, 1.25f};
    RefPtr<isImageData> volume =
        makeVolume(96, 90, 60, isImageSDK::PIXEL_INT16, spacing, [](int x, int y, int z) {
            return double((x * 7919 + y * 104729 + z * 1299709) % 4096 - 1024);
        });
    const struct {
        int interpolation;
        int samples;
        int mode;
    } runs[] = {{isImageSDK::INTERPOLATION_TRILINEAR, 1, isImageSDK::SLAB_MAXIMUM},
                {isImageSDK::INTERPOLATION_TRICUBIC, 1, isImageSDK::SLAB_MAXIMUM},
                {isImageSDK::INTERPOLATION_TRILINEAR, 30, isImageSDK::SLAB_MAXIMUM},
                {isImageSDK::INTERPOLATION_TRILINEAR, 30, isImageSDK::SLAB_MINIMUM},
                {isImageSDK::INTERPOLATION_TRILINEAR, 30, isImageSDK::SLAB_MEAN},
                {isImageSDK::INTERPOLATION_TRICUBIC, 5, isImageSDK::SLAB_SUM}};
    const std::size_t count = std::size_t(512) * 512;
    for (const auto& run : runs) {
        std::vector<std::int16_t> single(count);
        isImageSDK::ResliceRequest request =
            steepRequest(volume.get(), single.data(), run.samples, run.mode);
        request.interpolation = run.interpolation;
        // The run with no pool gives the reference bytes for each configuration.
        isImageSDK::resliceVolume<short>(volume.get(), &request);
        for (int threads : {1, 2, 4, 8}) {
            isImageSDK::BandPool pool(threads);
            // The prefill of 7 makes any pixel a banded run leaves unwritten differ from the
            // reference.
            std::vector<std::int16_t> shared(count, 7);
            request.slice.data = shared.data();
            isImageSDK::resliceVolume<short>(volume.get(), &request, &pool);
            EXPECT_TRUE(shared == single)
                << "threads " << threads << " interpolation " << run.interpolation << " samples "
                << run.samples << " mode " << run.mode;
        }
        request.slice.data = nullptr;
    }
}

// Through the filter: its own threads, the same pixels as one thread.
TEST(ResliceThreads, FilterWithItsThreadsMatchesOneThread) {
    const float spacing[3] = {0.7f, 0.9f, 1.3f};
    RefPtr<isImageData> volume =
        makeVolume(70, 64, 50, isImageSDK::PIXEL_UINT16, spacing,
                   [](int x, int y, int z) { return double((x * 31 + y * 17 + z * 101) % 4000); });
    Mat4 tilted;
    Mat4::createRotation(Vec3(1.0f, 0.6f, 0.2f), 0.6f, &tilted);
    std::vector<double> results[2];
    for (int pass = 0; pass < 2; ++pass) {
        RefPtr<isImageReslice2D> filter(isImageReslice2D::create());
        // The thread count is set before the input and matrix; the two passes differ only in it.
        filter->setThreadCount(pass == 0 ? 1 : 8);
        filter->setInputData(volume.get());
        filter->setResliceMatrix(translation(20.0f, 18.0f, 15.0f) * tilted);
        filter->setSlabMode(isImageSDK::SLAB_MEAN);
        filter->setSlabThickness(20.0f);
        isSliceInfo* slice = pullSlice(filter.get());
        ASSERT_NE(slice, nullptr);
        for (int i = 0; i < slice->width * slice->height; ++i) {
            results[pass].push_back(loadVoxel(slice->data, std::size_t(i), slice->pixelType));
        }
    }
    // Requires more than 64 × 64 pixels, so the comparison covers a sizeable output.
    EXPECT_GT(results[0].size(), 64u * 64u);
    EXPECT_TRUE(results[0] == results[1]);
}

// Fingerprints of today's kernels: each pixel type, interpolation and fold on a steep 512 x 512
// plane through a volume of spread values (edges, background and the saturation ends included),
// on 1, 2, 4 and 8 threads. A faster kernel must give these bits, not merely values close to them.
TEST(ResliceFingerprints, EveryTypeKernelAndFoldKeepsItsBits) {
    const struct {
        int pixelType;
        int interpolation;
        int samples;
        int mode;
        std::uint64_t fingerprint;
    } cases[] = {
        {isImageSDK::PIXEL_UINT8, isImageSDK::INTERPOLATION_TRILINEAR, 1, isImageSDK::SLAB_MAXIMUM,
         11115250520217321892ull},
        {isImageSDK::PIXEL_UINT8, isImageSDK::INTERPOLATION_TRICUBIC, 1, isImageSDK::SLAB_MAXIMUM,
         4496011955102620960ull},
        {isImageSDK::PIXEL_UINT8, isImageSDK::INTERPOLATION_TRILINEAR, 30, isImageSDK::SLAB_MEAN,
         16031005427207092254ull},
        {isImageSDK::PIXEL_INT16, isImageSDK::INTERPOLATION_TRILINEAR, 1, isImageSDK::SLAB_MAXIMUM,
         16756520381978505904ull},
        {isImageSDK::PIXEL_INT16, isImageSDK::INTERPOLATION_TRICUBIC, 1, isImageSDK::SLAB_MAXIMUM,
         106462528096194693ull},
        {isImageSDK::PIXEL_INT16, isImageSDK::INTERPOLATION_TRILINEAR, 30, isImageSDK::SLAB_MAXIMUM,
         12905525318873314066ull},
        {isImageSDK::PIXEL_INT16, isImageSDK::INTERPOLATION_TRILINEAR, 30, isImageSDK::SLAB_MINIMUM,
         9263207865479612188ull},
        {isImageSDK::PIXEL_INT16, isImageSDK::INTERPOLATION_TRILINEAR, 30, isImageSDK::SLAB_MEAN,
         17626722030779725736ull},
        {isImageSDK::PIXEL_INT16, isImageSDK::INTERPOLATION_TRICUBIC, 5, isImageSDK::SLAB_SUM,
         10222439095758998457ull},
        {isImageSDK::PIXEL_INT16, isImageSDK::INTERPOLATION_TRICUBIC, 7, isImageSDK::SLAB_MAXIMUM,
         14699311172505640367ull},
        {isImageSDK::PIXEL_UINT16, isImageSDK::INTERPOLATION_TRILINEAR, 1, isImageSDK::SLAB_MAXIMUM,
         14896362373484153286ull},
        {isImageSDK::PIXEL_UINT16, isImageSDK::INTERPOLATION_TRICUBIC, 1, isImageSDK::SLAB_MAXIMUM,
         6515385660715587160ull},
        {isImageSDK::PIXEL_UINT16, isImageSDK::INTERPOLATION_TRILINEAR, 30, isImageSDK::SLAB_SUM,
         9847829019593248082ull},
        {isImageSDK::PIXEL_FLOAT32, isImageSDK::INTERPOLATION_TRILINEAR, 1,
         isImageSDK::SLAB_MAXIMUM, 13197359475486123495ull},
        {isImageSDK::PIXEL_FLOAT32, isImageSDK::INTERPOLATION_TRICUBIC, 1, isImageSDK::SLAB_MAXIMUM,
         6121213583635358406ull},
        {isImageSDK::PIXEL_FLOAT32, isImageSDK::INTERPOLATION_TRILINEAR, 30, isImageSDK::SLAB_MEAN,
         1169879240344351799ull},
        {isImageSDK::PIXEL_FLOAT32, isImageSDK::INTERPOLATION_TRICUBIC, 5, isImageSDK::SLAB_MINIMUM,
         12156478611689834924ull},
    };
    const float spacing[3] = {0.7f, 0.7f, 1.25f};
    const std::size_t count = std::size_t(512) * 512;
    // Bytes per pixel, indexed by pixelType: u8 1, s16 2, f32 4, u16 2.
    const std::size_t bytes[] = {1, 2, 4, 2};
    for (const auto& c : cases) {
        RefPtr<isImageData> volume =
            makeVolume(96, 90, 60, c.pixelType, spacing,
                       [&](int x, int y, int z) { return spreadValue(c.pixelType, x, y, z); });
        for (int threads : {1, 2, 4, 8}) {
            // The prefill of 0x5a fixes the value of any byte the kernel does not write, so the
            // hash stays deterministic.
            std::vector<unsigned char> out(count * bytes[c.pixelType], 0x5a);
            isImageSDK::ResliceRequest request =
                steepRequest(volume.get(), out.data(), c.samples, c.mode);
            request.interpolation = c.interpolation;
            isImageSDK::BandPool pool(threads);
            // A single thread passes no pool at all; the others share rows through the pool.
            isImageSDK::BandPool* bands = threads > 1 ? &pool : nullptr;
            // The template type must match the pixel type of the volume and the request.
            switch (c.pixelType) {
            case isImageSDK::PIXEL_UINT8:
                isImageSDK::resliceVolume<unsigned char>(volume.get(), &request, bands);
                break;
            case isImageSDK::PIXEL_INT16:
                isImageSDK::resliceVolume<short>(volume.get(), &request, bands);
                break;
            case isImageSDK::PIXEL_UINT16:
                isImageSDK::resliceVolume<unsigned short>(volume.get(), &request, bands);
                break;
            default:
                isImageSDK::resliceVolume<float>(volume.get(), &request, bands);
                break;
            }
            request.slice.data = nullptr;
            // FNV-1a over the output's bytes.
            std::uint64_t hash = 14695981039346656037ull;
            for (unsigned char byte : out) {
                hash = (hash ^ byte) * 1099511628211ull;
            }
            // Each of the 1, 2, 4 and 8 thread runs must hash to the same recorded value.
            EXPECT_EQ(hash, c.fingerprint)
                << "type " << c.pixelType << " interpolation " << c.interpolation << " samples "
                << c.samples << " mode " << c.mode << " threads " << threads;
        }
    }
}
