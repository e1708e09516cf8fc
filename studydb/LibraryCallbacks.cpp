/*
 * Turns the imaging library's callbacks into the program's notifications and services.
 * onDcmMessage looks each event type up in kEventRoutes, fills a notification data according to
 * the route's payload kind and posts it under the route's key; the stored-file event has no route
 * and goes to StoredFileRecord instead. The other callbacks log, convert text to UTF-8 into the
 * caller's buffer, read files into buffers the library frees, and write PNGs, and
 * registerDcmCallbacks installs all five. parseFindResult turns a query answer into a series or
 * patient row and posts it.
 */
#include "studydb/LibraryCallbacks.h"

#include "dcmsdk/DCM_MESSAGE.h"
#include "dcmsdk/DcmCallbacks.h"
#include "dcmsdk/DcmPngWriter.h"
#include "engine/base/RefPtr.h"
#include "engine/base/Utils.h"
#include "studydb/StoredFileRecord.h"
#include "studydb/StudyNotifications.h"
#include "toolkit/core/FileRoutines.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/TextRoutines.h"
#include "toolkit/core/UIJson.h"

#include <cstdlib>
#include <cstring>

namespace {

NSUI::NSNotificationCenter* centre() {
    return NSUI::NSNotificationCenter::getInstance();
}

// What a notification of a library event carries.
enum class Payload { kText, kTaskId, kTaskProgress, kTaskFailure, kImportPath };

// Each event type appears in the table once; routeOf returns the first match.
struct EventRoute {
    dcmSDK::DcmEvent event;
    int key;
    Payload payload;
    // Delivered at the next pass, or one per pass.
    bool nextPass;
};

// Library events and the notifications they become; a stored file's record travels apart
// (StoredFileRecord).
const EventRoute kEventRoutes[] = {
    {dcmSDK::kEventSendProgress, studydb::NOTIFY_SEND_PROGRESS, Payload::kTaskProgress, true},
    {dcmSDK::kEventSendDone, studydb::NOTIFY_SEND_DONE, Payload::kTaskId, true},
    {dcmSDK::kEventSendFailed, studydb::NOTIFY_SEND_FAILED, Payload::kTaskFailure, true},
    {dcmSDK::kEventEchoReply, studydb::NOTIFY_ECHO_REPLY, Payload::kText, false},
    {dcmSDK::kEventFindAnswer, studydb::NOTIFY_FIND_ANSWER, Payload::kText, false},
    {dcmSDK::kEventFindFailed, studydb::NOTIFY_FIND_FAILED, Payload::kText, false},
    {dcmSDK::kEventRetrieveProgress, studydb::NOTIFY_RETRIEVE_PROGRESS, Payload::kText, true},
    {dcmSDK::kEventFileToImport, studydb::NOTIFY_IMPORT_PATH, Payload::kImportPath, true},
    {dcmSDK::kEventFindReset, studydb::NOTIFY_FIND_RESET, Payload::kText, false},
    {dcmSDK::kEventRetrieveReady, studydb::NOTIFY_RETRIEVE_READY, Payload::kText, true},
    {dcmSDK::kEventRetrieveFailed, studydb::NOTIFY_RETRIEVE_FAILED, Payload::kText, true},
};

// Linear scan of the eleven routes; null for any type not listed, kEventFileStored among them.
const EventRoute* routeOf(unsigned int type) {
    for (const EventRoute& route : kEventRoutes) {
        if (route.event == type) {
            return &route;
        }
    }
    return nullptr;
}

// "taskID" of a JSON event text; 0 when missing.
int taskId(const std::string& text) {
    // atoi gives 0 for a missing field and for one that is not a number alike, and stops at the
    // first non-digit.
    return std::atoi(NSUI::UIJson::getString(text, "taskID").c_str());
}

// The text between the first "[" after the tag and the next "]"; empty when either is missing.
std::string bracketValue(const std::string& text, const char* tag) {
    // For the tag "0008,0060" in "0008,0060 [CT]" the result is "CT"; "[]" gives an empty string,
    // which parseFindResult treats as missing.
    const std::size_t at = text.find(tag);
    if (at == std::string::npos) {
        return std::string();
    }
    const std::size_t open = text.find('[', at);
    if (open == std::string::npos) {
        return std::string();
    }
    const std::size_t close = text.find(']', open + 1);
    if (close == std::string::npos) {
        return std::string();
    }
    return text.substr(open + 1, close - open - 1);
}

std::string formatFindDateTime(const std::string& joined) {
    // A 14-character join YYYYMMDDhhmmss becomes "YYYY.MM.DD hh:mm:ss", and characters past the
    // 14th, such as fractional seconds, are dropped; a shorter join, e.g. a date without a time,
    // is returned unchanged.
    if (joined.size() < 14) {
        return joined;
    }
    return joined.substr(0, 4) + "." + joined.substr(4, 2) + "." + joined.substr(6, 2) + " " +
           joined.substr(8, 2) + ":" + joined.substr(10, 2) + ":" + joined.substr(12, 2);
}

// The data holds its own reference to the row.
void postRow(int key, cocos2d::Ref* row) {
    // create() puts the data in the autorelease pool, unlike onDcmMessage's posts, which hold
    // theirs by RefPtr.
    auto* data = NSUI::NSNotificationData::create();
    data->setObject(row);
    centre()->postNotification(nullptr, key, data, nullptr, false);
}

}  // namespace

