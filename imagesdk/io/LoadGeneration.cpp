#include "imagesdk/io/LoadGeneration.h"

#include <cstdlib>
#include <utility>

#include "dcmsdk/DcmCallbacks.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/io/CacheWriterKeeper.h"
#include "imagesdk/io/DcmTagRules.h"
#include "imagesdk/io/FolderBuffer.h"
#include "imagesdk/io/VoxelCacheReader.h"
#include "imagesdk/io/VoxelCacheRevisions.h"
#include "imagesdk/io/VoxelCacheStamp.h"
#include "imagesdk/io/dcmLoadingThread.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/NSNotificationKey.h"
#include "toolkit/core/TextRoutines.h"

namespace isImageSDK {

namespace {

// Why a fill that did not end Filled or Stopped failed its slice; null for those two.
const char* fillFailure(SliceFill::End end) {
    switch (end) {
    case SliceFill::End::Unopened:
        return "the file cannot be opened any more";
    case SliceFill::End::NotRegular:
        return "the path is no longer a regular file";
    case SliceFill::End::Unfit:
        return "the file holds fewer samples than the scan found";
    case SliceFill::End::Short:
        return "the file ends inside its pixel data";
    default:
        return nullptr;
    }
}

}  // namespace

LoadGeneration::LoadGeneration(cocos2d::Ref* sender, const NSUI::NSNotificationKey* keyed,
                               SliceLoadScheduler::FrameCounter frames)
    : sender(sender), keyed(keyed), scheduler(std::move(frames)) {}

LoadGeneration::~LoadGeneration() {
    std::function<void()> letGo = [blocks = std::move(memory), data = kept] {
        for (void* block : blocks) {
            std::free(block);
        }
        if (data) {
            data->release();
        }
    };
    if (!writer) {
        letGo();
        return;
    }
    // The last reference may go on the main thread (a request handed back there), which must
    // not wait for a writer of idle priority: the keeper joins it, and the writer may read the
    // voxels let go here until then. Its end, which reaches this generation, never runs now.
    writer->abandon();
    CacheWriterKeeper::instance().keep(std::move(writer), std::move(letGo));
}

void LoadGeneration::index(isImageData* output) {
    std::lock_guard<std::mutex> guard(lock);
    indexed = output;
    dropIndex();
    dataNameHash = static_cast<int>(NSUI::foldedHash(output->dataName));
}

void LoadGeneration::indexSlices() {
    slices.assign(indexed->slices.begin(), indexed->slices.end());
    storing.assign(slices.size(), 0);
}

void LoadGeneration::dropIndex() {
    slices.clear();
    storing.clear();
}

std::vector<loadingRequest*> LoadGeneration::start(const std::string& path) {
    std::vector<loadingRequest*> requests;
    if (!indexed) {
        return requests;
    }
    // The series' revision first, then its files: a removal of its caches between the two makes
    // the writer give up, which is never wrong.
    VoxelCacheWriter::Origin now;
    now.revision = VoxelCacheRevisions::instance().current(path);
    now.source = VoxelCacheStamp::sourceOf(indexed);
    // A voxel cache of the series' layout made from its files as they are gives every slice's
    // values; the loaders read it slice by slice, as they would the files, so that the slice a
    // viewer waits for comes first. Anything else there is no cache of the series: one of an
    // earlier layout or of other files, cut short, or without its stamp.
    const VoxelCacheReader cache(indexed);
    const bool fromCache = cache.fits(path, now.source);
    if (!fromCache && cache.size() > 0) {
        removeVoxelCache(path);
    }
    std::lock_guard<std::mutex> guard(lock);
    rawPath = path;
    // Noted once, before the generation reads its first file: the slices it loads keep their
    // values from then on, and a cache of them must not pass for one of files read later.
    if (!originNoted) {
        origin = now;
        originNoted = true;
    }
    // A load that ended dropped its index, since the records may have been replaced since (a
    // multi-phase series is split into phases once loaded); one under way keeps it.
    if (slices.empty()) {
        indexSlices();
    }
    // Slices already holding their pixels keep them; only the others are read, failed ones
    // included.
    progress.clear();
    cacheLoad = fromCache;
    int index = 0;
    for (isSliceInfo* slice : slices) {
        if (slice->loaded) {
            progress.keepLoaded();
        } else {
            slice->loadFailed = false;
            loadingRequest* request = makeRequest(slice, index);
            if (fromCache) {
                request->cachePath = path;
                request->cacheOffset = cache.offset(std::size_t(index));
                request->cacheLength = cache.length(std::size_t(index));
            }
            requests.push_back(request);
        }
        ++index;
    }
    if (requests.empty()) {
        dropIndex();
    }
    return requests;
}

loadingRequest* LoadGeneration::makeRequest(const isSliceInfo* slice, int index) {
    auto* request = new loadingRequest();
    request->text = slice->path;
    request->userValue1 = index;
    request->requestId = static_cast<std::int32_t>(NSUI::foldedHash(slice->path));
    // Below the slice buffer limit, so it fits.
    request->expectedPixels =
        static_cast<std::int32_t>(std::int64_t(slice->frames) * slice->width * slice->height);
    request->generation = shared_from_this();
    return request;
}

void LoadGeneration::prioritize(cocos2d::Ref* requester, int requestId, const std::string& path) {
    std::lock_guard<std::mutex> guard(lock);
    // A slice that arrived since the requester looked is announced now, not never. The output's
    // own records, not the load's index: both are the main thread's, which replaces them.
    const isSliceInfo* shown = nullptr;
    if (indexed) {
        for (const isSliceInfo* slice : indexed->slices) {
            if (slice->path == path) {
                shown = slice;
                break;
            }
        }
    }
    if (shown && shown->loaded) {
        NSUI::NSNotificationCenter::getInstance()->postLoadedIndex(sender, requestId, requester);
        return;
    }
    scheduler.wait(requester, requestId);
}

void LoadGeneration::takeWaiters(LoadGeneration& previous) {
    scheduler.takeWaiters(previous.scheduler);
}

void LoadGeneration::endHold() {
    scheduler.endHold();
}

void LoadGeneration::retire(Voxels after) {
    bool inUse = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        isRetired = true;
        inUse = copying > 0 || writer;
        // The records go with the voxels.
        dropIndex();
    }
    scheduler.endHold();
    // Without the lock: a writer's end may be taking it. Once retired no writer starts, so the
    // pointer stands still.
    if (writer) {
        writer->abandon();
    }
    // A copy still in flight writes into these voxels until it sees the retirement at its next
    // piece, and the writer may read them until it leaves off.
    if (!inUse || !indexed) {
        return;
    }
    if (after == Voxels::Rebuilt) {
        memory = indexed->takeVoxelMemory();
    } else {
        indexed->retain();
        kept = indexed;
    }
}

