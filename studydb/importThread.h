#pragma once

#include "dcmsdk/dcmReadTag.h"
#include "engine/base/RefPtr.h"
#include "studydb/FilingMarker.h"
#include "toolkit/core/NSThread.h"

#include <cstddef>
#include <mutex>
#include <string>

// Copies (or moves) DICOM files into their series folders below the storage root, one file per
// request, and announces each with NOTIFY_DICOM_FILE_RECEIVED like a file the node received.
class importThread : public NSUI::NSThread {
public:
    // What a request's userValue0 asks for its text: copy or move that file, or remove that
    // folder tree (or file).
    enum Action { kCopy = 0, kMove = 1, kRemoveFolder = 2 };
    // Imported files announced and not yet filed, past which the import waits for the filing.
    static constexpr std::size_t kMaxWaiting = 1000;
    // A marker to hand on to the filing behind the files announced before it.
    class MarkerRequest : public NSUI::NSThreadRequest {
    public:
        cocos2d::RefPtr<studydb::FilingMarker> marker;
    };

    importThread() = default;

    void setDicomRoot(const std::string& root);
    // One file; false when it was skipped.
    bool run(const std::string& path, bool move);

protected:
    ~importThread() override = default;
    void process(NSUI::NSThreadRequest* request) override;

private:
    dcmSDK::dcmReadTag tags_;
    std::mutex rootMutex_;
    std::string root_;
};
