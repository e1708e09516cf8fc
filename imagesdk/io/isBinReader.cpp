/*
 * Builds a series' slice geometry and per-slice values from its cache file, then hands pixel
 * loading to a pool of dcmLoadingThread loaders through the current LoadGeneration. setSource
 * points the reader at a folder and cache file and checks the file's header. execute reads the
 * file with PrebinFile and builds either one volume or one slice per record. updateOutput asks the
 * generation for requests and spreads them over the loaders by slice index. Before voxels are
 * released or rebuilt, the loaders' requests are cancelled and the generation is swapped under
 * generationLock, and the old one goes to CacheWriterKeeper.
 */
#include "imagesdk/io/isBinReader.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>

#include "engine/platform/FileUtils.h"
#include "imagesdk/io/CacheWriterKeeper.h"
#include "imagesdk/io/DcmTagRules.h"
#include "imagesdk/io/FolderBuffer.h"
#include "imagesdk/io/PrebinFile.h"
#include "imagesdk/io/dcmLoadingThread.h"
#include "platform/RegularFile.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/TextRoutines.h"

namespace isImageSDK {

namespace {

constexpr char kPrebinMagic[] = "ISImage.prebin";

// 'M' gives 1, 'F' gives 2, and any other character gives 3.
std::int16_t sliceSexCode(char sex) {
    return sex == 'M' ? 1 : sex == 'F' ? 2 : 3;
}

}  // namespace

// nothrow new makes an allocation failure return null, just as a failed init does.
isBinReader* isBinReader::create(SliceLoadScheduler::FrameCounter frames) {
    auto* reader = new (std::nothrow) isBinReader(std::move(frames));
    if (reader && !reader->init()) {
        delete reader;
        return nullptr;
    }
    return reader;
}

// newGeneration reads frames, the hooks and holdLimit, which the header declares before
// generation, so they are already set here. This first generation also means currentGeneration
// never returns null.
isBinReader::isBinReader(SliceLoadScheduler::FrameCounter frames)
    : frames(std::move(frames)), generation(newGeneration()) {}

// The loaders and the load go to CacheWriterKeeper here as well, so destruction waits for neither.
isBinReader::~isBinReader() {
    isBinReader::cleanup();
}

// Clearing prebinPath makes setSource treat any later cache path as new; ensureWorkers keeps
// existing loaders if there are any.
bool isBinReader::init() {
    isImageFilter::init();
    prebinPath.clear();
    folder.clear();
    cacheValid = false;
    ensureWorkers();
    return true;
}

// With 8 cores this gives 7 loaders. Because the comparison is strict, 5 cores also gives 4, and
// 4, 2 or 0 (unknown) cores give kMinimumLoaderCount, 4.
int isBinReader::loaderCountFor(unsigned cores) {
    return cores > unsigned(kMinimumLoaderCount) ? int(cores) - 1 : kMinimumLoaderCount;
}

// Computed once per process, so every reader uses the same count and the slice-to-loader mapping
// never changes size.
int isBinReader::loaderCount() {
    static const int count = loaderCountFor(std::thread::hardware_concurrency());
    return count;
}

// Loaders are only created when none exist, so calls from init and updateOutput reuse the same
// threads.
void isBinReader::ensureWorkers() {
    if (!workers.empty()) {
        return;
    }
    workers.resize(std::size_t(loaderCount()));
    for (dcmLoadingThread*& worker : workers) {
        worker = new dcmLoadingThread();
    }
}

// Queued requests on every loader are dropped before the current generation's hold is ended.
void isBinReader::cancelAllWorkers() {
    for (dcmLoadingThread* worker : workers) {
        worker->cancelAllRequests();
    }
    currentGeneration()->endHold();
}

// Swapping empties workers first, so prioritize and ensureWorkers see no loaders while the old
// ones stop. stopForJoin hands each thread to the keeper to join. The generation is retired as
// Released, so no viewer waits carry over, and the output is dropped last.
void isBinReader::cleanup() {
    std::vector<dcmLoadingThread*> ending;
    ending.swap(workers);
    // Nothing here waits for a file: the running requests are cancelled with the stop, and the
    // loaders end on the keeper's thread, their copies in flight writing into voxels the retired
    // generation keeps.
    std::vector<std::thread> loaders;
    for (dcmLoadingThread* worker : ending) {
        loaders.push_back(worker->stopForJoin());
    }
    CacheWriterKeeper::instance().keep(std::move(loaders));
    retireLoad(LoadGeneration::Voxels::Released);
    isImageFilter::cleanup();
}

// Each generation takes the reader's current hooks and hold limit, so a hook set earlier still
// applies after a retire.
std::shared_ptr<LoadGeneration> isBinReader::newGeneration() {
    auto next = std::make_shared<LoadGeneration>(this, this, frames);
    next->setBeforeEachSlice(beforeEachSlice);
    next->setBeforeEachCacheBlock(beforeEachCacheBlock);
    next->setHoldLimit(holdLimit);
    return next;
}

// Hands out a copy of the handle taken under the lock, so the caller keeps that generation alive
// even if retireLoad swaps it meanwhile.
std::shared_ptr<LoadGeneration> isBinReader::currentGeneration() {
    std::lock_guard<std::mutex> guard(generationLock);
    return generation;
}

// The new generation is built before locking, and only the swap is locked, so currentGeneration
// never sees an empty handle.
void isBinReader::retireLoad(LoadGeneration::Voxels after) {
    std::shared_ptr<LoadGeneration> next = newGeneration();
    std::shared_ptr<LoadGeneration> retiring;
    {
        std::lock_guard<std::mutex> guard(generationLock);
        retiring = std::move(generation);
        generation = next;
    }
    // Retiring happens outside the lock, so the lock is held only for the swap.
    retiring->retire(after);
    // A reader let go leaves nobody waiting.
    if (after == LoadGeneration::Voxels::Rebuilt) {
        // Viewers still waiting for slices move to the new generation, which loads the rebuilt
        // voxels.
        next->takeWaiters(*retiring);
    }
    // The keeper holds the retired generation, so copies still in flight write into voxels it
    // keeps rather than into released ones.
    CacheWriterKeeper::instance().keep(std::move(retiring));
}

bool isBinReader::isReader() {
    return true;
}

bool isBinReader::isBufferValid() {
    return cacheValid;
}

// Slice paths are built as folder + name, hence the trailing slash. The same cache path as before
// reloads nothing and returns whether that path is non-empty; for example, straight after init
// both are empty and the result is false.
bool isBinReader::setSource(std::string newFolder, std::string newPrebinPath) {
    newFolder = cocos2d::withTrailingSlash(newFolder);
    if (newPrebinPath == prebinPath) {
        return !newPrebinPath.empty();
    }
    // Loaders are cancelled and the load retired before the output's voxels are released, so no
    // loader copies into released voxels.
    cancelAllWorkers();
    retireLoad(LoadGeneration::Voxels::Rebuilt);
    isImageData* output = outputImage();
    if (output) {
        output->releaseVoxels();
        output->resetGeometry();
    }
    // These flags make the next execute rebuild, while cacheValid stays false unless the header
    // check below passes.
    dataModified = true;
    informationModified = true;
    cacheValid = false;
    folder = newFolder;
    prebinPath = newPrebinPath;
    // False only when the file will not open. A short read or a wrong magic still returns true,
    // but with cacheValid false, execute and updateOutput then do nothing.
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

// Runs only when data is marked modified, as setSource does.
void isBinReader::execute() {
    if (!isDataModified()) {
        return;
    }
    isImageFilter::execute();
    isImageData* output = outputData;
    if (!output || !cacheValid) {
        return;
    }
    // Same order as in setSource: loaders stop and the load is retired before the voxels go.
    cancelAllWorkers();
    retireLoad(LoadGeneration::Voxels::Rebuilt);
    output->releaseVoxels();
    output->resetGeometry();
    PrebinContents contents;
    const PrebinReadResult result = PrebinFile::read(prebinPath, folder, contents);
    // A damaged cache file is deleted. Any result other than Loaded leaves the output empty.
    if (result == PrebinReadResult::Damaged) {
        std::remove(prebinPath.c_str());
    }
    if (result != PrebinReadResult::Loaded) {
        return;
    }
    // The file either describes one volume built in a single call, or holds one record per file,
    // each added as its own slice.
    if (contents.volume) {
        buildVolume(output, contents);
    } else {
        buildSeries(output, contents);
    }
    // The built slices are handed to the current generation, which updateOutput then starts
    // loading.
    currentGeneration()->index(output);
}

// On any failure the output is emptied rather than left half built, including when the volume's
// slice count differs from the cache's slice list.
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
    // i indexes contents.slices and contents.names alongside output->slices; the size check above
    // keeps contents.slices in range.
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
        // A slice stays unloaded until a loader fills its pixels.
        slice->loaded = false;
        ++i;
    }
}

