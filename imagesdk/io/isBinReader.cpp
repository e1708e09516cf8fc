#include "imagesdk/io/isBinReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "dcmsdk/DcmCallbacks.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "imagesdk/io/CacheWriterKeeper.h"
#include "imagesdk/io/DcmTagRules.h"
#include "imagesdk/io/FolderBuffer.h"
#include "imagesdk/io/PrebinFile.h"
#include "imagesdk/io/VoxelCacheReader.h"
#include "imagesdk/io/dcmLoadingThread.h"
#include "platform/RegularFile.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/TextRoutines.h"

namespace isImageSDK {

namespace {

constexpr char kPrebinMagic[] = "ISImage.prebin";

std::int16_t sliceSexCode(char sex) {
    return sex == 'M' ? 1 : sex == 'F' ? 2 : 3;
}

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

isBinReader* isBinReader::create() {
    auto* reader = new (std::nothrow) isBinReader();
    if (reader && !reader->init()) {
        delete reader;
        return nullptr;
    }
    return reader;
}

isBinReader::isBinReader() : scheduler(&cocos2d::Director::frameCount) {}

isBinReader::~isBinReader() {
    isBinReader::cleanup();
}

bool isBinReader::init() {
    isImageFilter::init();
    prebinPath.clear();
    folder.clear();
    cacheValid = false;
    progress.clear();
    ensureWorkers();
    return true;
}

int isBinReader::loaderCountFor(unsigned cores) {
    return cores > unsigned(kMinimumLoaderCount) ? int(cores) - 1 : kMinimumLoaderCount;
}

int isBinReader::loaderCount() {
    static const int count = loaderCountFor(std::thread::hardware_concurrency());
    return count;
}

void isBinReader::ensureWorkers() {
    if (!workers.empty()) {
        return;
    }
    workers.resize(std::size_t(loaderCount()));
    for (dcmLoadingThread*& worker : workers) {
        worker = new dcmLoadingThread();
    }
}

void isBinReader::cancelAllWorkers() {
    for (dcmLoadingThread* worker : workers) {
        worker->cancelAllRequests();
    }
    scheduler.endHold();
}

void isBinReader::cleanup() {
    std::vector<dcmLoadingThread*> ending;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        scheduler.clear();
        ending.swap(workers);
    }
    // Nothing here waits for a file: the running requests are cancelled with the stop, the calls
    // the loaders make into the reader are short, and the loaders end on the keeper's thread,
    // their copies in flight writing into voxels their lease keeps.
    std::vector<std::thread> loaders;
    for (dcmLoadingThread* worker : ending) {
        loaders.push_back(worker->stopForJoin());
    }
    owner->detach();
    owner = std::make_shared<LoadOwner>(this);
    retireVoxels(nullptr);
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        voxels.index(nullptr);
    }
    CacheWriterKeeper::instance().keep(std::move(loaders));
    isImageFilter::cleanup();
}

bool isBinReader::isReader() {
    return true;
}

bool isBinReader::isBufferValid() {
    return cacheValid;
}

bool isBinReader::setSource(std::string newFolder, std::string newPrebinPath) {
    newFolder = cocos2d::withTrailingSlash(newFolder);
    if (newPrebinPath == prebinPath) {
        return !newPrebinPath.empty();
    }
    cancelAllWorkers();
    retireVoxels(outputData);
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        isImageData* output = outputImage();
        if (output) {
            output->releaseVoxels();
            output->resetGeometry();
        }
        voxels.index(nullptr);
        dataModified = true;
        informationModified = true;
        cacheValid = false;
        progress.clear();
        folder = newFolder;
        prebinPath = newPrebinPath;
    }
    std::FILE* file = platform::openRegularFileStream(newPrebinPath);
    if (!file) {
        return false;
    }
    PrebinHeader header;
    const bool whole = std::fread(&header, sizeof(header), 1, file) == 1;
    std::fclose(file);
    if (whole && recordText(header.magic) == kPrebinMagic) {
        cacheValid = true;
    }
    return true;
}

