#include "imagesdk/io/dcmLoadingThread.h"

#include <algorithm>

#include "imagesdk/io/isBinReader.h"

namespace isImageSDK {

void dcmLoadingThread::prioritizeRequest(int requestId) {
    reorderRequests([requestId](std::vector<NSUI::NSThreadRequest*>& queued) {
        orderAround(queued, requestId);
    });
}

int dcmLoadingThread::nextRequestId() {
    int id = 0;
    reorderRequests([&id](std::vector<NSUI::NSThreadRequest*>& queued) {
        id = queued.empty() ? 0 : queued.front()->requestId;
    });
    return id;
}

void dcmLoadingThread::orderAround(std::vector<NSUI::NSThreadRequest*>& queued, int requestId) {
    std::stable_sort(queued.begin(), queued.end(),
                     [](const NSUI::NSThreadRequest* a, const NSUI::NSThreadRequest* b) {
                         return a->userValue1 < b->userValue1;
                     });
    const auto found =
        std::find_if(queued.begin(), queued.end(), [requestId](const NSUI::NSThreadRequest* r) {
            return r->requestId == requestId;
        });
    if (found == queued.end()) {
        std::reverse(queued.begin(), queued.end());
        return;
    }
    const std::vector<NSUI::NSThreadRequest*> sorted(queued);
    const std::ptrdiff_t first = found - queued.begin();
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(sorted.size());
    queued.clear();
    queued.push_back(sorted[static_cast<size_t>(first)]);
    for (std::ptrdiff_t lower = first - 1, higher = first + 1; lower >= 0 || higher < count;) {
        if (lower >= 0) {
            queued.push_back(sorted[static_cast<size_t>(lower--)]);
        }
        if (higher < count) {
            queued.push_back(sorted[static_cast<size_t>(higher++)]);
        }
    }
}

void dcmLoadingThread::process(NSUI::NSThreadRequest* request) {
    auto* load = static_cast<loadingRequest*>(request);
    if (!load->owner) {
        return;
    }
    load->owner->waitForTurn(load, this);
    if (load->cancelled) {
        return;
    }
    // Samples stored as they are used skip the library's pixel buffer and its copies, and when
    // the file's head places them, the library's parse of the file too.
    dcmSDK::dcmReader::StoredPixels stored;
    const bool placed = reader.placeStoredPixels(load->text.c_str(), stored);
    // A file that passed the scan but cannot give its pixels now never will: its slice is
    // marked failed so that the series load still ends.
    if (!placed && !reader.setFile(load->text.c_str())) {
        load->owner->onSliceFailed(load);
        return;
    }
    dcmSDK::dcmReader::PixelType type = dcmSDK::dcmReader::PIXEL_UINT8;
    int count = 0;
    const char* pixels = nullptr;
    if (placed || reader.storedPixels(stored)) {
        type = stored.type;
        count = stored.count;
        load->stored = &stored;
    } else {
        pixels = reader.readDicomPixelPointer(type, count);
    }
    if ((!pixels && !load->stored) || count <= 0 || count != load->expectedPixels ||
        (type != dcmSDK::dcmReader::PIXEL_UINT8 && type != dcmSDK::dcmReader::PIXEL_INT16 &&
         type != dcmSDK::dcmReader::PIXEL_RGB)) {
        load->stored = nullptr;
        load->owner->onSliceFailed(load);
        return;
    }
    load->libraryPixelType = type;
    load->pixels = pixels;
    load->scratch = &scratch;
    load->owner->onSliceLoaded(load);
    load->pixels = nullptr;
    load->stored = nullptr;
    load->scratch = nullptr;
}

}  // namespace isImageSDK
