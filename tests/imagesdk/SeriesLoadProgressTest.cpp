#include "imagesdk/io/SeriesLoadProgress.h"

#include <gtest/gtest.h>

using isImageSDK::SeriesLoadProgress;

// A load is complete only once every slice is loaded and its end posted, finished once every
// slice is loaded or failed and its end posted; only the slice that brings the count to the
// output's slices is the last, whether it loaded or failed.
TEST(SeriesLoadProgressTest, TheLastSliceLeavesTheEndPendingUntilPosted) {
    SeriesLoadProgress progress;
    progress.keepLoaded();
    EXPECT_FALSE(progress.sliceLoaded(4));
    EXPECT_FLOAT_EQ(progress.fraction(4), 0.5f);
    EXPECT_FALSE(progress.sliceFailed(4));
    EXPECT_FALSE(progress.finished(4));
    EXPECT_TRUE(progress.sliceLoaded(4));
    EXPECT_FALSE(progress.finished(4));
    EXPECT_FALSE(progress.complete(4));
    progress.endPosted();
    EXPECT_TRUE(progress.finished(4));
    EXPECT_FALSE(progress.complete(4));
    EXPECT_EQ(progress.failedCount(), 1);
}

TEST(SeriesLoadProgressTest, ALoadOfNoSlicesOrAfterAClearIsNeitherCompleteNorFinished) {
    SeriesLoadProgress progress;
    EXPECT_FALSE(progress.complete(0));
    EXPECT_FALSE(progress.finished(0));
    EXPECT_TRUE(progress.sliceLoaded(1));
    progress.endPosted();
    EXPECT_TRUE(progress.complete(1));
    progress.clear();
    EXPECT_FALSE(progress.complete(1));
    EXPECT_FALSE(progress.finished(1));
    // A clear keeps a pending end pending: it is posted or dropped with the voxels, not counted.
    EXPECT_TRUE(progress.sliceFailed(1));
    progress.clear();
    progress.keepLoaded();
    EXPECT_FALSE(progress.complete(1));
    progress.endPosted();
    EXPECT_TRUE(progress.complete(1));
}