void isBinReader::execute() {
    if (!isDataModified()) {
        return;
    }
    isImageFilter::execute();
    isImageData* output = outputData;
    if (!output || !cacheValid) {
        return;
    }
    cancelAllWorkers();
    retireVoxels(output);
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        output->releaseVoxels();
        output->resetGeometry();
        voxels.index(nullptr);
        progress.clear();
    }
    PrebinContents contents;
    const PrebinReadResult result = PrebinFile::read(prebinPath, folder, contents);
    if (result == PrebinReadResult::Damaged) {
        std::remove(prebinPath.c_str());
    }
    if (result != PrebinReadResult::Loaded) {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (contents.volume) {
        buildVolume(output, contents);
    } else {
        buildSeries(output, contents);
    }
    voxels.index(output);
}

void isBinReader::buildVolume(isImageData* output, const PrebinContents& contents) {
    const PrebinVolumeInfo& volume = contents.volumeInfo;
    int dims[3] = {volume.width, volume.height, volume.sliceCount};
    float spacing[3] = {volume.spacingX, volume.spacingY, volume.sliceSpacing};
    bool outOfMemory = false;
    const bool built =
        output->build(dims, spacing, volume.pixelType, volume.orientationCode, volume.headFeetCode,
                      matrixFromRows(volume.matrixRows), &outOfMemory);
    // A cache whose slice list disagrees with its volume description builds nothing either.
    if (!built || outOfMemory || output->slices.size() != contents.slices.size()) {
        output->releaseVoxels();
        output->resetGeometry();
        return;
    }
    output->setDataName(folder);
    size_t i = 0;
    for (isSliceInfo* slice : output->slices) {
        const PrebinSliceInfo& record = contents.slices[i];
        slice->windowWidth = volume.windowWidth;
        slice->windowCentre = volume.windowCentre;
        slice->extra = volume.extra;
        slice->modality = volume.modality;
        slice->sex = sliceSexCode(volume.sex);
        slice->patientWeight = volume.patientWeight;
        slice->patientSize = volume.patientSize;
        slice->rescaleIntercept = record.rescaleIntercept;
        slice->rescaleSlope = record.rescaleSlope;
        slice->signCode = record.signCode;
        slice->acquired = record.acquired;
        slice->injected = record.injected;
        slice->decayValid = record.decayValid != 0;
        slice->halfLife = record.halfLife;
        slice->decayCorrection = record.decayCorrection;
        slice->decayFactor = record.decayFactor;
        slice->totalDose = record.totalDose;
        slice->units = record.units;
        slice->suvFactor = record.suvFactor;
        slice->instanceNumber = record.instanceNumber;
        slice->path = folder + contents.names[i];
        slice->loaded = false;
        ++i;
    }
}

void isBinReader::buildSeries(isImageData* output, const PrebinContents& contents) {
    for (size_t i = 0; i < contents.records.size(); ++i) {
        const DcmFileRecord& record = contents.records[i];
        const int size[2] = {record.width, record.height};
        const float spacing[2] = {record.spacingX, record.spacingY};
        isSliceInfo* slice =
            output->addSlice(size, record.frames, spacing, record.pixelType, record.orientationCode,
                             record.headFeetCode, matrixFromRows(record.matrixRows));
        if (!slice) {
            output->releaseVoxels();
            output->resetGeometry();
            return;
        }
        slice->geometryValid = record.geometryValid != 0;
        slice->hasPixelSpacing = record.pixelSpacingMissing == 0;
        slice->instanceNumber = record.instanceNumber;
        slice->modality = record.modality;
        slice->extra = record.extra;
        slice->windowWidth = record.windowWidth;
        slice->windowCentre = record.windowCentre;
        slice->rescaleSlope = record.rescaleSlope;
        slice->rescaleIntercept = record.rescaleIntercept;
        slice->signCode = record.signCode;
        slice->sex = sliceSexCode(record.sex);
        slice->patientWeight = record.patientWeight;
        slice->patientSize = record.patientSize;
        slice->decayFactor = record.decayFactor;
        slice->decayCorrection = record.decayCorrection;
        slice->totalDose = record.totalDose;
        slice->units = record.units;
        slice->suvFactor = record.suvFactor;
        slice->acquired = record.acquired;
        slice->injected = record.injected;
        slice->decayValid = record.decayValid != 0;
        slice->halfLife = record.halfLife;
        slice->scanOptions = recordText(record.scanOptions);
        slice->triggerTime = record.triggerTime;
        slice->rrIntervals = record.rrIntervals;
        slice->timeSlots = record.timeSlots;
        slice->slicesPerPhase = record.slicesPerPhase;
        slice->timeSlices = record.timeSlices;
        slice->path = folder + contents.names[i];
        slice->loaded = false;
        if (i == 0) {
            output->setDataName(folder);
        }
    }
}

