/*
 * Runs a loader thread's slice requests. process waits for the request's turn in its
 * LoadGeneration, then fills the slice either from the voxel cache, when the request names a cache
 * path, or from its DICOM file. Both ways take the slice's place with beginSlice, report the slice
 * through the generation's hook, fill it through SliceFill with a stop check on cancellation or
 * retirement, and hand the outcome to endCopy. When the generation refuses a cached fill, endCopy
 * queues the same slice again on this thread to be read from its file. The queue is reordered
 * through SliceLoadScheduler.
 */
#include "imagesdk/io/dcmLoadingThread.h"

#include <functional>
#include <string>

#include "imagesdk/io/LoadGeneration.h"
#include "imagesdk/io/SliceFill.h"
#include "imagesdk/io/SliceLoadScheduler.h"

namespace isImageSDK {

// The cache path, offset and length are not copied, so process reads the copy from its file.
loadingRequest* loadingRequest::fromFile() const {
    auto* again = new loadingRequest();
    again->text = text;
    again->userValue1 = userValue1;
    again->requestId = requestId;
    again->expectedPixels = expectedPixels;
    again->generation = generation;
    return again;
}

void dcmLoadingThread::prioritizeRequest(int requestId) {
    reorderRequests([requestId](std::vector<NSUI::NSThreadRequest*>& queued) {
        SliceLoadScheduler::orderAround(queued, requestId);
    });
}

// Reads the queue's front through reorderRequests without changing it; 0 for an empty queue.
int dcmLoadingThread::nextRequestId() {
    int id = 0;
    reorderRequests([&id](std::vector<NSUI::NSThreadRequest*>& queued) {
        id = queued.empty() ? 0 : queued.front()->requestId;
    });
    return id;
}

namespace {

// The hook fires even for a failed slice, so its watcher sees every slice settle, and the
// generation records the failure so the series load can still end.
void failSlice(loadingRequest* load, const std::function<void(int slice)>& hook,
               const std::string& reason) {
    if (hook) {
        hook(static_cast<int>(load->userValue1));
    }
    load->generation->onSliceFailed(load, reason);
}

}  // namespace

void dcmLoadingThread::fromCache(loadingRequest* load, const std::function<void(int slice)>& hook) {
    LoadGeneration& generation = *load->generation;
    // A null target means nothing to copy into: the request ends without a failure.
    const SliceCopy copy = generation.beginSlice(load, LoadGeneration::kCachedValues);
    if (!copy.target) {
        return;
    }
    if (hook) {
        hook(static_cast<int>(load->userValue1));
    }
    const SliceFill::End end = SliceFill::fromBytes(
        load->cachePath, load->cacheOffset, std::size_t(load->cacheLength), copy.target,
        [load, &generation] { return load->cancelled || generation.retired(); });
    PixelValueSpan span;
    // Only a complete fill gets a value span; any other end passes an empty one.
    if (end == SliceFill::End::Filled) {
        span = pixelValueSpan(copy.target, std::size_t(load->expectedPixels),
                              copy.conversion.pixelType);
    }
    endCopy(load, end, span);
}

void dcmLoadingThread::endCopy(loadingRequest* load, SliceFill::End end,
                               const PixelValueSpan& span) {
    // True when the generation wants the slice read again from its file instead.
    if (load->generation->endSlice(load, end, span)) {
        // Slice i is on loader i mod the count: this one.
        loadingRequest* again = load->fromFile();
        addRequest(again);
        again->release();
    }
}

void dcmLoadingThread::process(NSUI::NSThreadRequest* request) {
    auto* load = static_cast<loadingRequest*>(request);
    if (!load->generation) {
        return;
    }
    LoadGeneration& generation = *load->generation;
    generation.waitForTurn(load, [this] { return nextRequestId(); });
    // Checked after the wait, which may outlast a cancellation or a retirement.
    if (generation.retired() || load->cancelled) {
        return;
    }
    const std::function<void(int slice)> hook = generation.sliceHook();
    if (!load->cachePath.empty()) {
        fromCache(load, hook);
        return;
    }
    // Samples stored as they are used skip the library's pixel buffer and its copies, and when
    // the file's head places them, the library's parse of the file too.
    dcmSDK::dcmReader::StoredPixels stored;
    // When the file's head places the stored samples, the library never parses the file.
    const bool placed = reader.placeStoredPixels(load->text.c_str(), stored);
    // A file that passed the scan but cannot give its pixels now never will: its slice is
    // marked failed so that the series load still ends.
    if (!placed && !reader.setFile(load->text.c_str())) {
        failSlice(load, hook, "the file cannot be read as DICOM any more");
        return;
    }
    dcmSDK::dcmReader::PixelType type = dcmSDK::dcmReader::PIXEL_UINT8;
    int count = 0;
    const char* pixels = nullptr;
    // Either way the samples are read from the file itself; only otherwise does the library decode
    // them into its buffer.
    const bool fromFile = placed || reader.storedPixels(stored);
    if (fromFile) {
        type = stored.type;
        count = stored.count;
    } else {
        pixels = reader.readDicomPixelPointer(type, count);
    }
    if ((!pixels && !fromFile) || count <= 0) {
        failSlice(load, hook, "the file gives no pixels");
        return;
    }
    // A mismatch fails the slice, so every copy below moves exactly the number of samples the scan
    // found.
    if (count != load->expectedPixels) {
        failSlice(load, hook,
                  "the file holds " + std::to_string(count) + " pixels where the scan found " +
                      std::to_string(load->expectedPixels));
        return;
    }
    if (type != dcmSDK::dcmReader::PIXEL_UINT8 && type != dcmSDK::dcmReader::PIXEL_INT16 &&
        type != dcmSDK::dcmReader::PIXEL_RGB) {
        failSlice(load, hook, "the file's pixels are of a type no slice holds");
        return;
    }
    // The file's pixel type picks the conversion into the slice.
    const SliceCopy copy = generation.beginSlice(load, int(type));
    if (!copy.target) {
        return;
    }
    if (hook) {
        hook(static_cast<int>(load->userValue1));
    }
    // The span is recorded here, where the pixels pass anyway, so that nobody scans the volume
    // for it.
    PixelValueSpan span;
    SliceFill::End end = SliceFill::End::Filled;
    const std::size_t samples = static_cast<std::size_t>(count);
    // Reads from the file in pieces through scratch and may stop early; fromDecoded converts in
    // one pass and always ends Filled.
    if (fromFile) {
        end = SliceFill::fromFile(
            load->text, stored, samples, copy.conversion, copy.target, scratch, span,
            [load, &generation] { return load->cancelled || generation.retired(); });
    } else {
        span = SliceFill::fromDecoded(pixels, samples, copy.conversion, copy.target);
    }
    endCopy(load, end, span);
}

}  // namespace isImageSDK
