#pragma once

#include "dcmsdk/DCM_MESSAGE.h"
#include "engine/base/Ref.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace NSUI {
class NSNotificationData;
}

namespace studydb {

// The record of one stored or imported file as NOTIFY_DICOM_FILE_RECEIVED carries it: in the
// data's object slot, freed with its last reference whether nobody or several observers listen.
// An observer that keeps it retains it.
class StoredFileRecord : public cocos2d::Ref {
public:
    // Who brought the file in: each has its own bound on what may wait to be filed, so an
    // import never makes the node refuse a peer.
    enum class Origin { kNode, kImport };

    // Hands the record to the filing (ArrivalIntake), or, while none takes it, posts it for the
    // next pass; a null record posts nothing.
    static void post(std::unique_ptr<dcmSDK::DCM_MESSAGE> message, Origin origin = Origin::kNode);
    // The record a notification carries; null when it carries none.
    static StoredFileRecord* from(const NSUI::NSNotificationData* data);

    // The message must not be null.
    explicit StoredFileRecord(std::unique_ptr<dcmSDK::DCM_MESSAGE> message,
                              Origin origin = Origin::kNode);
    ~StoredFileRecord() override;

    // Records of that origin alive in the process: the files announced and not yet filed, and
    // those waiting to be filed again. Each holds its message's few kilobytes.
    static std::size_t alive(Origin origin);
    // Waits until fewer than `bound` records of that origin are alive; false, at once, when
    // `stop` says so first (it is asked at least every tenth of a second).
    static bool waitForFewer(Origin origin, std::size_t bound, const std::function<bool()>& stop);
    // The same without a timer: woken by the end of each record and by wakeWaiting; false once
    // `until` has passed or `stop` is set.
    static bool waitForFewer(Origin origin, std::size_t bound,
                             std::chrono::steady_clock::time_point until,
                             const std::atomic<bool>& stop);
    // Wakes every waitForFewer under way, so that it looks at its stop flag set before.
    static void wakeWaiting();
    // The waitForFewer calls of that origin under way.
    static std::size_t waiting(Origin origin);

    const dcmSDK::DCM_MESSAGE& message() const { return *message_; }
    Origin origin() const { return origin_; }

private:
    std::unique_ptr<dcmSDK::DCM_MESSAGE> message_;
    Origin origin_;
};

}  // namespace studydb
