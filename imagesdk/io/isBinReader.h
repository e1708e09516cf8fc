#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imagesdk/data/isImageFilter.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/io/LoadOwner.h"
#include "imagesdk/io/SeriesLoadProgress.h"
#include "imagesdk/io/SliceFill.h"
#include "imagesdk/io/SliceLoadScheduler.h"
#include "imagesdk/io/VoxelStore.h"
#include "toolkit/core/NSNotificationKey.h"

namespace isImageSDK {

class dcmLoadingThread;
class loadingRequest;
struct PrebinContents;

// A slice's place in the voxels, taken by a loader to copy into without the reader's lock: where
// its pixels go and how they are converted, under the lease that keeps those voxels alive until
// the copy ends. No target: there is nothing to copy.
struct SliceCopy {
    void* target = nullptr;
    SliceConversion conversion;
    std::shared_ptr<VoxelLease> lease;
};

// The pipeline source of a scanned series. Its output is built at once from the series cache
// file (geometry and per-slice values, no pixels); the pixels then come slice by slice from
// loaderCount() loader threads, slice i on loader i mod that count, each read from the voxel
// cache when one of the series' layout is there (VoxelCacheReader), else from its file. Each
// loaded slice is announced (NOTIFY_LOAD_PROGRESS, and NOTIFY_SLICE_READY to the viewers waiting
// for it); after the last one the voxels of a load from the files are written to the voxel cache
// and NOTIFY_SERIES_CACHED is posted.
//
// The main thread runs the pipeline operations, prioritize and cleanup. Loaders reach the reader
// through its LoadOwner only. A loader takes its slice's place in the VoxelStore under the
// reader's lock, fills it without the lock (samples a file keeps as they are used are read from
// the file straight into the slice, in bounded pieces, and converted there; others are converted
// from the library's decoded pixels) and marks the slice loaded, or failed, saying why once in
// the log, under the lock again; the lock also guards the slices' fields, the load's progress
// (SeriesLoadProgress) and the paths. The VoxelStore and the SliceLoadScheduler have locks of
// their own, taken after the reader's where both are held, under which they call nothing back.
// Whoever releases or rebuilds the voxels first retires them in the store: the loaders' slices go
// stale, the copies in flight stop at their next piece, writing meanwhile into voxels their lease
// keeps, and the voxel cache writer is let go without being waited for. The release of the reader
// waits for no loader either: it cancels their requests, detaches the LoadOwner and hands the
// stopped loaders to CacheWriterKeeper, which joins them. The voxel cache is written after the load
// completes by a VoxelCacheWriter, on a thread of its own at idle priority, so that it never holds
// up a load a viewer waits for; only a multi-phase series, which the screen regroups from those
// voxels once the load completes, completes after its cache.
//
// Which request the loaders take next, and their holding back while a viewer waits for a slice,
// is the SliceLoadScheduler's, which the reader gives the director's frame count; a loader
// waits for its turn under the scheduler's lock alone.
class isBinReader : public isImageFilter, public NSUI::NSNotificationKey {
public:
    // The fewest loaders a reader runs, however few processors the machine has.
    static constexpr int kMinimumLoaderCount = 4;

    // Loaders of a reader on a machine with `cores` processors (0 when unknown): one per
    // processor but the one left to the screen's thread, never fewer than kMinimumLoaderCount.
    static int loaderCountFor(unsigned cores);
    // loaderCountFor this machine's processors.
    static int loaderCount();

    // Not autoreleased: the caller receives the one reference. Null when init fails.
    static isBinReader* create();

    ~isBinReader() override;

    // Stops the loaders and hands them to CacheWriterKeeper, waiting for none, then drops the
    // output.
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

