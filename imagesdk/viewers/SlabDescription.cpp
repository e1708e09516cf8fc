/*
 * Builds and recognises the short text naming a slab's projection mode and thickness, such as "MIP
 * 20 mm", and decides from an image actor whether it shows a slab at all.
 */
#include "imagesdk/viewers/SlabDescription.h"

#include <cstdlib>

#include "imagesdk/data/SlabMode.h"
#include "imagesdk/data/isImagePlane.h"
#include "imagesdk/data/isImageReslice2D.h"
#include "imagesdk/render/isActorImage.h"
#include "toolkit/core/TextRoutines.h"

namespace isImageSDK {

namespace {

// By SlabMode; the slab menu's own words where it has them.
const char* const kModeNames[] = {"MinIP", "MIP", "AverageIP", "Sum"};
const char* const kUnit = " mm";

}  // namespace

std::string describeSlab(int mode, float thickness) {
    // kModeNames is indexed by mode directly, so modes outside SLAB_MINIMUM..SLAB_SUM give an
    // empty text and the names must stay in SlabMode order.
    if (mode < SLAB_MINIMUM || mode > SLAB_SUM) {
        return std::string();
    }
    // %g drops trailing zeros: a thickness of 20 prints as "20", and 2.5 as "2.5".
    return NSUI::formatString("%s %g%s", kModeNames[mode], thickness, kUnit);
}

std::string describeShownSlab(const isActorImage& actor) {
    // One sample is one slice, whatever thickness was asked for.
    const int samples = actor.isOrthogonal()
                            ? (actor.getPlane() ? actor.getPlane()->getSlabSamples() : 1)
                            : (actor.getReslice() ? actor.getReslice()->getSlabSamples() : 1);
    // Orthogonal actors ask their plane, others their reslice; a missing one counts as a single
    // sample.
    return samples > 1 ? describeSlab(actor.getSlabMode(), actor.getSlabThickness())
                       : std::string();
}

// Example: "MIP 20 mm" matches the prefix "MIP " and the suffix " mm", leaving "20", which strtod
// reads whole and which is positive, so true; "MIP 0 mm" or "MIP x mm" gives false.
bool isSlabDescription(const std::string& text) {
    for (int mode = SLAB_MINIMUM; mode <= SLAB_SUM; ++mode) {
        const std::string name = std::string(kModeNames[mode]) + " ";
        if (text.compare(0, name.size(), name) != 0 || text.size() <= name.size() + 3 ||
            text.compare(text.size() - 3, 3, kUnit) != 0) {
            continue;
        }
        const std::string number = text.substr(name.size(), text.size() - name.size() - 3);
        char* end = nullptr;
        const double value = std::strtod(number.c_str(), &end);
        return end == number.c_str() + number.size() && value > 0.0;
    }
    return false;
}

}  // namespace isImageSDK
