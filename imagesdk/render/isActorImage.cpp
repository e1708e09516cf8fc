/*
 * Shows one 2D cut of image data. The cut comes from a plane filter for axial, sagittal and
 * coronal views, or from a reslice filter for an oblique matrix, and it feeds a slice filter,
 * which feeds the image node that colours it through the clut. The orthogonal flag says which of
 * the two filters is live. The slice index, slab mode, slab thickness and oblique matrix are kept
 * on the actor, so a switch of view or phase can hand them to whichever filter takes over. init
 * must succeed before any other call, since most methods use the filters and clut without a check.
 * Overlay texts go out through the notification centre to the window's group, only while posting
 * is set. The actor also answers slice-ready, ROI-change and load-progress notifications.
 */
#include "imagesdk/render/isActorImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "imagesdk/data/PixelType.h"
#include "imagesdk/data/SlabMode.h"
#include "imagesdk/data/isClut.h"
#include "imagesdk/data/isGeometry.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isImagePlane.h"
#include "imagesdk/data/isImageReslice2D.h"
#include "imagesdk/data/isImageSlice.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/render/isNodeImage.h"
#include "imagesdk/render/isNodeImageByShader.h"
#include "imagesdk/render/isROIStatistics.h"
#include "imagesdk/render/isRegionCrop.h"
#include "imagesdk/render/isRenderWindowBase.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/TextRoutines.h"
#include "toolkit/core/UIJson.h"

