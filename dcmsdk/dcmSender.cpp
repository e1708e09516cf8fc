/*
 * Sends a folder's DICOM files to a remote node by C-STORE on a worker thread and reports progress
 * and the outcome as events. send copies the node settings and posts run to worker_. run turns
 * each listed image into an Item, using describe, or an Item with an empty class for a damaged
 * file. It then splits the items with contextsFor into runs whose presentation contexts fit one
 * association, and sends each item of a run with storeOne. The posted task holds its own reference
 * to Shared, so the stop signal and the sending flag outlive a sender whose stopThreads swaps them
 * out.
 */
#include "dcmsdk/dcmSender.h"

#include "dcmsdk/DcmCallbacks.h"
#include "dcmsdk/DcmEventText.h"
#include "dcmsdk/DcmLibrary.h"
#include "dcmsdk/DcmNetwork.h"
#include "dcmsdk/SeriesFolderNames.h"
#include "dcmsdk/internal/DcmFileLoader.h"
#include "dcmsdk/internal/DcmTranscoder.h"
#include "dcmsdk/internal/RegularFile.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/dimse.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <unistd.h>
#include <utility>
#include <vector>

namespace dcmSDK {

namespace {

// Presentation contexts of one association: DICOM allows 128, one stays free.
const std::size_t kMaxContexts = 127;

// An item without a class is a damaged DICOM file: it fails the run but is not sent.
struct Item {
    std::string path;
    std::string sopClass;
    std::string syntax;
};

// The file meta preamble marks a DICOM file even when the rest cannot be read; files without it
// (caches) are not the user's images.
bool isDamagedImage(const std::string& path) {
    char head[132];
    bool notRegular = false;
    const int fd = openRegularFile(path, notRegular);
    if (fd < 0) {
        return false;
    }
    // Both conditions are required: a short read, such as a file under 132 bytes, is not a marked
    // file even if its bytes happen to match.
    const bool marked = ::pread(fd, head, sizeof(head), 0) == ssize_t(sizeof(head)) &&
                        std::memcmp(head + 128, "DICM", 4) == 0;
    ::close(fd);
    return marked;
}

bool describe(const std::string& path, Item& item) {
    DcmFileFormat file;
    if (DcmFileLoader::load(path, file).bad()) {
        return false;
    }
    OFString sopClass;
    if (file.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass).bad() ||
        sopClass.empty()) {
        return false;
    }
    item.path = path;
    item.sopClass = sopClass.c_str();
    // The syntax the file was stored in, so the first context offered for it lets the file go
    // unchanged.
    item.syntax = DcmXfer(file.getDataset()->getOriginalXfer()).getXferID();
    return true;
}

// Contexts for a run of items: each class with each syntax its files have, plus the class with
// the uncompressed syntaxes as a fallback the files can be decoded to.
std::vector<DcmAssociation::Context> contextsFor(const std::vector<Item>& items, std::size_t begin,
                                                 std::size_t& end) {
    // Pairs already offered in this run; an empty syntax stands for the class's uncompressed
    // fallback context.
    std::set<std::pair<std::string, std::string>> seen;
    std::vector<DcmAssociation::Context> contexts;
    const std::vector<std::string> plain = {UID_LittleEndianExplicitTransferSyntax,
                                            UID_LittleEndianImplicitTransferSyntax};
    end = begin;
    while (end < items.size()) {
        const Item& item = items[end];
        // Damaged items join the run without a context; storeOne fails them before any network
        // use.
        if (item.sopClass.empty()) {
            ++end;
            continue;
        }
        std::vector<DcmAssociation::Context> added;
        // Example: two CT files in one compressed syntax and one MR file add 2, then 0, then 2
        // contexts, 4 in all.
        if (seen.count({item.sopClass, item.syntax}) == 0) {
            added.push_back({item.sopClass, {item.syntax}, false});
        }
        if (seen.count({item.sopClass, ""}) == 0) {
            added.push_back({item.sopClass, plain, false});
        }
        // An item adds at most two contexts, so a run that starts empty always takes at least its
        // first classed item; the item that would overflow starts the next run.
        if (contexts.size() + added.size() > kMaxContexts) {
            break;
        }
        // Marked only once the item fits, so a broken-off item is offered afresh in the next run.
        seen.insert({item.sopClass, item.syntax});
        seen.insert({item.sopClass, ""});
        contexts.insert(contexts.end(), added.begin(), added.end());
        ++end;
    }
    return contexts;
}

bool storeOne(DcmAssociation& association, const Item& item, unsigned short messageId,
              std::string& error) {
    DcmFileFormat file;
    if (item.sopClass.empty() || DcmFileLoader::load(item.path, file).bad()) {
        error = "cannot read " + item.path;
        return false;
    }
    DcmDataset* dataset = file.getDataset();
    // A result of 0 means no accepted context matches; the file is then decoded to whatever
    // uncompressed syntax the node accepted for its class.
    T_ASC_PresentationContextID context = association.findContext(item.sopClass, item.syntax);
    if (context == 0) {
        context = association.findUncompressedContext(item.sopClass);
        if (context == 0) {
            error = "no accepted context for " + item.sopClass;
            return false;
        }
        T_ASC_PresentationContext accepted;
        ASC_findAcceptedPresentationContext(association.get()->params, context, &accepted);
        const E_TransferSyntax target = DcmXfer(accepted.acceptedTransferSyntax).getXfer();
        const OFCondition converted = DcmTranscoder::toUncompressed(*dataset, target);
        if (converted.bad()) {
            error = std::string("cannot convert: ") + converted.text();
            return false;
        }
    }
    OFString sopInstance;
    dataset->findAndGetOFString(DCM_SOPInstanceUID, sopInstance);
    T_DIMSE_C_StoreRQ request{};
    request.MessageID = messageId;
    OFStandard::strlcpy(request.AffectedSOPClassUID, item.sopClass.c_str(),
                        sizeof(request.AffectedSOPClassUID));
    OFStandard::strlcpy(request.AffectedSOPInstanceUID, sopInstance.c_str(),
                        sizeof(request.AffectedSOPInstanceUID));
    request.DataSetType = DIMSE_DATASET_PRESENT;
    request.Priority = DIMSE_PRIORITY_MEDIUM;
    T_DIMSE_C_StoreRSP response{};
    DcmDataset* detail = nullptr;
    const OFCondition status =
        DIMSE_storeUser(association.get(), context, &request, nullptr, dataset, nullptr, nullptr,
                        DIMSE_NONBLOCKING, DcmNetwork::messageTimeout(), &response, &detail);
    // The status detail is not used, only released.
    delete detail;
    if (status.bad()) {
        // A transport failure leaves the association unusable; run reads broken() to fail every
        // remaining file instead of trying them.
        association.markBroken();
        error = status.text();
        return false;
    }
    const unsigned short code = response.DimseStatus;
    // Success, and warnings in the 0xBxxx range, count as sent. For example, 0xB000 passes, while
    // 0xA700 fails with "refused with status 0xa700".
    if (code != STATUS_Success && (code & 0xF000) != 0xB000) {
        char text[64];
        std::snprintf(text, sizeof(text), "refused with status 0x%04x", code);
        error = text;
        return false;
    }
    return true;
}

}  // namespace