    // A loader parsed the request's file, whose decoded or stored pixels are of
    // dcmSDK::dcmReader::PixelType `libraryPixelType` (kCachedValues: the request reads the
    // voxel cache): takes the slice's place for the copy. An
    // empty copy when there is nothing to copy: the request no longer stands for its slice, the
    // slice is in or taken by another loader, or it failed as its layout changed. On the loader
    // thread.
    SliceCopy beginSlice(loadingRequest* request, int libraryPixelType);
    // beginSlice's pixel type for values read from the voxel cache.
    static constexpr int kCachedValues = -1;
    // The copy into the place beginSlice took ended: a filled slice is loaded, with the span of
    // its values (isSliceInfo::values); a stopped one stays to be loaded; the other ends fail it,
    // as onSliceFailed does. On the loader thread.
    void endSlice(loadingRequest* request, const SliceCopy& copy, SliceFill::End end,
                  const PixelValueSpan& span);
    // A loader could not read or decode the request's file: the slice is marked failed, the log
    // saying why once. On the loader thread.
    void onSliceFailed(loadingRequest* request, const std::string& reason);
    // On `loader` before it reads the request's file: returns once the request may go
    // (SliceLoadScheduler::waitForTurn).
    void waitForTurn(const loadingRequest* request, dcmLoadingThread* loader);
    // Called on a loader with the slice's load index before it stores or fails each slice (a
    // slice it stores has its place taken, and the copy follows): how a test holds a load at a
    // known point (the program sets none). A loader takes the hook set when it takes a request.
    void setBeforeEachSlice(std::function<void(int slice)> hook);
    // The hook set by setBeforeEachSlice.
    std::function<void(int slice)> sliceHook();
    // Called on the voxel cache writer's thread before each block it writes: how a test holds a
    // write at a known point (the program sets none). Set it before the load starts.
    void setBeforeEachCacheBlock(std::function<void()> hook);
    // The longest the loaders hold back for viewers, SliceLoadScheduler::kHoldLimit unless a
    // test sets another.
    void setHoldLimit(std::chrono::milliseconds limit);
    // Loaders held back for viewers now: how a test knows the loaders have stopped.
    int loadersHeldBack();

protected:
    isBinReader();

private:
    isBinReader(const isBinReader&) = delete;
    isBinReader& operator=(const isBinReader&) = delete;

    void ensureWorkers();
    void cancelAllWorkers();
    // Retires the voxels (VoxelStore::detach under the lock, letGo without it) and clears the
    // load's state with them.
    bool retireVoxels(isImageData* rebuilt);
    void buildVolume(isImageData* output, const PrebinContents& contents);
    void buildSeries(isImageData* output, const PrebinContents& contents);
    // The slice the request loads, when the request still stands for it; under the lock.
    isSliceInfo* requestedSlice(loadingRequest* request);
    // Posts NOTIFY_SERIES_CACHED unless the output built as generation `built` is gone; then,
    // without failed slices, starts the voxel cache writer. On the loader that stored or failed
    // the last slice.
    void finishLoad(std::uint64_t built);
    void postSeriesCached(int failed);
    // Under the lock: the slice of the request id arrived for those waiting for it.
    void notifyWaiters(int requestId);
    // A new request for the slice at that load index, through the current LoadOwner.
    loadingRequest* makeRequest(const isSliceInfo* slice, int index);
    // Under the lock: the voxel cache could not give the request's slice: the slice is read from
    // its file, and, the first time, the log line saying so goes to `said` and the cache's path,
    // to delete, is returned (both without the lock, by the caller).
    std::string readFromFileInstead(loadingRequest* request, const char* failure,
                                    std::string& said);
    // Under the lock: marks an unloaded slice failed, the log line saying why going to `said`
    // (logged by the caller without the lock); true when that ends the load.
    bool failSlice(isSliceInfo* slice, const std::string& reason, std::string& said);
    // Logs a line failSlice or readFromFileInstead made, if any; without the lock, since the
    // program's log routine runs in it.
    static void logOutsideTheLock(const std::string& said);

    std::atomic<bool> cacheValid{false};
    std::string prebinPath;
    std::string folder;
    // Slice i goes to workers[i mod size]; empty until started and after cleanup.
    std::vector<dcmLoadingThread*> workers;
    // Taken after the lock where both are held.
    SliceLoadScheduler scheduler;
    std::function<void(int slice)> beforeEachSlice;
    // Slices loaded since the output was built and failed since the loaders were last started
    // (under the lock).
    SeriesLoadProgress progress;
    // The load reads the voxel cache, and writes none (under the lock).
    bool cacheLoad = false;
    std::recursive_mutex lock;
    // Taken after the lock where both are held.
    VoxelStore voxels;
    // What the loaders of the current requests reach the reader through; replaced at cleanup.
    std::shared_ptr<LoadOwner> owner = std::make_shared<LoadOwner>(this);
};

}  // namespace isImageSDK
