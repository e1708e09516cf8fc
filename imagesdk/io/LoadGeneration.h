#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imagesdk/io/SeriesLoadProgress.h"
#include "imagesdk/io/SliceFill.h"
#include "imagesdk/io/SliceLoadScheduler.h"
#include "imagesdk/io/VoxelCacheWriter.h"

namespace cocos2d {
class Ref;
}

namespace NSUI {
class NSNotificationKey;
}

namespace isImageSDK {

class isImageData;
class isSliceInfo;
class loadingRequest;

// A slice's place in the voxels, taken by a loader to copy into without the generation's lock:
// where its pixels go and how they are converted. No target: there is nothing to copy.
struct SliceCopy {
    void* target = nullptr;
    SliceConversion conversion;
};

// One load of a series reader's output, from the build of its slices to the release or rebuild
// of their voxels: the slices by load index and those a loader copies into, the loaders' order
// and holding back (SliceLoadScheduler, with the viewers waiting for slices), the counts
// (SeriesLoadProgress), whether it reads the voxel cache (VoxelCacheReader) and the writer of
// that cache (VoxelCacheWriter). Every loading request holds its generation, and the loaders
// reach nothing else of the reader's.
//
// The reader retires a generation before it releases or rebuilds the voxels, and hands it whole
// to CacheWriterKeeper. A retired generation begins no copy, touches no slice and posts nothing,
// and its writer is abandoned; what a copy in flight or the writer still uses of the voxels passes
// into it (the rebuilt output's memory, or a reference to the released output), so that it lives
// as long as the generation, until its last request and the keeper let go, and its writer. The
// generation's end joins nothing, wherever its last reference goes: its writer, with those voxels,
// goes to the keeper.
//
// One lock guards the slices' load fields, the counts and the retirement; under it only the
// scheduler's and the notification centre's own locks are taken, and no log line is written. Posts
// name the reader (`sender`) and, for the load's end, its notification key (`keyed`), both of which
// a retired generation no longer touches.
class LoadGeneration : public std::enable_shared_from_this<LoadGeneration> {
public:
    // beginSlice's pixel type for values read from the voxel cache.
    static constexpr int kCachedValues = -1;

    // What becomes of the output's voxels after the retirement.
    enum class Voxels {
        // Released or rebuilt while the output stands: their memory is taken over.
        Rebuilt,
        // Left with the output, which the reader lets go: the output is kept.
        Released
    };

    LoadGeneration(cocos2d::Ref* sender, const NSUI::NSNotificationKey* keyed,
                   SliceLoadScheduler::FrameCounter frames);
    ~LoadGeneration();
    LoadGeneration(const LoadGeneration&) = delete;
    LoadGeneration& operator=(const LoadGeneration&) = delete;

    // On the main thread, before any request: the output whose slices this generation loads.
    // The generation indexes the output's slice records while a load of them runs, and only then:
    // once the load has ended, or the generation is retired, the records are the output's alone
    // to replace (splitPhases) or free.
    void index(isImageData* output);
    // On the main thread: (re)starts the load of every slice not holding its pixels, failed ones
    // included, from the voxel cache at rawPath when it fits the output and was made from the
    // slices' files as they are now (any other file there is deleted, with its stamp), else from
    // the files. The first start notes what the voxels come from, for the cache written of them.
    // Returns the requests, one reference each, slice i's userValue1 i (its place in the output's
    // records now).
    std::vector<loadingRequest*> start(const std::string& rawPath);
    // On the main thread: the requester shows the slice of that file (request id `requestId`):
    // it hears NOTIFY_SLICE_READY at once when the slice is in, else once it arrives.
    void prioritize(cocos2d::Ref* requester, int requestId, const std::string& path);
    // The requesters waiting in `previous` wait for their slices here.
    void takeWaiters(LoadGeneration& previous);
    // The loaders go on with every request.
    void endHold();