void isBinReader::updateOutput(isImageData*, isImageData* output) {
    if (prebinPath.empty() || !cacheValid || !output) {
        return;
    }
    if (output->getNumberOfSlices() < 1) {
        return;
    }
    ensureWorkers();
    cancelAllWorkers();
    // Whatever the release of this load hands over finds the keeper running.
    CacheWriterKeeper::instance().start();
    // A voxel cache of the series' layout gives every slice's values; the loaders read it slice
    // by slice, as they would the files, so that the slice a viewer waits for comes first.
    const VoxelCacheReader cache(output);
    const std::string rawPath = getRawBufferPath(prebinPath);
    const bool fromCache = cache.fits(rawPath);
    if (cache.stale(rawPath)) {
        ::unlink(rawPath.c_str());
    }
    std::vector<loadingRequest*> requests;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // Slices already holding their pixels keep them; only the others are read, failed ones
        // included.
        progress.clear();
        cacheLoad = fromCache;
        int index = 0;
        for (isSliceInfo* slice : output->slices) {
            if (slice->loaded) {
                progress.keepLoaded();
            } else {
                slice->loadFailed = false;
                loadingRequest* request = makeRequest(slice, index);
                if (fromCache) {
                    request->cachePath = rawPath;
                    request->cacheOffset = cache.offset(std::size_t(index));
                    request->cacheLength = cache.length(std::size_t(index));
                }
                requests.push_back(request);
            }
            ++index;
        }
    }
    for (loadingRequest* request : requests) {
        workers[std::size_t(request->userValue1) % workers.size()]->addRequest(request);
        request->release();
    }
}

loadingRequest* isBinReader::makeRequest(const isSliceInfo* slice, int index) {
    auto* request = new loadingRequest();
    request->text = slice->path;
    request->userValue1 = index;
    request->requestId = static_cast<std::int32_t>(NSUI::foldedHash(slice->path));
    // Below the slice buffer limit, so it fits.
    request->expectedPixels =
        static_cast<std::int32_t>(std::int64_t(slice->frames) * slice->width * slice->height);
    request->owner = owner;
    return request;
}

isSliceInfo* isBinReader::requestedSlice(loadingRequest* request) {
    isImageData* output = outputData;
    if (!output || prebinPath.empty() || !cacheValid || request->cancelled) {
        return nullptr;
    }
    isSliceInfo* slice = voxels.slice(request->userValue1);
    if (!slice || slice->path != request->text || !slice->data ||
        std::int64_t(slice->frames) * slice->width * slice->height != request->expectedPixels) {
        return nullptr;
    }
    return slice;
}

void isBinReader::setBeforeEachSlice(std::function<void(int slice)> hook) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    beforeEachSlice = std::move(hook);
}

void isBinReader::setBeforeEachCacheBlock(std::function<void()> hook) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    voxels.setBeforeEachCacheBlock(std::move(hook));
}

void isBinReader::setHoldLimit(std::chrono::milliseconds limit) {
    scheduler.setHoldLimit(limit);
}

int isBinReader::loadersHeldBack() {
    return scheduler.heldLoaders();
}

std::function<void(int slice)> isBinReader::sliceHook() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return beforeEachSlice;
}

