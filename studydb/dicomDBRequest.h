#pragma once

#include "engine/base/RefPtr.h"
#include "studydb/FilingMarker.h"
#include "studydb/StoredFileRecord.h"
#include "toolkit/core/NSThreadRequest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace NSUI {
class NSDBDataModel;
}

// One read or store job of the study database's worker. The request holds a reference to its
// received-file record while it lives and owns its row set until it is handed on.
class dicomDBRequest : public NSUI::NSThreadRequest {
public:
    // A marker only keeps its place among the received files: the worker does nothing with it.
    enum Type { kPatients = 0, kStudies = 1, kReceivedFile = 2, kFavorites = 3, kMarker = 4 };

    dicomDBRequest() = default;
    ~dicomDBRequest() override;

    // The request key: 64-bit FNV-1a of the text, folded to 32 bits.
    static std::int32_t keyFor(const std::string& text);

    int type = kPatients;
    std::function<void(NSUI::NSDBDataModel*)> callback;
    // Patients and studies: called in place of callback, with filedUpTo.
    std::function<void(NSUI::NSDBDataModel*, long long)> listCallback;
    // Patients and studies: the images the database had filed when it read the list.
    long long filedUpTo = 0;
    // The list that asked; cleared when that list closes.
    std::atomic<void*> owner{nullptr};
    // Received file: takes a reference to the record; null drops it.
    void setRecord(studydb::StoredFileRecord* record);
    // The received file's record; null when there is none.
    const dcmSDK::DCM_MESSAGE* message() const;
    // Who brought the received file in.
    studydb::StoredFileRecord::Origin origin() const;

    // Marker: let arrive when the request is handed back.
    cocos2d::RefPtr<studydb::FilingMarker> marker;

    NSUI::NSDBDataModel* result = nullptr;
    // Received file: an image row was inserted into this series folder (relative, ending in "/"),
    // or a copy with other content took the place of an image's file there.
    bool imageInserted = false;
    bool imageReplaced = false;
    std::string seriesFolder;
    // Received file: the row id of the patient it was filed under.
    std::string patientId;
    // Received file: stands for announcements let go while the main loop did not take them; the
    // lists read the library anew.
    bool readLibraryAnew = false;
    // Received file: its place among the hand-backs that wait with an announcement; given back
    // when reset or when the request goes.
    std::shared_ptr<void> waitingPlace;
    // Received file: its series folder's place among the replaced-image notices that wait.
    std::shared_ptr<void> replacedPlace;

private:
    cocos2d::RefPtr<studydb::StoredFileRecord> record_;
};
