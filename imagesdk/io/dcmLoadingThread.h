#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dcmsdk/dcmReader.h"
#include "toolkit/core/NSThread.h"
#include "toolkit/core/NSThreadRequest.h"

namespace isImageSDK {

class LoadOwner;

// The load of one slice: `text` is its file's full path, `userValue1` the slice index and
// `requestId` the folded hash of the path, whether the pixels come from the file or from the
// voxel cache.
class loadingRequest : public NSUI::NSThreadRequest {
public:
    loadingRequest() = default;

    // frames x rows x columns of the slice; a file that decodes to another count is not loaded.
    std::int32_t expectedPixels = 0;
    // The reader the request loads for, while it stands.
    std::shared_ptr<LoadOwner> owner;
    // Set when the slice's values come from the series' voxel cache: the cache file, and where
    // in it the slice's bytes lie.
    std::string cachePath;
    std::uint64_t cacheOffset = 0;
    std::uint64_t cacheLength = 0;
};

// One of the pixel loaders of a series reader: parses slice files with its own library reader
// and copies their pixels into the place the owning reader gives it, either from the decoded
// pixels or, for samples the file keeps as they are to be used, from the file in bounded pieces,
// stopping when the request is cancelled or those voxels are retired. A slice it cannot load it
// fails with the reason.
class dcmLoadingThread : public NSUI::NSThread {
public:
    dcmLoadingThread() = default;

    // Puts the queued request with the id first, then the others around it
    // (SliceLoadScheduler::orderAround).
    void prioritizeRequest(int requestId);
    // The id of the request this loader takes next; 0 when none is queued.
    int nextRequestId();

protected:
    ~dcmLoadingThread() override = default;
    void process(NSUI::NSThreadRequest* request) override;

private:
    // Reads the slice's values from the voxel cache into its place.
    void fromCache(loadingRequest* load, const std::function<void(int slice)>& hook);

    dcmSDK::dcmReader reader;
    std::vector<char> scratch;
};

}  // namespace isImageSDK
