/*
 * Queues screen captures and takes them later from the finished frame. `captureScreen` turns the
 * file name into a full path and reports failure at once when the view, its GL readiness or the GL
 * context is missing. Otherwise it stores the request in a process-wide pending list.
 * `runPendingScreenCaptures` takes the whole list, reads each rectangle from the back buffer,
 * turns it into top-down RGB, saves it, and calls each callback with the result and path.
 */
#include "engine/renderer/ScreenCapture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/backend/GLStateCache.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/GLView.h"
#include "engine/platform/Image.h"

namespace cocos2d {

namespace {

struct CaptureRequest {
    std::function<void(bool, const std::string&)> afterCaptured;
    std::string path;
    int x;
    int y;
    int width;
    int height;
};

std::vector<CaptureRequest>& pendingCaptures() {
    // Shared by `captureScreen`, which appends, and `runPendingScreenCaptures`, which empties it.
    static std::vector<CaptureRequest> pending;
    return pending;
}

bool capture(const CaptureRequest& request, int frameW, int frameH) {
    int x = request.x;
    int y = request.y;
    int width = request.width;
    int height = request.height;
    // Any width or height ≤ 0, not only 0, selects the whole frame.
    if (width <= 0 || height <= 0) {
        x = 0;
        y = 0;
        width = frameW;
        height = frameH;
    }
    // The rectangle is cut to the frame. With an 800x600 frame, x -10, y 580, width 100 and height
    // 50 give left 0, bottom 580, right 90 and top 600, so 90x20 pixels are saved.
    const int left = std::max(x, 0);
    const int bottom = std::max(y, 0);
    const int right = std::min(x + width, frameW);
    const int top = std::min(y + height, frameH);
    if (right <= left || top <= bottom) {
        return false;
    }
    const int w = right - left;
    const int h = top - bottom;
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
    // Packing of 1 makes GL write rows tightly, matching the w*h*4 buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(left, bottom, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL rows run bottom-up; pictures run top-down and carry no alpha of the frame.
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    for (int row = 0; row < h; ++row) {
        // Output row 0 comes from GL's last row. The first three bytes of each four-byte pixel are
        // copied and alpha is dropped.
        const unsigned char* src = &rgba[static_cast<size_t>(h - 1 - row) * w * 4];
        unsigned char* dst = &rgb[static_cast<size_t>(row) * w * 3];
        for (int col = 0; col < w; ++col) {
            std::memcpy(dst + col * 3, src + col * 4, 3);
        }
    }
    Image image;
    // The picture is 8 bits per component.
    return image.initWithRawData(rgb.data(), static_cast<ssize_t>(rgb.size()), w, h, 8) &&
           image.saveToFile(request.path, true);
}

}  // namespace

namespace utils {

void captureScreen(const std::function<void(bool, const std::string&)>& afterCaptured,
                   const std::string& filename, int x, int y, int width, int height) {
    FileUtils* files = FileUtils::getInstance();
    const std::string path =
        files->isAbsolutePath(filename) ? filename : files->getWritablePath() + filename;
    GLView* view = Director::getInstance()->getOpenGLView();
    if (view == nullptr || !view->isOpenGLReady() || !GL::hasContext()) {
        if (afterCaptured) {
            afterCaptured(false, path);
        }
        return;
    }
    pendingCaptures().push_back({afterCaptured, path, x, y, width, height});
}

}  // namespace utils

bool hasPendingScreenCaptures() {
    return !pendingCaptures().empty();
}

void runPendingScreenCaptures() {
    if (pendingCaptures().empty()) {
        return;
    }
    // Callbacks may ask for new captures; those wait for the next frame.
    std::vector<CaptureRequest> requests;
    requests.swap(pendingCaptures());
    // With no view the frame size is 0x0, so every capture fails and its callback still runs with
    // false.
    GLView* view = Director::getInstance()->getOpenGLView();
    const int frameW = view != nullptr ? static_cast<int>(view->getFrameSize().width) : 0;
    const int frameH = view != nullptr ? static_cast<int>(view->getFrameSize().height) : 0;
    for (const auto& request : requests) {
        // Each request gets its callback whether or not the capture succeeded.
        const bool ok = GL::hasContext() && capture(request, frameW, frameH);
        if (request.afterCaptured) {
            request.afterCaptured(ok, request.path);
        }
    }
}

}  // namespace cocos2d