namespace isImageSDK {

namespace {

// The modality value that makes adjustWindowLevel keep the lower window edge at zero.
constexpr int kModalityPET = 1;

// Sums of the first letters of the four edge labels: which plane a slice lies in.
constexpr int kAxialLetters = 'L' + 'R' + 'A' + 'P';
// The three sums differ (axial 303, sagittal 301, coronal 314), and a sum does not depend on the
// order the labels come in.
constexpr int kSagittalLetters = 'A' + 'P' + 'S' + 'I';
constexpr int kCoronalLetters = 'L' + 'R' + 'S' + 'I';

// Sixteen characters hold any 32-bit int in decimal, sign included.
std::string intText(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%i", value);
    return text;
}

std::string signedAxisText(float value, char positive, char negative) {
    char text[48];
    if (value > 0.0f) {
        std::snprintf(text, sizeof text, "%c:%.1f", positive, double(value));
    } else {
        // fabs, not negation: a zero of either sign reads 0.0.
        std::snprintf(text, sizeof text, "%c:%.1f", negative, std::fabs(double(value)));
    }
    return text;
}

// Null for a null filter, and also when the filter's output is not image data.
isImageData* outputOf(isFilterObject* filter) {
    return filter != nullptr ? dynamic_cast<isImageData*>(filter->getOutput()) : nullptr;
}

// Null when there is no data or the data holds no slice records.
isSliceInfo* firstRecord(isImageData* data) {
    return data != nullptr && !data->slices.empty() ? data->slices.front() : nullptr;
}

}  // namespace

isActorImage::isActorImage() = default;

// The qualified call runs this class's cleanup. releaseFilters nulls each pointer, so a cleanup
// that already ran releases nothing a second time.
isActorImage::~isActorImage() {
    isActorImage::cleanup();
}

bool isActorImage::init() {
    if (!isActorObject::init()) {
        return false;
    }
    isNodeImage* node = nullptr;
    // The shader node is tried only when the switch is on and its program can be built; any
    // failure there falls back to the plain node.
    if (isNodeImageByShader::getShaderSwitch() != 0 &&
        isNodeImageByShader::canBuildShaderProgram()) {
        node = isNodeImageByShader::create();
    }
    if (node == nullptr) {
        node = isNodeImage::create();
    }
    clut = isClut::create();
    sliceFilter = isImageSlice::create();
    reslice = isImageReslice2D::create();
    plane = isImagePlane::create();
    // A failed create releases whatever was made and leaves the actor uninitialised.
    if (node == nullptr || clut == nullptr || sliceFilter == nullptr || reslice == nullptr ||
        plane == nullptr) {
        releaseFilters();
        return false;
    }
    clut->retain();
    imageNode = node;
    imageNode->retain();
    imageNode->setAnchorPoint(cocos2d::Vec2::ZERO);
    imageNode->setClut(clut);
    // Starts in the orthogonal wiring, plane into slice filter into node, which matches orthogonal
    // being true below.
    sliceFilter->setInputData(outputOf(plane));
    imageNode->setSource(sliceFilter);
    addActorNode(imageNode);
    orthogonal = true;
    orientation = 0;
    sliceIndex = 0;
    slabThickness = 1.0f;
    slabMode = SLAB_MEAN;
    posting = true;
    // Registered with this actor as the group, which is where the reader's prioritize answer
    // arrives.
    NSUI::NSNotificationCenter::getInstance()->addObserver(
        this, this,
        [this](cocos2d::Ref* sender, unsigned key, NSUI::NSNotificationData* data) {
            onNotification(sender, key, data);
        },
        NOTIFY_SLICE_READY);
    return true;
}

// The node's source is detached before the slice filter it points at is released. Every pointer is
// nulled, so a repeated call is a no-op.
void isActorImage::releaseFilters() {
    // Crops hold their own snapshot; releasing them cancels and joins their runs.
    crops.clear();
    if (imageNode != nullptr) {
        imageNode->setSource(nullptr);
        imageNode->release();
        imageNode = nullptr;
    }
    if (sliceFilter != nullptr) {
        sliceFilter->release();
        sliceFilter = nullptr;
    }
    if (reslice != nullptr) {
        reslice->release();
        reslice = nullptr;
    }
    if (plane != nullptr) {
        plane->release();
        plane = nullptr;
    }
    if (clut != nullptr) {
        clut->release();
        clut = nullptr;
    }
    if (imageData != nullptr) {
        imageData->release();
        imageData = nullptr;
    }
}

// Posting is switched off first so nothing posts during teardown. Pending posts owned by the actor
// are cancelled so none is delivered after it is gone.
void isActorImage::cleanup() {
    posting = false;
    isActorObject::cleanup();
    if (auto* centre = NSUI::NSNotificationCenter::getExistingInstance()) {
        centre->removeObserver(this);
        centre->cancelPendingForOwner(this);
    }
    releaseFilters();
}

// Clears both window-scoped observers before adding them again, so repeated attaches never
// register twice; a null window leaves them removed. ROI changes are taken only from the window's
// group, while load progress is taken from any sender.
void isActorImage::attachToWindow(isRenderWindowBase* target) {
    isActorObject::attachToWindow(target);
    isRenderWindowBase* window = getWindow();
    if (clut != nullptr) {
        clut->group = window;
    }
    auto* centre = NSUI::NSNotificationCenter::getInstance();
    centre->removeObserverForKey(NOTIFY_ROI_DATA_CHANGED, this);
    centre->removeObserverForKey(NOTIFY_LOAD_PROGRESS, this);
    if (window == nullptr) {
        return;
    }
    const auto handler = [this](cocos2d::Ref* sender, unsigned key,
                                NSUI::NSNotificationData* data) {
        onNotification(sender, key, data);
    };
    centre->addObserver(this, window, handler, NOTIFY_ROI_DATA_CHANGED);
    centre->addObserver(this, nullptr, handler, NOTIFY_LOAD_PROGRESS);
    if (imageNode != nullptr) {
        imageNode->setNotificationGroup(window);
    }
}

void isActorImage::setActive(bool active) {
    isActorObject::setActive(active);
    if (imageNode != nullptr) {
        imageNode->setVisible(active);
    }
}

// The whole data when the actor shows its own phase or the data has one phase; otherwise the phase
// selected by currentPhase.
isImageData* isActorImage::getCurrentPhaseData() const {
    if (imageData == nullptr) {
        return nullptr;
    }
    if (ownPhase || !imageData->isMultiPhase()) {
        return imageData;
    }
    return imageData->getPhase(imageData->currentPhase);
}

// Once set, setPhase still moves currentPhase but no longer feeds the filters; only setImageData
// clears it.
void isActorImage::showOwnPhase() {
    if (ownPhase || imageData == nullptr) {
        return;
    }
    ownPhase = true;
    feedActiveFilter(imageData);
}

// The new data is retained before the old is released. Both filters are emptied and the orthogonal
// wiring restored, then slice 0 supplies the pixel type and window. Null data hides the actor. The
// orient text "1" is posted in every case.
void isActorImage::setImageData(isImageData* data) {
    if (data == imageData) {
        return;
    }
    if (data != nullptr) {
        data->retain();
    }
    if (imageData != nullptr) {
        imageData->release();
    }
    imageData = data;
    ownPhase = false;
    plane->setInputData(nullptr);
    reslice->setInputData(nullptr);
    sliceFilter->setInputData(outputOf(plane));
    orthogonal = true;
    plane->setInputData(getCurrentPhaseData());
    // The window and level are taken from the first slice only, and are kept unchanged when the
    // data has none.
    if (isSliceInfo* first = data != nullptr ? data->getSlice(0) : nullptr) {
        clut->setPixelType(first->pixelType);
        clut->setWindowLevel(first->windowWidth, first->windowCentre);
        imageNode->onWindowLevelChanged();
    }
    sliceIndex = 0;
    if (data != nullptr) {
        // The axial view is the bound state: leave it so that setAxialView lays it out anew.
        orientation = -1;
        setAxialView();
        setSliceIndex(std::max(getNumberOfPositions() / 2, 0));
    } else {
        setActive(false);
    }
    postText(
        NOTIFY_SLICE_ORIENT,
        [] {
            std::string json;
            NSUI::UIJson::setString(json, "orient", "1");
            return json;
        }(),
        true);
}

// Feeds whichever filter is live. The reslice matrix maps the oblique matrix into the phase's own
// space through the inverse world matrix. A null phase leaves the previous matrix in place.
void isActorImage::feedActiveFilter(isImageData* phase) {
    if (orthogonal) {
        // A new input rewinds the plane: keep the slice shown.
        plane->setInputData(phase);
        plane->setIndex(sliceIndex);
        plane->setSlabMode(slabMode);
        plane->setSlabThickness(slabThickness);
    } else {
        reslice->setInputData(phase);
        reslice->setSlabMode(slabMode);
        reslice->setSlabThickness(slabThickness);
        if (phase != nullptr) {
            reslice->setResliceMatrix(phase->worldMatrix.getInversed() * obliqueMatrix);
        }
    }
}

// Only multi-phase data with n in [0, count) is accepted: for 3 phases, n = 3 is ignored. The
// first phase is given the same current phase, so the other parts of the data agree on it.
void isActorImage::setPhase(int n) {
    if (imageData == nullptr) {
        return;
    }
    const int count = imageData->isMultiPhase() ? imageData->getNumberOfPhases() : 1;
    if (n < 0 || n >= count) {
        return;
    }
    if (!imageData->isMultiPhase()) {
        return;
    }
    imageData->currentPhase = n;
    if (isImageData* head = imageData->getFirstPhase()) {
        head->currentPhase = n;
    }
    if (!ownPhase) {
        feedActiveFilter(getCurrentPhaseData());
    }
}

// Zero without an input, and a negative count from the plane is reported as 0.
int isActorImage::getNumberOfPositions() {
    if (plane == nullptr || plane->getInputData() == nullptr) {
        return 0;
    }
    return std::max(plane->getNumberOfPositions(), 0);
}

// Ignored while oblique. An index out of range hides the actor and keeps the old sliceIndex, so
// with 40 positions n = 40 hides the actor. The plane is updated before its output is read, so the
// record belongs to n.
void isActorImage::setSliceIndex(int n) {
    if (!orthogonal) {
        return;
    }
    const int count = getNumberOfPositions();
    if (imageData == nullptr || n < 0 || n >= count) {
        setActive(false);
        return;
    }
    sliceIndex = n;
    plane->setIndex(n);
    setActive(true);

    plane->update();
    isSliceInfo* record = firstRecord(plane->getOutputImage());
    if (record != nullptr) {
        if (!record->loaded) {
            // Ask the source reader to fetch this slice first; it answers with
            // NOTIFY_SLICE_READY in this actor's group.
            isFilterObject* stage = plane;
            // Walks the chain back to its first stage, which is the only place a reader can be.
            while (stage->getInput() != nullptr) {
                stage = stage->getInput();
            }
            if (stage->isReader()) {
                static_cast<isImageFilter*>(stage)->prioritize(this, record->path);
            }
        }
        updateLocationText(record);
    }
    // Positions are posted 1-based: n = 0 of 40 posts index 1 and count 40.
    postSlicePosition(n + 1, count);
    std::string json;
    NSUI::UIJson::setString(json, "index", intText(n + 1));
    postText(NOTIFY_SLICE_INDEX, json, true);
}

// Takes the first two axes of the slice matrix for the edge labels and its translation as the
// origin, which is moved into patient axes. The label sum picks the axis to report: an axial slice
// at z = -45.26 reads "I:45.3". A sum that matches no plane clears the text.
void isActorImage::updateLocationText(const isSliceInfo* record) {
    const cocos2d::Mat4& m = record->matrix;
    const cocos2d::Vec3 row(m.m[0], m.m[1], m.m[2]);
    const cocos2d::Vec3 column(m.m[4], m.m[5], m.m[6]);
    char labels[12];
    computeOrientationLabels(row, column, record->headFeetCode, record->orientationCode, labels);
    const int letters = labels[0] + labels[3] + labels[6] + labels[9];
    float origin[3] = {m.m[12], m.m[13], m.m[14]};
    record->toPatientAxes(origin);
    if (!record->geometryValid) {
        // A slice that cannot be placed has no location to give.
        locationText.clear();
    } else if (letters == kAxialLetters) {
        locationText = signedAxisText(origin[2], 'S', 'I');
    } else if (letters == kSagittalLetters) {
        locationText = signedAxisText(origin[0], 'L', 'R');
    } else if (letters == kCoronalLetters) {
        locationText = signedAxisText(origin[1], 'P', 'A');
    } else {
        locationText.clear();
    }
    postText(NOTIFY_OVERLAY_SLICE, locationText, true);
}

// Posted with nextPass false, unlike the other texts. The oblique view posts (-1, 0).
void isActorImage::postSlicePosition(int index, int count) {
    std::string json;
    NSUI::UIJson::setString(json, "index", intText(index));
    NSUI::UIJson::setString(json, "count", intText(count));
    postText(NOTIFY_SLICE_POSITION, json, false);
}

// A post still pending for the same key and window is cancelled first, so quick changes such as
// scrolling leave only the latest text queued.
void isActorImage::postText(int key, const std::string& text, bool nextPass) {
    if (!posting) {
        return;
    }
    auto* centre = NSUI::NSNotificationCenter::getInstance();
    isRenderWindowBase* window = getWindow();
    centre->cancelPending(this, key, window);
    centre->postString(this, key, text, window, nextPass);
}

// Unlike postText, this does not cancel an earlier pending slab post.
void isActorImage::postSlab() {
    if (!posting) {
        return;
    }
    NSUI::NSNotificationCenter::getInstance()->postFloat(this, NOTIFY_OVERLAY_LINE_9093,
                                                         slabThickness, getWindow(), true);
}

// The slab settings are copied back because they may have changed while the reslice was live. The
// slice index is left to the caller to set.
void isActorImage::returnToOrthogonal() {
    plane->setInputData(getCurrentPhaseData());
    reslice->setInputData(nullptr);
    sliceFilter->setInputData(outputOf(plane));
    plane->setSlabMode(slabMode);
    plane->setSlabThickness(slabThickness);
    orthogonal = true;
}

// Axis 0 is axial, 1 sagittal and 2 coronal. A new axis re-centres the slice: 41 positions gives
// index 20, and 0 positions gives 0, which hides the actor. Asking again for the current sagittal
// or coronal axis changes nothing, while axial still resets the slab thickness.
void isActorImage::setOrthogonalView(int axis) {
    if (imageData == nullptr) {
        return;
    }
    if (!orthogonal) {
        returnToOrthogonal();
        // Back from the oblique cut the view is laid out anew whatever the orientation was.
        orientation = -1;
    }
    if (orientation != axis) {
        plane->setAxis(axis);
        orientation = axis;
        std::string json;
        NSUI::UIJson::setString(json, "orient", intText(axis + 1));
        postText(NOTIFY_SLICE_ORIENT, json, true);
        const int count = getNumberOfPositions();
        setSliceIndex(std::clamp(count / 2, 0, std::max(count - 1, 0)));
    } else if (axis != 0) {
        return;
    }
    float thickness = 1.0f;
    if (isImageData* data = getCurrentPhaseData(); data != nullptr && data->isVolume()) {
        float spacing[3];
        data->getSpacing(spacing);
        // The thickness is the voxel spacing along the viewing axis: z for axial, x for sagittal,
        // y for coronal. Data that is not a volume gets 1.
        thickness = axis == 0 ? spacing[2] : axis == 1 ? spacing[0] : spacing[1];
    }
    setSlabThickness(thickness);
}

void isActorImage::setAxialView() {
    setOrthogonalView(0);
}

void isActorImage::setSagittalView() {
    setOrthogonalView(1);
}

void isActorImage::setCoronalView() {
    setOrthogonalView(2);
}

// setAxialView re-centres only when the axis changes, so this centres the slice itself.
void isActorImage::resetView() {
    if (imageData == nullptr) {
        return;
    }
    setAxialView();
    setSliceIndex(std::max(getNumberOfPositions() / 2, 0));
}

// The matrix is kept so feedActiveFilter can rebuild the reslice on a phase change. Leaving the
// orthogonal view posts position (-1, 0), because an oblique cut has no index. The actor is made
// visible even without data.
void isActorImage::setObliqueMatrix(const cocos2d::Mat4& matrix) {
    setActive(true);
    obliqueMatrix = matrix;
    if (orthogonal) {
        plane->setInputData(nullptr);
        reslice->setInputData(getCurrentPhaseData());
        sliceFilter->setInputData(outputOf(reslice));
        reslice->setSlabMode(slabMode);
        reslice->setSlabThickness(slabThickness);
        orthogonal = false;
        postSlicePosition(-1, 0);
    }
    if (isImageData* data = getCurrentPhaseData()) {
        reslice->setResliceMatrix(data->worldMatrix.getInversed() * matrix);
    }
}

void isActorImage::setSliceAtPoint(const cocos2d::Vec3& point) {
    if (!orthogonal || imageData == nullptr) {
        return;
    }
    // The plane turns the world point into an index, and an index outside the volume hides the
    // actor through setSliceIndex.
    setSliceIndex(plane->pointToIndex(point.x, point.y, point.z));
}

// Stored without a range check, so the other filter receives it when the view switches.
void isActorImage::setSlabThickness(float thickness) {
    slabThickness = thickness;
    if (orthogonal) {
        plane->setSlabThickness(thickness);
    } else {
        reslice->setSlabThickness(thickness);
    }
    postSlab();
}

void isActorImage::setSlabMode(int mode) {
    // Ignored without data, for the current mode, or for a mode outside SLAB_MINIMUM to SLAB_SUM.
    if (imageData == nullptr || mode == slabMode || mode < SLAB_MINIMUM || mode > SLAB_SUM) {
        return;
    }
    slabMode = mode;
    if (orthogonal) {
        plane->setSlabMode(mode);
    } else {
        reslice->setSlabMode(mode);
    }
}

void isActorImage::setWindowLevel(float width, float centre) {
    clut->setWindowLevel(width, centre);
    imageNode->onWindowLevelChanged();
}

float isActorImage::getWindowWidth() const {
    return clut != nullptr ? clut->width : 0.0f;
}

float isActorImage::getWindowCentre() const {
    return clut != nullptr ? clut->level : 0.0f;
}

// The step grows with the pixel type: ×10 for 16-bit, ×200 for float, ×1 otherwise. Width and
// centre are truncated to int first. For int16 data, width 400 and widthDelta -5 give width 350.
// The result is never below 2.
void isActorImage::adjustWindowLevel(float widthDelta, float centreDelta) {
    const isSliceInfo* first = imageData != nullptr ? imageData->getSlice(0) : nullptr;
    float factor = 1.0f;
    if (first != nullptr) {
        if (first->pixelType == PIXEL_INT16 || first->pixelType == PIXEL_UINT16) {
            factor = 10.0f;
        } else if (first->pixelType == PIXEL_FLOAT32) {
            factor = 200.0f;
        }
    }
    const int width = int(clut->width);
    const int centre = int(clut->level);
    float newWidth;
    float newCentre;
    // The lower edge counts as zero when centre minus half the width is at most 1. For example,
    // centre 5000, width 10000 and centreDelta 3 on 16-bit data give centre 5030 and width 10060.
    if (first != nullptr && first->modality == kModalityPET && centre - width * 0.5f <= 1.0f) {
        // PET windows start at zero activity: only the top edge moves.
        newCentre = std::max(centre + centreDelta * factor, 2.0f);
        newWidth = 2.0f * newCentre;
    } else {
        newWidth = std::max(width + widthDelta * factor, 2.0f);
        newCentre = centre + centreDelta * factor;
    }
    setWindowLevel(newWidth, newCentre);
}

// Reads 256 RGB triples (768 bytes) and packs each as R, G, B and an alpha of 255 from the high
// byte down: (10, 20, 30) becomes 0x0A141EFF.
void isActorImage::setColorTable(const unsigned char* rgb) {
    if (clut == nullptr || rgb == nullptr) {
        return;
    }
    for (int i = 0; i < 256; ++i) {
        const unsigned char* entry = rgb + 3 * i;
        clut->palette[i] = std::uint32_t(entry[0]) << 24 | std::uint32_t(entry[1]) << 16 |
                           std::uint32_t(entry[2]) << 8 | 255u;
    }
    imageNode->onColorTableChanged();
}

// The table is marked dirty and rebuilt at once only when autoRebuild is set. The node is told
// either way.
void isActorImage::setLutCurve(int curve) {
    if (clut == nullptr || curve == clut->curve) {
        return;
    }
    clut->curve = curve;
    clut->lutDirty = true;
    if (clut->autoRebuild) {
        clut->buildLut();
    }
    imageNode->onColorTableChanged();
}

// The slice filter is updated first, so the record reflects the live plane or reslice after any
// change.
isSliceInfo* isActorImage::getSliceInfo() {
    if (imageData == nullptr || sliceFilter == nullptr) {
        return nullptr;
    }
    sliceFilter->update();
    return firstRecord(sliceFilter->getOutputImage());
}

// The value is read from the frame the node is showing.
bool isActorImage::getPixelValue(const cocos2d::Vec3& point, float* value) {
    const isSliceInfo* record = getSliceInfo();
    return record != nullptr &&
           isROIStatistics::pixelValue(record, imageNode->getFrameIndex(), point, value);
}

// The centre of the pixel grid in world space: 512 pixels at 0.5 spacing put it at 127.75 along
// that edge.
cocos2d::Vec3 isActorImage::getSliceCenter() {
    const isSliceInfo* record = getSliceInfo();
    if (record == nullptr) {
        return cocos2d::Vec3::ZERO;
    }
    cocos2d::Vec3 centre((record->width - 1) * record->pixelSpacingX / 2.0f,
                         (record->height - 1) * record->pixelSpacingY / 2.0f, 0.0f);
    record->matrix.transformPoint(&centre);
    return centre;
}

// Corners are pixel centres in the order origin, +x, +x+y, +y, each taken through the slice
// matrix.
bool isActorImage::getSliceCorners(cocos2d::Vec3 corners[4]) {
    const isSliceInfo* record = getSliceInfo();
    if (record == nullptr) {
        return false;
    }
    const float x = (record->width - 1) * record->pixelSpacingX;
    const float y = (record->height - 1) * record->pixelSpacingY;
    const cocos2d::Vec3 local[4] = {
        {0.0f, 0.0f, 0.0f}, {x, 0.0f, 0.0f}, {x, y, 0.0f}, {0.0f, y, 0.0f}};
    for (int i = 0; i < 4; ++i) {
        record->matrix.transformPoint(local[i], &corners[i]);
    }
    return true;
}

// An oblique cut always counts as valid; an orthogonal one only while its index is in range.
bool isActorImage::hasValidSlice() {
    if (!orthogonal) {
        return true;
    }
    return sliceIndex >= 0 && sliceIndex < getNumberOfPositions();
}

// Float data shows the window to one decimal and other types as truncated integers: a width of
// 400.7 reads "400.7" for float data and "400" otherwise.
void isActorImage::postViewInfo() {
    if (imageData == nullptr) {
        return;
    }
    postSlab();
    postText(NOTIFY_OVERLAY_SLICE, locationText, true);
    const isSliceInfo* first = imageData->getSlice(0);
    std::string width;
    std::string centre;
    if (first != nullptr && first->pixelType == PIXEL_FLOAT32) {
        char text[48];
        std::snprintf(text, sizeof text, "%.1f", double(clut->width));
        width = text;
        std::snprintf(text, sizeof text, "%.1f", double(clut->level));
        centre = text;
    } else {
        width = intText(int(clut->width));
        centre = intText(int(clut->level));
    }
    std::string json;
    NSUI::UIJson::setString(json, "ww", width);
    NSUI::UIJson::setString(json, "wl", centre);
    // With the other texts, before the next frame: every tile of a grid posts one.
    postText(NOTIFY_WWWL_TEXT, json, true);
}

// Finished crops are dropped first, so the list holds only runs that may still be working. The
// crop is kept only when it starts.
void isActorImage::startReformat(const cocos2d::Vec3& p0, const cocos2d::Vec3& p1,
                                 const cocos2d::Vec3& p2, const cocos2d::Vec3& p3) {
    regionCorners[0] = p0;
    regionCorners[1] = p1;
    regionCorners[2] = p2;
    regionCorners[3] = p3;
    crops.erase(std::remove_if(
                    crops.begin(), crops.end(),
                    [](const cocos2d::RefPtr<isRegionCrop>& crop) { return crop->isFinished(); }),
                crops.end());

    // Everything the run needs is taken here, on the main thread.
    RegionCropRequest request;
    request.data = cocos2d::RefPtr<isImageData>::retained(getCurrentPhaseData());
    request.orthogonal = orthogonal;
    request.axis = orientation;
    request.slabMode = slabMode;
    request.slabThickness = slabThickness;
    request.windowWidth = clut->width;
    request.windowCentre = clut->level;
    if (const isSliceInfo* shown = getSliceInfo()) {
        request.setDisplayedSlice(*shown);
    }
    for (int i = 0; i < 4; ++i) {
        request.corners[i] = regionCorners[i];
    }
    request.sender = this;
    request.notificationKey = key;

    auto crop = cocos2d::RefPtr<isRegionCrop>::retained(isRegionCrop::create());
    if (crop && crop->start(request)) {
        crops.push_back(crop);
    }
}

// ROI changes are answered with statistics from the shown slice and frame. A slice-ready message
// redraws only while orthogonal, and a load-progress message is relayed as a percent overlay.
void isActorImage::onNotification(cocos2d::Ref* sender, unsigned notifyKey,
                                  NSUI::NSNotificationData* data) {
    switch (notifyKey) {
    case NOTIFY_ROI_DATA_CHANGED:
        if (data != nullptr) {
            isROIStatistics::answer(this, getWindow(), getSliceInfo(), imageNode->getFrameIndex(),
                                    data);
        }
        break;
    case NOTIFY_SLICE_READY: {
        if (!orthogonal || data == nullptr) {
            break;
        }
        const isSliceInfo* shown = firstRecord(plane->getOutputImage());
        // The ready message is matched by a hash of the shown slice's path. An answer for a slice
        // already scrolled away, or already loaded, is ignored. Marking the plane modified makes
        // it produce its output again.
        if (shown != nullptr && !shown->loaded &&
            int(NSUI::foldedHash(shown->path)) == data->indexValue) {
            plane->markModified();
            imageNode->onWindowLevelChanged();
        }
        break;
    }
    case NOTIFY_LOAD_PROGRESS:
        if (imageData != nullptr && data != nullptr &&
            int(NSUI::foldedHash(imageData->getDataName())) == data->indexValue && posting) {
            NSUI::NSNotificationCenter::getInstance()->postNotification(
                this, NOTIFY_OVERLAY_LOAD_PERCENT, data, getWindow(), true);
        }
        break;
    default:
        break;
    }
    (void)sender;
}

}  // namespace isImageSDK
