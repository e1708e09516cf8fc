#include "imagesdk/io/VoxelStore.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "imagesdk/data/isImageData.h"
#include "imagesdk/io/CacheWriterKeeper.h"

namespace isImageSDK {

VoxelLease::~VoxelLease() {
    writer.reset();
    for (void* block : memory) {
        std::free(block);
    }
    if (kept) {
        kept->release();
    }
}

VoxelStore::VoxelStore(std::recursive_mutex& readerLock) : lock(readerLock) {}

VoxelStore::~VoxelStore() {
    retire(nullptr);
}

void VoxelStore::index(isImageData* output) {
    indexed = output;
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

std::shared_ptr<VoxelLease> VoxelStore::beginCopy(std::size_t index) {
    if (storing[index]) {
        return nullptr;
    }
    storing[index] = 1;
    return lease;
}

bool VoxelStore::endCopy(std::size_t index, const std::shared_ptr<VoxelLease>& copied) {
    if (copied != lease) {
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
    std::shared_ptr<VoxelLease> retiring = std::make_shared<VoxelLease>();
    isImageData* output = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        ++retired;
        writer = std::move(cacheWriter);
        retiring.swap(lease);
        retiring->isRetired = true;
        output = indexed;
        // Copies that find their lease retired leave their place taken.
        std::fill(storing.begin(), storing.end(), 0);
    }
    bool taken = false;
    if (writer) {
        // Without the lock: a writer's end may be taking it.
        writer->abandon();
    }
    // No copy takes this lease any more: a count above ours may only fall. A copy still holding
    // it writes into these voxels until it sees the retirement at its next read, so the lease
    // keeps them, and the writer reading them, until the last copy or the keeper lets go of it.
    if (retiring.use_count() > 1) {
        retiring->writer = std::move(writer);
        if (rebuilt) {
            retiring->memory = rebuilt->takeVoxelMemory();
            taken = true;
        } else if (output) {
            output->retain();
            retiring->kept = output;
        }
        CacheWriterKeeper::instance().keep(std::shared_ptr<void>(std::move(retiring)));
    } else if (writer) {
        taken = rebuilt && writer->takeVoxelMemory(rebuilt);
        CacheWriterKeeper::instance().keep(std::move(writer));
    }
    return taken;
}

}  // namespace isImageSDK
