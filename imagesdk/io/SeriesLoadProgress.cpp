/*
 * Counts each slice's outcome and flags the one that brings the total to the output's slices.
 */
#include "imagesdk/io/SeriesLoadProgress.h"

namespace isImageSDK {

bool SeriesLoadProgress::sliceLoaded(int slices) {
    ++loaded;
    return last(slices);
}

bool SeriesLoadProgress::sliceFailed(int slices) {
    ++failed;
    return last(slices);
}

bool SeriesLoadProgress::last(int slices) {
    // Only the outcome that reaches `slices` exactly reports last; one past it does not.
    const bool isLast = loaded + failed == slices;
    // Latched: later outcomes that are not the last leave a pending end pending.
    completing = completing || isLast;
    return isLast;
}

}  // namespace isImageSDK
