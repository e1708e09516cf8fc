/*
 * Runs study-root C-FIND queries one at a time on a single worker thread and turns each answer
 * into an event text. findPatientByName and findStudyByUID both go through queue, which copies the
 * arguments and resolves the titles before it posts run. run opens an association and builds a
 * STUDY or SERIES query from one of two tag tables. runQuery then reads responses, calling back
 * for each pending answer. Each job gets a copy of the shared_ptr to the stop signal, so
 * stopThreads can swap the signal out and abandon the worker without waiting.
 */
#include "dcmsdk/dcmFind.h"

#include "dcmsdk/DcmCallbacks.h"
#include "dcmsdk/DcmNetwork.h"
#include "dcmsdk/internal/DcmDataSetReceiver.h"
#include "dcmsdk/internal/DcmTextConverter.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/dimse.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

namespace dcmSDK {

namespace {

// Return keys for STUDY level. Each tag is sent empty in the query and printed in this order in
// every answer text.
const unsigned short kStudyTags[][2] = {
    {0x0008, 0x0020}, {0x0008, 0x0030}, {0x0008, 0x0080}, {0x0008, 0x1030}, {0x0010, 0x0010},
    {0x0010, 0x0020}, {0x0010, 0x0030}, {0x0010, 0x0040}, {0x0020, 0x000D}, {0x0020, 0x0010},
};
// Return keys for SERIES level. They include Study Instance UID, which run also fills with the
// requested study UID.
const unsigned short kSeriesTags[][2] = {
    {0x0008, 0x0021}, {0x0008, 0x0031}, {0x0008, 0x0060}, {0x0008, 0x103E},
    {0x0020, 0x000D}, {0x0020, 0x000E}, {0x0020, 0x0011}, {0x0020, 0x1209},
};
// Counts derived from the tables: 10 study tags and 8 series tags.
const int kStudyTagCount = sizeof(kStudyTags) / sizeof(kStudyTags[0]);
const int kSeriesTagCount = sizeof(kSeriesTags) / sizeof(kSeriesTags[0]);

// Sends the query and takes its answers until the final response, each answer's data set
// received through DcmDataSetReceiver rather than parsed as it arrives.
OFCondition runQuery(T_ASC_Association* association, T_ASC_PresentationContextID findContext,
                     T_DIMSE_Message& request, DcmDataset& query,
                     const std::function<void(DcmDataset&)>& onAnswer,
                     T_DIMSE_C_FindRSP& response) {
    // The query data set goes with the request. A failed send skips the loop and returns its
    // condition.
    OFCondition status = DIMSE_sendMessageUsingMemoryData(association, findContext, &request,
                                                          nullptr, &query, nullptr, nullptr);
    while (status.good()) {
        T_ASC_PresentationContextID context = 0;
        T_DIMSE_Message reply{};
        status = DIMSE_receiveCommand(association, DIMSE_NONBLOCKING, DcmNetwork::messageTimeout(),
                                      &context, &reply, nullptr);
        if (status.bad()) {
            break;
        }
        // A command that is not the response to this request's message ID ends the query with
        // DIMSE_BADCOMMANDTYPE.
        if (reply.CommandField != DIMSE_C_FIND_RSP ||
            reply.msg.CFindRSP.MessageIDBeingRespondedTo != request.msg.CFindRQ.MessageID) {
            return DIMSE_BADCOMMANDTYPE;
        }
        response = reply.msg.CFindRSP;
        std::unique_ptr<DcmDataset> answer;
        // The data set is read before the status is checked, so it is taken off the association
        // even on the final response.
        if (response.DataSetType != DIMSE_DATASET_NULL) {
            status = DcmDataSetReceiver::receive(association, context, DcmNetwork::messageTimeout(),
                                                 answer);
            if (status.bad()) {
                break;
            }
        }
        // Any status other than the two pending values ends the loop with a good condition, and
        // the caller reads response to tell success from refusal. A data set on the final response
        // is not passed on.
        if (response.DimseStatus != STATUS_Pending &&
            response.DimseStatus != STATUS_FIND_Pending_WarningUnsupportedOptionalKeys) {
            break;
        }
        // A pending response without a data set is passed over.
        if (answer) {
            onAnswer(*answer);
        }
    }
    return status;
}

}  // namespace

dcmFind::dcmFind() {
    DcmThreadRegistry::add(this);
}

dcmFind::~dcmFind() {
    DcmThreadRegistry::remove(this);
    stopThreads();
}

bool dcmFind::findPatientByName(const char* ip, const char* port, const char* callingTitle,
                                const char* calledTitle, const char* pattern) {
    return queue(ip, port, callingTitle, calledTitle, pattern, false);
}

bool dcmFind::findStudyByUID(const char* ip, const char* port, const char* callingTitle,
                             const char* calledTitle, const char* studyUid) {
    return queue(ip, port, callingTitle, calledTitle, studyUid, true);
}

void dcmFind::stopThreads() {
    std::exchange(stop_, std::make_shared<DcmStopSignal>())->stop();
    DcmWorkQueue::abandon(std::exchange(worker_, std::make_unique<DcmWorkQueue>(1)));
}

bool dcmFind::queue(const char* ip, const char* port, const char* callingTitle,
                    const char* calledTitle, const char* value, bool seriesLevel) {
    // Only address and port are required; null titles and a null value become empty strings or the
    // library defaults.
    if (ip == nullptr || port == nullptr || stopping.load()) {
        return false;
    }
    const std::string host(ip);
    // atoi turns a non-numeric port into 0, which is passed on unchecked.
    const int portNumber = std::atoi(port);
    const std::string calling = DcmNetwork::callingTitle(callingTitle);
    const std::string called = DcmNetwork::calledTitle(calledTitle);
    const std::string text = value == nullptr ? std::string() : std::string(value);
    // The job copies stop_, so it keeps the signal it was queued with even after stopThreads
    // replaces the member.
    worker_->post([stop = stop_, host, portNumber, calling, called, text, seriesLevel] {
        run(*stop, host, portNumber, calling, called, text, seriesLevel);
    });
    return true;
}

std::string dcmFind::answerText(DcmDataset& answer, const unsigned short (*tags)[2], int count) {
    DcmTextConverter converter;
    converter.reset(answer, LanguageType::ENGLISH);
    std::string text;
    for (int i = 0; i < count; ++i) {
        std::string value;
        DcmElement* element = nullptr;
        OFString raw;
        // An absent tag, or one whose value cannot be read as text, gives an empty value that is
        // still printed as "[]".
        if (answer.findAndGetElement(DcmTagKey(tags[i][0], tags[i][1]), element).good() &&
            element != nullptr && element->getOFStringArray(raw).good()) {
            value = converter.toUtf8(raw.c_str(), element->getVR());
        }
        // A bracket inside a value would end it early for the reader of the text.
        for (char& c : value) {
            if (c == '[') {
                c = '(';
            } else if (c == ']') {
                c = ')';
            } else if (c == '\n' || c == '\r') {
                c = ' ';
            }
        }
        // 16 bytes hold the 9 characters of "gggg,eeee" and the NUL. For example, group 0x0008
        // element 0x103E prints "0008,103e".
        char tag[16];
        std::snprintf(tag, sizeof(tag), "%04x,%04x", tags[i][0], tags[i][1]);
        text += tag;
        // Example of one line: "0008,0060 [CT]" followed by a newline.
        text += " [" + value + "]\n";
    }
    return text;
}

void dcmFind::run(DcmStopSignal& stop, const std::string& ip, int port, const std::string& calling,
                  const std::string& called, const std::string& value, bool seriesLevel) {
    // A job dequeued after a stop returns before connecting.
    if (stop.stopped()) {
        return;
    }
    DcmAssociation association;
    std::string error;
    const std::vector<DcmAssociation::Context> contexts = {
        {UID_FINDStudyRootQueryRetrieveInformationModel,
         {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax},
         false}};
    if (!association.open(ip, port, calling, called, contexts, error)) {
        stop.raise(kEventFindFailed, error.c_str());
        return;
    }
    DcmDataset query;
    // The query declares UTF-8 (ISO_IR 192) for the value it sends.
    query.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    query.putAndInsertString(DCM_QueryRetrieveLevel, seriesLevel ? "SERIES" : "STUDY");
    const unsigned short(*tags)[2] = seriesLevel ? kSeriesTags : kStudyTags;
    const int count = seriesLevel ? kSeriesTagCount : kStudyTagCount;
    for (int i = 0; i < count; ++i) {
        query.insertEmptyElement(DcmTagKey(tags[i][0], tags[i][1]));
    }
    if (seriesLevel) {
        // At series level the value is the study UID to match; at study level it is the
        // patient-name pattern.
        query.putAndInsertString(DCM_StudyInstanceUID, value.c_str());
    } else {
        query.putAndInsertString(DCM_PatientName, value.c_str());
    }
    T_DIMSE_Message request{};
    request.CommandField = DIMSE_C_FIND_RQ;
    T_DIMSE_C_FindRQ& find = request.msg.CFindRQ;
    // nextMsgID is advanced so that the ID is unique on this association; runQuery matches
    // responses against it.
    find.MessageID = association.get()->nextMsgID++;
    OFStandard::strlcpy(find.AffectedSOPClassUID, UID_FINDStudyRootQueryRetrieveInformationModel,
                        sizeof(find.AffectedSOPClassUID));
    find.DataSetType = DIMSE_DATASET_PRESENT;
    find.Priority = DIMSE_PRIORITY_MEDIUM;
    T_DIMSE_C_FindRSP response{};
    const OFCondition status = runQuery(
        association.get(), association.findContext(UID_FINDStudyRootQueryRetrieveInformationModel),
        request, query,
        [&](DcmDataset& answer) {
            // Answers that arrive after a stop are still read but not raised, so the loop runs on
            // to the final response.
            if (stop.stopped()) {
                return;
            }
            const std::string text = seriesLevel ? answerText(answer, kSeriesTags, kSeriesTagCount)
                                                 : answerText(answer, kStudyTags, kStudyTagCount);
            stop.raise(kEventFindAnswer, text.c_str());
        },
        response);
    if (status.bad()) {
        // Aborted before the failure is told: a refused answer is not read to its end.
        association.markBroken();
        association.close();
        stop.raise(kEventFindFailed, status.text());
        return;
    }
    // Reached only with a good condition. Success raises nothing more, and any other final status
    // is raised with its code: 0xc000 gives "query refused with status 0xc000".
    if (response.DimseStatus != STATUS_Success) {
        char text[64];
        std::snprintf(text, sizeof(text), "query refused with status 0x%04x", response.DimseStatus);
        stop.raise(kEventFindFailed, text);
    }
}

}  // namespace dcmSDK