    // Marks the generation retired and abandons its writer; then, when a copy is in flight or the
    // writer may still read the voxels, takes them over as `after` says. On the main thread,
    // before the voxels are released or rebuilt.
    void retire(Voxels after);
    bool retired() const { return isRetired.load(); }

    // The counts against `slices`, the output's slice count (SeriesLoadProgress).
    bool complete(int slices);
    bool finished(int slices);
    int failedCount();

    // On a loader before it reads the request's file: returns once the request may go.
    void waitForTurn(const loadingRequest* request, const std::function<int()>& nextRequestId);
    // A loader parsed the request's file, whose decoded or stored pixels are of
    // dcmSDK::dcmReader::PixelType `libraryPixelType` (kCachedValues: the request reads the
    // voxel cache): takes the slice's place for the copy. An empty copy when there is nothing to
    // copy: the generation is retired, the request no longer stands for its slice, the slice is in
    // or taken by another loader, or it failed as its layout changed.
    SliceCopy beginSlice(loadingRequest* request, int libraryPixelType);
    // The copy into the place beginSlice took ended: a filled slice is loaded, with the span of its
    // values; a stopped one stays to be loaded; the other ends fail it. True when the slice is to
    // be read from its file instead of the voxel cache, which is then gone.
    bool endSlice(loadingRequest* request, SliceFill::End end, const PixelValueSpan& span);
    // A loader could not read or decode the request's file: the slice is marked failed, the log
    // saying why once.
    void onSliceFailed(loadingRequest* request, const std::string& reason);

    // Test hooks (the program sets none): run on a loader with the slice's load index before it
    // stores or fails each slice, and on the cache writer's thread before each block.
    void setBeforeEachSlice(std::function<void(int slice)> hook);
    std::function<void(int slice)> sliceHook();
    void setBeforeEachCacheBlock(std::function<void()> hook);
    // SliceLoadScheduler::setHoldLimit and heldLoaders.
    void setHoldLimit(std::chrono::milliseconds limit);
    int loadersHeldBack();

private:
    // Under the lock: the index of the output's records, and its end.
    void indexSlices();
    void dropIndex();
    // Under the lock: the slice the request loads, when the request still stands for it.
    isSliceInfo* requestedSlice(const loadingRequest* request);
    // Under the lock: marks an unloaded slice failed, the log line going to `said`; true when that
    // ends the load.
    bool failSlice(isSliceInfo* slice, const std::string& reason, std::string& said);
    // Under the lock: the slice of the request id arrived for those waiting for it.
    void notifyWaiters(int requestId);
    // Posts the load's end, or starts the voxel cache writer after which it comes. On the loader
    // that stored or failed the last slice.
    void finishLoad();
    // Under the lock.
    void postSeriesCached(int failed);
    loadingRequest* makeRequest(const isSliceInfo* slice, int index);
    static void logOutsideTheLock(const std::string& said);

    cocos2d::Ref* const sender;
    const NSUI::NSNotificationKey* const keyed;
    SliceLoadScheduler scheduler;
    std::mutex lock;
    std::atomic<bool> isRetired{false};
    isImageData* indexed = nullptr;
    // The output's records while a load of them runs; empty otherwise.
    std::vector<isSliceInfo*> slices;
    // Whether a loader copies into each slice, and how many do.
    std::vector<char> storing;
    int copying = 0;
    int dataNameHash = 0;
    std::string rawPath;
    SeriesLoadProgress progress;
    // The load reads the voxel cache, and writes none.
    bool cacheLoad = false;
    // What the voxels were read from, noted by the first start.
    VoxelCacheWriter::Origin origin;
    bool originNoted = false;
    std::unique_ptr<VoxelCacheWriter> writer;
    std::function<void(int slice)> beforeEachSlice;
    std::function<void()> beforeEachCacheBlock;
    // Taken over at the retirement, freed with the generation.
    std::vector<void*> memory;
    isImageData* kept = nullptr;
};

}  // namespace isImageSDK
