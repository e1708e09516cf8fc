/*
 * Checks the trilinear and Catmull-Rom samplers, CTriLinear and CTriCubic, over volumes built by
 * fill and handed to setVolume through setUp. Typed tests run for unsigned char, short, unsigned
 * short and float. They check exact values at voxel centres, truncation of integer results, and
 * batch getValues matching single getValue to the bit. They also compare trilinear batches on
 * oblique planes with a formula written out in StraightLinear. Plain tests cover the box bounds,
 * background for non-finite positions, refused spacing and volumes, and how cubic overshoot is
 * stored.
 */
#include "imagesdk/data/CTriInterpolators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using isImageSDK::CTriCubic;
using isImageSDK::CTriLinear;

namespace {

// A w x h x n volume of T whose voxel (x, y, z) is value(x, y, z).
template <typename T, typename Value> std::vector<T> fill(int w, int h, int n, Value value) {
    // Sizes and indices are built in std::size_t so that large products do not overflow int.
    std::vector<T> voxels(std::size_t(w) * h * n);
    for (int z = 0; z < n; ++z) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // x varies fastest, then y, then z; for w = 5 and h = 4, voxel (2, 1, 1) lands at
                // 2 + 5 × (1 + 4 × 1) = 27.
                voxels[std::size_t(x) + std::size_t(w) * (y + std::size_t(h) * z)] =
                    T(value(x, y, z));
            }
        }
    }
    return voxels;
}

template <typename Sampler, typename T>
void setUp(Sampler& sampler, const std::vector<T>& voxels, int w, int h, int n,
           const float spacing[3], float background) {
    // The background given here is what the tests below expect back for every position the sampler
    // rejects.
    ASSERT_TRUE(sampler.setVolume(w, h, n, spacing, voxels.data(), background));
}

template <typename T> class InterpolatorTypes : public ::testing::Test {};
using VoxelTypes = ::testing::Types<unsigned char, short, unsigned short, float>;
// Each TYPED_TEST below runs once for each of the four voxel types.
TYPED_TEST_SUITE(InterpolatorTypes, VoxelTypes);

TYPED_TEST(InterpolatorTypes, VoxelCentresReturnTheVoxelExactly) {
    using T = TypeParam;
    // Spacings with exact inverses, so that a centre gives a zero fraction.
    const float spacing[3] = {0.5f, 0.25f, 2.0f};
    // Values stay below 200 so they fit every type; for example (4, 3, 2) gives (148 + 33 + 106) %
    // 200 = 87.
    const auto voxels =
        fill<T>(5, 4, 3, [](int x, int y, int z) { return (x * 37 + y * 11 + z * 53) % 200; });
    CTriLinear<T> linear;
    CTriCubic<T> cubic;
    setUp(linear, voxels, 5, 4, 3, spacing, 0.0f);
    setUp(cubic, voxels, 5, 4, 3, spacing, 0.0f);
    for (int z = 0; z < 3; ++z) {
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 5; ++x) {
                const double expected = (x * 37 + y * 11 + z * 53) % 200;
                // Positions are in millimetres, index times spacing; powers of two make both the
                // product and its inverse exact.
                const float px = float(x) * spacing[0];
                const float py = float(y) * spacing[1];
                const float pz = float(z) * spacing[2];
                EXPECT_EQ(double(linear.getValue(px, py, pz)), expected) << x << y << z;
                EXPECT_EQ(double(cubic.getValue(px, py, pz)), expected) << x << y << z;
            }
        }
    }
}

TYPED_TEST(InterpolatorTypes, MidwayIsTheMeanAndFractionsTruncateTowardZero) {
    using T = TypeParam;
    const float spacing[3] = {1.0f, 1.0f, 1.0f};
    // Two voxels, 0 and 100, one millimetre apart.
    const auto voxels = fill<T>(2, 1, 1, [](int x, int, int) { return 100 * x; });
    CTriLinear<T> linear;
    setUp(linear, voxels, 2, 1, 1, spacing, 0.0f);
    EXPECT_EQ(double(linear.getValue(0.5f, 0.0f, 0.0f)), 50.0);
    // Just short of midway the exact mean is about 49.9999; integer types truncate this to 49
    // instead of rounding to 50.
    const double nearly = double(linear.getValue(0.499999f, 0.0f, 0.0f));
    if (std::is_floating_point_v<T>) {
        EXPECT_NEAR(nearly, 49.9999, 1e-4);
    } else {
        EXPECT_EQ(nearly, 49.0);
    }
}

