#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imagesdk/data/isImageFilter.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/io/LoadGeneration.h"
#include "imagesdk/io/SliceLoadScheduler.h"
#include "toolkit/core/NSNotificationKey.h"

namespace isImageSDK {

class dcmLoadingThread;
struct PrebinContents;

// The pipeline source of a scanned series. Its output is built at once from the series cache
// file (geometry and per-slice values, no pixels); the pixels then come slice by slice from
// loaderCount() loader threads, slice i on loader i mod that count, each read from the voxel
// cache when one of the series' layout is there (VoxelCacheReader), else from its file. Each
// loaded slice is announced (NOTIFY_LOAD_PROGRESS, and NOTIFY_SLICE_READY to the viewers waiting
// for it); after the last one the voxels of a load from the files are written to the voxel cache
// and NOTIFY_SERIES_CACHED is posted.
//
// The main thread runs the pipeline operations, prioritize and cleanup. Everything one build of
// the output's slices loads with (the slices the loaders fill, their order and holding back, the
// counts, the voxel cache read and written) is a LoadGeneration, which every loading request
// holds; the loaders reach nothing else. Before the voxels are released or rebuilt the reader
// retires its generation, which takes over what is still in use of them, and hands it whole to
// CacheWriterKeeper; a new generation follows, the viewers waiting for slices carried over. So no
// release waits for a loader's file or the cache writer, and none depends on the order of its
// steps. The release of the reader stops its loaders and hands them to the keeper too, which
// joins them. The voxel cache is written after the load completes, on a thread of its own at idle
// priority, so that it never holds up a load a viewer waits for; only a multi-phase series, which
// the screen regroups from those voxels once the load completes, completes after its cache.
//
// The loaders hold back while a viewer waits for a slice until frames have run after it: the
// frames of the counter the reader is created with (the screen's); without one they hold back for
// SliceLoadScheduler::kHoldLimit at most.
class isBinReader : public isImageFilter, public NSUI::NSNotificationKey {
public:
    // The fewest loaders a reader runs, however few processors the machine has.
    static constexpr int kMinimumLoaderCount = 4;

    // Loaders of a reader on a machine with `cores` processors (0 when unknown): one per
    // processor but the one left to the screen's thread, never fewer than kMinimumLoaderCount.
    static int loaderCountFor(unsigned cores);
    // loaderCountFor this machine's processors.
    static int loaderCount();

    // Not autoreleased: the caller receives the one reference. Null when init fails. `frames`
    // counts the frames the screen has run.
    static isBinReader* create(SliceLoadScheduler::FrameCounter frames = nullptr);

    ~isBinReader() override;

    // Stops the loaders and retires the load, handing both to CacheWriterKeeper and waiting for
    // neither, then drops the output.
    void cleanup() override;
    bool init() override;
    // Builds the output's slices from the series cache file.
    void execute() override;
    bool isReader() override;
    // The requester shows the slice of that file: its load goes first, and the requester gets
    // NOTIFY_SLICE_READY (its group, indexValue the file's request id) once the slice is loaded.
    void prioritize(cocos2d::Ref* requester, std::string path) override;
    // Loads the pixels through the loaders: from the voxel cache when it fits, else from the files.
    void updateOutput(isImageData* input, isImageData* output) override;
    // Whether the series cache file starts with the cache magic.
    virtual bool isBufferValid();

    // Points the reader at a series folder and its cache file. The same cache path again keeps
    // what is loaded. False when the cache file cannot be opened.
    bool setSource(std::string folder, std::string prebinPath);
    // Every slice of a non-empty output is loaded (and, for a multi-phase series, the voxel cache
    // has been written).
    bool isLoadComplete();
    // Every slice of a non-empty output is loaded or failed: no loader works for it any more.
    bool isLoadFinished();
    // Slices of the current load whose files could not give their pixels (isSliceInfo::loadFailed).
    int getFailedSliceCount();

    // The current load: how a test follows a generation after the reader has let it go.
    std::weak_ptr<LoadGeneration> currentLoad();
    // Called on a loader with the slice's load index before it stores or fails each slice (a
    // slice it stores has its place taken, and the copy follows): how a test holds a load at a
    // known point (the program sets none). A loader takes the hook set when it takes a request.
    void setBeforeEachSlice(std::function<void(int slice)> hook);
    // Called on the voxel cache writer's thread before each block it writes: how a test holds a
    // write at a known point (the program sets none). Set it before the load starts.
    void setBeforeEachCacheBlock(std::function<void()> hook);
    // The longest the loaders hold back for viewers, SliceLoadScheduler::kHoldLimit unless a
    // test sets another.
    void setHoldLimit(std::chrono::milliseconds limit);
    // Loaders held back for viewers now: how a test knows the loaders have stopped.
    int loadersHeldBack();

protected:
    explicit isBinReader(SliceLoadScheduler::FrameCounter frames);

private:
    isBinReader(const isBinReader&) = delete;
    isBinReader& operator=(const isBinReader&) = delete;

    void ensureWorkers();
    void cancelAllWorkers();
    // A generation of its own for every build of the output's voxels.
    std::shared_ptr<LoadGeneration> newGeneration();
    // Retires the current load and hands it to CacheWriterKeeper; a new one follows, with the
    // waiting viewers unless the reader is being let go.
    void retireLoad(LoadGeneration::Voxels after);
    // The current load; any thread.
    std::shared_ptr<LoadGeneration> currentGeneration();
    void buildVolume(isImageData* output, const PrebinContents& contents);
    void buildSeries(isImageData* output, const PrebinContents& contents);

    std::atomic<bool> cacheValid{false};
    std::string prebinPath;
    std::string folder;
    // Slice i goes to workers[i mod size]; empty until started and after cleanup.
    std::vector<dcmLoadingThread*> workers;
    const SliceLoadScheduler::FrameCounter frames;
    std::function<void(int slice)> beforeEachSlice;
    std::function<void()> beforeEachCacheBlock;
    std::chrono::milliseconds holdLimit = SliceLoadScheduler::kHoldLimit;
    // Guards the handle alone, which the main thread replaces and any thread may read.
    std::mutex generationLock;
    std::shared_ptr<LoadGeneration> generation;
};

}  // namespace isImageSDK
