#pragma once

#include <string>

namespace isImageSDK {

class isActorImage;

// The words that say what a slab view shows, such as "MIP 20 mm": a picture kept of the view
// (a favourite) carries them, so that it never passes for a single slice.
std::string describeSlab(int mode, float thickness);
// What the actor shows beyond one slice; empty when it shows a single slice.
std::string describeShownSlab(const isActorImage& actor);
// True when the text is a description describeSlab writes.
bool isSlabDescription(const std::string& text);

}  // namespace isImageSDK
