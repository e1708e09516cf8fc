#pragma once

#include "dcmsdk/DCM_MESSAGE.h"
#include "engine/base/Ref.h"

#include <cstddef>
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
    // Hands the record to the filing (ArrivalIntake), or, while none takes it, posts it for the
    // next pass; a null record posts nothing.
    static void post(std::unique_ptr<dcmSDK::DCM_MESSAGE> message);
    // The record a notification carries; null when it carries none.
    static StoredFileRecord* from(const NSUI::NSNotificationData* data);

    // The message must not be null.
    explicit StoredFileRecord(std::unique_ptr<dcmSDK::DCM_MESSAGE> message);
    ~StoredFileRecord() override;

    // Records alive in the process: the stored and imported files announced and not yet filed,
    // and those waiting to be filed again. Each holds its message's few kilobytes.
    static std::size_t alive();

    const dcmSDK::DCM_MESSAGE& message() const { return *message_; }

private:
    std::unique_ptr<dcmSDK::DCM_MESSAGE> message_;
};

}  // namespace studydb
