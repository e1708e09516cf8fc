/*
 * Decides how a plane is oriented on screen from the patient letters of its edge directions. Each
 * of the four edge directions is labelled with one letter, and the first available pair among
 * anterior with right, anterior with superior, and superior with right fixes the screen's up and
 * the side the eye looks from.
 */
#include "imagesdk/viewers/PlaneOrientation.h"

#include <cmath>

#include "imagesdk/data/isGeometry.h"
#include "imagesdk/viewers/isViewerImageGeometry.h"

namespace isImageSDK::viewerImage {

namespace {

using cocos2d::Vec3;

// The first letter the patient axes give a unit world direction.
char letterOf(const Vec3& direction, int headFeetCode, int orientationCode) {
    // Any unit direction perpendicular to the given one serves as the second direction; the x axis
    // is used unless the direction lies close to it, then the y axis, so the projection never
    // nearly vanishes.
    Vec3 across = std::fabs(direction.x) < 0.9f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    across = normalised(across - direction * across.dot(direction));
    char labels[12] = {};
    computeOrientationLabels(direction, across, headFeetCode, orientationCode, labels);
    // The right edge lies along the row direction.
    return labels[3];
}

}  // namespace

ShownPlane showPlane(const Vec3& up, const Vec3& right, const Vec3& normal, int headFeetCode,
                     int orientationCode) {
    const Vec3 edges[4] = {up, -up, right, -right};
    const Vec3* a = nullptr;
    const Vec3* s = nullptr;
    const Vec3* r = nullptr;
    for (const Vec3& edge : edges) {
        // A later edge with the same letter overwrites an earlier one.
        switch (letterOf(edge, headFeetCode, orientationCode)) {
        case 'A':
            a = &edge;
            break;
        case 'S':
            s = &edge;
            break;
        case 'R':
            r = &edge;
            break;
        default:
            break;
        }
    }
    ShownPlane shown;
    if (a != nullptr && r != nullptr) {
        shown.up = *a;
        // eyeSide is the cross product of the chosen up with the other chosen direction, in the
        // order each case gives.
        Vec3::cross(*a, *r, &shown.eyeSide);
    } else if (a != nullptr && s != nullptr) {
        shown.up = *s;
        Vec3::cross(*s, *a, &shown.eyeSide);
    } else if (s != nullptr && r != nullptr) {
        shown.up = *s;
        Vec3::cross(*s, *r, &shown.eyeSide);
    } else {
        shown.up = -up;
        shown.eyeSide = normal;
    }
    shown.up = normalised(shown.up);
    shown.eyeSide = normalised(shown.eyeSide);
    return shown;
}

}  // namespace isImageSDK::viewerImage
