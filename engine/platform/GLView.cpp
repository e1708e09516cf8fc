/*
 * Holds the frame size in pixels and the design size in points, and from them derives a per-axis
 * scale and a centred viewport according to the resolution policy. Either size may be set first:
 * the recomputation waits until both are positive, and when this view is the director's it passes
 * the design size on as the window size. Rectangles in points go through the same scale and offset
 * to become GL viewport and scissor boxes, and every GL call is skipped without a context.
 */
#include "engine/platform/GLView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/backend/GLStateCache.h"
#include "engine/base/Director.h"

namespace cocos2d {

namespace {

// Default attributes are 8 bits for each colour and alpha channel, 24 depth bits and 8 stencil
// bits, with one copy shared by every view.
GLContextAttrs s_contextAttrs = {8, 8, 8, 8, 24, 8};

}  // namespace

void GLView::setGLContextAttrs(const GLContextAttrs& attrs) {
    s_contextAttrs = attrs;
}

GLContextAttrs GLView::getGLContextAttrs() {
    return s_contextAttrs;
}

void GLView::waitForEvent(int milliseconds) {
    // A negative wait is clamped to zero before it reaches sleep_for.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(milliseconds, 0)));
}

void GLView::setFrameSize(float width, float height) {
    _screenSize = Size(width, height);
    // Without a policy the design size follows the frame one to one and the viewport is the whole
    // frame; the scale is left as it was.
    if (_resolutionPolicy == ResolutionPolicy::UNKNOWN) {
        _designResolutionSize = _screenSize;
        _viewPortRect = Rect(0, 0, width, height);
        if (Director::getInstance()->getOpenGLView() == this) {
            Director::getInstance()->setWinSize(_designResolutionSize);
        }
    } else {
        updateDesignResolutionSize();
    }
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy) {
    // Invalid input is ignored and leaves the previous design size and policy in place.
    if (width <= 0.0f || height <= 0.0f || resolutionPolicy == ResolutionPolicy::UNKNOWN) {
        return;
    }
    _designResolutionSize = Size(width, height);
    _resolutionPolicy = resolutionPolicy;
    updateDesignResolutionSize();
}

void GLView::updateDesignResolutionSize() {
    if (_screenSize.width <= 0.0f || _screenSize.height <= 0.0f ||
        _designResolutionSize.width <= 0.0f || _designResolutionSize.height <= 0.0f) {
        return;
    }
    // For example, frame 1920x1080 and design 960x640 give 2 and 1.6875. SHOW_ALL takes 1.6875 for
    // both, a 1620x1080 viewport at x 150 with bars at the sides; NO_BORDER takes 2, a 1920x1280
    // viewport at y -100 that is cropped; EXACT_FIT keeps both scales and fills the frame.
    _scaleX = _screenSize.width / _designResolutionSize.width;
    _scaleY = _screenSize.height / _designResolutionSize.height;
    switch (_resolutionPolicy) {
    case ResolutionPolicy::NO_BORDER:
        _scaleX = _scaleY = std::max(_scaleX, _scaleY);
        break;
    case ResolutionPolicy::SHOW_ALL:
        _scaleX = _scaleY = std::min(_scaleX, _scaleY);
        break;
    case ResolutionPolicy::FIXED_HEIGHT:
        _scaleX = _scaleY;
        // The design width is rewritten: 1920 / 1.6875 = 1137.8, rounded up to 1138, so the
        // viewport can overhang the frame by a fraction of a pixel, split evenly on both sides.
        _designResolutionSize.width = std::ceil(_screenSize.width / _scaleX);
        break;
    case ResolutionPolicy::FIXED_WIDTH:
        _scaleY = _scaleX;
        _designResolutionSize.height = std::ceil(_screenSize.height / _scaleY);
        break;
    default:
        break;
    }
    const float viewPortW = _designResolutionSize.width * _scaleX;
    const float viewPortH = _designResolutionSize.height * _scaleY;
    _viewPortRect = Rect((_screenSize.width - viewPortW) / 2, (_screenSize.height - viewPortH) / 2,
                         viewPortW, viewPortH);
    if (Director::getInstance()->getOpenGLView() == this) {
        Director::getInstance()->setWinSize(_designResolutionSize);
    }
}

Size GLView::getVisibleSize() const {
    // Only NO_BORDER crops the design area; in the example above the visible part is 960x540
    // points, starting 50 points up.
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER) {
        return Size(_screenSize.width / _scaleX, _screenSize.height / _scaleY);
    }
    return _designResolutionSize;
}

Vec2 GLView::getVisibleOrigin() const {
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER) {
        return Vec2((_designResolutionSize.width - _screenSize.width / _scaleX) / 2,
                    (_designResolutionSize.height - _screenSize.height / _scaleY) / 2);
    }
    return Vec2::ZERO;
}

Rect GLView::pointsToPixels(const Rect& points) const {
    return Rect(points.origin.x * _scaleX + _viewPortRect.origin.x,
                points.origin.y * _scaleY + _viewPortRect.origin.y, points.size.width * _scaleX,
                points.size.height * _scaleY);
}

void GLView::setViewPortInPoints(float x, float y, float w, float h) {
    if (!GL::hasContext()) {
        return;
    }
    const Rect pixels = pointsToPixels(Rect(x, y, w, h));
    glViewport(static_cast<GLint>(pixels.origin.x), static_cast<GLint>(pixels.origin.y),
               static_cast<GLsizei>(std::ceil(pixels.size.width)),
               static_cast<GLsizei>(std::ceil(pixels.size.height)));
}

void GLView::setScissorInPoints(float x, float y, float w, float h) {
    if (!GL::hasContext()) {
        return;
    }
    const Rect pixels = pointsToPixels(Rect(x, y, w, h));
    // Edges are rounded outward so the box covers every partly covered pixel: x 10.4 with width
    // 5.2 gives left 10, right 16 and width 6.
    const GLint left = static_cast<GLint>(std::floor(pixels.origin.x));
    const GLint bottom = static_cast<GLint>(std::floor(pixels.origin.y));
    const GLint right = static_cast<GLint>(std::ceil(pixels.origin.x + pixels.size.width));
    const GLint top = static_cast<GLint>(std::ceil(pixels.origin.y + pixels.size.height));
    glScissor(left, bottom, std::max(right - left, 0), std::max(top - bottom, 0));
}

bool GLView::isScissorEnabled() {
    return GL::hasContext() && glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
}

Rect GLView::getScissorRect() const {
    if (!GL::hasContext()) {
        return Rect::ZERO;
    }
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // Inverts pointsToPixels; because setScissorInPoints rounds outward, the result can be
    // slightly larger than the rectangle that was set.
    return Rect((box[0] - _viewPortRect.origin.x) / _scaleX,
                (box[1] - _viewPortRect.origin.y) / _scaleY, box[2] / _scaleX, box[3] / _scaleY);
}

}  // namespace cocos2d