void onDcmLog(const char* text) {
    cocos2d::log("%s", text == nullptr ? "" : text);
}

void onDcmMessage(unsigned int type, const char* text) {
    const EventRoute* route = routeOf(type);
    if (route == nullptr) {
        // Among unrouted types only the stored-file event is taken; any other is dropped with no
        // post.
        if (type == dcmSDK::kEventFileStored) {
            studydb::StoredFileRecord::post(dcmSDK::DCM_MESSAGE::adoptEventRecord(text));
        }
        return;
    }
    // A null text becomes empty, so taskId yields 0 and the text payloads post an empty string.
    const std::string value = text == nullptr ? std::string() : std::string(text);
    // May run on a library thread, whose autorelease pool drains only when it ends.
    cocos2d::RefPtr<NSUI::NSNotificationData> data(new NSUI::NSNotificationData());
    switch (route->payload) {
    case Payload::kText:
        data->stringValue = value;
        break;
    case Payload::kTaskId:
        data->intValue2 = taskId(value);
        break;
    case Payload::kTaskProgress:
        data->intValue2 = taskId(value);
        data->floatValue =
            static_cast<float>(std::atof(NSUI::UIJson::getString(value, "value").c_str()));
        break;
    case Payload::kTaskFailure:
        data->intValue2 = taskId(value);
        data->stringValue = NSUI::UIJson::getString(value, "reason");
        break;
    case Payload::kImportPath:
        data->stringValue = value;
        // The retrieved copy is deleted once it is imported.
        data->intValue2 = 1;
        break;
    }
    // The route decides whether the post waits for the next pass; the echo and find events go with
    // false.
    centre()->postNotification(nullptr, route->key, data.get(), nullptr, route->nextPass);
}

void onDcmGb2Utf8(const char* source, char* target, int size) {
    if (target == nullptr || size <= 0) {
        return;
    }
    // Zeroing the whole buffer leaves the text terminated, since at most size - 1 bytes are
    // copied.
    std::memset(target, 0, static_cast<std::size_t>(size));
    const std::string converted = NSUI::ansiToUtf8(source == nullptr ? "" : source);
    // For size 4 and a converted text of "ab" followed by one three-byte character, length starts
    // at 3; byte 3 has top bits 10, so length falls to 2, where the character's lead byte stops
    // the loop and "ab" is copied.
    std::size_t length = std::min(converted.size(), static_cast<std::size_t>(size - 1));
    // A cut text ends before the character that does not fit, not inside it.
    while (length > 0 && length < converted.size() &&
           (static_cast<unsigned char>(converted[length]) & 0xC0) == 0x80) {
        --length;
    }
    std::memcpy(target, converted.data(), length);
}

