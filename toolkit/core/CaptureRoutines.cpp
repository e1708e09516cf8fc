/*
 * Captures a screen rectangle to a time-stamped JPEG in the capture folder and, when the capture
 * succeeds, stamps a picture into its lower right corner and posts NOTIFY_CAPTURE_SAVED with the
 * path. The current language chooses both the picture file and how it is applied. One way is a
 * square, sampled down to one of three sizes and copied. The other is a banner, blended by its
 * alpha. stampCaptureImage checks the pixel layout of both images before either routine touches
 * raw bytes, so those routines index the buffers without further checks.
 */
#include "toolkit/core/CaptureRoutines.h"

#include <algorithm>

#include "engine/base/RefPtr.h"
#include "engine/platform/Application.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Image.h"
#include "engine/renderer/ScreenCapture.h"
#include "toolkit/core/DateTimeRoutines.h"
#include "toolkit/core/NSNotificationCenter.h"

namespace NSUI {

namespace {

// The square stamp is sampled up to its pixel 299 in both directions.
constexpr int kSquareStampMinimum = 300;
// The banner must fit the smallest capture that gets one.
constexpr int kBannerMaxWidth = 350;
constexpr int kBannerMaxHeight = 100;

// With no application instance this gives false, so the banner is used.
bool isChinese() {
    cocos2d::Application* application = cocos2d::Application::getInstance();
    return application != nullptr &&
           application->getCurrentLanguage() == cocos2d::LanguageType::CHINESE;
}

// Rows must be tightly packed: the byte count must equal width * height * channels exactly. The
// product is computed in ssize_t so large images do not overflow int; a 1920 x 1080 RGB capture
// must hold 6,220,800 bytes.
bool hasChannels(cocos2d::Image* image, int channels) {
    const int w = image->getWidth();
    const int h = image->getHeight();
    return w > 0 && h > 0 && image->getData() != nullptr &&
           image->getDataLen() == static_cast<ssize_t>(w) * h * channels;
}

bool stampSquare(cocos2d::Image* capture, cocos2d::Image* stamp) {
    if (stamp->getWidth() < kSquareStampMinimum || stamp->getHeight() < kSquareStampMinimum) {
        return false;
    }
    const int w = capture->getWidth();
    const int h = capture->getHeight();
    // The stamp takes a fifth of the shorter side, snapped down to 300, 150 or 100 pixels. For a
    // 1920 x 1080 capture s = 216, so the 150 size is used with every second stamp pixel. A
    // shorter side under 500 gives s below 100 and no stamp.
    const int s = static_cast<int>(std::min(w, h) * 0.2);
    int size = 0;
    int step = 0;
    if (s >= 225) {
        size = 300;
        step = 1;
    } else if (s >= 125) {
        size = 150;
        step = 2;
    } else if (s >= 100) {
        size = 100;
        step = 3;
    } else {
        return false;
    }
    unsigned char* target = capture->getData();
    const unsigned char* source = stamp->getData();
    const size_t stampWidth = static_cast<size_t>(stamp->getWidth());
    // Row r of the corner reads stamp row (r - (h - size)) * step. At step 3 the last row read is
    // 297, inside the 300-pixel minimum.
    for (int r = h - size; r < h; ++r) {
        const size_t stampRow = static_cast<size_t>(r - (h - size)) * step;
        for (int c = w - size; c < w; ++c) {
            const size_t stampColumn = static_cast<size_t>(c - (w - size)) * step;
            const unsigned char* from = source + (stampRow * stampWidth + stampColumn) * 4;
            // Source pixels are 4 bytes (RGBA) and target pixels 3 (RGB); only the colour bytes
            // are copied and the alpha is dropped.
            unsigned char* to = target + (static_cast<size_t>(r) * w + c) * 3;
            std::copy(from, from + 3, to);
        }
    }
    return true;
}

bool stampBanner(cocos2d::Image* capture, cocos2d::Image* banner) {
    const int w = capture->getWidth();
    const int h = capture->getHeight();
    const int bw = banner->getWidth();
    const int bh = banner->getHeight();
    // The capture must be at least as large as the largest allowed banner, so the corner offsets h
    // - bh and w - bw never go negative.
    if (w < kBannerMaxWidth || h < kBannerMaxHeight || bw > kBannerMaxWidth ||
        bh > kBannerMaxHeight) {
        return false;
    }
    unsigned char* target = capture->getData();
    const unsigned char* source = banner->getData();
    for (int r = h - bh; r < h; ++r) {
        for (int c = w - bw; c < w; ++c) {
            const unsigned char* from =
                source + (static_cast<size_t>(r - (h - bh)) * bw + (c - (w - bw))) * 4;
            unsigned char* to = target + (static_cast<size_t>(r) * w + c) * 3;
            // Alpha 255 replaces the pixel, 0 leaves it as it was, and 128 mixes the two about
            // half and half.
            const float a = from[3] / 255.0f;
            for (int channel = 0; channel < 3; ++channel) {
                to[channel] = static_cast<unsigned char>(from[channel] * a + to[channel] * (1 - a));
            }
        }
    }
    return true;
}

}  // namespace

std::string getCaptureFolder() {
    return cocos2d::FileUtils::getInstance()->getWritablePath() + "qn" + "/" + "tmp" + "/" +
           "capture" + "/";
}

void captureScreenToJpeg(int x, int y, int width, int height) {
    // The empty function fails the callback's check and is never called.
    captureScreenToJpeg(x, y, width, height, nullptr);
}

void captureScreenToJpeg(int x, int y, int width, int height, const std::function<void()>& taken) {
    const std::string folder = getCaptureFolder();
    // The folder is created before every capture, so a deleted folder is made again.
    cocos2d::FileUtils::getInstance()->createDirectory(folder);
    const std::string fileName = folder + getTimestampString() + ".jpg";
    cocos2d::utils::captureScreen(
        [taken](bool succeeded, const std::string& path) {
            if (taken) {
                taken();
            }
            if (succeeded) {
                addQrCodeAndNotify(path);
            }
        },
        fileName, x, y, width, height);
}

void addQrCodeAndNotify(const std::string& path) {
    // Posting does not depend on the stamp: a file that could not be stamped is still announced.
    addQrCodeToImage(path);
    NSNotificationCenter::getInstance()->postString(nullptr, NOTIFY_CAPTURE_SAVED, path, nullptr,
                                                    false);
}

void addQrCodeToImage(const std::string& path) {
    // One choice drives both the picture file and the stamping mode, so the square picture is only
    // ever applied as a square.
    const bool chinese = isChinese();
    const cocos2d::RefPtr<cocos2d::Image> capture(new cocos2d::Image());
    const cocos2d::RefPtr<cocos2d::Image> stamp(new cocos2d::Image());
    const std::string stampPath = cocos2d::FileUtils::getInstance()->fullPathForFilename(
        chinese ? "UIRes/qrcode.png" : "UIRes/qrcode2.png");
    // The conditions short-circuit, so a missing picture file or a rejected stamp leaves the file
    // unwritten. The RefPtr holders release both images on every path.
    if (capture->initWithImageFile(path) && !stampPath.empty() &&
        stamp->initWithImageFile(stampPath) &&
        stampCaptureImage(capture.get(), stamp.get(), chinese)) {
        capture->saveToFile(path, true);
    }
}

bool stampCaptureImage(cocos2d::Image* capture, cocos2d::Image* stamp, bool squareStamp) {
    if (capture == nullptr || stamp == nullptr || !hasChannels(capture, 3) ||
        !hasChannels(stamp, 4)) {
        return false;
    }
    return squareStamp ? stampSquare(capture, stamp) : stampBanner(capture, stamp);
}

}  // namespace NSUI
