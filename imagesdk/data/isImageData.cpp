/*
 * Holds the slice records and voxel memory of an image data set, built either as a regular volume
 * or as separately allocated slices. build, addSlice and addSliceCopy fill the list of isSliceInfo
 * records; allocate, freeVoxelMemory and takeVoxelMemory manage the memory that each record's data
 * pointer refers to, and voxels with singleBuffer tell whether that memory is one shared block.
 * Phases form a singly linked chain through nextPhase, each link holding a reference, with
 * firstPhase pointing back to the head, which keeps phaseCount. splitPhases cuts one slice list
 * into such a chain, and mergeImageDataPhases links existing volumes into one. Most getters call
 * execute or update first, so pipeline state is current before fields are read.
 */
#include "imagesdk/data/isImageData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <set>
#include <vector>

#include "engine/base/Macros.h"
#include "imagesdk/data/isGeometry.h"
#include "imagesdk/data/isVoxelAllocator.h"
#include "toolkit/core/NSNotificationCenter.h"

namespace isImageSDK {

namespace {

// One volume buffer must stay below this; one slice buffer below half of it.
constexpr std::uint64_t kVolumeBufferLimit = 1214752192ull;
constexpr std::uint64_t kSliceBufferLimit = 607376096ull;

// Spacing is compared per axis, matrix tolerance per entry, and position tolerance against
// distances between slice origins.
constexpr float kSpacingTolerance = 0.001f;
constexpr float kMatrixTolerance = 1e-4f;
constexpr float kPositionTolerance = 0.01f;

// Non-positive sizes give 0, which callers treat as nothing to allocate. The product is taken in
// 64 bits, so at 2 bytes per pixel, 512 x 512 x 1 gives 524288 bytes without int overflow.
std::uint64_t sliceBytes(std::int64_t width, std::int64_t height, std::int64_t frames,
                         int pixelType) {
    if (width <= 0 || height <= 0 || frames <= 0) {
        return 0;
    }
    return std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(frames) *
           std::uint64_t(bytesPerPixel(pixelType));
}

// Mat4 is column-major: entries 12 to 14 are the translation column and entries 8 to 10 are the
// third (z) axis.
cocos2d::Vec3 originOf(const cocos2d::Mat4& m) {
    return {m.m[12], m.m[13], m.m[14]};
}
cocos2d::Vec3 normalOf(const cocos2d::Mat4& m) {
    return {m.m[8], m.m[9], m.m[10]};
}

// Post-multiplying moves along the frame's own z axis, so distance is measured along the slice
// normal, scaled by that axis's length.
cocos2d::Mat4 translatedAlongNormal(const cocos2d::Mat4& frame, float distance) {
    cocos2d::Mat4 translation;
    cocos2d::Mat4::createTranslation(0.0f, 0.0f, distance, &translation);
    return frame * translation;
}

// The record comparison shared by the regular-grid, phase-layout and merge tests; rotationOnly
// limits the matrix comparison to its upper-left 3 x 3 part.
bool slicesMatch(const isSliceInfo* a, const isSliceInfo* b, bool rotationOnly) {
    if (a->width != b->width || a->height != b->height ||
        a->orientationCode != b->orientationCode || a->headFeetCode != b->headFeetCode ||
        a->modality != b->modality || a->pixelType != b->pixelType) {
        return false;
    }
    if (std::fabs(a->pixelSpacingX - b->pixelSpacingX) > kSpacingTolerance ||
        std::fabs(a->pixelSpacingY - b->pixelSpacingY) > kSpacingTolerance) {
        return false;
    }
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            // With i = column * 4 + row, skipping row 3 and column 3 leaves the 3 x 3 rotation and
            // scale part and drops the translation (entries 12 to 14).
            if (rotationOnly && (row == 3 || column == 3)) {
                continue;
            }
            const int i = column * 4 + row;
            if (std::fabs(a->matrix.m[i] - b->matrix.m[i]) > kMatrixTolerance) {
                return false;
            }
        }
    }
    return true;
}

// Exact comparison with no tolerance.
bool isIdentity(const cocos2d::Mat4& m) {
    for (int i = 0; i < 16; ++i) {
        if (m.m[i] != cocos2d::Mat4::IDENTITY.m[i]) {
            return false;
        }
    }
    return true;
}