// The batch samplers against getValue, bit for bit, over positions inside, on and beyond every
// face and edge, not-a-number and infinite ones, mixed within each group of lanes, with counts
// that leave a remainder.
TYPED_TEST(InterpolatorTypes, BatchSamplesEqualSingleSamplesToTheBit) {
    using T = TypeParam;
    // These spacings have no exact float inverse, so fractions at voxel centres are not exactly
    // zero here.
    const float spacing[3] = {0.7f, 0.9f, 1.3f};
    const int w = 7;
    const int h = 6;
    const int n = 5;
    const auto voxels = fill<T>(w, h, n, [](int x, int y, int z) {
        // Float volumes get signed values of about ±1e4; integer volumes take values modulo 256 so
        // that unsigned char holds them.
        return std::is_floating_point_v<T> ? (x * 7919 + y * 104729 + z * 1299709) % 20011 - 1e4
                                           : double((x * 7919 + y * 104729 + z * 1299709) % 256);
    });
    CTriLinear<T> linear;
    CTriCubic<T> cubic;
    setUp(linear, voxels, w, h, n, spacing, 3.0f);
    setUp(cubic, voxels, w, h, n, spacing, 3.0f);
    // The far face of the box in each axis, in millimetres; the near face is 0.
    const float extent[3] = {float(w - 1) * spacing[0], float(h - 1) * spacing[1],
                             float(n - 1) * spacing[2]};
    const float special[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), -1e30f, 1e30f};
    std::vector<float> at[3];
    // A fixed linear congruential generator, so every run samples the same positions.
    unsigned seed = 12345;
    for (int p = 0; p < 1003; ++p) {
        for (int c = 0; c < 3; ++c) {
            seed = seed * 1103515245u + 12345u;
            // pick is 0 to 15: 0 (one time in sixteen) takes a special value, 1 to 3 a face, and 4
            // to 15 a uniform position.
            const unsigned pick = (seed >> 16) % 16;
            float v = 0.0f;
            if (pick == 0) {
                v = special[(seed >> 8) % 5];
            } else if (pick < 4) {
                // A face: on it, or a spacing's hair beyond or before it.
                const float face = (pick & 1) ? extent[c] : 0.0f;
                // The offset is -1e-4, 0 or +1e-4, which puts the point before, on or beyond the
                // face.
                v = face + float(int((seed >> 4) % 3) - 1) * 1e-4f;
            } else {
                // Uniform over one spacing before the near face up to one spacing past the far
                // face.
                v = (float((seed >> 4) % 10000) / 10000.0f) * (extent[c] + 2.0f * spacing[c]) -
                    spacing[c];
            }
            at[c].push_back(v);
        }
    }
    // The counts cover an empty batch, less than a group of four, an exact group, one with a
    // remainder and the whole set.
    for (int count : {0, 1, 3, 4, 7, 1003}) {
        // The extra slot past count keeps its 77 only if the batch writes no further than count.
        std::vector<T> batch(std::size_t(count) + 1, T(77));
        linear.getValues(at[0].data(), at[1].data(), at[2].data(), count, batch.data());
        for (int i = 0; i < count; ++i) {
            const T single = T(linear.getValue(at[0][i], at[1][i], at[2][i]));
            // Bytes are compared instead of values so that NaN float results match a NaN single
            // sample; == would always fail for NaN.
            ASSERT_EQ(std::memcmp(&batch[i], &single, sizeof(T)), 0)
                << "linear " << i << " at " << at[0][i] << " " << at[1][i] << " " << at[2][i];
        }
        EXPECT_EQ(batch[std::size_t(count)], T(77));
        cubic.getValues(at[0].data(), at[1].data(), at[2].data(), count, batch.data());
        for (int i = 0; i < count; ++i) {
            const T single = T(cubic.getValue(at[0][i], at[1][i], at[2][i]));
            ASSERT_EQ(std::memcmp(&batch[i], &single, sizeof(T)), 0)
                << "cubic " << i << " at " << at[0][i] << " " << at[1][i] << " " << at[2][i];
        }
        EXPECT_EQ(batch[std::size_t(count)], T(77));
    }
}

