#pragma once

#include "engine/math/Vec3.h"

namespace isImageSDK::viewerImage {

// How a plane is turned on screen, the one rule of every viewer that shows one.
struct ShownPlane {
    // The screen's up and the side the eye looks from, both of unit length.
    cocos2d::Vec3 up;
    cocos2d::Vec3 eyeSide;
};

// A plane whose edges lie along `up` and `right` (unit directions in the world) is shown with
// anterior, else superior, at the top and the patient's right on the screen's left, as its
// letters say. Without two of the letters A, S and R on its edges it is shown with -up at the
// top, seen from `normal`.
ShownPlane showPlane(const cocos2d::Vec3& up, const cocos2d::Vec3& right,
                     const cocos2d::Vec3& normal, int headFeetCode, int orientationCode);

}  // namespace isImageSDK::viewerImage
