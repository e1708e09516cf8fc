/*
 * Tests the volume ray caster against a reference caster and checks its own behaviour. A
 * procedural phantom fills an int16 voxel buffer that the caster reads through a volume descriptor
 * pointing into it, so the phantom must outlive every caster that uses it. frontalView fills the
 * caster's camera and the reference's view from the same numbers, configure sets the caster's
 * style, and frame copies the RGB output after a render. The tests cover agreement in every mode,
 * identical output for any worker count, the adaptive scale factor settling against an injected
 * clock, window and viewport edge cases, and aborts from another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "ReferenceCaster.h"
#include "imagesdk/data/PixelType.h"
#include "imagesdk/vr/vrRayCaster.h"
#include "tests/support/lib/WaitLimit.h"

using isImageSDK::vrCamera;
using isImageSDK::vrRayCaster;
using isImageSDK::vrVolumeDesc;

namespace {

// Air with a soft-tissue body, a bone shell inside it and a dense core off centre.
struct Phantom {
    // Every voxel starts as air (-1000) and is then overwritten inside nested ellipsoids around
    // the physical centre c; the voxel index is x + w*(y + h*z), with x varying fastest.
    Phantom(int w, int h, int d, float sx, float sy, float sz)
        : voxels(std::size_t(w) * h * d, std::int16_t(-1000)) {
        desc.width = w;
        desc.height = h;
        desc.depth = d;
        desc.spacing[0] = sx;
        desc.spacing[1] = sy;
        desc.spacing[2] = sz;
        desc.pixelType = isImageSDK::PIXEL_INT16;
        // desc.data points into voxels, so the vector must not be resized after construction or
        // the pointer would dangle.
        desc.data = voxels.data();
        // The centre is in physical units, voxel index times spacing; for 64 voxels at spacing 1.0
        // the x centre is 31.5.
        const double c[3] = {(w - 1) * sx / 2.0, (h - 1) * sy / 2.0, (d - 1) * sz / 2.0};
        auto inside = [&](double x, double y, double z, double ox, double oy, double oz, double rx,
                          double ry, double rz) {
            // A point offset by (ox, oy, oz) from the centre is inside the ellipsoid with
            // semi-axes rx, ry, rz when its squared normalised distances sum to at most 1.
            double a = (x - c[0] - ox) / rx, b = (y - c[1] - oy) / ry, e = (z - c[2] - oz) / rz;
            return a * a + b * b + e * e <= 1.0;
        };
        for (int z = 0; z < d; ++z) {
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    double px = x * sx, py = y * sy, pz = z * sz;
                    std::int16_t v = -1000;
                    if (inside(px, py, pz, 0, 0, 0, c[0] * 0.85, c[1] * 0.7, c[2] * 0.85)) {
                        v = 40;
                        // The shell is the band between two ellipsoids; later assignments win, so
                        // the core's 1200 overrides tissue and shell wherever they overlap.
                        if (inside(px, py, pz, 0, 0, 0, c[0] * 0.55, c[1] * 0.45, c[2] * 0.6) &&
                            !inside(px, py, pz, 0, 0, 0, c[0] * 0.45, c[1] * 0.35, c[2] * 0.5)) {
                            v = 700;
                        }
                        // The core is shifted by 0.2 of c[0] in x and 0.1 of c[2] in z, so it sits
                        // off centre.
                        if (inside(px, py, pz, c[0] * 0.2, 0, c[2] * 0.1, c[0] * 0.15, c[1] * 0.15,
                                   c[2] * 0.15)) {
                            v = 1200;
                        }
                    }
                    voxels[std::size_t(x + w * (y + h * z))] = v;
                }
            }
        }
    }

    // Describes the same voxel buffer for the reference caster without copying it, so it is only
    // valid while the phantom lives.
    vrtest::ReferenceVolume reference() const {
        vrtest::ReferenceVolume r;
        r.voxels = voxels.data();
        r.pixelType = desc.pixelType;
        r.dims[0] = desc.width;
        r.dims[1] = desc.height;
        r.dims[2] = desc.depth;
        for (int a = 0; a < 3; ++a) {
            r.spacing[a] = desc.spacing[a];
        }
        return r;
    }

    std::vector<std::int16_t> voxels;
    vrVolumeDesc desc;
};

// Looking along +y at the centre of the volume, head up; rays do not run along voxel planes.
void frontalView(const vrVolumeDesc& desc, int size, bool perspective, vrCamera& camera,
                 vrtest::ReferenceView& view) {
    const float c[3] = {(desc.width - 1) * desc.spacing[0] / 2,
                        (desc.height - 1) * desc.spacing[1] / 2,
                        (desc.depth - 1) * desc.spacing[2] / 2};
    camera.perspective = perspective;
    camera.viewportWidth = camera.viewportHeight = float(size);
    // Zoom is in world units per pixel, chosen so the viewport spans 1.2 times the volume width;
    // for width 64, spacing 1 and 96 pixels that is 2 * 31.5 * 1.2 / 96, about 0.79.
    camera.zoom = 2.0f * c[0] * 1.2f / float(size);
    camera.fieldOfView = 40.0f;
    // The target is moved by 0.237 in x and 0.411 in z, and the eye gets the same offsets, so the
    // view direction stays exactly +y.
    camera.centre = {c[0] + 0.237f, c[1], c[2] + 0.411f};
    // A perspective eye sits 4 * c[1] in front of the centre along -y; an orthographic one uses a
    // fixed distance of 300.37, well outside the volume.
    camera.eye = {c[0] + 0.237f, c[1] - (perspective ? 4.0f * c[1] : 300.37f), c[2] + 0.411f};
    camera.up = {0, 0, 1};
    view.perspective = perspective;
    view.fieldOfView = camera.fieldOfView;
    view.viewportWidth = view.viewportHeight = size;
    view.zoom = camera.zoom;
    view.centre = {camera.centre.x, camera.centre.y, camera.centre.z};
    view.eye = {camera.eye.x, camera.eye.y, camera.eye.z};
    view.up = {0, 0, 1};
}

// Builds a 256-entry RGB table of 768 bytes: red rises with the index, green rises at half rate
// from 20 and blue falls, so entry 0 is (0, 20, 255) and entry 255 is (255, 147, 0).
std::vector<std::uint8_t> colourRamp() {
    std::vector<std::uint8_t> colours(768);
    for (int i = 0; i < 256; ++i) {
        colours[std::size_t(3 * i)] = std::uint8_t(i);
        colours[std::size_t(3 * i + 1)] = std::uint8_t(i / 2 + 20);
        colours[std::size_t(3 * i + 2)] = std::uint8_t(255 - i);
    }
    return colours;
}

// Share of pixels whose three channels all lie within 2 of the reference.
double agreement(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t close = 0;
    // Steps one RGB triple at a time, and i + 2 < size skips a trailing partial triple; b must be
    // at least as long as a.
    for (std::size_t i = 0; i + 2 < a.size(); i += 3) {
        bool ok = true;
        for (int c = 0; c < 3; ++c) {
            ok = ok && std::abs(int(a[i + std::size_t(c)]) - int(b[i + std::size_t(c)])) <= 2;
        }
        close += ok ? 1 : 0;
    }
    return double(close) / double(a.size() / 3);
}

std::vector<std::uint8_t> frame(const vrRayCaster& caster) {
    const std::uint8_t* p = caster.getOutput();
    // Copies width * height * 3 bytes, one RGB triple per pixel, so the copy stays valid after the
    // caster renders again or is destroyed.
    return {p, p + std::size_t(caster.getOutputWidth()) * caster.getOutputHeight() * 3};
}

// Render settings given to both the caster and the reference: the mode number, trilinear or
// nearest sampling, and the window width and centre.
struct Style {
    int mode;
    bool trilinear;
    float width, centre;
};

void configure(vrRayCaster& caster, const Style& style, const std::vector<std::uint8_t>& colours) {
    caster.setColorTable(colours.data());
    caster.setRenderMode(style.mode);
    caster.setInterpolation(style.trilinear ? 1 : 0);
    caster.setWindowLevel(style.width, style.centre);
    caster.setStepLength(1.0f);
    // Hold the full resolution.
    caster.setScaleFactor(1.0f);
    // A very large target time stops frame timing from shrinking the full-resolution scale factor
    // set just above.
    caster.setTargetTime(1e9f);
}

}  // namespace

// Renders every style in both projections at 96 x 96, and requires 99.5% of pixels to lie within 2
// per channel of the reference frame.
TEST(vrRayCaster, EveryModeMatchesTheReferenceCaster) {
    Phantom phantom(64, 56, 48, 1.0f, 1.2f, 1.5f);
    const auto colours = colourRamp();
    const Style styles[] = {{0, true, 900, 440},  {0, false, 900, 440}, {1, true, 900, 440},
                            {2, true, 900, 440},  {3, true, 2500, 250}, {3, false, 2500, 250},
                            {0, true, 200, -100}, {2, false, 300, 600}};
    for (bool perspective : {false, true}) {
        for (const Style& style : styles) {
            // A fresh caster for each case keeps state from one style out of the next.
            vrRayCaster caster;
            caster.setVolume(&phantom.desc);
            configure(caster, style, colours);
            vrCamera camera;
            vrtest::ReferenceView view;
            frontalView(phantom.desc, 96, perspective, camera, view);
            caster.syncCamera(camera, true);
            ASSERT_TRUE(caster.render());
            ASSERT_EQ(caster.getOutputWidth(), 96);

            vrtest::ReferenceStyle refStyle;
            refStyle.mode = style.mode;
            refStyle.trilinear = style.trilinear;
            refStyle.windowWidth = style.width;
            refStyle.windowCentre = style.centre;
            std::copy(colours.begin(), colours.end(), refStyle.colours);
            // The reference receives the same mode, sampling, window and colour table through its
            // own structures.
            vrtest::ReferenceCaster reference(phantom.reference(), refStyle);
            const auto expected = reference.render(view, 4);
            const auto got = frame(caster);
            EXPECT_GE(agreement(got, expected), 0.995)
                << "mode " << style.mode << " trilinear " << style.trilinear << " perspective "
                << perspective << " window " << style.width;
            // The phantom covers a good part of the picture.
            std::size_t lit = 0;
            for (std::size_t i = 0; i < got.size(); i += 3) {
                // A pixel counts as lit when its red or blue differs from colour-table entry 0;
                // green is not checked, and more than a tenth of the pixels must be lit.
                lit += (got[i] != colours[0] || got[i + 2] != colours[2]) ? 1 : 0;
            }
            EXPECT_GT(lit, got.size() / 3 / 10) << "mode " << style.mode;
        }
    }
}

// For each style, every worker count must produce a frame byte-identical to the one rendered with
// a single worker.
TEST(vrRayCaster, OutputIsTheSameForAnyNumberOfWorkers) {
    Phantom phantom(64, 56, 48, 1.0f, 1.2f, 1.5f);
    const auto colours = colourRamp();
    for (const Style& style : {Style{0, true, 900, 440}, Style{2, true, 900, 440},
                               Style{3, true, 2500, 250}, Style{0, false, 900, 440}}) {
        std::vector<std::uint8_t> first;
        for (int workers : {1, 2, 4, 8}) {
            vrRayCaster caster;
            caster.setVolume(&phantom.desc);
            configure(caster, style, colours);
            // A scale of 0.7 on a 200-pixel viewport gives 140-pixel output, which the width check
            // below confirms.
            caster.setScaleFactor(0.7f);
            caster.setWorkerCount(workers);
            vrCamera camera;
            vrtest::ReferenceView view;
            frontalView(phantom.desc, 200, true, camera, view);
            caster.syncCamera(camera, true);
            ASSERT_TRUE(caster.render());
            ASSERT_EQ(caster.getOutputWidth(), 140);
            // The first worker count in the list, 1, sets the frame the other counts must match.
            if (first.empty()) {
                first = frame(caster);
            } else {
                EXPECT_TRUE(frame(caster) == first) << workers << " workers, mode " << style.mode;
            }
        }
    }
}

// Starting from a factor of 0.1 with a 30 ms target, each case runs four frames on a fake clock;
// the factor must stay within 0.05 to 1.0 on every frame and end in the case's range.
TEST(vrRayCaster, FactorSettlesOnTheTargetTime) {
    Phantom phantom(16, 16, 16, 1, 1, 1);
    struct Case {
        double msPerPixel;
        float expectedLow, expectedHigh;
    };
    // 512 x 512 pixels: 262 ms at full size settles near sqrt(30 / 262) = 0.34; a frame far too
    // slow stops at 0.05; frames under a millisecond count as one and grow to full size.
    const Case cases[] = {{0.001, 0.30f, 0.38f}, {1.0, 0.05f, 0.05f}, {0.0, 1.0f, 1.0f}};
    for (const Case& c : cases) {
        vrRayCaster caster;
        caster.setVolume(&phantom.desc);
        caster.setScaleFactor(0.1f);
        caster.setTargetTime(30.0f);
        vrCamera camera;
        vrtest::ReferenceView view;
        frontalView(phantom.desc, 512, false, camera, view);
        caster.syncCamera(camera, true);
        double now = 0;
        bool starting = true;
        // The clock alternates: one read returns the current time unchanged, the next advances it
        // by msPerPixel times the current output pixel count, so each frame appears to take that
        // long.
        caster.setClock([&] {
            if (!starting) {
                now += c.msPerPixel * caster.getOutputWidth() * caster.getOutputHeight();
            }
            starting = !starting;
            return now;
        });
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(caster.render());
            EXPECT_GE(caster.getScaleFactor(), 0.05f);
            EXPECT_LE(caster.getScaleFactor(), 1.0f);
        }
        EXPECT_GE(caster.getScaleFactor(), c.expectedLow) << c.msPerPixel;
        EXPECT_LE(caster.getScaleFactor(), c.expectedHigh) << c.msPerPixel;
    }
}

// All steps run on one caster, so each step inherits the camera, window and colour settings left
// by the steps before it.
TEST(vrRayCaster, WindowSizeVolumeAndProjectionEdges) {
    Phantom phantom(16, 16, 16, 1, 1, 1);
    vrRayCaster caster;
    caster.setVolume(&phantom.desc);
    // Setting the same volume again must keep the existing grid object rather than build a new
    // one.
    const auto* grid = caster.getGrid();
    caster.setVolume(&phantom.desc);
    EXPECT_EQ(caster.getGrid(), grid);
    caster.setTargetTime(1e9f);
    vrCamera camera;
    vrtest::ReferenceView view;
    frontalView(phantom.desc, 40, false, camera, view);
    caster.syncCamera(camera, true);
    ASSERT_TRUE(caster.render());
    // Default window 255/128.
    EXPECT_FLOAT_EQ(caster.getLowEdge(), 0.5f);
    EXPECT_FLOAT_EQ(caster.getOpacityScale(), 1.0f);
    const std::uint8_t* buffer = caster.getOutput();
    ASSERT_TRUE(caster.render());
    // A second render at the same size must reuse the same output buffer.
    EXPECT_EQ(caster.getOutput(), buffer);
    camera.viewportWidth = 50;
    caster.syncCamera(camera, true);
    ASSERT_TRUE(caster.render());
    // Only the viewport width changed, so the output follows at 50 x 40 with a scale of 1.
    EXPECT_EQ(caster.getOutputWidth(), 50);
    EXPECT_EQ(caster.getOutputHeight(), 40);
    // makeFrameResult packs the current frame as 50 * 40 * 3 RGB bytes with scaleX 1.
    auto result = caster.makeFrameResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pixels.size(), std::size_t(50 * 40 * 3));
    EXPECT_FLOAT_EQ(result->scaleX, 1.0f);

    // A zero window width is taken as 1.
    caster.setWindowLevel(0, 100);
    ASSERT_TRUE(caster.render());
    EXPECT_FLOAT_EQ(caster.getOpacityScale(), 255.0f);

    // Looking away from the volume: background only; a 1 x 1 viewport still renders 2 x 2.
    std::vector<std::uint8_t> colours(768, 0);
    // Only entry 0's red is non-zero, so background pixels show red 70 and every other channel
    // reads 0.
    colours[0] = 70;
    caster.setColorTable(colours.data());
    // The eye at -100 looks further towards -200, away from the volume, which lies in positive
    // coordinates.
    camera.eye = {-100, -100, -100};
    camera.centre = {-200, -200, -200};
    caster.syncCamera(camera, true);
    ASSERT_TRUE(caster.render());
    const auto pixels = frame(caster);
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        ASSERT_EQ(pixels[i], 70);
    }
    camera.viewportWidth = camera.viewportHeight = 1;
    caster.syncCamera(camera, true);
    ASSERT_TRUE(caster.render());
    EXPECT_EQ(caster.getOutputWidth(), 2);

    // No viewport renders nothing; an eye on the centre gives no direction: background only.
    camera.viewportWidth = 0;
    caster.syncCamera(camera, true);
    // A zero-width viewport makes render return false.
    EXPECT_FALSE(caster.render());
    camera.viewportWidth = camera.viewportHeight = 20;
    // With the eye equal to the centre, every output byte must come from this near-empty colour
    // table, so it can only be 70 or 0.
    camera.eye = camera.centre = {8, 8, 8};
    caster.syncCamera(camera, true);
    ASSERT_TRUE(caster.render());
    for (std::uint8_t v : frame(caster)) {
        ASSERT_TRUE(v == 70 || v == 0);
    }
}

// First the clock aborts the frame during setup, then a renderer thread races against repeated
// aborts from the main thread.
TEST(vrRayCaster, AbortFromAnotherThreadStopsTheFrame) {
    // Aborts come until the renderer's frames end: frames that never end fail.
    const bvtest::WaitLimit limit("the aborted frames to end");
    Phantom phantom(96, 96, 96, 1, 1, 1);
    vrRayCaster caster;
    caster.setVolume(&phantom.desc);
    caster.setWindowLevel(900, 440);
    caster.setRenderMode(2);
    caster.setScaleFactor(1.0f);
    caster.setTargetTime(1e9f);
    caster.setWorkerCount(4);
    vrCamera camera;
    vrtest::ReferenceView view;
    frontalView(phantom.desc, 256, false, camera, view);
    caster.syncCamera(camera, true);

    // An abort while the frame is set up ends it without touching the factor.
    caster.setScaleFactor(0.5f);
    // The injected clock calls abort on every read, so the frame stops during setup, before timing
    // can adapt the factor.
    caster.setClock([&] {
        caster.abort();
        return 0.0;
    });
    EXPECT_FALSE(caster.render());
    EXPECT_FLOAT_EQ(caster.getScaleFactor(), 0.5f);
    // Clearing the clock stops it from aborting later frames.
    caster.setClock(nullptr);

    // A frame that completes (this thread may sleep through a whole frame on a busy machine)
    // adapts the factor; an aborted one must leave it alone.
    std::atomic<bool> done{false};
    std::atomic<int> aborted{0};
    std::atomic<int> factorChangedByAbort{0};
    std::thread renderer([&] {
        // Renders at least six frames and keeps going until one has been aborted, up to 200
        // frames, comparing the factor before and after each aborted render.
        for (int i = 0; i < 200 && (i < 6 || aborted.load() == 0); ++i) {
            const float before = caster.getScaleFactor();
            if (!caster.render()) {
                aborted.fetch_add(1);
                if (caster.getScaleFactor() != before) {
                    factorChangedByAbort.fetch_add(1);
                }
            }
        }
        done.store(true);
    });
    // The main thread aborts every millisecond until the renderer finishes, so abort is called
    // while render runs on the other thread.
    while (!done.load()) {
        caster.abort();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    renderer.join();
    // At least one frame must have been aborted, and no abort may have changed the factor.
    EXPECT_GT(aborted.load(), 0);
    EXPECT_EQ(factorChangedByAbort.load(), 0);
}