// Trilinear sampling written out from the formula, reading the eight voxels one by one, far
// neighbours beyond the last voxel clamped onto it.
template <typename T> struct StraightLinear {
    // A reference only; the vector must outlive this struct, as it does in the test that builds
    // it.
    const std::vector<T>& voxels;
    int w, h, n;
    const float* spacing;
    float background;

    // Only the upper side is clamped: at the last voxel the neighbour i + 1 reads that voxel
    // again, with the weight tx, which is zero or near it there.
    double voxel(int x, int y, int z) const {
        x = std::min(x, w - 1);
        y = std::min(y, h - 1);
        z = std::min(z, n - 1);
        return double(voxels[std::size_t(x) + std::size_t(w) * (y + std::size_t(h) * z)]);
    }

    // Turns a float result into what type T holds. Floats pass through. For integers, NaN becomes
    // the type's lowest value, and others are clamped and truncated toward zero: 300.7 as unsigned
    // char gives 255, -3.9 as short gives -3.
    double stored(float value) const {
        if constexpr (std::is_floating_point_v<T>) {
            return value;
        } else {
            const double lowest = double(std::numeric_limits<T>::lowest());
            const double highest = double(std::numeric_limits<T>::max());
            // Only NaN fails to equal itself.
            if (!(value == value)) {
                return lowest;
            }
            return std::trunc(std::min(std::max(double(value), lowest), highest));
        }
    }

    double at(float x, float y, float z) const {
        // Written as a negated conjunction so that a NaN coordinate fails every comparison and
        // falls to the background.
        if (!(x >= 0.0f && x <= float(w - 1) * spacing[0] && y >= 0.0f &&
              y <= float(h - 1) * spacing[1] && z >= 0.0f && z <= float(n - 1) * spacing[2])) {
            return stored(background);
        }
        // The position is multiplied by the reciprocal of the spacing instead of divided by it;
        // the two can differ in the last bit, and the test compares to the bit.
        const float fx = x * (1.0f / spacing[0]);
        const float fy = y * (1.0f / spacing[1]);
        const float fz = z * (1.0f / spacing[2]);
        // On the far face fx reaches w - 1, so the clamp keeps i as the last voxel and never lets
        // it pass it.
        const int i = std::min(int(fx), w - 1);
        const int j = std::min(int(fy), h - 1);
        const int k = std::min(int(fz), n - 1);
        const float tx = fx - float(i);
        const float ty = fy - float(j);
        const float tz = fz - float(k);
        const float wx0 = 1.0f - tx;
        const float wy0 = 1.0f - ty;
        const float wz[2] = {1.0f - tz, tz};
        // Summed in float, one slab of z at a time, in a fixed order of terms, because the
        // expected value must be reproduced bit for bit.
        float sum = 0.0f;
        for (int s = 0; s < 2; ++s) {
            sum += wz[s] * (wy0 * wx0 * float(voxel(i, j, k + s)) +
                            tx * wy0 * float(voxel(i + 1, j, k + s)) +
                            ty * wx0 * float(voxel(i, j + 1, k + s)) +
                            ty * tx * float(voxel(i + 1, j + 1, k + s)));
        }
        return stored(sum);
    }
};

