#pragma once

namespace isImageSDK {

// The counts of a series reader's load: the slices loaded and failed since it started, what they
// come to against the output's slices, and whether the load's end is still to be posted once
// every slice is in or failed (for a multi-phase series it follows the voxel cache). Not locked:
// the reader guards it with its own lock, and passes the output's slice count to every call that
// weighs the counts.
class SeriesLoadProgress {
public:
    // No slice counted; a pending end stays pending.
    void clear() {
        loaded = 0;
        failed = 0;
    }
    // A slice that holds its pixels already as the load starts.
    void keepLoaded() { ++loaded; }
    // A slice went from unloaded to loaded, or failed: true when that was the last of `slices`,
    // which leaves the load's end pending.
    bool sliceLoaded(int slices);
    bool sliceFailed(int slices);
    // The end was posted, or will never be: the voxels it was for are gone.
    void endPosted() { completing = false; }

    // The share of `slices` loaded, the value of NOTIFY_LOAD_PROGRESS.
    float fraction(int slices) const { return float(loaded) / float(slices); }
    // Every one of `slices` is loaded and the end posted.
    bool complete(int slices) const { return slices > 0 && loaded >= slices && !completing; }
    // Every one of `slices` is loaded or failed and the end posted: no loader works for the load.
    bool finished(int slices) const {
        return slices > 0 && loaded + failed >= slices && !completing;
    }
    int failedCount() const { return failed; }

private:
    bool last(int slices);

    int loaded = 0;
    int failed = 0;
    bool completing = false;
};

}  // namespace isImageSDK