// Radians; 0 when either vector has no direction.
double angleBetween(const cocos2d::Vec3& a, const cocos2d::Vec3& b) {
    const double la = a.length();
    const double lb = b.length();
    if (la == 0.0 || lb == 0.0) {
        return 0.0;
    }
    const double cosine = double(a.dot(b)) / (la * lb);
    // The clamp keeps rounding from pushing the cosine past plus or minus 1, where acos would
    // return NaN.
    return std::acos(std::max(-1.0, std::min(1.0, cosine)));
}

}  // namespace

isImageData* isImageData::create() {
    // nothrow new yields null on allocation failure, and null is returned as is.
    auto* data = new (std::nothrow) isImageData();
    if (data && !data->init()) {
        delete data;
        return nullptr;
    }
    return data;
}

isImageData::~isImageData() {
    // The qualified call names this class's cleanup explicitly.
    isImageData::cleanup();
}

void isImageData::cleanup() {
    // The chain goes first, then the base state, then the slices; releaseVoxels then finds
    // nextPhase already null.
    releasePhaseChain();
    isFilterObject::cleanup();
    releaseVoxels();
}

bool isImageData::init() {
    isFilterObject::init();
    resetGeometry();
    return true;
}

isFilterObject* isImageData::getOutput() {
    return nullptr;
}

void isImageData::createOutput() {}

void isImageData::releasePhaseChain() {
    // nextPhase is cleared before the release, so a release that destroys the next phase leaves no
    // dangling pointer here. That phase's destructor releases its own link in turn, so the chain
    // unwinds link by link.
    isImageData* next = nextPhase;
    nextPhase = nullptr;
    CC_SAFE_RELEASE(next);
}

void isImageData::freeVoxelMemory() {
    // With one shared block, the records point into voxels, so their pointers are cleared first.
    // The per-slice loop below then frees nothing twice, because std::free of null does nothing.
    if (voxels) {
        std::free(voxels);
        voxels = nullptr;
        for (isSliceInfo* slice : slices) {
            slice->data = nullptr;
        }
    }
    for (isSliceInfo* slice : slices) {
        std::free(slice->data);
        slice->data = nullptr;
    }
    singleBuffer = false;
}

std::vector<void*> isImageData::takeVoxelMemory() {
    std::vector<void*> blocks;
    // A shared block goes out as one entry, and otherwise each non-null slice block goes out. The
    // records are cleared either way, so a later free does not touch memory that was handed out.
    if (voxels) {
        blocks.push_back(voxels);
        voxels = nullptr;
    } else {
        for (isSliceInfo* slice : slices) {
            if (slice->data) {
                blocks.push_back(slice->data);
            }
        }
    }
    for (isSliceInfo* slice : slices) {
        slice->data = nullptr;
    }
    singleBuffer = false;
    return blocks;
}

void isImageData::freeSlices() {
    // Memory goes first because freeVoxelMemory walks the records that are deleted next.
    freeVoxelMemory();
    for (isSliceInfo* slice : slices) {
        delete slice;
    }
    slices.clear();
}

void isImageData::releaseVoxels() {
    freeSlices();
    // firstPhase holds no reference, so it is only cleared.
    firstPhase = nullptr;
    phaseCount = 1;
    releasePhaseChain();
}

void isImageData::resetGeometry() {
    // Normally releaseVoxels came first; whatever is left is freed rather than leaked.
    freeSlices();
    releasePhaseChain();
    phaseAware = true;
    phaseCount = 1;
    currentPhase = 0;
    firstPhase = nullptr;
    multiPhase = false;
    label.clear();
    frameMatrix = cocos2d::Mat4::IDENTITY;
    userMatrix = cocos2d::Mat4::IDENTITY;
    worldMatrix = cocos2d::Mat4::IDENTITY;
    spacing[0] = spacing[1] = spacing[2] = 1.0f;
    width = height = sliceCount = 0;
    regularVolume = false;
    hasData = false;
    orientationCode = 0;
    headFeetCode = 0;
    pixelType = PIXEL_INT16;
    dataName.clear();
}

void isImageData::failForMemory() {
    // The data set is emptied before the notification is posted, so observers see it without
    // slices.
    releaseVoxels();
    resetGeometry();
    NSUI::NSNotificationCenter::getInstance()->postNotification(nullptr, NOTIFY_OUT_OF_MEMORY,
                                                                nullptr, nullptr, false);
}