// Oblique planes walked as the reslicer walks them, across a volume of random voxels and out of
// it on every side: the batches, eight lanes at a time where the processor allows and four lanes
// at a time, give the formula's value to the bit, in the volume, on its last cells and outside.
TYPED_TEST(InterpolatorTypes, ObliquePlanesMatchTheFormulaOnEveryLaneWidth) {
    using T = TypeParam;
    const float spacing[3] = {0.7f, 0.8f, 1.1f};
    const int w = 37;
    const int h = 29;
    const int n = 23;
    unsigned seed = 2024;
    // The lambda advances the shared seed once per voxel in fill's z, y, x order, so the volume is
    // the same on every run.
    const auto voxels = fill<T>(w, h, n, [&](int, int, int) {
        seed = seed * 1103515245u + 12345u;
        // The top 24 bits of the seed give a fraction in [0, 1).
        const double unit = double(seed >> 8) / double(1u << 24);
        if constexpr (std::is_floating_point_v<T>) {
            return unit * 2e4 - 1e4;
        } else {
            const double lowest = double(std::numeric_limits<T>::lowest());
            // Uniform over the whole integer range. Since unit < 1, the floor never passes max:
            // for unsigned char, unit 0.999 gives floor(255.744) = 255.
            return std::floor(lowest + unit * (double(std::numeric_limits<T>::max()) - lowest + 1));
        }
    });
    const float extent[3] = {float(w - 1) * spacing[0], float(h - 1) * spacing[1],
                             float(n - 1) * spacing[2]};
    // For unsigned types a background of -1000 is clamped by stored() to 0.
    const StraightLinear<T> formula{voxels, w, h, n, spacing, -1000.0f};

    // Each plane: its origin and its two steps along a row and down the rows, in millimetres.
    struct Plane {
        float origin[3];
        float across[3];
        float down[3];
    };
    const Plane planes[] = {
        // Tilted about all three axes, from outside one corner to beyond the opposite one.
        {{-3.0f, -2.0f, -1.5f}, {0.55f, 0.12f, 0.25f}, {-0.1f, 0.6f, 0.21f}},
        // Steep, falling through the slices along each row.
        {{-1.0f, 2.0f, 26.0f}, {0.4f, 0.05f, -0.45f}, {0.08f, 0.5f, 0.02f}},
        // Across the last slice exactly, so that every cell is a far-face cell.
        {{-0.35f, -0.4f, extent[2]}, {0.35f, 0.0f, 0.0f}, {0.0f, 0.4f, 0.0f}},
        // Down the last column, one voxel a step.
        {{extent[0], -0.8f, -1.1f}, {0.0f, 0.8f, 0.0f}, {0.0f, 0.0f, 1.1f}},
    };
    // Four planes of 64 × 48 samples make 12,288 positions.
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    std::vector<float> at[3];
    for (const Plane& plane : planes) {
        for (int row = 0; row < kHeight; ++row) {
            float p[3];
            for (int c = 0; c < 3; ++c) {
                // Each row starts at origin + row × down, and each column then adds across in
                // float, accumulating as a stepping reslicer would.
                p[c] = plane.origin[c] + float(row) * plane.down[c];
            }
            for (int column = 0; column < kWidth; ++column) {
                for (int c = 0; c < 3; ++c) {
                    at[c].push_back(p[c]);
                    p[c] += plane.across[c];
                }
            }
        }
    }
    const int count = int(at[0].size());

    CTriLinear<T> linear;
    setUp(linear, voxels, w, h, n, spacing, -1000.0f);
    for (bool wide : {true, false}) {
        // The first pass keeps whatever setVolume chose for wideLanes; the second forces four
        // lanes, and since the flag is only ever anded it stays off.
        linear.wideLanes = linear.wideLanes && wide;
        std::vector<T> batch(std::size_t(count) + 1, T(77));
        linear.getValues(at[0].data(), at[1].data(), at[2].data(), count, batch.data());
        int inside = 0;
        int outside = 0;
        for (int i = 0; i < count; ++i) {
            const double expected = formula.at(at[0][i], at[1][i], at[2][i]);
            ASSERT_EQ(double(batch[std::size_t(i)]), expected)
                << (linear.wideLanes ? "eight" : "four") << " lanes, sample " << i << " at "
                << at[0][i] << " " << at[1][i] << " " << at[2][i];
            const bool in = at[0][i] >= 0.0f && at[0][i] <= extent[0] && at[1][i] >= 0.0f &&
                            at[1][i] <= extent[1] && at[2][i] >= 0.0f && at[2][i] <= extent[2];
            (in ? inside : outside) += 1;
        }
        EXPECT_EQ(batch[std::size_t(count)], T(77));
        // These bounds make sure both the inside of the box and the outside were really exercised.
        EXPECT_GT(inside, count / 4);
        EXPECT_GT(outside, count / 8);
    }
}