SliceCopy isBinReader::beginSlice(loadingRequest* request, int libraryPixelType) {
    SliceCopy copy;
    std::uint64_t generation = 0;
    std::string said;
    bool last = false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        isSliceInfo* slice = requestedSlice(request);
        if (!slice) {
            return copy;
        }
        if (slice->loaded) {
            notifyWaiters(request->requestId);
            return copy;
        }
        // Decoded samples of another layout than the scan found cannot fill the slice.
        if (libraryPixelType != kCachedValues &&
            !convertsFrom(libraryPixelType, slice->pixelType)) {
            last = failSlice(slice, "its pixels changed layout since the scan", said);
            generation = voxels.generation();
        } else {
            copy.lease = voxels.beginCopy(std::size_t(request->userValue1));
            if (!copy.lease) {
                notifyWaiters(request->requestId);
                return copy;
            }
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
        finishLoad(generation);
    }
    return copy;
}

void isBinReader::endSlice(loadingRequest* request, const SliceCopy& copy, SliceFill::End end,
                           const PixelValueSpan& span) {
    bool last = false;
    std::uint64_t generation = 0;
    std::string said;
    std::string staleCache;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (!voxels.endCopy(std::size_t(request->userValue1), copy.lease)) {
            return;
        }
        isSliceInfo* slice = voxels.slice(request->userValue1);
        generation = voxels.generation();
        if (end == SliceFill::End::Stopped) {
            // Cancelled while the voxels stand: a later request loads the slice.
            return;
        }
        const char* failure = fillFailure(end);
        if (failure && !request->cachePath.empty()) {
            staleCache = readFromFileInstead(request, failure, said);
        } else if (failure) {
            // The slice fails, zero-filled again.
            last = failSlice(slice, failure, said);
        } else {
            slice->values = span;
            slice->loaded = true;
            isImageData* output = outputData;
            const int slices = static_cast<int>(output->slices.size());
            last = progress.sliceLoaded(slices);
            auto* loaded = new NSUI::NSNotificationData();
            loaded->floatValue = progress.fraction(slices);
            loaded->indexValue = static_cast<int>(NSUI::foldedHash(output->dataName));
            NSUI::NSNotificationCenter::getInstance()->postNotification(this, NOTIFY_LOAD_PROGRESS,
                                                                        loaded, nullptr, true);
            loaded->release();
            notifyWaiters(request->requestId);
        }
    }
    logOutsideTheLock(said);
    if (!staleCache.empty()) {
        // The slice read again from its file goes to this loader, after this call: the load
        // cannot end, nor a new cache be written, before the old one is gone.
        ::unlink(staleCache.c_str());
    }
    if (last) {
        finishLoad(generation);
    }
}

std::string isBinReader::readFromFileInstead(loadingRequest* request, const char* failure,
                                             std::string& said) {
    std::string stale;
    // The cache goes once, said once: the load writes a new one from the files.
    if (cacheLoad) {
        cacheLoad = false;
        said = NSUI::formatString(
            "series loader: voxel cache %s: %s; the slices are read from their files",
            request->cachePath.c_str(), failure);
        stale = request->cachePath;
    }
    if (workers.empty()) {
        return stale;
    }
    loadingRequest* again =
        makeRequest(voxels.slice(request->userValue1), static_cast<int>(request->userValue1));
    workers[std::size_t(request->userValue1) % workers.size()]->addRequest(again);
    again->release();
    return stale;
}

void isBinReader::finishLoad(std::uint64_t built) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (built != voxels.generation()) {
        return;
    }
    // A voxel cache with failed slices would pass their zeros off as pixels at the next open:
    // none is written then.
    const bool write = progress.failedCount() == 0 && !cacheLoad && !voxels.cacheWriteStarted();
    // The screen regroups a multi-phase series from these voxels once the load completes: that
    // waits for its cache.
    const bool completesWithCache = write && outputData->getPhaseLayout() != 0;
    if (!completesWithCache) {
        postSeriesCached(progress.failedCount());
        progress.endPosted();
    }
    if (!write) {
        return;
    }
    VoxelCacheWriter::Ended ended;
    if (completesWithCache) {
        // A retirement abandons the writer first, so the reader is still there.
        ended = [this, built] {
            std::lock_guard<std::recursive_mutex> endGuard(lock);
            if (built == voxels.generation()) {
                postSeriesCached(0);
                progress.endPosted();
            }
        };
    }
    voxels.startCacheWrite(built, outputData, getRawBufferPath(prebinPath), std::move(ended));
}

