/*
 * One mutex guards both the holding flag and the held list, so a hold racing a release either
 * joins the batch release returns or is refused.
 */
#include "studydb/HeldRequests.h"

#include "studydb/dicomDBRequest.h"

namespace studydb {

void HeldRequests::startHolding() {
    std::lock_guard<std::mutex> guard(mutex_);
    holding_ = true;
}

bool HeldRequests::holding() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return holding_;
}

bool HeldRequests::hold(dicomDBRequest* request) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!holding_) {
        return false;
    }
    // retained takes a reference of its own, which keeps the request alive until the released
    // batch runs.
    held_.push_back(cocos2d::RefPtr<dicomDBRequest>::retained(request));
    return true;
}

std::vector<cocos2d::RefPtr<dicomDBRequest>> HeldRequests::release() {
    std::vector<cocos2d::RefPtr<dicomDBRequest>> released;
    std::lock_guard<std::mutex> guard(mutex_);
    holding_ = false;
    // The swap leaves held_ empty for the next startHolding.
    released.swap(held_);
    return released;
}

}  // namespace studydb
