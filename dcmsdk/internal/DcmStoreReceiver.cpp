/*
 * Receives the data set of one C-STORE request into a uniquely named partial file under the root's
 * ".incoming" folder, then files it into its series folder or refuses it with a response status.
 * receive opens the stream and reads the data set; a failure there reports a status and flags the
 * association as broken when the network read failed. file parses the partial, checks its UIDs
 * against the command, and lets the intake or DcmFilePlacer place it, possibly waiting for room.
 * receive removes the partial path on every return, and respond is called separately to answer
 * with the Result's status.
 */
#include "dcmsdk/internal/DcmStoreReceiver.h"

#include "dcmsdk/DcmFilePlacer.h"
#include "dcmsdk/DcmLibrary.h"
#include "dcmsdk/DcmNames.h"
#include "dcmsdk/DcmNetwork.h"
#include "dcmsdk/dcmReadTag.h"

#include <dcmtk/dcmdata/dcostrmf.h>
#include <dcmtk/dcmnet/dimse.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace dcmSDK {

namespace {

// DIMSE status values carried back in Result::status for respond to send.
const unsigned short kStatusSuccess = 0x0000;
const unsigned short kStatusOutOfResources = 0xA700;
const unsigned short kStatusCannotUnderstand = 0xC000;
const unsigned short kStatusDataSetMismatch = 0xA900;

// The process id keeps names apart across processes, and the atomic counter keeps them apart
// across threads, so concurrent associations never share a partial; for example, process 4120's
// third call gives "4120-3.part".
std::string partialName() {
    static std::atomic<unsigned long> counter{0};
    return std::to_string(getpid()) + "-" + std::to_string(++counter) + ".part";
}

}  // namespace

// Uses a default RoomWait, so an object the library has no room for is refused at once.
DcmStoreReceiver::Result DcmStoreReceiver::receive(T_ASC_Association* association,
                                                   unsigned char presentationContext,
                                                   const T_DIMSE_C_StoreRQ& request,
                                                   const std::string& root, LanguageType language,
                                                   const DcmIntake& intake) {
    return receive(association, presentationContext, request, root, language, intake, RoomWait());
}

DcmStoreReceiver::Result DcmStoreReceiver::receive(T_ASC_Association* association,
                                                   unsigned char presentationContext,
                                                   const T_DIMSE_C_StoreRQ& request,
                                                   const std::string& root, LanguageType language,
                                                   const DcmIntake& intake, const RoomWait& wait) {
    Result result;
    // root already ends with a separator, so "/data/" gives "/data/.incoming/"; if the folder
    // cannot be created, the error shows up as the stream failing below.
    const std::string staging = root + ".incoming/";
    std::error_code error;
    std::filesystem::create_directories(staging, error);
    const std::string partial = staging + partialName();
    DcmOutputFileStream* stream = nullptr;
    OFCondition status = DIMSE_createFilestream(OFFilename(partial.c_str()), &request, association,
                                                presentationContext, 1, &stream);
    if (status.bad()) {
        delete stream;
        DIC_UL bytes = 0;
        DIC_UL pdvs = 0;
        // The sender still transmits the data set. Reading and discarding it keeps the association
        // in step for the next message, and only a failure of that read marks it broken.
        status = DIMSE_ignoreDataSet(association, DIMSE_NONBLOCKING, DcmNetwork::messageTimeout(),
                                     &bytes, &pdvs);
        result.broken = status.bad();
        result.status = kStatusOutOfResources;
        result.error = "cannot create " + partial;
        std::filesystem::remove(partial, error);
        return result;
    }
    T_ASC_PresentationContextID dataContext = 0;
    status =
        DIMSE_receiveDataSetInFile(association, DIMSE_NONBLOCKING, DcmNetwork::messageTimeout(),
                                   &dataContext, stream, nullptr, nullptr);
    // The stream's state must be read before the delete destroys it.
    const bool written = stream->good();
    delete stream;
    // A failed network read leaves the data set incomplete and the association unusable.
    if (status.bad()) {
        result.broken = true;
        result.status = kStatusOutOfResources;
        result.error = std::string("data set not received: ") + status.text();
        std::filesystem::remove(partial, error);
        return result;
    }
    // A local write failure leaves the association usable, so broken stays false.
    if (!written) {
        result.status = kStatusOutOfResources;
        result.error = "cannot write " + partial;
        std::filesystem::remove(partial, error);
        return result;
    }
    // file only fills result. The error_code overload of remove returns quietly if placement has
    // already taken the partial away.
    file(partial, request, root, language, intake, wait, result);
    std::filesystem::remove(partial, error);
    return result;
}

