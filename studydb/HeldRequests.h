#pragma once

#include "engine/base/RefPtr.h"

#include <mutex>
#include <vector>

class dicomDBRequest;

namespace studydb {

// The requests made while the library is closed for a move of its folder: held from the close's
// start until the library reopens, then run in the order they were made. Any thread.
class HeldRequests {
public:
    void startHolding();
    bool holding() const;
    // Keeps a reference to the request while holding; false, leaving it alone, otherwise.
    bool hold(dicomDBRequest* request);
    // Ends the holding: what was held, oldest first.
    std::vector<cocos2d::RefPtr<dicomDBRequest>> release();

private:
    mutable std::mutex mutex_;
    std::vector<cocos2d::RefPtr<dicomDBRequest>> held_;
    bool holding_ = false;
};

}  // namespace studydb
