/*
 * Out-of-line parts of a worker request. The destructor frees the owned row set, and setRecord
 * retains the received-file record. origin and message fall back to kNode and null without one.
 * keyFor folds a text's hash to 32 bits.
 */
#include "studydb/dicomDBRequest.h"

#include "toolkit/core/NSDBUtil.h"
#include "toolkit/core/TextRoutines.h"

dicomDBRequest::~dicomDBRequest() {
    delete result;
}

void dicomDBRequest::setRecord(studydb::StoredFileRecord* record) {
    record_ = cocos2d::RefPtr<studydb::StoredFileRecord>::retained(record);
}

studydb::StoredFileRecord::Origin dicomDBRequest::origin() const {
    return record_ ? record_->origin() : studydb::StoredFileRecord::Origin::kNode;
}

const dcmSDK::DCM_MESSAGE* dicomDBRequest::message() const {
    return record_ ? &record_->message() : nullptr;
}

std::int32_t dicomDBRequest::keyFor(const std::string& text) {
    return static_cast<std::int32_t>(NSUI::foldedHash(text));
}