bool isImageData::allocate() {
    // When a regular volume's total is below kVolumeBufferLimit, one buffer is tried, and slices
    // get consecutive offsets of perSlice bytes: three slices of 1000 bytes start at 0, 1000 and
    // 2000. If the total is too large or the buffer cannot be had, each slice gets its own buffer.
    freeVoxelMemory();
    if (regularVolume) {
        const std::uint64_t perSlice = sliceBytes(width, height, 1, pixelType);
        const std::uint64_t total = perSlice * std::uint64_t(slices.size());
        if (total < kVolumeBufferLimit) {
            auto* buffer = static_cast<std::uint8_t*>(isVoxelAllocator::allocate(total));
            if (buffer) {
                voxels = buffer;
                std::uint64_t offset = 0;
                for (isSliceInfo* slice : slices) {
                    slice->data = buffer + offset;
                    offset += perSlice;
                }
                singleBuffer = true;
                return true;
            }
        }
    }
    for (isSliceInfo* slice : slices) {
        // Volume slices use the volume's size and one frame; other slices use their own size and
        // frame count. A size of 0 bytes yields null and counts as a failure.
        const std::uint64_t bytes = regularVolume ? sliceBytes(width, height, 1, pixelType)
                                                  : sliceBytes(slice->width, slice->height,
                                                               slice->frames, slice->pixelType);
        slice->data = bytes > 0 ? isVoxelAllocator::allocate(bytes) : nullptr;
        if (!slice->data) {
            // One missing slice empties the whole data set, so no partly allocated state remains.
            failForMemory();
            return false;
        }
    }
    return true;
}

isSliceInfo* isImageData::addSlice(const int size[2], int frames, const float pixelSpacing[2],
                                   int type, int orientation, int headFeet,
                                   const cocos2d::Mat4& matrix) {
    // The data set's fields follow the slice added last. regularVolume is cleared because appended
    // slices are not known to form a grid.
    width = size[0];
    height = size[1];
    spacing[0] = pixelSpacing[0];
    spacing[1] = pixelSpacing[1];
    spacing[2] = 1.0f;
    sliceCount += 1;
    regularVolume = false;
    hasData = true;
    orientationCode = orientation;
    headFeetCode = headFeet;
    pixelType = type;
    worldMatrix = matrix;
    frameMatrix = matrix;

    auto* slice = new isSliceInfo();
    slice->pixelType = type;
    slice->width = size[0];
    slice->height = size[1];
    slice->frames = static_cast<std::int16_t>(frames);
    slice->pixelSpacingX = pixelSpacing[0];
    slice->pixelSpacingY = pixelSpacing[1];
    slice->orientationCode = orientation;
    slice->headFeetCode = headFeet;
    slice->matrix = matrix;

    // A slice without pixels is refused quietly; one without memory is reported.
    const std::uint64_t bytes = sliceBytes(size[1], size[0], frames, type);
    if (bytes > 0 && bytes < kSliceBufferLimit) {
        slice->data = isVoxelAllocator::allocate(bytes);
    }
    if (!slice->data) {
        // The counter and hasData are rolled back, so a refused slice leaves the data set as it
        // was. hasData is cleared only when no slice remains.
        delete slice;
        sliceCount -= 1;
        if (sliceCount < 1) {
            hasData = false;
        }
        if (bytes > 0) {
            NSUI::NSNotificationCenter::getInstance()->postNotification(
                nullptr, NOTIFY_OUT_OF_MEMORY, nullptr, nullptr, false);
        }
        return nullptr;
    }
    singleBuffer = false;
    slices.push_back(slice);
    return slice;
}