void DcmStoreReceiver::file(const std::string& partial, const T_DIMSE_C_StoreRQ& request,
                            const std::string& root, LanguageType language, const DcmIntake& intake,
                            const RoomWait& wait, Result& result) {
    std::error_code error;
    // Checking the size before parsing keeps oversized objects from being loaded; a size that
    // cannot be read is refused the same way.
    const std::uintmax_t size = std::filesystem::file_size(partial, error);
    if (error || size > kMaxBufferBytes) {
        result.status = kStatusOutOfResources;
        result.error = "object larger than the single-buffer limit";
        return;
    }
    // The record is only moved into result on a successful placement, so a held or refused object
    // returns no record.
    auto record = std::make_unique<DCM_MESSAGE>();
    std::string sop;
    std::string sopClass;
    std::string study;
    std::string series;
    {
        // The block ends the reader's life before the partial is placed.
        dcmReadTag tags;
        tags.language = language;
        if (!tags.setFile(partial.c_str())) {
            result.status = kStatusCannotUnderstand;
            result.error = "received data set cannot be parsed";
            return;
        }
        // Whole values: one cut at an embedded NUL would name another object.
        sop = tags.getTagValue(0x0008, 0x0018);
        sopClass = tags.getTagValue(0x0008, 0x0016);
        study = tags.getTagValue(0x0020, 0x000D);
        series = tags.getTagValue(0x0020, 0x000E);
        record->fillFrom(tags);
    }
    // UIDs go into folder and file names, so any one that fails the check refuses the object
    // before a path is built from it.
    if (!DcmNames::hasStorableUids(sop, study, series)) {
        result.status = kStatusCannotUnderstand;
        result.error = "SOP, study or series instance UID is not a valid UID";
        return;
    }
    // The sender is told about the command's instance: filing another one under it would report
    // an object stored that the library does not hold.
    if (sop != request.AffectedSOPInstanceUID || sopClass != request.AffectedSOPClassUID) {
        result.status = kStatusDataSetMismatch;
        result.error = "data set does not match the command's SOP class and instance";
        return;
    }
    const std::string folder =
        DcmNames::seriesFolder(record->PatientName, record->PatientID, record->StudyInstanceUID,
                               record->SeriesInstanceUID);
    // A second copy of an object the folder holds comes in beside it, never over it: the file a
    // deletion is removing stays the deletion's, and filing puts the newest copy in its place.
    // An object equal to the copy the library will keep is acknowledged and leaves nothing.
    const std::string name = DcmNames::fileNameFor(sop);
    DcmIntake::Admission admitted;
    // An intake with admit decides the object; without one, the object goes straight to the series
    // folder.
    if (intake.admit) {
        admitted = intake.admit(partial, root, folder, name);
    } else {
        admitted.placed =
            DcmFilePlacer::placeInSeriesFolder(partial, root, folder, name, admitted.error);
    }
    // The sender waits for its answer meanwhile and sends nothing more: the filing sets the pace.
    // The object is decided anew once there is room, so that it is placed, and acknowledged,
    // only then, after whatever was placed while it waited.
    if (admitted.noRoom && wait.allowed && intake.awaitRoom && wait.stopping != nullptr) {
        result.waitedForRoom = true;
        if (wait.began) {
            wait.began();
        }
        const auto since = std::chrono::steady_clock::now();
        while (admitted.noRoom && intake.awaitRoom(since, *wait.stopping)) {
            admitted = intake.admit(partial, root, folder, name);
        }
    }
    // The library already holds an equal copy, so this is acknowledged with the kept path and no
    // record.
    if (admitted.held) {
        result.status = kStatusSuccess;
        result.path = root + folder + "/" + name;
        return;
    }
    // Never more waiting to be filed than the library takes: past its wait for room, the sender
    // tries again later, and nothing is acknowledged that waits without a bound.
    if (admitted.noRoom) {
        result.status = kStatusOutOfResources;
        result.noRoom = true;
        // Saying the node stopped separates a shutdown during the wait from an ordinary refusal.
        result.error = result.waitedForRoom && wait.stopping->load()
                           ? "the node stopped while the object waited for room"
                           : intake.noRoomText;
        return;
    }
    // placed can differ from name when a copy already in the folder forces the new one in beside
    // it, so target uses placed.
    const std::string placed = admitted.placed;
    const std::string target = root + folder + "/" + placed;
    // An error code or an empty name both mean nothing was stored.
    if (admitted.error || placed.empty()) {
        result.status = kStatusOutOfResources;
        result.error =
            "cannot store " + root + folder + "/" + name + ": " + admitted.error.message();
        return;
    }
    // The record keeps the name actually used, and the folder with its trailing separator, each
    // bounded by the size of its field.
    DCM_MESSAGE::setText(record->FileName, sizeof(record->FileName), placed.c_str());
    DCM_MESSAGE::setText(record->SeriesFolder, sizeof(record->SeriesFolder),
                         (folder + "/").c_str());
    result.status = kStatusSuccess;
    result.path = target;
    result.record = std::move(record);
}

bool DcmStoreReceiver::respond(T_ASC_Association* association, unsigned char presentationContext,
                               const T_DIMSE_C_StoreRQ& request, unsigned short status) {
    // The response echoes the request's message id and UIDs, carries no data set, and its opts
    // mark both UIDs as present.
    T_DIMSE_C_StoreRSP response{};
    response.MessageIDBeingRespondedTo = request.MessageID;
    response.DimseStatus = status;
    response.DataSetType = DIMSE_DATASET_NULL;
    OFStandard::strlcpy(response.AffectedSOPClassUID, request.AffectedSOPClassUID,
                        sizeof(response.AffectedSOPClassUID));
    OFStandard::strlcpy(response.AffectedSOPInstanceUID, request.AffectedSOPInstanceUID,
                        sizeof(response.AffectedSOPInstanceUID));
    response.opts = O_STORE_AFFECTEDSOPCLASSUID | O_STORE_AFFECTEDSOPINSTANCEUID;
    // The send takes a non-const request pointer, so a copy is passed instead of the caller's
    // const request.
    T_DIMSE_C_StoreRQ copy = request;
    return DIMSE_sendStoreResponse(association, presentationContext, &copy, &response, nullptr)
        .good();
}

}  // namespace dcmSDK
