/*
 * Places and moves the image viewer's camera. It fits the camera to the shown slice or to a volume
 * seen along an axis, pans by drags or window offsets, and zooms while keeping the focus point
 * inside an edge margin. It can also copy another viewer's focal point and zoom from a small JSON
 * record. The focus point is the translation column of the viewer's slice plane, and every camera
 * change goes through the viewer's setters. The edge margin is the only state: zooming in grows
 * it, while zooming out, keepFocusInView and followFocalZoom reset it.
 */
#include "imagesdk/viewers/isViewerImageCamera.h"

#include <algorithm>
#include <cmath>

#include "imagesdk/data/isGeometry.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isSliceInfo.h"
#include "imagesdk/render/isActorImage.h"
#include "imagesdk/render/isCamera.h"
#include "imagesdk/viewers/PlaneOrientation.h"
#include "imagesdk/viewers/isViewerImage.h"
#include "imagesdk/viewers/isViewerImageGeometry.h"
#include "toolkit/core/UIJson.h"

namespace isImageSDK {

namespace {

using cocos2d::Mat4;
using cocos2d::Vec2;
using cocos2d::Vec3;
using viewerImage::column;
using viewerImage::normalised;
using viewerImage::ShownPlane;
using viewerImage::showPlane;
using viewerImage::transformPoint;

// The edge margin is a fraction of the window's width and height, applied on each side. The cap
// stays just under one half, so marginX < width/2 < width - marginX and the two bands can never
// overlap. The focus epsilon is in screen units; the zoom epsilon is in the viewer's pixel-scale
// units.
constexpr float kDefaultEdgeMargin = 0.15f;
constexpr float kMaxEdgeMargin = 0.5f;
constexpr float kCappedEdgeMargin = 0.4999f;
constexpr float kMinEyeDistance = 10.0f;
constexpr float kFocusSyncEpsilon = 0.1f;
constexpr float kZoomSyncEpsilon = 0.01f;

// The corners of the slice as drawn: the origin is the centre of the first pixel, so the
// picture reaches half a pixel beyond the outer pixel centres on every side.
bool sliceCorners(const isSliceInfo* slice, Vec3 corners[4]) {
    if (slice == nullptr) {
        return false;
    }
    const Vec3 pixelX = column(slice->matrix, 0) * slice->pixelSpacingX;
    const Vec3 pixelY = column(slice->matrix, 1) * slice->pixelSpacingY;
    // Worked example: width 4 and spacing 1 put the pixel centres at 0..3, so the drawn edges run
    // from -0.5 to 3.5.
    const Vec3 x = pixelX * float(slice->width);
    const Vec3 y = pixelY * float(slice->height);
    const Vec3 o = column(slice->matrix, 3) - (pixelX + pixelY) * 0.5f;
    corners[0] = o;
    corners[1] = o + x;
    corners[2] = o + x + y;
    corners[3] = o + y;
    return true;
}

// A missing key reads as 0, which followFocalZoom relies on.
float jsonFloat(const std::string& json, const char* key) {
    return NSUI::UIJson::getFloat(json, key, 0.0f);
}

// The edges count as inside.
bool insideWindow(const Vec2& at, const cocos2d::Size& size) {
    return at.x >= 0.0f && at.x <= size.width && at.y >= 0.0f && at.y <= size.height;
}

}  // namespace

isViewerImageCamera::isViewerImageCamera(isViewerImage& viewer)
    : viewer(viewer), edgeMargin(kDefaultEdgeMargin) {}

// This is the translation column of the slice plane, so it moves whenever the viewer sets a new
// plane.
Vec3 isViewerImageCamera::focusPoint() const {
    return column(viewer.getSlicePlane(), 3);
}

// The image data must be bound, because it is dereferenced here. A volume fits along the axis.
// Other data fits the shown slice, or leaves the camera alone when no slice is shown. The base
// scale is then read from the result: eye distance for a perspective camera, zoom for an
// orthographic one.
void isViewerImageCamera::fitToData(int axis) {
    isImageData* data = viewer.getImageData();
    if (data->isVolume()) {
        int dimensions[3];
        float spacing[3];
        data->getDimensions(dimensions);
        data->getSpacing(spacing);
        fit(dimensions, spacing, data->worldMatrix, axis);
    } else if (isSliceInfo* slice = viewer.getShownSlice()) {
        fitToSlice(slice);
    }
    isCamera* camera = viewer.getMainCamera();
    viewer.setBaseScale(camera->isPerspective() ? camera->getState().eyeDistance()
                                                : camera->getZoom());
}

void isViewerImageCamera::fitToSlice(const isSliceInfo* slice) {
    const int dimensions[3] = {slice->width, slice->height, 1};
    const float spacing[3] = {slice->pixelSpacingX, slice->pixelSpacingY, 0.0f};
    fit(dimensions, spacing, slice->matrix, 0);
}

void isViewerImageCamera::fit(const int dimensions[3], const float spacing[3], const Mat4& matrix,
                              int axis) {
    // The half extents run between the outer pixel centres. Example: 512 pixels at spacing 0.5
    // give 255.5 * 0.5 = 127.75. A slice's z term is 0 because its spacing is 0, so the centre
    // lies on the slice.
    const float half[3] = {(dimensions[0] - 1) * 0.5f * spacing[0],
                           (dimensions[1] - 1) * 0.5f * spacing[1],
                           (dimensions[2] - 1) * 0.5f * spacing[2]};
    const Vec3 c = transformPoint(matrix, Vec3(half[0], half[1], half[2]));
    const Vec3 c0 = normalised(column(matrix, 0));
    const Vec3 c1 = normalised(column(matrix, 1));
    const Vec3 c2 = normalised(column(matrix, 2));
    Vec3 right = c0;
    Vec3 up = c1;
    Vec3 normal = c2;
    // Axis 1 looks along the first image axis (its negative is the normal), and axis 2 looks along
    // the third image axis. Any other value keeps the volume's own slice plane.
    if (axis == 1) {
        right = c2;
        up = c1;
        normal = -c0;
    } else if (axis == 2) {
        right = c2;
        up = c0;
        normal = c1;
    }
    isImageData* data = viewer.getImageData();
    // Without data both orientation codes are 0. This placement only sets the viewing direction
    // and up; fitZoom then sets the distance.
    const ShownPlane shown = showPlane(up, right, normal, data != nullptr ? data->headFeetCode : 0,
                                       data != nullptr ? data->orientationCode : 0);
    viewer.setCameraEye(c + shown.eyeSide);
    viewer.setCameraLookAt(c, shown.up);
    fitZoom(c, shown.eyeSide);
}

void isViewerImageCamera::fitZoom(const Vec3& centre, const Vec3& normal) {
    Vec3 corners[4];
    // The corners come from the shown slice, not the volume. Without a slice, the camera stays at
    // centre plus eyeSide.
    if (!sliceCorners(viewer.getShownSlice(), corners)) {
        return;
    }
    isCamera* camera = viewer.getMainCamera();
    if (!camera->isPerspective()) {
        viewer.setZoom(camera->fitOrthographic(corners));
    }
    // The distance that fits the slice lies between the cameras' clipping planes, so an
    // orthographic view takes it too: nearer, the slice would be clipped away.
    const float distance = std::max(camera->fitPerspective(corners), kMinEyeDistance);
    viewer.setCameraEye(centre + normal * distance);
    // Up is read back from the state that fit's setCameraLookAt just set.
    viewer.setCameraLookAt(centre, camera->getState().up());
}

void isViewerImageCamera::panByDrag(const Vec2& step) {
    viewer.panBy(step.x, step.y);
}

void isViewerImageCamera::panByWindowOffset(const Vec2& offset) {
    // The camera goes towards the offset on both axes: with the window's y flipped into the
    // drag's, a point near the top or bottom edge would be pushed further out at every step.
    panByDrag(Vec2(offset.x, -offset.y));
}

void isViewerImageCamera::panIntoMargins(const Vec2& at) {
    const cocos2d::Size size = viewer.getContentSize();
    // Example: width 800 at margin 0.15 gives 120. A point at x 50 yields dx -70, and a point at x
    // 750 yields 750 - 680 = 70.
    const float marginX = edgeMargin * size.width;
    const float marginY = edgeMargin * size.height;
    float dx = 0.0f;
    float dy = 0.0f;
    if (at.x < marginX) {
        dx = at.x - marginX;
    } else if (at.x > size.width - marginX) {
        dx = at.x - (size.width - marginX);
    }
    if (at.y < marginY) {
        dy = at.y - marginY;
    } else if (at.y > size.height - marginY) {
        dy = at.y - (size.height - marginY);
    }
    if (dx != 0.0f || dy != 0.0f) {
        panByWindowOffset(Vec2(dx, dy));
    }
}

void isViewerImageCamera::zoomKeepingFocus(float factor, bool keepFocus) {
    viewer.zoomBy(factor);
    // A non-positive factor, or no data, skips the panning.
    if (factor > 0.0f && viewer.getImageData() != nullptr) {
        const Vec2 at = viewer.worldToScreen(focusPoint());
        if (insideWindow(at, viewer.getContentSize()) && keepFocus) {
            panIntoMargins(at);
        }
    }
    // The margin changes after the pan, so a grown margin only affects the next zoom. Example:
    // 0.15 becomes 0.3 after zooming by 2, and a second zoom by 2 would give 0.6, so it is capped
    // at 0.4999. Any factor of 1 or less restores 0.15.
    if (factor > 1.0f) {
        edgeMargin *= factor;
        if (edgeMargin > kMaxEdgeMargin) {
            edgeMargin = kCappedEdgeMargin;
        }
    } else {
        edgeMargin = kDefaultEdgeMargin;
    }
}

void isViewerImageCamera::keepFocusInView() {
    edgeMargin = kDefaultEdgeMargin;
    const Vec2 at = viewer.worldToScreen(focusPoint());
    const cocos2d::Size size = viewer.getContentSize();
    // Example: an 800 x 600 window gives a limit of min(120, 90) = 90 pixels. A focus nearer than
    // that to any edge, or outside the window, is handed to setFocusPoint.
    const float limit = std::min(kDefaultEdgeMargin * size.width, kDefaultEdgeMargin * size.height);
    if (at.x < limit || at.y < limit || size.width - at.x < limit || size.height - at.y < limit) {
        viewer.setFocusPoint(focusPoint());
    }
}

void isViewerImageCamera::describeFocalZoom(std::string& json) const {
    const isCameraState state = viewer.getCameraState();
    const Vec2 centreOnScreen = viewer.worldToScreen(state.center());
    const Vec2 focusOnScreen = viewer.worldToScreen(focusPoint());
    NSUI::UIJson::setFloat(json, "focal2center", centreOnScreen.distance(focusOnScreen));
    // The focal coordinates are the camera centre, not the focus point. The focus appears only
    // through its screen distance from the centre.
    NSUI::UIJson::setFloat(json, "focal_x", state.center().x);
    NSUI::UIJson::setFloat(json, "focal_y", state.center().y);
    NSUI::UIJson::setFloat(json, "focal_z", state.center().z);
    NSUI::UIJson::setInt(json, "validFocal", 1);
    NSUI::UIJson::setFloat(json, "zoomRatio", viewer.getPixelScale());
}

void isViewerImageCamera::followFocalZoom(float factor, const std::string& json) {
    // Both places are taken before the zoom.
    const Vec2 centreOnScreen = viewer.worldToScreen(viewer.getCameraState().center());
    const Vec2 focusOnScreen = viewer.worldToScreen(focusPoint());
    const float theirs = jsonFloat(json, "zoomRatio");
    const float mine = viewer.getPixelScale();
    // The zoom is skipped when this viewer is already past the other one in the zoom's direction.
    // Example: theirs 2.0, mine 2.05, factor 1.1: 2.05 > 2.01, so there is no zoom.
    const bool alreadyLarger = factor > 1.0f && mine > theirs + kZoomSyncEpsilon;
    const bool alreadySmaller = factor < 1.0f && mine < theirs - kZoomSyncEpsilon;
    if (!alreadyLarger && !alreadySmaller && factor > 0.0f) {
        viewer.zoomBy(factor);
    }
    edgeMargin = kDefaultEdgeMargin;
    // A record without validFocal falls through to matching screen distances.
    if (NSUI::UIJson::getInt(json, "validFocal", 0) == 1) {
        setCenterKeepingView(Vec3(jsonFloat(json, "focal_x"), jsonFloat(json, "focal_y"),
                                  jsonFloat(json, "focal_z")));
        return;
    }
    const float wanted = jsonFloat(json, "focal2center");
    const float distance = centreOnScreen.distance(focusOnScreen);
    const float difference = std::fabs(distance - wanted);
    // The view only pans when this viewer's focus is farther from the centre than wanted. Example:
    // distance 50 against 30 pans 20 units along the centre-to-focus direction. Both distances
    // were measured before the zoom.
    if (distance > kFocusSyncEpsilon && difference > kFocusSyncEpsilon && distance > wanted) {
        panByWindowOffset((focusOnScreen - centreOnScreen).getNormalized() * difference);
    }
}

void isViewerImageCamera::setCenterKeepingView(const Vec3& point) {
    const isCameraState state = viewer.getCameraState();
    // Keeping the forward direction and eye distance only translates the view.
    viewer.setCameraEye(point - state.forward() * state.eyeDistance());
    viewer.setCameraLookAt(point, state.up());
    viewer.postCameraChanged();
}

void isViewerImageCamera::faceSlicePlane() {
    const Mat4& plane = viewer.getSlicePlane();
    const isCameraState state = viewer.getCameraState();
    const Vec3 centre = column(plane, 3);
    const Vec3 normal = normalised(column(plane, 2));
    // The eye stays on the side of the plane it already faced, at the same distance. Up becomes
    // the plane's second axis, flipped if needed so it still agrees with the current up.
    const float side = (state.eye() - state.center()).dot(normal) >= 0.0f ? 1.0f : -1.0f;
    viewer.setCameraEye(centre + normal * (side * state.eyeDistance()));
    viewer.setCameraLookAt(centre, normalised(column(plane, 1)) *
                                       (state.up().dot(column(plane, 1)) >= 0.0f ? 1.0f : -1.0f));
}

}  // namespace isImageSDK