isSliceInfo* isImageData::addSliceCopy(const isSliceInfo* source) {
    if (!source) {
        return nullptr;
    }
    // addSlice receives the source's shape, so the memcpy below copies exactly the size that was
    // allocated.
    const int size[2] = {source->width, source->height};
    const float pixelSpacing[2] = {source->pixelSpacingX, source->pixelSpacingY};
    isSliceInfo* slice = addSlice(size, source->frames, pixelSpacing, source->pixelType,
                                  source->orientationCode, source->headFeetCode, source->matrix);
    if (!slice) {
        return nullptr;
    }
    source->copyHeaderTo(slice);
    // Whether the copy can be placed and measured goes with its matrix and spacing.
    slice->geometryValid = source->geometryValid;
    slice->hasPixelSpacing = source->hasPixelSpacing;
    // A slice not yet loaded may be filling on a loader thread: the flag, read once and first,
    // says whether its pixels may be read; otherwise the copy stays zero-filled and unloaded.
    const bool loaded = source->loaded;
    if (loaded && source->data) {
        std::memcpy(slice->data, source->data,
                    sliceBytes(source->width, source->height, source->frames, source->pixelType));
        slice->values = source->values;
    }
    slice->loaded = loaded;
    slice->loadFailed = source->loadFailed;
    return slice;
}

bool isImageData::build(int dims[3], float space[3], int type, int orientation, int headFeet,
                        const cocos2d::Mat4& frame, bool* outOfMemory) {
    if (outOfMemory) {
        *outOfMemory = false;
    }
    // The data set always starts from empty, even when the dimensions are then refused.
    releaseVoxels();
    resetGeometry();
    if (dims[2] <= 0 || dims[0] <= 0 || dims[1] <= 0) {
        return false;
    }
    if (space[2] <= 0.0f) {
        space[2] = 1.0f;
    }
    width = dims[0];
    height = dims[1];
    sliceCount = dims[2];
    spacing[0] = space[0];
    spacing[1] = space[1];
    spacing[2] = space[2];
    // Only more than one slice makes a regular volume; a single slice stays a stack of one.
    regularVolume = dims[2] > 1;
    hasData = true;
    orientationCode = orientation;
    headFeetCode = headFeet;
    pixelType = type;
    worldMatrix = frame;
    frameMatrix = frame;
    for (int i = 0; i < dims[2]; ++i) {
        auto* slice = new isSliceInfo();
        slice->pixelType = type;
        slice->width = width;
        slice->height = height;
        slice->frames = 1;
        slice->pixelSpacingX = spacing[0];
        slice->pixelSpacingY = spacing[1];
        slice->orientationCode = orientation;
        slice->headFeetCode = headFeet;
        // Slice i lies i * spacing[2] along the frame normal; with a spacing of 2.5, slice 3 sits
        // at 7.5.
        slice->matrix = translatedAlongNormal(worldMatrix, float(i) * spacing[2]);
        slices.push_back(slice);
    }
    // When allocate fails it has already emptied the data set, yet true is returned; only
    // outOfMemory tells the two cases apart.
    if (!allocate() && outOfMemory) {
        *outOfMemory = true;
    }
    return true;
}

void isImageData::placeVolumeSlices() {
    int i = 0;
    for (isSliceInfo* slice : slices) {
        // Positions are recomputed from worldMatrix each time, so repeated user matrices do not
        // accumulate.
        slice->matrix = translatedAlongNormal(worldMatrix, float(i) * spacing[2]);
        ++i;
    }
}

void isImageData::applyUserMatrix(const cocos2d::Mat4& matrix) {
    // The pipeline is brought up to date first, so the matrices changed below are the current
    // ones.
    execute();
    userMatrix = matrix;
    if (regularVolume) {
        // A volume derives worldMatrix from the stored frameMatrix, so a new user matrix replaces
        // the old one. A stack instead pre-multiplies onto each slice's current matrix, which
        // compounds with any earlier user matrix.
        worldMatrix = userMatrix * frameMatrix;
        placeVolumeSlices();
        return;
    }
    for (isSliceInfo* slice : slices) {
        slice->matrix = userMatrix * slice->matrix;
    }
}

void isImageData::setUserMatrix(const cocos2d::Mat4& matrix) {
    // The walk starts here and follows nextPhase, so calling this on the head reaches every phase.
    for (isImageData* data = this; data; data = data->nextPhase) {
        data->applyUserMatrix(matrix);
    }
}

void isImageData::setDataName(const std::string& text) {
    for (isImageData* data = this; data; data = data->nextPhase) {
        data->dataName = text;
    }
}

void isImageData::setLabel(const std::string& text) {
    for (isImageData* data = this; data; data = data->nextPhase) {
        data->label = text;
    }
}

