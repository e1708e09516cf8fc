/*
 * Retrieves one series at a time with C-GET into a folder, announcing each stored file for import
 * and reporting progress as events. getSeriesByUID records ten text fields per task in a list
 * shared with the worker, and refuses a series UID that is already listed. run takes tasks in
 * order. retrieve opens an association that offers the C-GET model plus the storage classes, sends
 * the request, then polls for incoming C-STORE sub-operations and C-GET responses. getList,
 * getListSize and removeTask read and edit that list under its mutex. removeTask and stopThreads
 * set a task's cancelled flag, which retrieve checks on every poll and answers with a C-CANCEL.
 */
#include "dcmsdk/dcmGet.h"

#include "dcmsdk/DcmCallbacks.h"
#include "dcmsdk/DcmLibrary.h"
#include "dcmsdk/DcmNames.h"
#include "dcmsdk/DcmNetwork.h"
#include "dcmsdk/internal/DcmStoreReceiver.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/dimse.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace dcmSDK {

namespace {

// Each receive waits at most this long, so a cancel or stop is seen within about one second.
const int kPollSeconds = 1;
// In the list text, every field except index 6 (the folder) is cut to 64 bytes.
const std::size_t kFieldLimit = 64;  // every field but the folder, in the task list

// Cuts of the listed texts fall between UTF-8 characters.
bool isContinuation(char byte) {
    // A UTF-8 continuation byte has the bit pattern 10xxxxxx.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Indices into the four-int counts array shared by run and retrieve.
enum { kRemaining, kCompleted, kFailed, kWarning };

// Maps a null C string to an empty string.
std::string text(const char* value) {
    return value == nullptr ? std::string() : std::string(value);
}

// Lossless syntaxes only, so that a peer never re-encodes an image lossily for us.
std::vector<std::string> retrieveSyntaxes() {
    return {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax,
            UID_BigEndianExplicitTransferSyntax,    UID_JPEGProcess14SV1TransferSyntax,
            UID_JPEGProcess14TransferSyntax,        UID_JPEGLSLosslessTransferSyntax,
            UID_RLELosslessTransferSyntax,          UID_JPEG2000LosslessOnlyTransferSyntax};
}

}  // namespace

dcmGet::dcmGet() {
    DcmThreadRegistry::add(this);
}

dcmGet::~dcmGet() {
    DcmThreadRegistry::remove(this);
    stopThreads();
}

bool dcmGet::getSeriesByUID(const char* ip, const char* port, const char* callingTitle,
                            const char* calledTitle, const char* studyUid, const char* seriesUid,
                            const char* folder, const char* patientName, const char* seriesNumber,
                            const char* modality) {
    // Only the series UID and the folder are checked; the other fields are kept as given, with
    // null as empty.
    if (stopping.load() || !DcmNames::isValidUid(text(seriesUid)) || text(folder).empty()) {
        return false;
    }
    auto task = std::make_shared<Task>();
    // Field order matters: index 5 is read as the series UID and task key, 6 as the folder and 7
    // as the patient name.
    task->fields = {text(ip),           text(port),      text(callingTitle), text(calledTitle),
                    text(studyUid),     text(seriesUid), text(folder),       text(patientName),
                    text(seriesNumber), text(modality)};
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // Duplicates are refused by series UID only, even when the peer or folder differs.
        for (const auto& queued : shared_->tasks) {
            if (queued->fields[5] == task->fields[5]) {
                return false;
            }
        }
        shared_->tasks.push_back(task);
    }
    // The job holds shared_ by value, so it keeps its list and stop signal after stopThreads swaps
    // them.
    worker_->post([shared = shared_, task] { run(*shared, task); });
    return true;
}

int dcmGet::getListSize() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return static_cast<int>(shared_->tasks.size());
}