char* onDcmReadFile(const char* path, int& size, bool text) {
    if (path == nullptr) {
        return nullptr;
    }
    ssize_t length = 0;
    unsigned char* bytes = NSUI::readFileData(path, &length, !text);
    // An empty or unreadable file yields null and leaves size as it was; size is set only on
    // success.
    if (bytes == nullptr || length <= 0) {
        std::free(bytes);
        return nullptr;
    }
    // The library frees with delete[].
    char* copy = new char[static_cast<std::size_t>(length) + 10]();
    // The buffer is value-initialized, so the ten bytes past the data are zero and a text read
    // ends in a terminator.
    std::memcpy(copy, bytes, static_cast<std::size_t>(length));
    std::free(bytes);
    size = static_cast<int>(length);
    return copy;
}

bool onDcmSavePng(int width, int height, const unsigned char* pixels, const char* path) {
    // A null path is refused before the writer is called.
    return path != nullptr && dcmSDK::DcmPngWriter::write(width, height, pixels, path);
}

void registerDcmCallbacks() {
    dcmSDK::setLogCallback(onDcmLog);
    dcmSDK::setMsgCallback(onDcmMessage);
    dcmSDK::setgb2utf8Callback(onDcmGb2Utf8);
    dcmSDK::setReadFileCallback(onDcmReadFile);
    dcmSDK::setSavePngCallback(onDcmSavePng);
}

void parseFindResult(const std::string& text) {
    // The modality tag marks a series answer and is tested first, so a text that also carries the
    // patient name tag becomes a series row.
    if (text.find("0008,0060") != std::string::npos) {
        cocos2d::RefPtr<findSeriesRow> row(new findSeriesRow());
        // Without the time tag the join is under 14 characters and the date is posted unformatted.
        row->dateTime =
            formatFindDateTime(bracketValue(text, "0008,0021") + bracketValue(text, "0008,0031"));
        row->modality = bracketValue(text, "0008,0060");
        row->seriesDescription = bracketValue(text, "0008,103e");
        row->studyInstanceUID = bracketValue(text, "0020,000d");
        row->seriesInstanceUID = bracketValue(text, "0020,000e");
        row->seriesNumber = bracketValue(text, "0020,0011");
        row->instanceCount = bracketValue(text, "0020,1209");
        // Without both instance UIDs the answer is dropped, and the row goes with its RefPtr.
        if (row->seriesInstanceUID.empty() || row->studyInstanceUID.empty()) {
            return;
        }
        postRow(studydb::NOTIFY_FIND_SERIES_ROW, row.get());
        return;
    }
    // A text carrying neither tag posts nothing.
    if (text.find("0010,0010") != std::string::npos) {
        cocos2d::RefPtr<findPatientRow> row(new findPatientRow());
        row->dateTime =
            formatFindDateTime(bracketValue(text, "0008,0020") + bracketValue(text, "0008,0030"));
        row->institution = bracketValue(text, "0008,0080");
        row->studyDescription = bracketValue(text, "0008,1030");
        row->patientName = bracketValue(text, "0010,0010");
        row->patientID = bracketValue(text, "0010,0020");
        row->birthDate = bracketValue(text, "0010,0030");
        row->sex = bracketValue(text, "0010,0040");
        row->studyInstanceUID = bracketValue(text, "0020,000d");
        row->studyID = bracketValue(text, "0020,0010");
        if (row->patientName.empty() || row->studyInstanceUID.empty()) {
            return;
        }
        postRow(studydb::NOTIFY_FIND_PATIENT_ROW, row.get());
    }
}