// Each record gives its own size, frame count and matrix. The first failing addSlice empties the
// whole output, so no partial series is kept.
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
        // The record stores whether pixel spacing is missing, the slice whether it is present,
        // hence the inversion.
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
        // The data name is set once, after the first slice is added.
        if (i == 0) {
            output->setDataName(folder);
        }
    }
}

// An output without slices or an invalid cache starts no loading.
void isBinReader::updateOutput(isImageData*, isImageData* output) {
    if (prebinPath.empty() || !cacheValid || !output) {
        return;
    }
    if (output->getNumberOfSlices() < 1) {
        return;
    }
    // ensureWorkers recreates loaders after a cleanup; cancelling first drops any requests still
    // queued from an earlier start.
    ensureWorkers();
    cancelAllWorkers();
    // Whatever the release of this load hands over finds the keeper running.
    CacheWriterKeeper::instance().start();
    // Each request goes to the loader chosen by its slice index, userValue1; for example, slice 10
    // with 7 loaders goes to loader 3. release then drops this loop's reference.
    for (loadingRequest* request : currentGeneration()->start(getRawBufferPath(prebinPath))) {
        workers[std::size_t(request->userValue1) % workers.size()]->addRequest(request);
        request->release();
    }
}

std::weak_ptr<LoadGeneration> isBinReader::currentLoad() {
    return currentGeneration();
}