bool LoadGeneration::complete(int count) {
    std::lock_guard<std::mutex> guard(lock);
    return progress.complete(count);
}

bool LoadGeneration::finished(int count) {
    std::lock_guard<std::mutex> guard(lock);
    return progress.finished(count);
}

int LoadGeneration::failedCount() {
    std::lock_guard<std::mutex> guard(lock);
    return progress.failedCount();
}

void LoadGeneration::waitForTurn(const loadingRequest* request,
                                 const std::function<int()>& nextRequestId) {
    scheduler.waitForTurn(
        request->requestId, [this, request] { return request->cancelled.load() || retired(); },
        nextRequestId);
}

isSliceInfo* LoadGeneration::requestedSlice(const loadingRequest* request) {
    if (isRetired || request->cancelled || request->userValue1 < 0 ||
        request->userValue1 >= static_cast<std::int64_t>(slices.size())) {
        return nullptr;
    }
    isSliceInfo* slice = slices[std::size_t(request->userValue1)];
    if (slice->path != request->text || !slice->data ||
        std::int64_t(slice->frames) * slice->width * slice->height != request->expectedPixels) {
        return nullptr;
    }
    return slice;
}

SliceCopy LoadGeneration::beginSlice(loadingRequest* request, int libraryPixelType) {
    SliceCopy copy;
    std::string said;
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        isSliceInfo* slice = requestedSlice(request);
        if (!slice) {
            return copy;
        }
        const std::size_t index = std::size_t(request->userValue1);
        if (slice->loaded || storing[index]) {
            notifyWaiters(request->requestId);
            return copy;
        }
        // Decoded samples of another layout than the scan found cannot fill the slice.
        if (libraryPixelType != kCachedValues &&
            !convertsFrom(libraryPixelType, slice->pixelType)) {
            last = failSlice(slice, "its pixels changed layout since the scan", said);
        } else {
            storing[index] = 1;
            ++copying;
            copy.target = slice->data;
            copy.conversion.libraryType = libraryPixelType;
            copy.conversion.pixelType = slice->pixelType;
            copy.conversion.slope = slice->rescaleSlope;
            copy.conversion.intercept = slice->rescaleIntercept;
            copy.conversion.signCode = slice->signCode;
            return copy;
        }
    }
    logOutsideTheLock(said);
    if (last) {
        finishLoad();
    }
    return copy;
}

