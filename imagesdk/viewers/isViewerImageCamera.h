#pragma once

#include <string>

#include "engine/math/Mat4.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"

namespace isImageSDK {

class isSliceInfo;
class isViewerImage;

// The image viewer's camera: fitting it to the shown volume or slice, the pans and zooms that keep
// the focus point in view, and the pan and zoom shared between linked cells. The viewer owns it
// and decides, by its controller, whether a command acts here or is relayed. Main thread only.
//
// Sign convention: window points and offsets have x to the right and y up; a drag step (what the
// render window's panBy takes, and what linked cells pass on) has its y pointing down. Every pan
// goes through panByDrag, and panByWindowOffset is the one place that turns one into the other.
class isViewerImageCamera {
public:
    explicit isViewerImageCamera(isViewerImage& viewer);

    // Fits the camera to a volume (or a slice: count 1, z spacing 0) seen along an axis, with
    // the patient's orientation letters deciding up and the viewing side.
    void fit(const int dimensions[3], const float spacing[3], const cocos2d::Mat4& matrix,
             int axis);
    void fitToSlice(const isSliceInfo* slice);
    // Fits the viewer's volume along the axis (a plain series: its shown slice; the viewer has
    // data) and takes the fit as scale 1, as after a resize: cells that copy a partner's scale then
    // show its picture size whatever plane each was fitted in before.
    void fitToData(int axis);

    // A drag step: a positive x moves the camera right, a positive y moves it down.
    void panByDrag(const cocos2d::Vec2& step);
    // Moves the camera by a window offset, towards the window point that far from the centre.
    void panByWindowOffset(const cocos2d::Vec2& offset);
    // Pans so that a window point closer to an edge than the edge margin is that far from it again.
    void panIntoMargins(const cocos2d::Vec2& at);
    // Zooms by the factor; with keepFocus, a focus point inside the window is kept inside the
    // margins. A zoom in widens the margin, a zoom out resets it.
    void zoomKeepingFocus(float factor, bool keepFocus);
    // Centres the view on the focus point when it lies closer than the default margin to an edge.
    void keepFocusInView();
    // Writes this cell's view centre, focus distance and scale into a focal zoom's JSON text.
    void describeFocalZoom(std::string& json) const;
    // Follows a partner's focal zoom: its factor and the JSON text it described.
    void followFocalZoom(float factor, const std::string& json);
    // Turns the camera to face the viewer's slice plane again after the plane turned, keeping
    // the eye's side, its distance and the sense of up.
    void faceSlicePlane();

    float getEdgeMargin() const { return edgeMargin; }

private:
    void fitZoom(const cocos2d::Vec3& centre, const cocos2d::Vec3& normal);
    void setCenterKeepingView(const cocos2d::Vec3& point);
    cocos2d::Vec3 focusPoint() const;

    isViewerImage& viewer;
    // The fraction of the window size kept free between the focus point and the window edges.
    float edgeMargin;
};

}  // namespace isImageSDK
