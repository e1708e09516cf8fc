#pragma once

#include <cstdint>
#include <vector>

#include "dcmsdk/dcmReader.h"
#include "toolkit/core/NSThread.h"
#include "toolkit/core/NSThreadRequest.h"

namespace isImageSDK {

class isBinReader;

// The load of one slice file: `text` is the file's full path, `userValue1` the slice index and
// `requestId` the folded hash of the path.
class loadingRequest : public NSUI::NSThreadRequest {
public:
    loadingRequest() = default;

    // frames x rows x columns of the slice; a file that decodes to another count is not loaded.
    std::int32_t expectedPixels = 0;
    // dcmSDK::dcmReader::PixelType of the decoded file.
    std::int32_t libraryPixelType = 0;
    // Not retained: the reader stops its workers before it goes.
    isBinReader* owner = nullptr;
    // The worker's decoded pixels; valid only while the worker hands them to the owner.
    const char* pixels = nullptr;
    // Instead of pixels, where the file keeps samples that need no decoding: the owner reads
    // them from the file straight into the slice. Same lifetime as pixels.
    const dcmSDK::dcmReader::StoredPixels* stored = nullptr;
    // The worker's own buffer the owner reads stored samples through; same lifetime as pixels.
    std::vector<char>* scratch = nullptr;
};

// One of the pixel loaders of a series reader: parses slice files with its own library reader
// and hands the owning reader, which stores them, either the decoded pixels or, for samples the
// file keeps as they are to be used, where they lie in the file.
class dcmLoadingThread : public NSUI::NSThread {
public:
    dcmLoadingThread() = default;

    // Puts the queued request with the id first, then the others by slice index, alternating
    // between the nearest lower and the nearest higher; without such a request the queue is put
    // in descending slice index order.
    void prioritizeRequest(int requestId);
    // The ordering of prioritizeRequest on a list of loading requests.
    static void orderAround(std::vector<NSUI::NSThreadRequest*>& queued, int requestId);
    // The id of the request this loader takes next; 0 when none is queued.
    int nextRequestId();

protected:
    ~dcmLoadingThread() override = default;
    void process(NSUI::NSThreadRequest* request) override;

private:
    dcmSDK::dcmReader reader;
    std::vector<char> scratch;
};

}  // namespace isImageSDK