TEST(TriLinear, BoxBoundsAreInsideAndAHairBeyondIsBackground) {
    const float spacing[3] = {0.5f, 0.25f, 2.0f};
    const auto voxels =
        fill<short>(4, 3, 5, [](int x, int y, int z) { return x + 10 * y + 100 * z; });
    CTriLinear<short> linear;
    setUp(linear, voxels, 4, 3, 5, spacing, -1024.0f);
    const float xMax = 3 * 0.5f;
    const float yMax = 2 * 0.25f;
    const float zMax = 4 * 2.0f;
    // The far corner is inside and returns voxel (3, 2, 4) = 3 + 20 + 400 = 423.
    EXPECT_EQ(linear.getValue(xMax, yMax, zMax), 3 + 20 + 400);
    EXPECT_EQ(linear.getValue(0.0f, 0.0f, 0.0f), 0);

    struct Outside {
        float x, y, z;
    };
    const float hair = 1e-4f;
    const Outside cases[] = {
        {-hair, 0.0f, 0.0f},         {xMax + hair, 0.0f, 0.0f},
        {0.0f, -hair, 0.0f},         {0.0f, yMax + hair, 0.0f},
        {0.0f, 0.0f, -hair},         {0.0f, 0.0f, zMax + hair},
        {std::nanf(""), 0.0f, 0.0f}, {0.0f, std::numeric_limits<float>::infinity(), 0.0f},
    };
    for (const Outside& c : cases) {
        // A step of 1e-4 past any face, a NaN or an infinity all give the background of -1024.
        EXPECT_EQ(linear.getValue(c.x, c.y, c.z), -1024) << c.x << " " << c.y << " " << c.z;
    }
}

TEST(TriCubic, AcceptsDownToJustAboveOneVoxelBeforeTheFirst) {
    const float spacing[3] = {2.0f, 1.0f, 1.0f};
    const auto voxels = fill<unsigned short>(6, 4, 4, [](int x, int, int) { return 1000 + x; });
    CTriCubic<unsigned short> cubic;
    setUp(cubic, voxels, 6, 4, 4, spacing, 7.0f);
    // Linear data is reproduced by Catmull-Rom away from the clamped edge.
    EXPECT_EQ(cubic.getValue(2.0f * 2.5f, 1.0f, 1.0f), 1002);
    // Index -0.5 lies before the first voxel but is still accepted; index -1 is rejected.
    EXPECT_NE(cubic.getValue(-0.5f * 2.0f, 1.0f, 1.0f), 7);
    EXPECT_EQ(cubic.getValue(-1.0f * 2.0f, 1.0f, 1.0f), 7);
    // On the upper side, index 5.5 past the last voxel (5) is accepted and index 6 is rejected.
    EXPECT_NE(cubic.getValue(5.5f * 2.0f, 1.0f, 1.0f), 7);
    EXPECT_EQ(cubic.getValue(6.0f * 2.0f, 1.0f, 1.0f), 7);
    EXPECT_EQ(cubic.getValue(1.0f, std::nanf(""), 1.0f), 7);
    EXPECT_EQ(cubic.getValue(1.0f, 1.0f, -std::numeric_limits<float>::infinity()), 7);
}

TEST(Interpolators, OneSliceVolumeSamplesOnlyItsPlane) {
    const float spacing[3] = {1.0f, 1.0f, 3.0f};
    const auto voxels = fill<unsigned char>(3, 3, 1, [](int, int, int) { return 90; });
    CTriLinear<unsigned char> linear;
    CTriCubic<unsigned char> cubic;
    setUp(linear, voxels, 3, 3, 1, spacing, 5.0f);
    setUp(cubic, voxels, 3, 3, 1, spacing, 5.0f);
    // With one slice, linear sampling accepts only z = 0 exactly; ±0.01 mm already gives
    // background.
    EXPECT_EQ(linear.getValue(1.0f, 1.0f, 0.0f), 90);
    EXPECT_EQ(linear.getValue(1.0f, 1.0f, 0.01f), 5);
    EXPECT_EQ(linear.getValue(1.0f, 1.0f, -0.01f), 5);
    // Cubic sampling accepts up to, but not including, one slice spacing (3 mm) on either side.
    EXPECT_NEAR(cubic.getValue(1.0f, 1.0f, 2.9f), 90, 1);
    EXPECT_NEAR(cubic.getValue(1.0f, 1.0f, -2.9f), 90, 1);
    EXPECT_EQ(cubic.getValue(1.0f, 1.0f, 3.0f), 5);
    EXPECT_EQ(cubic.getValue(1.0f, 1.0f, -3.0f), 5);
}