void isImageData::getDimensions(int out[3]) {
    execute();
    out[0] = width;
    out[1] = height;
    out[2] = sliceCount;
}

void isImageData::getSpacing(float out[3]) {
    execute();
    out[0] = spacing[0];
    out[1] = spacing[1];
    out[2] = spacing[2];
}

int isImageData::getNumberOfSlices() {
    execute();
    return sliceCount;
}

bool isImageData::isVolume() {
    execute();
    return regularVolume;
}

void* isImageData::getVolumeBuffer() {
    // Even for a volume, voxels stays null when allocate fell back to per-slice buffers.
    if (!regularVolume) {
        return nullptr;
    }
    update();
    return voxels;
}

isSliceInfo* isImageData::getSlice(int n) {
    update();
    // Bounds are checked against both sliceCount and the list length. The list is walked, so the
    // cost grows with n.
    if (n < 0 || n >= sliceCount || n >= int(slices.size())) {
        return nullptr;
    }
    auto it = slices.begin();
    std::advance(it, n);
    return *it;
}

bool isImageData::isMonochrome1() {
    update();
    // Only the first slice's signCode is consulted.
    return !slices.empty() && slices.front()->signCode > 1;
}

void isImageData::getWindowLevel(float* windowWidth, float* windowCentre) {
    update();
    if (slices.empty()) {
        return;
    }
    if (windowWidth) {
        *windowWidth = slices.front()->windowWidth;
    }
    if (windowCentre) {
        *windowCentre = slices.front()->windowCentre;
    }
}

void isImageData::getValueRange(float& lowest, float& highest) {
    update();
    // The type's full range is written first and is overwritten only when every slice is loaded,
    // has the same type and has a known span. One unloaded slice among 100 leaves the type range
    // in place.
    const int type = slices.empty() ? pixelType : slices.front()->pixelType;
    pixelValueRange(type, lowest, highest);
    // Only the records are read: a slice's span is published with its loaded flag, and its
    // pixels may be in a loader's hands.
    PixelValueSpan all;
    for (const isSliceInfo* slice : slices) {
        if (slice == nullptr || !slice->loaded || slice->pixelType != type ||
            !slice->values.known) {
            return;
        }
        all.include(slice->values);
    }
    if (all.known) {
        lowest = all.lowest;
        highest = all.highest;
    }
}

isImageData* isImageData::getFirstPhase() {
    if (!phaseAware) {
        return this;
    }
    // Without a head, a data set is its own first phase.
    return firstPhase ? firstPhase : this;
}

bool isImageData::isMultiPhase() const {
    return firstPhase && firstPhase->multiPhase;
}

isImageData* isImageData::getPhase(int n) {
    if (!phaseAware || !firstPhase) {
        return this;
    }
    // n counts from the head whatever phase this is. Values outside [0, phaseCount) give null.
    if (n < 0 || n >= firstPhase->phaseCount) {
        return nullptr;
    }
    isImageData* phase = firstPhase;
    for (int i = 0; i < n && phase; ++i) {
        phase = phase->nextPhase;
    }
    return phase;
}

int isImageData::getNumberOfPhases() {
    if (!phaseAware || !firstPhase) {
        return 1;
    }
    return firstPhase->phaseCount;
}

bool isImageData::isRegularGrid(int count) const {
    if (count < 1 || std::size_t(count) > slices.size()) {
        return false;
    }
    // The list is copied into a vector only for indexed access.
    std::vector<const isSliceInfo*> stack(slices.begin(), slices.end());
    const isSliceInfo* first = stack[0];
    const cocos2d::Vec3 origin = originOf(first->matrix);
    const cocos2d::Vec3 normal = normalOf(first->matrix);
    for (int i = 1; i < count; ++i) {
        if (!slicesMatch(first, stack[i], true)) {
            return false;
        }
        // Each origin must lie within 0.01 of the line through the first origin along its normal.
        if (pointLineDistance(originOf(stack[i]->matrix), origin, normal) > kPositionTolerance) {
            return false;
        }
    }
    // With origins at 0, 2 and 4.005, the gaps 2 and 2.005 pass; with 4.5 as the third origin they
    // fail. With one or two slices no gap is compared.
    if (count > 2) {
        const float firstGap = originOf(stack[1]->matrix).distance(origin);
        for (int i = 2; i < count; ++i) {
            const float gap = originOf(stack[i]->matrix).distance(originOf(stack[i - 1]->matrix));
            if (std::fabs(gap - firstGap) > kPositionTolerance) {
                return false;
            }
        }
    }
    return true;
}

