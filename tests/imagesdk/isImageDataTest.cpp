/*
 * Google Test checks of isImageData: building volumes and slice stacks, handling refused
 * allocations, copying slices, value ranges and pixel spans, user matrices, regular-grid checks,
 * and splitting or merging multi-phase series. Each test creates its own data set through makeData
 * and holds it in a RefPtr, so reference counts read in the merge test include that holder.
 * VoxelAllocatorGuard installs a predicate that gets each request's byte size and running index
 * and refuses the request when it returns true; it records the byte sizes in requests.
 * NotificationRecorder collects out-of-memory notifications, and the tests read them only after
 * drain. Most tests are tables of cases, with the case name streamed into failures or given to
 * SCOPED_TRACE.
 */
#include "imagesdk/data/isImageData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "NotificationRecorder.h"
#include "VoxelAllocatorGuard.h"
#include "engine/base/RefPtr.h"

using cocos2d::Mat4;
using cocos2d::Vec3;
using imagesdktest::NotificationRecorder;
using imagesdktest::VoxelAllocatorGuard;
using isImageSDK::isImageData;
using isImageSDK::isSliceInfo;

namespace {

// Builds a pure translation, so each slice's origin in the tests is exactly (x, y, z).
Mat4 translation(float x, float y, float z) {
    Mat4 m;
    Mat4::createTranslation(x, y, z, &m);
    return m;
}

// Elements 12 to 14 are where Mat4::createTranslation puts the offset, so this reads back what
// translation() set.
Vec3 originOf(const Mat4& m) {
    return Vec3(m.m[12], m.m[13], m.m[14]);
}

// Compares byte by byte, so the size must be given in bytes (pixel count times pixel size), not in
// pixels.
bool allZero(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < bytes; ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

using DataPtr = cocos2d::RefPtr<isImageData>;

DataPtr makeData() {
    return DataPtr(isImageData::create());
}

// Spacing is fixed at 0.5 by 0.5, and the remaining arguments are passed as constants. Returns
// null when the slice cannot be added, as the memory tests expect for refused allocations.
isSliceInfo* addPlainSlice(isImageData* data, int w, int h, const Mat4& matrix, int type = 0) {
    const int size[2] = {w, h};
    const float spacing[2] = {0.5f, 0.5f};
    return data->addSlice(size, 1, spacing, type, 0, 0, matrix);
}

// The buffer is 4*3*5 voxels of 2 bytes (PIXEL_INT16), which gives 120 bytes. Slice i starts i*24
// bytes in, so slice 2 starts at byte 48. Its origin moves along z by the third spacing: slice 4
// sits at 30 + 2.5*4 = 40.
TEST(ImageDataBuild, VolumeLiesInOneZeroedBufferAlongTheNormal) {
    DataPtr data = makeData();
    int dims[3] = {4, 3, 5};
    float spacing[3] = {0.5f, 0.7f, 2.5f};
    Mat4 frame = translation(10.0f, 20.0f, 30.0f);
    ASSERT_TRUE(data->build(dims, spacing, isImageSDK::PIXEL_INT16, 1, 0, frame));

    int outDims[3];
    data->getDimensions(outDims);
    EXPECT_EQ(outDims[0], 4);
    EXPECT_EQ(outDims[1], 3);
    EXPECT_EQ(outDims[2], 5);
    EXPECT_TRUE(data->isVolume());
    EXPECT_TRUE(data->singleBuffer);
    auto* buffer = static_cast<std::uint8_t*>(data->getVolumeBuffer());
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(allZero(buffer, 4 * 3 * 5 * 2));
    for (int i = 0; i < 5; ++i) {
        isSliceInfo* slice = data->getSlice(i);
        ASSERT_NE(slice, nullptr);
        EXPECT_EQ(slice->data, buffer + i * 4 * 3 * 2);
        EXPECT_EQ(slice->orientationCode, 1);
        EXPECT_EQ(originOf(slice->matrix), Vec3(10.0f, 20.0f, 30.0f + 2.5f * i));
    }
    // Indices outside 0..4 on either side give null rather than failing.
    EXPECT_EQ(data->getSlice(5), nullptr);
    EXPECT_EQ(data->getSlice(-1), nullptr);
}

// A negative slice spacing is accepted and written back into the caller's array as 1.0. The
// success flag is cleared even though it started true.
TEST(ImageDataBuild, EdgeShapes) {
    DataPtr data = makeData();
    int dims[3] = {2, 2, 3};
    float spacing[3] = {1.0f, 1.0f, -4.0f};
    bool noMemory = true;
    ASSERT_TRUE(data->build(dims, spacing, 0, 0, 0, Mat4::IDENTITY, &noMemory));
    EXPECT_FALSE(noMemory);
    EXPECT_EQ(spacing[2], 1.0f);

    // With a depth of 1 the result is a one-slice stack with no shared volume buffer, not a
    // volume.
    int single[3] = {2, 2, 1};
    ASSERT_TRUE(data->build(single, spacing, 0, 0, 0, Mat4::IDENTITY));
    EXPECT_FALSE(data->isVolume());
    EXPECT_EQ(data->getNumberOfSlices(), 1);
    EXPECT_EQ(data->getVolumeBuffer(), nullptr);

    // A refused shape is not a memory shortage.
    int empty[3] = {2, 2, 0};
    noMemory = true;
    EXPECT_FALSE(data->build(empty, spacing, 0, 0, 0, Mat4::IDENTITY, &noMemory));
    EXPECT_FALSE(noMemory);
    EXPECT_EQ(data->getNumberOfSlices(), 0);
}

// The expected first requests follow from width*height*depth*bytes per pixel, with type 0 taking 1
// byte and type 1 taking 2. Case 1 asks for 512*512*2317 = 607387648 bytes in one block. In case 2
// the whole volume is never requested; the first request is one 512*512 = 262144-byte slice. Case
// 3 asks for 17000*17000*2 = 578000000 bytes. Case 4 needs 648000000 bytes and is refused before
// anything is requested.
TEST(ImageDataMemory, RequestsFollowTheBufferLimits) {
    struct Case {
        const char* name;
        bool viaBuild;
        int width, height, depth, pixelType;
        std::size_t firstRequest;  // 0: nothing is requested
    };
    const Case cases[] = {
        {"volume just above the single limit", true, 512, 512, 2317, 0, 607387648u},
        {"volume beyond the single limit", true, 512, 512, 4634, 0, 262144u},
        {"large slice within the limit", false, 17000, 17000, 1, 1, 578000000u},
        {"slice beyond the limit", false, 18000, 18000, 1, 1, 0u},
    };
    for (const Case& c : cases) {
        NotificationRecorder outOfMemory(isImageSDK::NOTIFY_OUT_OF_MEMORY);
        // The guard refuses every request, so each case ends with no slices and no data, whatever
        // path it took.
        VoxelAllocatorGuard refuseAll([](std::size_t, std::size_t) { return true; });
        DataPtr data = makeData();
        if (c.viaBuild) {
            int dims[3] = {c.width, c.height, c.depth};
            float spacing[3] = {1.0f, 1.0f, 1.0f};
            // Still true, as the pipeline expects, but the shortage is told apart.
            bool noMemory = false;
            EXPECT_TRUE(data->build(dims, spacing, c.pixelType, 0, 0, Mat4::IDENTITY, &noMemory))
                << c.name;
            EXPECT_TRUE(noMemory) << c.name;
        } else {
            EXPECT_EQ(addPlainSlice(data.get(), c.width, c.height, Mat4::IDENTITY, c.pixelType),
                      nullptr)
                << c.name;
        }
        if (c.firstRequest == 0) {
            EXPECT_TRUE(refuseAll.requests.empty()) << c.name;
        } else {
            ASSERT_FALSE(refuseAll.requests.empty()) << c.name;
            EXPECT_EQ(refuseAll.requests.front(), c.firstRequest) << c.name;
        }
        EXPECT_EQ(data->getNumberOfSlices(), 0) << c.name;
        EXPECT_FALSE(data->hasData) << c.name;
        outOfMemory.drain();
        // Each failing case must raise exactly one out-of-memory notification, with no sender and
        // hasData false, even when several requests were refused on the way.
        ASSERT_EQ(outOfMemory.received.size(), 1u) << c.name;
        EXPECT_EQ(outOfMemory.received[0].sender, nullptr);
        EXPECT_FALSE(outOfMemory.received[0].hasData);
    }
}

// Asking for 1 GiB more than availableMemory() reports must fail at once. The small block from
// allocate() comes back zero-filled and is released with std::free, so the two must match.
TEST(ImageDataMemory, DefaultAllocatorRefusesWhatTheMachineCannotBack) {
    const std::uint64_t available = isImageSDK::isVoxelAllocator::availableMemory();
    ASSERT_GT(available, 0u);
    EXPECT_EQ(isImageSDK::isVoxelAllocator::systemAllocate(available + (1ull << 30)), nullptr);
    void* small = isImageSDK::isVoxelAllocator::allocate(4096);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(allZero(small, 4096));
    std::free(small);
}

// The whole 10*10*20 = 2000-byte volume exceeds the 1000-byte cut-off and is refused. Each
// 100-byte slice passes, so build still succeeds with separate zeroed slices and reports no memory
// shortage.
TEST(ImageDataMemory, VolumeFallsBackToZeroedSliceBuffers) {
    VoxelAllocatorGuard refuseLarge([](std::size_t bytes, std::size_t) { return bytes > 1000; });
    DataPtr data = makeData();
    int dims[3] = {10, 10, 20};
    float spacing[3] = {1.0f, 1.0f, 1.0f};
    bool noMemory = true;
    ASSERT_TRUE(data->build(dims, spacing, 0, 0, 0, Mat4::IDENTITY, &noMemory));
    EXPECT_FALSE(noMemory);
    EXPECT_EQ(data->getNumberOfSlices(), 20);
    EXPECT_FALSE(data->singleBuffer);
    EXPECT_EQ(data->getVolumeBuffer(), nullptr);
    for (int i = 0; i < 20; ++i) {
        ASSERT_NE(data->getSlice(i)->data, nullptr);
        EXPECT_TRUE(allZero(data->getSlice(i)->data, 100));
    }
}

// Only the third allocation (index 2) is refused, so the slice at z = 2 is missing. The later one
// is still added: index 2 now holds the slice at z = 3. One notification is raised for the single
// failure.
TEST(ImageDataMemory, FailedSliceIsDroppedAndTheRestStays) {
    NotificationRecorder outOfMemory(isImageSDK::NOTIFY_OUT_OF_MEMORY);
    VoxelAllocatorGuard refuseThird([](std::size_t, std::size_t index) { return index == 2; });
    DataPtr data = makeData();
    for (int i = 0; i < 4; ++i) {
        isSliceInfo* slice = addPlainSlice(data.get(), 8, 8, translation(0, 0, float(i)));
        EXPECT_EQ(slice == nullptr, i == 2);
        if (slice) {
            EXPECT_TRUE(allZero(slice->data, 64));
        }
    }
    EXPECT_EQ(data->getNumberOfSlices(), 3);
    EXPECT_EQ(originOf(data->getSlice(2)->matrix).z, 3.0f);
    outOfMemory.drain();
    EXPECT_EQ(outOfMemory.received.size(), 1u);
}

// A loaded slice copies whole; one still loading may be written by a loader meanwhile, so its
// copy takes the header and stays unloaded and zero-filled, never half of what is being written.
TEST(ImageDataContent, SliceCopyCarriesHeaderAndOnlyLoadedPixels) {
    // The source slice is 3*2 int16 pixels, which is 12 bytes. Header fields and the matrix must
    // be copied in both cases, and the pixel buffer must never be shared.
    for (const bool loaded : {true, false}) {
        SCOPED_TRACE(loaded ? "loaded" : "still loading");
        DataPtr source = makeData();
        isSliceInfo* original = addPlainSlice(source.get(), 3, 2, translation(1, 2, 3), 1);
        ASSERT_NE(original, nullptr);
        original->modality = 0;
        original->windowWidth = 400.0f;
        original->path = "/data/a.dcm";
        original->loaded = loaded;
        original->values = isImageSDK::PixelValueSpan{true, -500.0f, 0.0f};
        for (int i = 0; i < 6; ++i) {
            static_cast<std::int16_t*>(original->data)[i] = std::int16_t(-100 * i);
        }

        DataPtr copy = makeData();
        isSliceInfo* copied = copy->addSliceCopy(original);
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->modality, 0);
        EXPECT_EQ(copied->windowWidth, 400.0f);
        EXPECT_EQ(copied->path, "/data/a.dcm");
        EXPECT_EQ(copied->matrix, original->matrix);
        EXPECT_EQ(bool(copied->loaded), loaded);
        EXPECT_NE(copied->data, original->data);
        if (loaded) {
            EXPECT_EQ(std::memcmp(copied->data, original->data, 12), 0);
            EXPECT_TRUE(copied->values.known);
            EXPECT_EQ(copied->values.lowest, -500.0f);
            EXPECT_EQ(copied->values.highest, 0.0f);
        } else {
            EXPECT_TRUE(allZero(copied->data, 12));
            EXPECT_FALSE(copied->values.known);
        }
    }

    // A slice with no pixel buffer can still be copied. The copy gets its own zeroed 2*2 one-byte
    // buffer.
    isSliceInfo bare;
    bare.width = 2;
    bare.height = 2;
    bare.pixelType = 0;
    DataPtr copy = makeData();
    isSliceInfo* fromBare = copy->addSliceCopy(&bare);
    ASSERT_NE(fromBare, nullptr);
    EXPECT_TRUE(allZero(fromBare->data, 4));
    EXPECT_EQ(copy->getNumberOfSlices(), 1);
}

// The value range is read from the slices' recorded spans only: their pixels here hold 9999,
// which no case may report. Until every slice is loaded with a span, the pixel type's values.
TEST(ImageDataContent, ValueRangeIsTheUnionOfTheRecordedSpans) {
    using isImageSDK::PixelValueSpan;
    // The pixel types here follow the expected fallbacks: type 1 gives -32768..32767, type 3 gives
    // 0..65535, and type 0 gives 0..255. The union case shows the extremes coming from different
    // slices: -1024 from one and 3071 from the other.
    struct SliceState {
        bool loaded;
        PixelValueSpan values;
    };
    const PixelValueSpan none;
    const struct {
        const char* name;
        int pixelType;
        std::vector<SliceState> slices;
        float lowest, highest;
    } cases[] = {
        {"every slice recorded",
         1,
         {{true, {true, -1024.0f, 40.0f}}, {true, {true, -10.0f, 3071.0f}}},
         -1024.0f,
         3071.0f},
        {"a slice still loading",
         1,
         {{true, {true, -1024.0f, 40.0f}}, {false, none}},
         -32768.0f,
         32767.0f},
        {"a slice loaded without a record",
         3,
         {{true, {true, 10.0f, 40.0f}}, {true, none}},
         0.0f,
         65535.0f},
        {"no slices", 0, {}, 0.0f, 255.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataPtr data = makeData();
        // The fallback range is read from the data set's pixelType, so it is set here as well as
        // on each slice.
        data->pixelType = c.pixelType;
        for (const SliceState& state : c.slices) {
            isSliceInfo* slice = addPlainSlice(data.get(), 2, 2, Mat4::IDENTITY, c.pixelType);
            ASSERT_NE(slice, nullptr);
            for (int i = 0; i < 4; ++i) {
                if (c.pixelType == 1) {
                    static_cast<std::int16_t*>(slice->data)[i] = 9999;
                } else {
                    static_cast<std::uint16_t*>(slice->data)[i] = 9999;
                }
            }
            // The span and loaded flag are set after the pixels are written. The test therefore
            // controls them fully, and they are never derived from the 9999 values.
            slice->values = state.values;
            slice->loaded = state.loaded;
        }
        float lowest = 0.0f;
        float highest = 0.0f;
        data->getValueRange(lowest, highest);
        EXPECT_EQ(lowest, c.lowest);
        EXPECT_EQ(highest, c.highest);
    }
}

// NaN entries are skipped. If every value is NaN, or the count is 0, the span is unknown. RGB24
// pixels never give a known span. For UINT16 the expected span spans the full 0..65535 because
// both extremes occur.
TEST(ImageDataContent, APixelSpanLeavesNaNOutAndKnowsNoColour) {
    const float floats[] = {2.5f, std::nanf(""), -1.0f};
    const float allNaN[] = {std::nanf(""), std::nanf("")};
    const std::uint16_t words[] = {7, 65535, 0};
    const std::uint8_t rgb[] = {1, 2, 3};
    // Longer than the blocks the span is taken in, with extremes both in a block and past them.
    std::vector<std::int16_t> longWords(300, 5);
    // -7 sits inside the first block and 900 is the last element, so both a mid-block minimum and
    // a maximum at the tail must be found.
    longWords[10] = -7;
    longWords[299] = 900;
    std::vector<float> longFloats(300, 1.0f);
    // NaN is placed first and again later in the array. A NaN first value must not become the
    // starting minimum or maximum.
    longFloats[0] = std::nanf("");
    longFloats[100] = -2.0f;
    longFloats[260] = std::nanf("");
    longFloats[280] = 8.0f;
    const struct {
        const void* pixels;
        std::size_t count;
        int pixelType;
        bool known;
        float lowest, highest;
    } cases[] = {
        {floats, 3, isImageSDK::PIXEL_FLOAT32, true, -1.0f, 2.5f},
        {allNaN, 2, isImageSDK::PIXEL_FLOAT32, false, 0.0f, 0.0f},
        {words, 3, isImageSDK::PIXEL_UINT16, true, 0.0f, 65535.0f},
        {rgb, 1, isImageSDK::PIXEL_RGB24, false, 0.0f, 0.0f},
        {words, 0, isImageSDK::PIXEL_UINT16, false, 0.0f, 0.0f},
        {longWords.data(), 300, isImageSDK::PIXEL_INT16, true, -7.0f, 900.0f},
        {longFloats.data(), 300, isImageSDK::PIXEL_FLOAT32, true, -2.0f, 8.0f},
    };
    for (const auto& c : cases) {
        const isImageSDK::PixelValueSpan span =
            isImageSDK::pixelValueSpan(c.pixels, c.count, c.pixelType);
        EXPECT_EQ(span.known, c.known) << c.pixelType << "/" << c.count;
        if (c.known) {
            EXPECT_EQ(span.lowest, c.lowest) << c.pixelType;
            EXPECT_EQ(span.highest, c.highest) << c.pixelType;
        }
    }
}

// On a stack, each setUserMatrix call is applied on top of the slice matrices, so two 1-unit
// shifts move slice 1 to x = 2. On a volume, the second call replaces the first. The world origin
// stays at x = 1, and slice 2 sits at z = 2*2 = 4 with that same shift.
TEST(ImageDataContent, UserMatrixAccumulatesOnStacksAndReplacesOnVolumes) {
    const Mat4 shift = translation(1.0f, 0.0f, 0.0f);
    DataPtr stack = makeData();
    addPlainSlice(stack.get(), 2, 2, translation(0, 0, 0));
    addPlainSlice(stack.get(), 2, 2, translation(0, 0, 5));
    stack->setUserMatrix(shift);
    stack->setUserMatrix(shift);
    EXPECT_EQ(originOf(stack->getSlice(1)->matrix), Vec3(2.0f, 0.0f, 5.0f));

    DataPtr volume = makeData();
    int dims[3] = {2, 2, 3};
    float spacing[3] = {1.0f, 1.0f, 2.0f};
    volume->build(dims, spacing, 0, 0, 0, Mat4::IDENTITY);
    volume->setUserMatrix(shift);
    volume->setUserMatrix(shift);
    EXPECT_EQ(originOf(volume->worldMatrix), Vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(originOf(volume->getSlice(2)->matrix), Vec3(1.0f, 0.0f, 4.0f));
}

// With no slices, getWindowLevel leaves its outputs untouched (still -1) and isMonochrome1 is
// false. Once a slice is added, both come from slice 0, and signCode 2 reads as monochrome 1.
TEST(ImageDataContent, WindowLevelAndMonochromeComeFromTheFirstSlice) {
    DataPtr data = makeData();
    float width = -1.0f;
    float centre = -1.0f;
    data->getWindowLevel(&width, &centre);
    EXPECT_EQ(width, -1.0f);
    EXPECT_FALSE(data->isMonochrome1());

    isSliceInfo* slice = addPlainSlice(data.get(), 2, 2, Mat4::IDENTITY);
    slice->windowWidth = 80.0f;
    slice->windowCentre = 40.0f;
    slice->signCode = 2;
    data->getWindowLevel(&width, &centre);
    EXPECT_EQ(width, 80.0f);
    EXPECT_EQ(centre, 40.0f);
    EXPECT_TRUE(data->isMonochrome1());
}

// Four slices lie 2 units apart on z, and only slice 2 is changed. A change in pixel spacing of
// 0.0005 is tolerated, but 0.01 is not. A 0.05 shift of the origin or the gap breaks the grid, and
// so does a 0.001 tilt or a different modality. Checking only the first two slices never reaches
// slice 2, so that check always stays regular.
TEST(ImageDataGrid, RegularGridTolerances) {
    struct Case {
        const char* name;
        std::function<void(isSliceInfo*)> change;  // applied to slice 2
        bool regular;
    };
    const Case cases[] = {
        {"unchanged", [](isSliceInfo*) {}, true},
        {"spacing within tolerance", [](isSliceInfo* s) { s->pixelSpacingX += 0.0005f; }, true},
        {"spacing off", [](isSliceInfo* s) { s->pixelSpacingY += 0.01f; }, false},
        {"origin off the line", [](isSliceInfo* s) { s->matrix.m[12] += 0.05f; }, false},
        {"uneven gap", [](isSliceInfo* s) { s->matrix.m[14] += 0.05f; }, false},
        {"tilted", [](isSliceInfo* s) { s->matrix.m[1] += 0.001f; }, false},
        {"other modality", [](isSliceInfo* s) { s->modality = 3; }, false},
    };
    for (const Case& c : cases) {
        DataPtr data = makeData();
        for (int i = 0; i < 4; ++i) {
            addPlainSlice(data.get(), 4, 4, translation(0, 0, 2.0f * i));
        }
        c.change(data->getSlice(2));
        EXPECT_EQ(data->isRegularGrid(4), c.regular) << c.name;
        EXPECT_TRUE(data->isRegularGrid(2)) << c.name;
    }
}

// Two phases of 30 slices acquired phase by phase; slice k of a phase lies at z = position(k).
DataPtr makeTwoPhaseStack(bool byTimeSlots, const std::function<float(int)>& position) {
    // The two phase encodings are set here: timeSlices 2 with no slots, or timeSlices 1 with 2
    // timeSlots. Every byte of the 16-byte buffer and the span are set to the record index i. Each
    // slice's pixels and span can therefore be traced back to the file record it came from.
    DataPtr data = makeData();
    for (int i = 0; i < 60; ++i) {
        isSliceInfo* slice = addPlainSlice(data.get(), 4, 4, translation(0, 0, position(i % 30)));
        slice->slicesPerPhase = 30;
        slice->timeSlices = byTimeSlots ? 1 : 2;
        slice->timeSlots = byTimeSlots ? 2 : 0;
        slice->instanceNumber = std::int16_t(i);
        std::memset(slice->data, i, 16);
        slice->values = isImageSDK::PixelValueSpan{true, float(i), float(i)};
    }
    return data;
}

TEST(ImageDataPhases, SplitIntoTwoChainedVolumes) {
    struct Case {
        const char* name;
        bool byTimeSlots;
        bool descending;
    };
    const Case cases[] = {
        {"time slices", false, false},
        {"time slots", true, false},
        {"descending positions", false, true},
    };
    for (const Case& c : cases) {
        DataPtr data = makeTwoPhaseStack(
            c.byTimeSlots, [&c](int k) { return c.descending ? 2.0f * (29 - k) : 2.0f * k; });
        data->setDataName("17,4");
        data->setLabel("arterial");
        // getPhaseLayout reports 1 for the time-slices encoding and 2 for the time-slots encoding.
        EXPECT_EQ(data->getPhaseLayout(), c.byTimeSlots ? 2 : 1) << c.name;
        data->splitPhases();

        EXPECT_TRUE(data->isMultiPhase()) << c.name;
        EXPECT_EQ(data->getNumberOfPhases(), 2) << c.name;
        // Phase 0 is the original data set itself. Phase 1 is a separate object that points back
        // to it and carries the same name and label.
        EXPECT_EQ(data->getPhase(0), data.get());
        isImageData* second = data->getPhase(1);
        ASSERT_NE(second, nullptr) << c.name;
        EXPECT_EQ(data->getPhase(2), nullptr);
        EXPECT_EQ(second->getFirstPhase(), data.get());
        EXPECT_EQ(second->getDataName(), "17,4");
        EXPECT_EQ(second->getLabel(), "arterial");
        float spacing[3];
        data->getSpacing(spacing);
        EXPECT_FLOAT_EQ(spacing[2], 2.0f) << c.name;
        for (int phase = 0; phase < 2; ++phase) {
            isImageData* volume = data->getPhase(phase);
            EXPECT_TRUE(volume->isVolume()) << c.name;
            ASSERT_EQ(volume->getNumberOfSlices(), 30) << c.name;
            for (int k = 0; k < 30; ++k) {
                isSliceInfo* slice = volume->getSlice(k);
                // Slices run along the normal from the lowest position, whatever the file order.
                EXPECT_FLOAT_EQ(originOf(slice->matrix).z, 2.0f * k) << c.name;
                // Slices are sorted by position. With descending positions, k = 0 in phase 1 is
                // record 30 + 29 = 59, which lies at 2*(29 - 29) = 0.
                const int record = phase * 30 + (c.descending ? 29 - k : k);
                EXPECT_EQ(slice->instanceNumber, record) << c.name;
                EXPECT_EQ(static_cast<std::uint8_t*>(slice->data)[15], record) << c.name;
                // The span recorded at loading goes with the pixels.
                EXPECT_EQ(slice->values.lowest, float(record)) << c.name;
            }
        }
    }
}

// A single inconsistent slice is enough to give layout 0 and stop the split: here one timeSlices
// count of 3, or an x origin moved in another slice. When splitPhases is called anyway, the
// 60-slice stack is left as it was.
TEST(ImageDataPhases, LayoutNeedsConsistentCounts) {
    DataPtr data = makeTwoPhaseStack(false, [](int k) { return 2.0f * k; });
    data->getSlice(59)->timeSlices = 3;
    EXPECT_EQ(data->getPhaseLayout(), 0);
    data->splitPhases();
    EXPECT_FALSE(data->isMultiPhase());
    EXPECT_EQ(data->getNumberOfSlices(), 60);

    DataPtr shifted = makeTwoPhaseStack(false, [](int k) { return 2.0f * k; });
    shifted->getSlice(40)->matrix.m[12] = 1.0f;
    EXPECT_EQ(shifted->getPhaseLayout(), 0);
}

// Phase 0 is kept and replaces the stack, so 30 slices remain. The chain is cut: phaseCount 1 and
// no next phase.
TEST(ImageDataPhases, SplitStopsCleanlyWhenALaterPhaseFindsNoMemory) {
    NotificationRecorder outOfMemory(isImageSDK::NOTIFY_OUT_OF_MEMORY);
    // The 60 slices take requests 0-59, phase 0 request 60; phase 1 is refused.
    VoxelAllocatorGuard refuse([](std::size_t, std::size_t index) { return index >= 61; });
    DataPtr data = makeTwoPhaseStack(false, [](int k) { return 2.0f * k; });
    data->splitPhases();
    EXPECT_FALSE(data->isMultiPhase());
    EXPECT_EQ(data->phaseCount, 1);
    EXPECT_EQ(data->nextPhase, nullptr);
    EXPECT_EQ(data->getNumberOfSlices(), 30);
    outOfMemory.drain();
    EXPECT_GE(outOfMemory.received.size(), 1u);
}

// Here the phase 0 volume itself is refused. The original slices are gone by then, so the data set
// ends empty rather than keeping the stack.
TEST(ImageDataPhases, SplitLeavesNothingWhenTheFirstPhaseFindsNoMemory) {
    VoxelAllocatorGuard refuse([](std::size_t, std::size_t index) { return index >= 60; });
    DataPtr data = makeTwoPhaseStack(false, [](int k) { return 2.0f * k; });
    data->splitPhases();
    EXPECT_EQ(data->getNumberOfSlices(), 0);
    EXPECT_FALSE(data->hasData);
}

// A 3*3 volume with z spacing 2. Depth and starting z are the two values the merge checks compare.
DataPtr makeVolume(int depth, float z0 = 0.0f) {
    DataPtr data = makeData();
    int dims[3] = {3, 3, depth};
    float spacing[3] = {1.0f, 1.0f, 2.0f};
    data->build(dims, spacing, 0, 0, 0, translation(0, 0, z0));
    return data;
}

// Merging links each volume to the next and returns the head. Each later phase gains one reference
// from its predecessor, so its count becomes 2 together with the test's holder. getPhase(2) on the
// third volume still finds itself through the chain. Releasing the head drops only its own link.
// The third volume keeps its count until the second one is released.
TEST(ImageDataPhases, MergeChainsMatchingVolumesAndReleaseDropsTheChain) {
    DataPtr head = makeVolume(4);
    DataPtr second = makeVolume(4);
    DataPtr third = makeVolume(4);
    const std::list<isImageData*> list = {head.get(), second.get(), third.get()};
    ASSERT_EQ(isImageSDK::mergeImageDataPhases(list), head.get());
    EXPECT_TRUE(third->isMultiPhase());
    EXPECT_EQ(third->getPhase(2), third.get());
    EXPECT_EQ(head->getPhase(1), second.get());
    EXPECT_EQ(second->getReferenceCount(), 2u);
    EXPECT_EQ(third->getReferenceCount(), 2u);

    head->releaseVoxels();
    EXPECT_EQ(head->nextPhase, nullptr);
    EXPECT_EQ(second->getReferenceCount(), 1u);
    EXPECT_EQ(third->getReferenceCount(), 2u);
    second->releaseVoxels();
    EXPECT_EQ(third->getReferenceCount(), 1u);
}

// A different depth, a moved origin, a non-volume stack, or the same volume listed twice each make
// the merge return null and leave the head unlinked.
TEST(ImageDataPhases, MergeRefusesMismatchedOrRepeatedEntries) {
    DataPtr head = makeVolume(4);
    DataPtr shorter = makeVolume(3);
    DataPtr moved = makeVolume(4, 1.0f);
    DataPtr stack = makeData();
    addPlainSlice(stack.get(), 3, 3, Mat4::IDENTITY);
    const std::list<isImageData*> cases[] = {
        {head.get(), shorter.get()},
        {head.get(), moved.get()},
        {head.get(), stack.get()},
        {head.get(), head.get()},
    };
    for (const auto& list : cases) {
        EXPECT_EQ(isImageSDK::mergeImageDataPhases(list), nullptr);
        EXPECT_FALSE(head->isMultiPhase());
        EXPECT_EQ(head->nextPhase, nullptr);
    }
}

// A single-phase data set answers every phase index with itself, even 5. After a split, an index
// past the last phase gives null instead.
TEST(ImageDataPhases, PhaseGettersOfAPlainDataSet) {
    DataPtr data = makeVolume(2);
    EXPECT_EQ(data->getFirstPhase(), data.get());
    EXPECT_EQ(data->getPhase(0), data.get());
    EXPECT_EQ(data->getPhase(5), data.get());
    EXPECT_FALSE(data->isMultiPhase());
    EXPECT_EQ(data->getNumberOfPhases(), 1);
}

}  // namespace
