#include "imagesdk/io/isBinReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "imagesdk/io/CacheFileWriter.h"
#include "imagesdk/io/DcmTagRules.h"
#include "imagesdk/io/FolderBuffer.h"
#include "imagesdk/io/PrebinFile.h"
#include "imagesdk/io/dcmLoadingThread.h"
#include "platform/ThreadPriority.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/NSThreadSafeDestroy.h"
#include "toolkit/core/TextRoutines.h"

namespace isImageSDK {

namespace {

constexpr char kPrebinMagic[] = "ISImage.prebin";
// The voxel cache is written in blocks of this size, so that a release waits for one block at
// most.
constexpr std::uint64_t kCacheWriteBlock = std::uint64_t(8) << 20;

// Voxel caches some reader of this process is writing: a series open in two readers is written
// once.
std::mutex& cacheWritesLock() {
    static std::mutex guard;
    return guard;
}

std::set<std::string>& cacheWrites() {
    static std::set<std::string> paths;
    return paths;
}

std::int16_t sliceSexCode(char sex) {
    return sex == 'M' ? 1 : sex == 'F' ? 2 : 3;
}

std::uint64_t sliceBytes(const isSliceInfo* slice) {
    if (slice->width <= 0 || slice->height <= 0 || slice->frames <= 0) {
        return 0;
    }
    return std::uint64_t(slice->width) * std::uint64_t(slice->height) *
           std::uint64_t(slice->frames) * std::uint64_t(bytesPerPixel(slice->pixelType));
}

bool holdsOneBuffer(const isImageData* output) {
    return output->singleBuffer && output->voxels;
}

// The bytes the voxel cache of the output holds.
std::uint64_t voxelBytes(const isImageData* output) {
    if (holdsOneBuffer(output)) {
        return std::uint64_t(output->width) * std::uint64_t(output->height) *
               std::uint64_t(output->slices.size()) *
               std::uint64_t(bytesPerPixel(output->pixelType));
    }
    std::uint64_t total = 0;
    for (const isSliceInfo* slice : output->slices) {
        total += sliceBytes(slice);
    }
    return total;
}

bool readFully(int fd, void* buffer, std::uint64_t length) {
    auto* next = static_cast<char*>(buffer);
    while (length > 0) {
        const ssize_t got = ::read(fd, next, length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        next += got;
        length -= static_cast<std::uint64_t>(got);
    }
    return true;
}

// Whether the decoded samples have the layout the slice's pixel type is converted from.
bool layoutMatches(int libraryType, int pixelType) {
    switch (libraryType) {
    case dcmSDK::dcmReader::PIXEL_UINT8:
        return pixelType == PIXEL_UINT8;
    case dcmSDK::dcmReader::PIXEL_INT16:
        return pixelType == PIXEL_INT16 || pixelType == PIXEL_UINT16 || pixelType == PIXEL_FLOAT32;
    case dcmSDK::dcmReader::PIXEL_RGB:
        return pixelType == PIXEL_RGB24;
    default:
        return false;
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

isBinReader::~isBinReader() {
    isBinReader::cleanup();
}

bool isBinReader::init() {
    isImageFilter::init();
    prebinPath.clear();
    folder.clear();
    cacheValid = false;
    loadedCount = 0;
    failedCount = 0;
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
    std::lock_guard<std::recursive_mutex> guard(lock);
    endHold();
}

void isBinReader::cleanup() {
    std::vector<dcmLoadingThread*> ending;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        waiters.clear();
        endHold();
        ending.swap(workers);
    }
    // Without the lock: a loader may be waiting for it to store its slice.
    for (dcmLoadingThread* worker : ending) {
        NSUI::NSThreadSafeDestroy holder;
        holder.stopThreadAndWait(worker);
    }
    retireVoxels();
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
    retireVoxels();
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        isImageData* output = outputImage();
        if (output) {
            output->releaseVoxels();
            output->resetGeometry();
        }
        indexSlices(nullptr);
        dataModified = true;
        informationModified = true;
        cacheValid = false;
        loadedCount = 0;
        failedCount = 0;
        folder = newFolder;
        prebinPath = newPrebinPath;
    }
    std::FILE* file = std::fopen(newPrebinPath.c_str(), "rb");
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
    retireVoxels();
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        output->releaseVoxels();
        output->resetGeometry();
        indexSlices(nullptr);
        loadedCount = 0;
        failedCount = 0;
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
    indexSlices(output);
}

void isBinReader::indexSlices(isImageData* output) {
    if (output) {
        slicesByIndex.assign(output->slices.begin(), output->slices.end());
    } else {
        slicesByIndex.clear();
    }
    storing.assign(slicesByIndex.size(), 0);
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
    if (readRawBuffer()) {
        return;
    }
    ensureWorkers();
    cancelAllWorkers();
    std::vector<loadingRequest*> requests;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // Slices already holding their pixels keep them; only the others are read, failed ones
        // included.
        loadedCount = 0;
        failedCount = 0;
        int index = 0;
        for (isSliceInfo* slice : output->slices) {
            if (slice->loaded) {
                ++loadedCount;
            } else {
                slice->loadFailed = false;
                auto* request = new loadingRequest();
                request->text = slice->path;
                request->userValue1 = index;
                request->requestId = static_cast<std::int32_t>(NSUI::foldedHash(slice->path));
                // Below the slice buffer limit, so it fits.
                request->expectedPixels = static_cast<std::int32_t>(std::int64_t(slice->frames) *
                                                                    slice->width * slice->height);
                request->owner = this;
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

bool isBinReader::readRawBuffer() {
    isImageData* output = outputData;
    if (!output || prebinPath.empty()) {
        return false;
    }
    const std::uint64_t expected = voxelBytes(output);
    if (expected < 1) {
        return true;
    }
    const std::string rawPath = getRawBufferPath(prebinPath);
    const int fd = ::open(rawPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info = {};
    bool complete = ::fstat(fd, &info) == 0 && std::uint64_t(info.st_size) == expected;
    if (complete) {
        // Loaders of an earlier pull may still store slices: they leave the voxels to the read.
        retireVoxels();
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (holdsOneBuffer(output)) {
            complete = readFully(fd, output->voxels, expected);
        } else {
            for (isSliceInfo* slice : output->slices) {
                if (!slice->data || !readFully(fd, slice->data, sliceBytes(slice))) {
                    complete = false;
                    break;
                }
            }
        }
    }
    ::close(fd);
    if (!complete) {
        ::unlink(rawPath.c_str());
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (isSliceInfo* slice : output->slices) {
        slice->loaded = true;
        slice->loadFailed = false;
    }
    loadedCount = static_cast<int>(output->slices.size());
    failedCount = 0;
    return true;
}

isSliceInfo* isBinReader::requestedSlice(loadingRequest* request) {
    isImageData* output = outputData;
    if (!output || prebinPath.empty() || !cacheValid || request->cancelled) {
        return nullptr;
    }
    const std::int64_t index = request->userValue1;
    if (index < 0 || index >= static_cast<std::int64_t>(slicesByIndex.size())) {
        return nullptr;
    }
    isSliceInfo* slice = slicesByIndex[std::size_t(index)];
    if (slice->path != request->text || !slice->data ||
        std::int64_t(slice->frames) * slice->width * slice->height != request->expectedPixels) {
        return nullptr;
    }
    return slice;
}

void isBinReader::setBeforeEachSlice(std::function<void()> hook) {
    beforeEachSlice = std::move(hook);
}

void isBinReader::setHoldLimit(std::chrono::milliseconds limit) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    holdLimit = limit;
}

void isBinReader::onSliceLoaded(loadingRequest* request) {
    const std::size_t count = static_cast<std::size_t>(request->expectedPixels);
    int pixelType = 0;
    float slope = 1.0f;
    float intercept = 0.0f;
    int signCode = 0;
    bool mayConvert = false;
    bool finishAfterUnlock = false;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        isSliceInfo* slice = requestedSlice(request);
        if (!slice) {
            return;
        }
        if (slice->loaded) {
            notifyWaiters(request->requestId);
            return;
        }
        generation = outputGeneration;
        // Decoded samples of another layout than the scan found cannot fill the slice.
        if (!layoutMatches(request->libraryPixelType, slice->pixelType)) {
            if (failSlice(slice)) {
                finishAfterUnlock = true;
            }
        } else {
            pixelType = slice->pixelType;
            slope = slice->rescaleSlope;
            intercept = slice->rescaleIntercept;
            signCode = slice->signCode;
            mayConvert = true;
        }
    }
    if (!mayConvert) {
        if (finishAfterUnlock) {
            finishLoad(generation);
        }
        return;
    }
    // The conversion, the costly part, runs without the lock into the loader's own buffer.
    const void* ready = request->pixels;
    const std::size_t bytes = count * std::size_t(bytesPerPixel(pixelType));
    if (!convertsAsCopy(pixelType, slope, intercept)) {
        if (!request->scratch) {
            return;
        }
        request->scratch->resize(bytes);
        convertPixels(request->pixels, count, pixelType, slope, intercept, signCode,
                      request->scratch->data());
        ready = request->scratch->data();
    }
    // The slice's place is taken under the lock and the copy runs without it, so that loaders
    // fault in and fill the fresh volume side by side; the voxels stay while copies are in
    // flight (retireVoxels waits for them).
    const std::size_t index = std::size_t(request->userValue1);
    isSliceInfo* slice = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        slice = requestedSlice(request);
        if (!slice || generation != outputGeneration) {
            return;
        }
        if (slice->loaded || storing[index]) {
            notifyWaiters(request->requestId);
            return;
        }
        storing[index] = 1;
        ++copiesInFlight;
    }
    if (beforeEachSlice) {
        beforeEachSlice();
    }
    std::memcpy(slice->data, ready, bytes);
    bool last = false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (--copiesInFlight == 0) {
            copiesDone.notify_all();
        }
        if (generation != outputGeneration) {
            return;
        }
        storing[index] = 0;
        slice->loaded = true;
        loadedCount += 1;
        isImageData* output = outputData;
        auto* progress = new NSUI::NSNotificationData();
        progress->floatValue = float(loadedCount) / float(output->slices.size());
        progress->indexValue = static_cast<int>(NSUI::foldedHash(output->dataName));
        NSUI::NSNotificationCenter::getInstance()->postNotification(this, NOTIFY_LOAD_PROGRESS,
                                                                    progress, nullptr, true);
        progress->release();
        last = loadedCount + failedCount == static_cast<int>(output->slices.size());
        completing = completing || last;
        notifyWaiters(request->requestId);
    }
    if (last) {
        finishLoad(generation);
    }
}

void isBinReader::finishLoad(std::uint64_t built) {
    std::lock_guard<std::mutex> writer(writerLock);
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (built != outputGeneration) {
        return;
    }
    // A voxel cache with failed slices would pass their zeros off as pixels at the next open:
    // none is written then.
    const bool write = failedCount == 0 && !cacheWriteStarted && !cacheWriter.joinable();
    // The screen regroups a multi-phase series from these voxels once the load completes: that
    // waits for its cache.
    const bool completesWithCache = write && outputData->getPhaseLayout() != 0;
    if (!completesWithCache) {
        postSeriesCached(failedCount);
        completing = false;
    }
    if (!write) {
        return;
    }
    cacheWriteStarted = true;
    cacheWriter = std::thread(&isBinReader::writeVoxelCache, this, built,
                              getRawBufferPath(prebinPath), completesWithCache);
}

void isBinReader::writeVoxelCache(std::uint64_t built, std::string rawPath, bool completesLoad) {
    // Nobody waits for the cache of a series on show: it yields to every other thread.
    if (!completesLoad) {
        platform::lowerToIdlePriority();
    }
    isImageData* output = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (built == outputGeneration) {
            output = outputData;
        }
    }
    bool mine = false;
    if (output) {
        std::lock_guard<std::mutex> guard(cacheWritesLock());
        mine = cacheWrites().insert(rawPath).second;
    }
    // The voxels stay until this thread has been joined, and no loader writes a loaded slice.
    if (mine) {
        writeRawBuffer(output, rawPath);
        std::lock_guard<std::mutex> guard(cacheWritesLock());
        cacheWrites().erase(rawPath);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (completesLoad && built == outputGeneration) {
            postSeriesCached(0);
            completing = false;
        }
    }
}

void isBinReader::postSeriesCached(int failed) {
    auto* complete = new NSUI::NSNotificationData();
    complete->setNotificationKey(key, nullptr);
    complete->intValue = failed;
    NSUI::NSNotificationCenter::getInstance()->postNotification(this, NOTIFY_SERIES_CACHED,
                                                                complete, nullptr, false);
    complete->release();
}

void isBinReader::retireVoxels() {
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        outputRebuilt();
    }
    stopCacheWriter();
    std::unique_lock<std::recursive_mutex> guard(lock);
    copiesDone.wait(guard, [this] { return copiesInFlight == 0; });
    // Copies that found their slice gone left its place taken.
    std::fill(storing.begin(), storing.end(), 0);
}

void isBinReader::stopCacheWriter() {
    std::thread ending;
    {
        std::lock_guard<std::mutex> guard(writerLock);
        ending.swap(cacheWriter);
    }
    if (ending.joinable()) {
        abandonCacheWrite = true;
        ending.join();
        abandonCacheWrite = false;
    }
}

void isBinReader::onSliceFailed(loadingRequest* request) {
    if (beforeEachSlice) {
        beforeEachSlice();
    }
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        isSliceInfo* slice = requestedSlice(request);
        if (!slice || !failSlice(slice)) {
            return;
        }
        generation = outputGeneration;
    }
    finishLoad(generation);
}

bool isBinReader::failSlice(isSliceInfo* slice) {
    if (slice->loaded || slice->loadFailed) {
        return false;
    }
    slice->loadFailed = true;
    failedCount += 1;
    const bool last = loadedCount + failedCount == static_cast<int>(outputData->slices.size());
    completing = completing || last;
    return last;
}

void isBinReader::outputRebuilt() {
    ++outputGeneration;
    completing = false;
    cacheWriteStarted = false;
}

void isBinReader::notifyWaiters(int requestId) {
    for (auto waiter = waiters.begin(); waiter != waiters.end();) {
        if (waiter->second == requestId) {
            NSUI::NSNotificationCenter::getInstance()->postLoadedIndex(this, requestId,
                                                                       waiter->first);
            if (waiter->first != nullptr && holding) {
                arrivedInHold = true;
                framesAtArrival = cocos2d::Director::frameCount();
            }
            waiter = waiters.erase(waiter);
        } else {
            ++waiter;
        }
    }
}

bool isBinReader::writeRawBuffer(isImageData* output, const std::string& rawPath) {
    if (::access(rawPath.c_str(), F_OK) == 0) {
        return true;
    }
    CacheFileWriter writer(rawPath);
    auto writeBlocks = [&](const void* bytes, std::uint64_t length) {
        const auto* next = static_cast<const char*>(bytes);
        while (length > 0 && !abandonCacheWrite) {
            const std::uint64_t block = std::min(length, kCacheWriteBlock);
            if (!writer.write(next, std::size_t(block))) {
                return false;
            }
            next += block;
            length -= block;
        }
        return length == 0;
    };
    bool whole = true;
    if (holdsOneBuffer(output)) {
        whole = writeBlocks(output->voxels, voxelBytes(output));
    } else {
        for (const isSliceInfo* slice : output->slices) {
            whole = whole && writeBlocks(slice->data, sliceBytes(slice));
        }
    }
    // A writer that leaves off discards its temporary file.
    return whole && writer.commit();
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
    for (const auto& waiter : waiters) {
        if (waiter.first == requester && waiter.second == requestId) {
            return;
        }
    }
    waiters.emplace_back(requester, requestId);
    if (requester != nullptr) {
        startHold();
    }
}

void isBinReader::startHold() {
    if (!holdStands()) {
        holding = true;
        holdEnd = std::chrono::steady_clock::now() + holdLimit;
        arrivedInHold = false;
    }
    // Loaders held back may now hold the request waited for next.
    holdChanged.notify_all();
}

void isBinReader::endHold() {
    holding = false;
    holdChanged.notify_all();
}

bool isBinReader::holdStands() const {
    if (!holding || std::chrono::steady_clock::now() >= holdEnd) {
        return false;
    }
    return !arrivedInHold ||
           cocos2d::Director::frameCount() - framesAtArrival < unsigned(kHoldFrames);
}

void isBinReader::waitForTurn(const loadingRequest* request, dcmLoadingThread* loader) {
    std::unique_lock<std::recursive_mutex> guard(lock);
    const auto waitedFor = [this](int requestId) {
        return std::any_of(waiters.begin(), waiters.end(),
                           [requestId](const auto& waiter) { return waiter.second == requestId; });
    };
    // The loader's queue lock is taken under the reader's: prioritize never holds both.
    // The frame count changes without a signal: the check is repeated every kHoldRecheck.
    while (holdStands() && !request->cancelled && !waitedFor(request->requestId) &&
           !waitedFor(loader->nextRequestId())) {
        holdChanged.wait_for(guard, kHoldRecheck);
    }
}

bool isBinReader::isLoadComplete() {
    isImageData* output = outputData;
    if (!output || prebinPath.empty() || !cacheValid) {
        return false;
    }
    const int slices = output->getNumberOfSlices();
    std::lock_guard<std::recursive_mutex> guard(lock);
    return slices > 0 && loadedCount >= slices && !completing;
}

bool isBinReader::isLoadFinished() {
    isImageData* output = outputData;
    if (!output || prebinPath.empty() || !cacheValid) {
        return false;
    }
    const int slices = output->getNumberOfSlices();
    std::lock_guard<std::recursive_mutex> guard(lock);
    return slices > 0 && loadedCount + failedCount >= slices && !completing;
}

int isBinReader::getFailedSliceCount() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return failedCount;
}

}  // namespace isImageSDK