int isImageData::getPhaseLayout() const {
    if (regularVolume || slices.empty()) {
        return 0;
    }
    const isSliceInfo* first = slices.front();
    const int perPhase = first->slicesPerPhase;
    if (perPhase < 2) {
        return 0;
    }
    int layout = 1;
    // Time slices are preferred, and time slots are used only when there are fewer than 2 of them.
    int phases = first->timeSlices;
    if (phases < 2) {
        layout = 2;
        phases = first->timeSlots;
        if (phases < 2) {
            return 0;
        }
    }
    // The total must be exact: 20 slices per phase in 5 phases needs 100 records.
    if (slices.size() != std::size_t(perPhase) * std::size_t(phases)) {
        return 0;
    }
    for (const isSliceInfo* slice : slices) {
        const int slicePhases = layout == 1 ? slice->timeSlices : slice->timeSlots;
        if (slice->slicesPerPhase != perPhase || slicePhases != phases) {
            return 0;
        }
    }
    if (!isRegularGrid(perPhase)) {
        return 0;
    }
    std::vector<const isSliceInfo*> stack(slices.begin(), slices.end());
    // Each later slice must match, translation included, the slice at the same position in the
    // first phase, so phases lie one after another at the same places.
    for (std::size_t i = std::size_t(perPhase); i < stack.size(); ++i) {
        if (!slicesMatch(stack[i % std::size_t(perPhase)], stack[i], false)) {
            return 0;
        }
    }
    return layout;
}

void isImageData::splitPhases() {
    const int layout = getPhaseLayout();
    if (layout == 0) {
        return;
    }
    phaseCount = 1;
    const isSliceInfo* last = slices.back();
    const int perPhase = last->slicesPerPhase;
    const int phases = layout == 1 ? last->timeSlices : last->timeSlots;

    std::vector<isSliceInfo*> old(slices.begin(), slices.end());
    // When the normal points more than 1 radian away from the first-to-last direction, the slices
    // run against it, and each phase's block is reversed. With 3 per phase, indices 0, 1, 2 go to
    // 2, 1, 0 and index 3 goes to 5.
    if (angleBetween(normalOf(old.back()->matrix),
                     originOf(old.back()->matrix) - originOf(old.front()->matrix)) > 1.0) {
        std::vector<isSliceInfo*> reordered(old.size());
        for (std::size_t i = 0; i < old.size(); ++i) {
            const std::size_t a = std::size_t(perPhase);
            reordered[a * (i / a + 1) - (i % a) - 1] = old[i];
        }
        old.swap(reordered);
    }
    // The z spacing is taken after reordering, from the first two origins.
    spacing[2] = originOf(old[1]->matrix).distance(originOf(old[0]->matrix));

    // build resets these fields, so they are kept for reapplication across the chain.
    const std::string keptName = dataName;
    const std::string keptLabel = label;
    const cocos2d::Mat4 keptUserMatrix = userMatrix;
    // Every phase repeats the geometry of the first one; slice matrices already carry the user
    // matrix, which is applied again once the chain stands.
    cocos2d::Mat4 frame = old[0]->matrix;
    if (!isIdentity(keptUserMatrix)) {
        frame = keptUserMatrix.getInversed() * frame;
    }
    int dims[3] = {old[0]->width, old[0]->height, perPhase};
    float phaseSpacing[3] = {old[0]->pixelSpacingX, old[0]->pixelSpacingY, spacing[2]};
    const int type = pixelType;
    const int orientation = orientationCode;
    const int headFeet = headFeetCode;

    // The old records and their pixels leave the list; the volume buffer, if any, with them.
    void* oldVoxels = voxels;
    const bool oldSingleBuffer = singleBuffer;
    voxels = nullptr;
    singleBuffer = false;
    slices.clear();
    std::size_t next = 0;
    // Records backed by a shared block do not own their pixels; that block is freed once, on its
    // own.
    auto freeOldRecord = [oldSingleBuffer](isSliceInfo* record) {
        if (!oldSingleBuffer) {
            std::free(record->data);
        }
        delete record;
    };
    // next marks how far fillPhase has consumed the records, so only the untouched records are
    // freed here.
    auto freeRemaining = [&]() {
        for (; next < old.size(); ++next) {
            freeOldRecord(old[next]);
        }
        std::free(oldVoxels);
    };
    auto fillPhase = [&](isImageData* phase) {
        for (isSliceInfo* slice : phase->slices) {
            // The records are consumed in order, one frame of pixels per slice, with span and load
            // flags carried over.
            isSliceInfo* record = old[next++];
            record->copyHeaderTo(slice);
            if (record->data) {
                std::memcpy(slice->data, record->data,
                            sliceBytes(slice->width, slice->height, 1, slice->pixelType));
            }
            slice->values = record->values;
            slice->loaded = record->loaded;
            slice->loadFailed = record->loadFailed;
            freeOldRecord(record);
        }
    };
    auto buildPhase = [&](isImageData* phase) {
        // The copy is needed because build may write back a corrected z spacing. A refused shape
        // and missing memory both count as failure.
        float phaseSpacingCopy[3] = {phaseSpacing[0], phaseSpacing[1], phaseSpacing[2]};
        bool outOfMemory = false;
        return phase->build(dims, phaseSpacingCopy, type, orientation, headFeet, frame,
                            &outOfMemory) &&
               !outOfMemory;
    };

    if (!buildPhase(this)) {
        // If the head cannot be rebuilt, everything old is freed and the data set is left empty.
        freeRemaining();
        releaseVoxels();
        resetGeometry();
        return;
    }
    fillPhase(this);
    firstPhase = this;
    isImageData* previous = this;
    for (int p = 1; p < phases; ++p) {
        isImageData* phase = isImageData::create();
        if (!phase || !buildPhase(phase)) {
            // The phases built so far stay linked; the old records and buffer that remain are
            // freed.
            freeRemaining();
            CC_SAFE_RELEASE(phase);
            return;
        }
        fillPhase(phase);
        previous->nextPhase = phase;
        phase->firstPhase = this;
        previous = phase;
    }
    // The old buffer is freed only now, because fillPhase read from it.
    std::free(oldVoxels);
    setDataName(keptName);
    setLabel(keptLabel);
    // The user matrix was divided out of the frame, so setting it again here restores it across
    // the chain.
    setUserMatrix(keptUserMatrix);
    // The count is kept on the head only; the other phases read it through firstPhase.
    phaseCount = phases;
    multiPhase = true;
}

