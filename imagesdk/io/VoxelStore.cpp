#include "imagesdk/io/VoxelStore.h"

#include <algorithm>
#include <utility>

#include "imagesdk/data/isImageData.h"
#include "imagesdk/io/CacheWriterKeeper.h"

namespace isImageSDK {

VoxelStore::VoxelStore(std::recursive_mutex& readerLock) : lock(readerLock) {}

VoxelStore::~VoxelStore() {
    retire(nullptr);
}

void VoxelStore::index(isImageData* output) {
    if (output) {
        slicesByIndex.assign(output->slices.begin(), output->slices.end());
    } else {
        slicesByIndex.clear();
    }
    storing.assign(slicesByIndex.size(), 0);
}

isSliceInfo* VoxelStore::slice(std::int64_t index) const {
    if (index < 0 || index >= static_cast<std::int64_t>(slicesByIndex.size())) {
        return nullptr;
    }
    return slicesByIndex[std::size_t(index)];
}

bool VoxelStore::beginCopy(std::size_t index) {
    if (storing[index]) {
        return false;
    }
    storing[index] = 1;
    ++copiesInFlight;
    return true;
}

bool VoxelStore::endCopy(std::size_t index, std::uint64_t generation) {
    if (--copiesInFlight == 0) {
        copiesDone.notify_all();
    }
    if (generation != retired) {
        return false;
    }
    storing[index] = 0;
    return true;
}

void VoxelStore::startCacheWrite(isImageData* output, const std::string& rawPath,
                                 VoxelCacheWriter::Ended ended) {
    cacheWriter =
        std::make_unique<VoxelCacheWriter>(output, rawPath, std::move(ended), beforeEachCacheBlock);
}

void VoxelStore::setBeforeEachCacheBlock(std::function<void()> hook) {
    beforeEachCacheBlock = std::move(hook);
}

bool VoxelStore::retire(isImageData* rebuilt) {
    std::unique_ptr<VoxelCacheWriter> writer;
    {
        std::unique_lock<std::recursive_mutex> guard(lock);
        ++retired;
        writer = std::move(cacheWriter);
        copiesDone.wait(guard, [this] { return copiesInFlight == 0; });
        // Copies that found their slice gone left its place taken.
        std::fill(storing.begin(), storing.end(), 0);
    }
    if (!writer) {
        return false;
    }
    // Without the lock: a writer's end may be taking it.
    writer->abandon();
    const bool taken = rebuilt && writer->takeVoxelMemory(rebuilt);
    CacheWriterKeeper::instance().keep(std::move(writer));
    return taken;
}

}  // namespace isImageSDK
