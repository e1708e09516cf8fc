#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dcmsdk/dcmReader.h"
#include "imagesdk/io/SliceFill.h"
#include "toolkit/core/NSThread.h"
#include "toolkit/core/NSThreadRequest.h"

namespace isImageSDK {

class LoadGeneration;

// The load of one slice: `text` is its file's full path, `userValue1` the slice index and
// `requestId` the folded hash of the path, whether the pixels come from the file or from the
// voxel cache.
class loadingRequest : public NSUI::NSThreadRequest {
public:
    loadingRequest() = default;

    // frames x rows x columns of the slice; a file that decodes to another count is not loaded.
    std::int32_t expectedPixels = 0;
    // The load the request belongs to, kept alive by it.
    std::shared_ptr<LoadGeneration> generation;
    // Set when the slice's values come from the series' voxel cache: the cache file, and where
    // in it the slice's bytes lie.
    std::string cachePath;
    std::uint64_t cacheOffset = 0;
    std::uint64_t cacheLength = 0;

    // The same slice's load from its file, for the same generation; one reference.
    loadingRequest* fromFile() const;
};

// One of the pixel loaders of a series reader: parses slice files with its own library reader
// and copies their pixels into the place the request's LoadGeneration gives it, either from the
// decoded pixels or, for samples the file keeps as they are to be used, from the file in bounded
// pieces, stopping when the request is cancelled or those voxels are retired. A slice it cannot
// load it fails with the reason.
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
    // Ends the copy into the slice's place; a slice the voxel cache could not give is queued
    // again, to be read from its file.
    void endCopy(loadingRequest* load, SliceFill::End end, const PixelValueSpan& span);

    dcmSDK::dcmReader reader;
    std::vector<char> scratch;
};

}  // namespace isImageSDK