isImageData* mergeImageDataPhases(const std::list<isImageData*>& phases) {
    if (phases.empty()) {
        return nullptr;
    }
    // Every check runs before anything is linked, so a mismatch returns with nothing changed. The
    // set rejects the same data set given twice.
    std::set<isImageData*> distinct;
    isImageData* head = phases.front();
    for (isImageData* phase : phases) {
        if (!phase || !distinct.insert(phase).second || !phase->isVolume() ||
            phase->sliceCount != head->sliceCount || phase->slices.size() != head->slices.size()) {
            return nullptr;
        }
        auto mine = phase->slices.begin();
        for (const isSliceInfo* reference : head->slices) {
            // Slices are compared pairwise with the head's slices, translation included.
            if (!slicesMatch(reference, *mine, false)) {
                return nullptr;
            }
            ++mine;
        }
    }
    // Links are made before the old ones are dropped, so an entry held only by an old chain
    // stays alive.
    std::vector<isImageData*> oldLinks;
    // The head points to itself as first phase.
    head->firstPhase = head;
    isImageData* previous = head;
    for (auto it = std::next(phases.begin()); it != phases.end(); ++it) {
        isImageData* phase = *it;
        // Each entry after the head gains one reference for its new link.
        phase->retain();
        oldLinks.push_back(previous->nextPhase);
        previous->nextPhase = phase;
        phase->firstPhase = head;
        previous = phase;
    }
    // The last entry's old successor is dropped as well, ending the chain there.
    oldLinks.push_back(previous->nextPhase);
    previous->nextPhase = nullptr;
    for (isImageData* link : oldLinks) {
        CC_SAFE_RELEASE(link);
    }
    head->multiPhase = true;
    head->phaseCount = int(phases.size());
    return head;
}

}  // namespace isImageSDK
