#pragma once

#include "engine/math/Mat4.h"
#include "engine/math/Vec3.h"

// Matrix helpers shared by the image viewer and its camera and overlay pieces. A slice or plane
// matrix holds its x axis, y axis and normal in the first three columns and its point in the
// fourth.
namespace isImageSDK::viewerImage {

inline cocos2d::Vec3 column(const cocos2d::Mat4& m, int c) {
    return cocos2d::Vec3(m.m[c * 4], m.m[c * 4 + 1], m.m[c * 4 + 2]);
}

inline void setColumn(cocos2d::Mat4& m, int c, const cocos2d::Vec3& v) {
    m.m[c * 4] = v.x;
    m.m[c * 4 + 1] = v.y;
    m.m[c * 4 + 2] = v.z;
}

inline cocos2d::Vec3 transformPoint(const cocos2d::Mat4& m, const cocos2d::Vec3& p) {
    return column(m, 0) * p.x + column(m, 1) * p.y + column(m, 2) * p.z + column(m, 3);
}

inline cocos2d::Vec3 normalised(cocos2d::Vec3 v) {
    v.normalize();
    return v;
}

}  // namespace isImageSDK::viewerImage