std::string dcmGet::taskText(const Task& task, bool forList) {
    std::string joined;
    for (std::size_t i = 0; i < task.fields.size(); ++i) {
        // Commas separate fields and "@" separates entries in the list, so both are replaced by
        // spaces inside values.
        std::string field = task.fields[i];
        std::replace(field.begin(), field.end(), ',', ' ');
        std::replace(field.begin(), field.end(), '@', ' ');
        // Example: a 70-byte value is cut to 64 bytes. If byte 64 is a continuation byte, the cut
        // steps back to the start of that character, so no character is split.
        if (forList && i != 6 && field.size() > kFieldLimit) {
            std::size_t cut = kFieldLimit;
            while (cut > 0 && isContinuation(field[cut])) {
                --cut;
            }
            field.resize(cut);
        }
        joined += (i == 0 ? "" : ",") + field;
    }
    // kTaskTextSize counts the NUL, so a list entry may hold at most kTaskTextSize - 1 bytes.
    if (forList && joined.size() >= static_cast<std::size_t>(kTaskTextSize)) {
        // Only a very long folder gets here; the fields after it must survive.
        const std::size_t excess = joined.size() - (kTaskTextSize - 1);
        std::size_t start = 0;
        // Passing six commas lands on the first byte of field 6, the folder.
        for (int comma = 0; comma < 6; ++comma) {
            start = joined.find(',', start) + 1;
        }
        // The excess bytes are removed from the start of the folder; if the text is 10 bytes too
        // long, 10 bytes go. The end then moves forward past continuation bytes, so the kept
        // folder text starts on a character boundary.
        std::size_t end = start + excess;
        while (end < joined.size() && isContinuation(joined[end])) {
            ++end;
        }
        joined.erase(start, end - start);
    }
    return joined;
}

bool dcmGet::getList(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return false;
    }
    std::string list;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        for (const auto& task : shared_->tasks) {
            const std::string entry = taskText(*task, true);
            // needed counts an "@" before every entry except the first. An entry that would leave
            // no room for the NUL ends the list, so later tasks are left out rather than cut.
            const std::size_t needed = list.size() + (list.empty() ? 0 : 1) + entry.size();
            if (needed + 1 > static_cast<std::size_t>(size)) {
                break;
            }
            list += (list.empty() ? "" : "@") + entry;
        }
    }
    // size + 1 copies the NUL; the size > 0 check leaves room for it even when the list is empty.
    std::memcpy(buffer, list.c_str(), list.size() + 1);
    return true;
}

// Marks the task cancelled before unlisting it. A queued task then returns at the top of run, and
// one under way sends a cancel on its next poll.
bool dcmGet::removeTask(const char* key) {
    const std::string wanted = text(key);
    std::lock_guard<std::mutex> lock(shared_->mutex);
    for (auto it = shared_->tasks.begin(); it != shared_->tasks.end(); ++it) {
        if ((*it)->fields[5] == wanted) {
            (*it)->cancelled.store(true);
            shared_->tasks.erase(it);
            return true;
        }
    }
    return false;
}

void dcmGet::stopThreads() {
    // The swap gives later calls an empty list and a fresh signal, while the running job keeps the
    // old ones.
    const std::shared_ptr<Shared> ending = std::exchange(shared_, std::make_shared<Shared>());
    {
        std::lock_guard<std::mutex> lock(ending->mutex);
        for (const auto& task : ending->tasks) {
            task->cancelled.store(true);
        }
        ending->tasks.clear();
    }
    // Stopping the old signal makes a running retrieve leave its loop on its next poll.
    ending->stop.stop();
    DcmWorkQueue::abandon(std::exchange(worker_, std::make_unique<DcmWorkQueue>(1)));
}

void dcmGet::run(Shared& shared, const std::shared_ptr<Task>& task) {
    // A task removed or stopped while it waited in the queue is dropped without events.
    if (task->cancelled.load()) {
        return;
    }
    DcmStopSignal& stop = shared.stop;
    const std::string& key = task->fields[5];
    stop.raise(kEventFindReset, key.c_str());
    int counts[4] = {0, 0, 0, 0};
    const bool ok = retrieve(stop, *task, counts);
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        // The task leaves the list before the final events, so a list read after
        // kEventRetrieveReady or kEventRetrieveFailed no longer shows it.
        shared.tasks.remove(task);
    }
    // The final progress always reports 0 remaining. Example: key "1.2.3" with 12 completed, 0
    // failed and 1 warning gives "1.2.3|0|12|0|1".
    const std::string progress = key + "|0|" + std::to_string(counts[kCompleted]) + "|" +
                                 std::to_string(counts[kFailed]) + "|" +
                                 std::to_string(counts[kWarning]);
    stop.raise(kEventRetrieveProgress, progress.c_str());
    if (ok) {
        stop.raise(kEventRetrieveReady, task->fields[7].c_str());
    } else {
        // The failure text is the whole task, unshortened, with its fields joined by commas.
        stop.raise(kEventRetrieveFailed, taskText(*task, false).c_str());
    }
}