// Stored for generations made later, and passed to the current one so it takes effect at once; the
// two setters below work the same way.
void isBinReader::setBeforeEachSlice(std::function<void(int slice)> hook) {
    beforeEachSlice = hook;
    currentGeneration()->setBeforeEachSlice(std::move(hook));
}

void isBinReader::setBeforeEachCacheBlock(std::function<void()> hook) {
    beforeEachCacheBlock = hook;
    currentGeneration()->setBeforeEachCacheBlock(std::move(hook));
}

void isBinReader::setHoldLimit(std::chrono::milliseconds limit) {
    holdLimit = limit;
    currentGeneration()->setHoldLimit(limit);
}

int isBinReader::loadersHeldBack() {
    return currentGeneration()->loadersHeldBack();
}

// The id is the folded hash of the path, the same id each loadingRequest carries, so every loader
// can find the slice in its own queue. A reader without loaders ignores the call.
void isBinReader::prioritize(cocos2d::Ref* requester, std::string path) {
    if (workers.empty()) {
        return;
    }
    const int requestId = static_cast<int>(NSUI::foldedHash(path));
    for (dcmLoadingThread* worker : workers) {
        worker->prioritizeRequest(requestId);
    }
    // The generation keeps the requester, to send it NOTIFY_SLICE_READY once the slice is loaded.
    currentGeneration()->prioritize(requester, requestId, path);
}

// Without an output, a cache path or a valid cache there is no load to be complete; otherwise the
// generation compares its counts with the output's slice count.
bool isBinReader::isLoadComplete() {
    isImageData* output = outputData;
    if (!output || prebinPath.empty() || !cacheValid) {
        return false;
    }
    return currentGeneration()->complete(output->getNumberOfSlices());
}

bool isBinReader::isLoadFinished() {
    isImageData* output = outputData;
    if (!output || prebinPath.empty() || !cacheValid) {
        return false;
    }
    return currentGeneration()->finished(output->getNumberOfSlices());
}

int isBinReader::getFailedSliceCount() {
    return currentGeneration()->failedCount();
}

}  // namespace isImageSDK