dcmSender::dcmSender() {
    DcmThreadRegistry::add(this);
}

// Unregistered first, so the registry no longer reaches this object while its threads are being
// stopped.
dcmSender::~dcmSender() {
    DcmThreadRegistry::remove(this);
    stopThreads();
}

void dcmSender::setIP(const char* ip, const char* port, const char* calledTitle) {
    std::lock_guard<std::mutex> lock(mutex_);
    ip_ = ip == nullptr ? std::string() : std::string(ip);
    // atoi yields 0 for text that is not a number, and the send then goes to port 0.
    port_ = port == nullptr ? 0 : std::atoi(port);
    calledTitle_ = DcmNetwork::calledTitle(calledTitle);
}

bool dcmSender::send(int taskId, const char* path) {
    // The exchange both tests and claims the flag, so of two concurrent calls only one starts a
    // send.
    if (path == nullptr || shared_->sending.exchange(true)) {
        return false;
    }
    std::string ip;
    int port = 0;
    std::string called;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ip = ip_;
        port = port_;
        called = calledTitle_;
    }
    const std::string target(path);
    // Everything the task needs is captured by value, so it never touches this object, which may
    // be destroyed first.
    worker_->post([shared = shared_, taskId, target, ip, port, called] {
        std::string reason;
        const unsigned int outcome = run(shared->stop, taskId, target, ip, port, called, reason);
        // Idle before the outcome is known, so that whoever reacts to it can send the next one.
        shared->sending.store(false);
        raise(shared->stop, outcome, taskId, 100.0f, reason);
    });
    return true;
}

bool dcmSender::isSending() const {
    return shared_->sending.load();
}