bool LoadGeneration::endSlice(loadingRequest* request, SliceFill::End end,
                              const PixelValueSpan& span) {
    bool last = false;
    bool again = false;
    std::string said;
    std::string staleCache;
    {
        std::lock_guard<std::mutex> guard(lock);
        const std::size_t index = std::size_t(request->userValue1);
        // A copy begun holds its slice in the index until it ends here.
        if (isRetired || index >= storing.size()) {
            return false;
        }
        storing[index] = 0;
        --copying;
        isSliceInfo* slice = slices[index];
        if (end == SliceFill::End::Stopped) {
            // Cancelled while the voxels stand: a later request loads the slice.
            return false;
        }
        const char* failure = fillFailure(end);
        if (failure && !request->cachePath.empty()) {
            // The cache goes once, said once: the load writes a new one from the files.
            if (cacheLoad) {
                cacheLoad = false;
                said = NSUI::formatString(
                    "series loader: voxel cache %s: %s; the slices are read from their files",
                    request->cachePath.c_str(), failure);
                staleCache = request->cachePath;
            }
            again = true;
        } else if (failure) {
            // The slice fails, zero-filled again.
            last = failSlice(slice, failure, said);
        } else {
            slice->values = span;
            slice->loaded = true;
            const int count = static_cast<int>(slices.size());
            last = progress.sliceLoaded(count);
            auto* loaded = new NSUI::NSNotificationData();
            loaded->floatValue = progress.fraction(count);
            loaded->indexValue = dataNameHash;
            NSUI::NSNotificationCenter::getInstance()->postNotification(
                sender, NOTIFY_LOAD_PROGRESS, loaded, nullptr, true);
            loaded->release();
            notifyWaiters(request->requestId);
        }
    }
    logOutsideTheLock(said);
    if (!staleCache.empty()) {
        // The slice read again from its file goes to the loader after this call: the load cannot
        // end, nor a new cache be written, before the old one is gone.
        removeVoxelCache(staleCache);
    }
    if (last) {
        finishLoad();
    }
    return again;
}

void LoadGeneration::onSliceFailed(loadingRequest* request, const std::string& reason) {
    std::string said;
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        isSliceInfo* slice = requestedSlice(request);
        if (!slice) {
            return;
        }
        last = failSlice(slice, reason, said);
    }
    logOutsideTheLock(said);
    if (last) {
        finishLoad();
    }
}

bool LoadGeneration::failSlice(isSliceInfo* slice, const std::string& reason, std::string& said) {
    if (slice->loaded || slice->loadFailed) {
        return false;
    }
    slice->loadFailed = true;
    said = NSUI::formatString("series loader: %s: %s; the slice stays empty", slice->path.c_str(),
                              reason.c_str());
    return progress.sliceFailed(static_cast<int>(slices.size()));
}

void LoadGeneration::logOutsideTheLock(const std::string& said) {
    if (!said.empty()) {
        dcmSDK::logMessage("%s", said.c_str());
    }
}

void LoadGeneration::notifyWaiters(int requestId) {
    for (cocos2d::Ref* requester : scheduler.arrived(requestId)) {
        NSUI::NSNotificationCenter::getInstance()->postLoadedIndex(sender, requestId, requester);
    }
}

void LoadGeneration::finishLoad() {
    std::lock_guard<std::mutex> guard(lock);
    if (isRetired) {
        return;
    }
    // No loader has a slice left to touch, and the records may be replaced from now on.
    dropIndex();
    // A voxel cache with failed slices would pass their zeros off as pixels at the next open:
    // none is written then.
    const bool write = progress.failedCount() == 0 && !cacheLoad && !writer;
    // The screen regroups a multi-phase series from these voxels once the load completes: that
    // waits for its cache.
    const bool completesWithCache = write && indexed->getPhaseLayout() != 0;
    if (!completesWithCache) {
        postSeriesCached(progress.failedCount());
        progress.endPosted();
    }
    if (!write) {
        return;
    }
    VoxelCacheWriter::Ended ended;
    if (completesWithCache) {
        // The retirement abandons the writer, waiting for this, before the reader may go.
        ended = [this] {
            std::lock_guard<std::mutex> endGuard(lock);
            if (!isRetired) {
                postSeriesCached(0);
                progress.endPosted();
            }
        };
    }
    // The writer only starts its thread here: `ended` runs there.
    writer = std::make_unique<VoxelCacheWriter>(indexed, rawPath, origin, std::move(ended),
                                                beforeEachCacheBlock);
}

void LoadGeneration::postSeriesCached(int failed) {
    auto* complete = new NSUI::NSNotificationData();
    complete->setNotificationKey(keyed->key, nullptr);
    complete->intValue = failed;
    NSUI::NSNotificationCenter::getInstance()->postNotification(sender, NOTIFY_SERIES_CACHED,
                                                                complete, nullptr, false);
    complete->release();
}

void LoadGeneration::setBeforeEachSlice(std::function<void(int slice)> hook) {
    std::lock_guard<std::mutex> guard(lock);
    beforeEachSlice = std::move(hook);
}

std::function<void(int slice)> LoadGeneration::sliceHook() {
    std::lock_guard<std::mutex> guard(lock);
    return beforeEachSlice;
}

void LoadGeneration::setBeforeEachCacheBlock(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(lock);
    beforeEachCacheBlock = std::move(hook);
}

void LoadGeneration::setHoldLimit(std::chrono::milliseconds limit) {
    scheduler.setHoldLimit(limit);
}

int LoadGeneration::loadersHeldBack() {
    return scheduler.heldLoaders();
}

}  // namespace isImageSDK