bool dcmGet::retrieve(DcmStopSignal& stop, Task& task, int counts[4]) {
    dcmsdk_init();
    const std::array<std::string, 10>& f = task.fields;
    std::string root = f[6];
    // Appends the separator so that received files go inside the folder; "/data/in" becomes
    // "/data/in/".
    if (root.empty() || root.back() != '/') {
        root += '/';
    }
    std::vector<DcmAssociation::Context> contexts = {
        {UID_GETStudyRootQueryRetrieveInformationModel,
         {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax},
         false}};
    const std::vector<std::string> syntaxes = retrieveSyntaxes();
    // Stops at 127 contexts in all, the GET context included, so storage classes beyond that are
    // not offered.
    for (int i = 0; i < numberOfDcmLongSCUStorageSOPClassUIDs && contexts.size() < 127; ++i) {
        contexts.push_back({dcmLongSCUStorageSOPClassUIDs[i], syntaxes, true});
    }
    DcmAssociation association;
    std::string error;
    if (!association.open(f[0], std::atoi(f[1].c_str()), DcmNetwork::callingTitle(f[2].c_str()),
                          DcmNetwork::calledTitle(f[3].c_str()), contexts, error)) {
        logMessage("retrieve %s: %s", f[5].c_str(), error.c_str());
        return false;
    }
    const T_ASC_PresentationContextID getContext =
        association.findContext(UID_GETStudyRootQueryRetrieveInformationModel);
    // findContext gives 0 when the peer accepted no context for the GET model.
    if (getContext == 0) {
        logMessage("retrieve %s: the node does not offer C-GET", f[5].c_str());
        return false;
    }
    DcmDataset identifiers;
    identifiers.putAndInsertString(DCM_QueryRetrieveLevel, "SERIES");
    identifiers.putAndInsertString(DCM_StudyInstanceUID, f[4].c_str());
    identifiers.putAndInsertString(DCM_SeriesInstanceUID, f[5].c_str());
    T_DIMSE_Message request{};
    request.CommandField = DIMSE_C_GET_RQ;
    T_DIMSE_C_GetRQ& get = request.msg.CGetRQ;
    get.MessageID = association.get()->nextMsgID++;
    OFStandard::strlcpy(get.AffectedSOPClassUID, UID_GETStudyRootQueryRetrieveInformationModel,
                        sizeof(get.AffectedSOPClassUID));
    get.Priority = DIMSE_PRIORITY_MEDIUM;
    get.DataSetType = DIMSE_DATASET_PRESENT;
    OFCondition status = DIMSE_sendMessageUsingMemoryData(association.get(), getContext, &request,
                                                          nullptr, &identifiers, nullptr, nullptr);
    if (status.bad()) {
        association.markBroken();
        logMessage("retrieve %s: %s", f[5].c_str(), status.text());
        return false;
    }
    int stored = 0;
    int idleSeconds = 0;
    while (true) {
        // Checked on every poll, at most kPollSeconds apart. The cancel carries the request's
        // message ID, and the association is marked broken rather than waiting for the peer's
        // final response.
        if (task.cancelled.load() || stop.stopped()) {
            DIMSE_sendCancelRequest(association.get(), getContext, get.MessageID);
            association.markBroken();
            return false;
        }
        T_ASC_PresentationContextID context = 0;
        T_DIMSE_Message message{};
        status = DIMSE_receiveCommand(association.get(), DIMSE_NONBLOCKING, kPollSeconds, &context,
                                      &message, nullptr);
        // Silence is counted in whole polls, and the counter resets on any received command. Only
        // an unbroken silence of messageTimeout seconds ends the retrieve.
        if (status == DIMSE_NODATAAVAILABLE) {
            idleSeconds += kPollSeconds;
            if (idleSeconds >= DcmNetwork::messageTimeout()) {
                association.markBroken();
                logMessage("retrieve %s: the node stopped answering", f[5].c_str());
                return false;
            }
            continue;
        }
        idleSeconds = 0;
        if (status.bad()) {
            association.markBroken();
            logMessage("retrieve %s: %s", f[5].c_str(), status.text());
            return false;
        }
        if (message.CommandField == DIMSE_C_STORE_RQ) {
            // The file is announced for import, which reads it again in the application's
            // language; the language here only places it meanwhile.
            DcmStoreReceiver::Result result = DcmStoreReceiver::receive(
                association.get(), context, message.msg.CStoreRQ, root, LanguageType::ENGLISH);
            if (result.broken) {
                association.markBroken();
                return false;
            }
            if (!result.error.empty()) {
                logMessage("retrieve %s: %s", f[5].c_str(), result.error.c_str());
            }
            // A whole object is imported even when the peer no longer takes its response.
            if (result.record) {
                // stored counts only objects that were recorded; it backs the completed count and
                // the success test below.
                ++stored;
                stop.raise(kEventFileToImport, result.path.c_str());
            }
            // The response carries the status the receiver chose, even when writing failed.
            if (!DcmStoreReceiver::respond(association.get(), context, message.msg.CStoreRQ,
                                           result.status)) {
                association.markBroken();
                return false;
            }
            continue;
        }
        // Any other command on this association ends the retrieve.
        if (message.CommandField != DIMSE_C_GET_RSP) {
            association.markBroken();
            return false;
        }
        const T_DIMSE_C_GetRSP& response = message.msg.CGetRSP;
        // The identifiers of failed objects are not used: they are passed over unparsed, so that
        // a hostile peer's data set never reaches DCMTK's recursive reader.
        if (response.DataSetType != DIMSE_DATASET_NULL) {
            DIC_UL bytes = 0;
            DIC_UL pdvs = 0;
            if (DIMSE_ignoreDataSet(association.get(), DIMSE_NONBLOCKING,
                                    DcmNetwork::messageTimeout(), &bytes, &pdvs)
                    .bad()) {
                association.markBroken();
                logMessage("retrieve %s: the response's data set was not received", f[5].c_str());
                return false;
            }
        }
        // Each count changes only when the response carries it, so a missing field keeps its last
        // value.
        if (response.opts & O_GET_NUMBEROFREMAININGSUBOPERATIONS) {
            counts[kRemaining] = response.NumberOfRemainingSubOperations;
        }
        if (response.opts & O_GET_NUMBEROFCOMPLETEDSUBOPERATIONS) {
            counts[kCompleted] = response.NumberOfCompletedSubOperations;
        }
        if (response.opts & O_GET_NUMBEROFFAILEDSUBOPERATIONS) {
            counts[kFailed] = response.NumberOfFailedSubOperations;
        }
        if (response.opts & O_GET_NUMBEROFWARNINGSUBOPERATIONS) {
            counts[kWarning] = response.NumberOfWarningSubOperations;
        }
        // Pending and 0xFF01 are treated alike: more responses follow, and each one raises a
        // progress text of key|remaining|completed|failed|warning.
        if (response.DimseStatus == STATUS_Pending || response.DimseStatus == 0xFF01) {
            const std::string progress = f[5] + "|" + std::to_string(counts[kRemaining]) + "|" +
                                         std::to_string(counts[kCompleted]) + "|" +
                                         std::to_string(counts[kFailed]) + "|" +
                                         std::to_string(counts[kWarning]);
            stop.raise(kEventRetrieveProgress, progress.c_str());
            continue;
        }
        counts[kRemaining] = 0;
        // On the final response, if the peer never reported a completed count, the number of
        // stored files is used instead.
        if (counts[kCompleted] == 0) {
            counts[kCompleted] = stored;
        }
        if (response.DimseStatus != STATUS_Success) {
            logMessage("retrieve %s: ended with status 0x%04x", f[5].c_str(), response.DimseStatus);
        }
        // Success needs a Success status, at least one stored file and no failed sub-operation. A
        // Success status with 0 files stored still returns false.
        return response.DimseStatus == STATUS_Success && stored > 0 && counts[kFailed] == 0;
    }
}

}  // namespace dcmSDK