void dcmSender::stopThreads() {
    // The old signal is stopped while the running task still holds it; the new Shared lets a later
    // send start at once with a cleared flag.
    std::exchange(shared_, std::make_shared<Shared>())->stop.stop();
    // The old queue is left to end its current task on its own, and a fresh single-thread queue
    // takes its place.
    DcmWorkQueue::abandon(std::exchange(worker_, std::make_unique<DcmWorkQueue>(1)));
}

void dcmSender::raise(DcmStopSignal& stop, unsigned int type, int taskId, float percent,
                      const std::string& reason) {
    // After a stop, no progress or final event reaches the owner.
    if (stop.stopped()) {
        return;
    }
    // The reason is free text from DCMTK or file paths, so it is built through DcmEventText::json
    // rather than formatted into a fixed buffer.
    if (type == kEventSendFailed) {
        stop.raise(
            type,
            DcmEventText::json({{"taskID", std::to_string(taskId)}, {"reason", reason}}).c_str());
        return;
    }
    char text[96];
    if (type == kEventSendProgress) {
        // Example: task 7 at 3 of 8 files gives {"taskID":"7","value":"37.5"}.
        std::snprintf(text, sizeof(text), "{\"taskID\":\"%d\",\"value\":\"%.1f\"}", taskId,
                      percent);
    } else {
        std::snprintf(text, sizeof(text), "{\"taskID\":\"%d\"}", taskId);
    }
    stop.raise(type, text);
}

unsigned int dcmSender::run(DcmStopSignal& stop, int taskId, const std::string& path,
                            const std::string& ip, int port, const std::string& called,
                            std::string& reason) {
    dcmsdk_init();
    std::vector<Item> items;
    // The images only: not a deletion's set-aside file, nor a copy waiting to be filed over its
    // image, nor a half-written temporary.
    for (const std::string& file : SeriesFolderNames::listImages(path)) {
        // A pipe or device would hold the send until something writes to it.
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) {
            continue;
        }
        Item item;
        if (describe(file, item)) {
            items.push_back(item);
        } else if (isDamagedImage(file)) {
            // A damaged file is kept so that it counts against the run as a failure.
            items.push_back({file, std::string(), std::string()});
        }
    }
    if (items.empty()) {
        logMessage("send %d: no DICOM file in %s", taskId, path.c_str());
        reason = "no DICOM file to send";
        return kEventSendFailed;
    }
    const std::string calling = DcmNetwork::localAETitle();
    std::size_t failed = 0;
    std::size_t done = 0;
    // Message ids keep counting across associations rather than restarting at each run.
    unsigned short messageId = 1;
    std::size_t begin = 0;
    while (begin < items.size() && !stop.stopped()) {
        std::size_t end = begin;
        const std::vector<DcmAssociation::Context> contexts = contextsFor(items, begin, end);
        DcmAssociation association;
        std::string error;
        // A run made only of damaged items offers no contexts, so no association is opened for it.
        if (!contexts.empty() && !association.open(ip, port, calling, called, contexts, error)) {
            logMessage("send %d: cannot reach %s@%s:%d: %s", taskId, called.c_str(), ip.c_str(),
                       port, error.c_str());
            reason = error;
            // Every file not yet tried counts as failed, those of later runs included.
            failed += items.size() - done;
            break;
        }
        for (std::size_t i = begin; i < end && !stop.stopped(); ++i) {
            if (!storeOne(association, items[i], messageId++, error)) {
                logMessage("send %d: %s: %s", taskId, items[i].path.c_str(), error.c_str());
                // Only the first error is kept as the reason; later ones go only to the log.
                if (failed == 0) {
                    reason = error;
                }
                ++failed;
            }
            // done counts files that were tried, whether or not they were sent, so progress still
            // reaches 100 when files fail.
            ++done;
            raise(stop, kEventSendProgress, taskId,
                  100.0f * static_cast<float>(done) / static_cast<float>(items.size()));
            if (association.broken()) {
                break;
            }
        }
        // Reached by the inner break; the files left after the broken one are counted as failed
        // here.
        if (association.broken()) {
            failed += items.size() - done;
            break;
        }
        begin = end;
    }
    // A stop leaves done below the item count, so a stopped send never reports success.
    if (failed == 0 && done == items.size()) {
        return kEventSendDone;
    }
    // Example: 2 failures among 10 files give "2 of 10 files not sent: " followed by the first
    // error.
    if (failed > 0 && done > 0) {
        reason = std::to_string(failed) + " of " + std::to_string(items.size()) +
                 " files not sent: " + reason;
    } else if (reason.empty()) {
        // Reached when a stop ended the send with no error recorded.
        reason = "not every file was sent";
    }
    return kEventSendFailed;
}

}  // namespace dcmSDK