void isBinReader::postSeriesCached(int failed) {
    auto* complete = new NSUI::NSNotificationData();
    complete->setNotificationKey(key, nullptr);
    complete->intValue = failed;
    NSUI::NSNotificationCenter::getInstance()->postNotification(this, NOTIFY_SERIES_CACHED,
                                                                complete, nullptr, false);
    complete->release();
}

bool isBinReader::retireVoxels(isImageData* rebuilt) {
    VoxelStore::Retirement retired;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        retired = voxels.detach();
        // The end of the retired voxels' load is never posted.
        progress.endPosted();
    }
    // Without the lock: a cache writer's end may be taking it.
    return VoxelStore::letGo(std::move(retired), rebuilt);
}

void isBinReader::onSliceFailed(loadingRequest* request, const std::string& reason) {
    std::uint64_t generation = 0;
    std::string said;
    bool last = false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        isSliceInfo* slice = requestedSlice(request);
        if (!slice) {
            return;
        }
        last = failSlice(slice, reason, said);
        generation = voxels.generation();
    }
    logOutsideTheLock(said);
    if (last) {
        finishLoad(generation);
    }
}

bool isBinReader::failSlice(isSliceInfo* slice, const std::string& reason, std::string& said) {
    if (slice->loaded || slice->loadFailed) {
        return false;
    }
    slice->loadFailed = true;
    said = NSUI::formatString("series loader: %s: %s; the slice stays empty", slice->path.c_str(),
                              reason.c_str());
    return progress.sliceFailed(static_cast<int>(outputData->slices.size()));
}

void isBinReader::logOutsideTheLock(const std::string& said) {
    if (!said.empty()) {
        dcmSDK::logMessage("%s", said.c_str());
    }
}

void isBinReader::notifyWaiters(int requestId) {
    for (cocos2d::Ref* requester : scheduler.arrived(requestId)) {
        NSUI::NSNotificationCenter::getInstance()->postLoadedIndex(this, requestId, requester);
    }
}

void isBinReader::prioritize(cocos2d::Ref* requester, std::string path) {
    if (workers.empty()) {
        return;
    }
    const int requestId = static_cast<int>(NSUI::foldedHash(path));
    for (dcmLoadingThread* worker : workers) {
        worker->prioritizeRequest(requestId);
    }
    std::lock_guard<std::recursive_mutex> guard(lock);
    // A slice that arrived since the requester looked is announced now, not never.
    if (outputData) {
        for (const isSliceInfo* slice : outputData->slices) {
            if (slice->path == path) {
                if (slice->loaded) {
                    NSUI::NSNotificationCenter::getInstance()->postLoadedIndex(this, requestId,
                                                                               requester);
                    return;
                }
                break;
            }
        }
    }
    scheduler.wait(requester, requestId);
}

void isBinReader::waitForTurn(const loadingRequest* request, dcmLoadingThread* loader) {
    scheduler.waitForTurn(
        request->requestId, [request] { return request->cancelled.load(); },
        [loader] { return loader->nextRequestId(); });
}

bool isBinReader::isLoadComplete() {
    isImageData* output = outputData;
    if (!output || prebinPath.empty() || !cacheValid) {
        return false;
    }
    const int slices = output->getNumberOfSlices();
    std::lock_guard<std::recursive_mutex> guard(lock);
    return progress.complete(slices);
}

bool isBinReader::isLoadFinished() {
    isImageData* output = outputData;
    if (!output || prebinPath.empty() || !cacheValid) {
        return false;
    }
    const int slices = output->getNumberOfSlices();
    std::lock_guard<std::recursive_mutex> guard(lock);
    return progress.finished(slices);
}

int isBinReader::getFailedSliceCount() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return progress.failedCount();
}

}  // namespace isImageSDK
