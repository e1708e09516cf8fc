#include "imagesdk/io/LoadOwner.h"

#include <mutex>

namespace isImageSDK {

LoadOwner::LoadOwner(isBinReader* reader) : reader(reader) {}

bool LoadOwner::reach(const std::function<void(isBinReader&)>& call) {
    // Shared: loaders reach the reader side by side, each call taking the reader's own lock.
    std::shared_lock<std::shared_mutex> guard(lock);
    if (!reader) {
        return false;
    }
    call(*reader);
    return true;
}

void LoadOwner::detach() {
    std::unique_lock<std::shared_mutex> guard(lock);
    reader = nullptr;
}

}  // namespace isImageSDK
