#pragma once

#include <functional>
#include <shared_mutex>

namespace isImageSDK {

class isBinReader;

// The series reader its slice loaders work for, for as long as it stands. Every loading request
// holds the link, and a loader reaches the reader only through it; the reader's release detaches
// it and then lets its loaders end on their own, so that the release never waits for a file a
// loader reads. Every operation may be called from any thread.
class LoadOwner {
public:
    explicit LoadOwner(isBinReader* reader);
    LoadOwner(const LoadOwner&) = delete;
    LoadOwner& operator=(const LoadOwner&) = delete;

    // Runs `call` with the reader, unless detached: false then. Calls read no file and end soon
    // once their request is cancelled.
    bool reach(const std::function<void(isBinReader&)>& call);
    // Returns once no call runs, and none will.
    void detach();

private:
    std::shared_mutex lock;
    isBinReader* reader;
};

}  // namespace isImageSDK
