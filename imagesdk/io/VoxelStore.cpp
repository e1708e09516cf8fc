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

VoxelStore::~VoxelStore() {
    letGo(detach(), nullptr);
}

std::uint64_t VoxelStore::generation() const {
    std::lock_guard<std::mutex> guard(lock);
    return retired;
}

void VoxelStore::index(isImageData* output) {
    std::lock_guard<std::mutex> guard(lock);
    indexed = output;
    if (output) {
        slicesByIndex.assign(output->slices.begin(), output->slices.end());
    } else {
        slicesByIndex.clear();
    }
    storing.assign(slicesByIndex.size(), 0);
}

isSliceInfo* VoxelStore::slice(std::int64_t index) const {
    std::lock_guard<std::mutex> guard(lock);
    if (index < 0 || index >= static_cast<std::int64_t>(slicesByIndex.size())) {
        return nullptr;
    }
    return slicesByIndex[std::size_t(index)];
}

std::shared_ptr<VoxelLease> VoxelStore::beginCopy(std::size_t index) {
    std::lock_guard<std::mutex> guard(lock);
    if (index >= storing.size() || storing[index]) {
        return nullptr;
    }
    storing[index] = 1;
    return lease;
}

bool VoxelStore::endCopy(std::size_t index, const std::shared_ptr<VoxelLease>& copied) {
    std::lock_guard<std::mutex> guard(lock);
    if (copied != lease) {
        return false;
    }
    storing[index] = 0;
    return true;
}

bool VoxelStore::cacheWriteStarted() const {
    std::lock_guard<std::mutex> guard(lock);
    return cacheWriter != nullptr;
}

void VoxelStore::startCacheWrite(std::uint64_t built, isImageData* output,
                                 const std::string& rawPath, VoxelCacheWriter::Ended ended) {
    std::lock_guard<std::mutex> guard(lock);
    // The writer only starts its thread here: `ended` runs there, never under this lock.
    if (built == retired && !cacheWriter) {
        cacheWriter = std::make_unique<VoxelCacheWriter>(output, rawPath, std::move(ended),
                                                         beforeEachCacheBlock);
    }
}

void VoxelStore::setBeforeEachCacheBlock(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(lock);
    beforeEachCacheBlock = std::move(hook);
}

VoxelStore::Retirement VoxelStore::detach() {
    Retirement retirement;
    retirement.lease = std::make_shared<VoxelLease>();
    std::lock_guard<std::mutex> guard(lock);
    ++retired;
    retirement.writer = std::move(cacheWriter);
    retirement.lease.swap(lease);
    retirement.lease->isRetired = true;
    retirement.output = indexed;
    // Copies that find their lease retired leave their place taken; none begins until the next
    // index.
    indexed = nullptr;
    slicesByIndex.clear();
    storing.clear();
    return retirement;
}

bool VoxelStore::letGo(Retirement retired, isImageData* rebuilt) {
    std::unique_ptr<VoxelCacheWriter> writer = std::move(retired.writer);
    std::shared_ptr<VoxelLease> retiring = std::move(retired.lease);
    bool taken = false;
    if (writer) {
        // Without any lock: a writer's end may be taking its reader's.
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
        } else if (retired.output) {
            retired.output->retain();
            retiring->kept = retired.output;
        }
        CacheWriterKeeper::instance().keep(std::shared_ptr<void>(std::move(retiring)));
    } else if (writer) {
        taken = rebuilt && writer->takeVoxelMemory(rebuilt);
        CacheWriterKeeper::instance().keep(std::move(writer));
    }
    return taken;
}

}  // namespace isImageSDK
