#include "imagesdk/io/VoxelCacheReader.h"

#include <sys/stat.h>

#include "imagesdk/data/isImageData.h"
#include "imagesdk/io/VoxelCacheStamp.h"
#include "imagesdk/io/VoxelCacheWriter.h"

namespace isImageSDK {

VoxelCacheReader::VoxelCacheReader(const isImageData* data) : offsets(1, 0) {
    // The writer's own layout: one span for a volume in one buffer, whose slices lie in it in
    // slice order, or one span per slice.
    const std::vector<VoxelSpan> spans = VoxelCacheWriter::cacheLayout(data);
    const std::size_t slices = data->slices.size();
    if (spans.size() == 1 && slices > 1) {
        const std::uint64_t each = spans[0].length / slices;
        for (std::size_t i = 0; i < slices; ++i) {
            offsets.push_back(offsets.back() + each);
        }
        return;
    }
    for (const VoxelSpan& span : spans) {
        // A slice without pixels was never written: no cache fits.
        if (!span.bytes) {
            offsets.assign(slices + 1, 0);
            return;
        }
        offsets.push_back(offsets.back() + span.length);
    }
}

bool VoxelCacheReader::fits(const std::string& rawPath, std::uint64_t source) const {
    struct stat info = {};
    return size() > 0 && ::stat(rawPath.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           std::uint64_t(info.st_size) == size() && VoxelCacheStamp::vouchesFor(rawPath, source);
}

}  // namespace isImageSDK