TEST(Interpolators, RefuseSpacingThatIsNotPositiveAndFinite) {
    const auto voxels = fill<short>(2, 2, 2, [](int, int, int) { return 1; });
    // Zero, negative, infinite and NaN spacing are each refused in one axis.
    const float bad[][3] = {{0.0f, 1.0f, 1.0f},
                            {1.0f, -1.0f, 1.0f},
                            {1.0f, 1.0f, std::numeric_limits<float>::infinity()},
                            {std::nanf(""), 1.0f, 1.0f}};
    for (const auto& spacing : bad) {
        CTriLinear<short> linear;
        EXPECT_FALSE(linear.setVolume(2, 2, 2, spacing, voxels.data(), 0.0f));
    }
    const float good[3] = {1.0f, 1.0f, 1.0f};
    CTriCubic<short> cubic;
    // A zero width and a null voxel pointer are refused even with good spacing.
    EXPECT_FALSE(cubic.setVolume(0, 2, 2, good, voxels.data(), 0.0f));
    EXPECT_FALSE(cubic.setVolume(2, 2, 2, good, nullptr, 0.0f));
}

// Catmull-Rom overshoots next to a step; integer results saturate rather than wrap.
struct OvershootCase {
    double low;
    double high;
    bool rising;
};

template <typename T>
void checkOvershootSaturates(const OvershootCase& c, double lowest, double highest) {
    const float spacing[3] = {1.0f, 1.0f, 1.0f};
    // Along x: low, high, high, high, high (rising) or high, low, low, low, low.
    const auto voxels = fill<T>(5, 2, 2, [&](int x, int, int) {
        return c.rising ? (x == 0 ? c.low : c.high) : (x == 0 ? c.high : c.low);
    });
    CTriCubic<T> cubic;
    setUp(cubic, voxels, 5, 2, 2, spacing, 0.0f);
    // At x = 1.5 the four neighbours are voxels 0 to 3. The weights (-0.0625, 0.5625, 0.5625,
    // -0.0625) give 1.0625 × high - 0.0625 × low when rising, past max. Falling gives the mirror,
    // below lowest.
    const double value = double(cubic.getValue(1.5f, 0.0f, 0.0f));
    EXPECT_EQ(value, c.rising ? highest : lowest);
}

TEST(TriCubic, OvershootSaturatesAtTheTypeRange) {
    const OvershootCase rising8{0, 255, true};
    const OvershootCase falling8{0, 255, false};
    checkOvershootSaturates<unsigned char>(rising8, 0, 255);
    checkOvershootSaturates<unsigned char>(falling8, 0, 255);
    const OvershootCase rising16{-32768, 32767, true};
    const OvershootCase falling16{-32768, 32767, false};
    checkOvershootSaturates<short>(rising16, -32768, 32767);
    checkOvershootSaturates<short>(falling16, -32768, 32767);
    const OvershootCase risingU16{0, 65535, true};
    const OvershootCase fallingU16{0, 65535, false};
    checkOvershootSaturates<unsigned short>(risingU16, 0, 65535);
    checkOvershootSaturates<unsigned short>(fallingU16, 0, 65535);
}

TEST(TriCubic, FloatOvershootIsKept) {
    const float spacing[3] = {1.0f, 1.0f, 1.0f};
    const auto voxels = fill<float>(5, 2, 2, [](int x, int, int) { return x == 0 ? 0.0 : 100.0; });
    CTriCubic<float> cubic;
    setUp(cubic, voxels, 5, 2, 2, spacing, 0.0f);
    // w0(0.5) = -0.0625, so the value is 100 x 1.0625.
    EXPECT_NEAR(cubic.getValue(1.5f, 0.0f, 0.0f), 106.25f, 1e-3f);
}

}  // namespace
