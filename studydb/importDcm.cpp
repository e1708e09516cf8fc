/*
 * Turns paths into requests on an importThread worker that init creates and shutdown stops.
 * importPath queues one request per file, tagged to copy or move it, and importAndRemoveFolder
 * queues folder removals behind those files. queueMarker queues a marker in the same stream. Each
 * entry point does nothing while worker_ is null, before init or after shutdown.
 */
#include "studydb/importDcm.h"

#include "engine/base/RefPtr.h"
#include "studydb/FilingMarker.h"
#include "studydb/importThread.h"
#include "toolkit/core/FileRoutines.h"
#include "toolkit/core/NSThreadRequest.h"

#include <filesystem>
#include <vector>

importDcm::~importDcm() {
    shutdown();
}

bool importDcm::init() {
    worker_ = new importThread();
    return true;
}

void importDcm::shutdown() {
    if (worker_ != nullptr) {
        // worker_ is cleared after the stop, so a second shutdown, such as the destructor's after
        // an explicit one, does nothing.
        stopThreadAndWait(worker_);
        worker_ = nullptr;
    }
}

void importDcm::setDicomRoot(const std::string& root) {
    if (worker_ != nullptr) {
        worker_->setDicomRoot(root);
    }
}

void importDcm::importPath(const std::string& path, bool move) {
    if (worker_ == nullptr) {
        return;
    }
    std::vector<std::string> files;
    std::error_code error;
    // The error_code overload does not throw: a missing or unreadable path counts as no directory
    // and is queued as a single file.
    if (std::filesystem::is_directory(path, error)) {
        NSUI::listFiles(path, files, true, true);
    } else {
        files.push_back(path);
    }
    for (const std::string& file : files) {
        cocos2d::RefPtr<NSUI::NSThreadRequest> request(new NSUI::NSThreadRequest());
        request->text = file;
        request->userValue0 = move ? importThread::kMove : importThread::kCopy;
        worker_->addRequest(request.get());
    }
}

void importDcm::importAndRemoveFolder(const std::string& folder, const std::string& thenRemove) {
    if (worker_ == nullptr) {
        return;
    }
    importPath(folder, true);
    // The folder's removal is queued before thenRemove, and both come after importPath's files. An
    // empty path, such as the default thenRemove, queues nothing.
    for (const std::string& path : {folder, thenRemove}) {
        if (path.empty()) {
            continue;
        }
        cocos2d::RefPtr<NSUI::NSThreadRequest> request(new NSUI::NSThreadRequest());
        request->text = path;
        request->userValue0 = importThread::kRemoveFolder;
        worker_->addRequest(request.get());
    }
}

void importDcm::queueMarker(studydb::FilingMarker* marker) {
    if (worker_ == nullptr || marker == nullptr) {
        return;
    }
    cocos2d::RefPtr<importThread::MarkerRequest> request(new importThread::MarkerRequest());
    request->marker = cocos2d::RefPtr<studydb::FilingMarker>::retained(marker);
    worker_->addRequest(request.get());
}
