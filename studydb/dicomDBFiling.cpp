#include "dcmsdk/DCM_MESSAGE.h"
#include "dcmsdk/DcmNames.h"
#include "dcmsdk/dcmReader.h"
#include "studydb/ArrivalLedger.h"
#include "studydb/LibraryFiles.h"
#include "studydb/ReceivedFileJson.h"
#include "studydb/RowId.h"
#include "studydb/SeriesTagReader.h"
#include "studydb/dicomDB.h"
#include "studydb/dicomDBRequest.h"
#include "toolkit/core/DateTimeRoutines.h"
#include "toolkit/core/DebugLog.h"
#include "toolkit/core/TextRoutines.h"

#include <filesystem>
#include <memory>
#include <system_error>

// Filing of received files: the patient, study, series and image rows of one record.

namespace {

// A row id read back from the database, bound as the number it is.
NSUI::NSDBValue rowIdValue(const std::string& text) {
    long long id = 0;
    if (studydb::parseRowId(text, id)) {
        return id;
    }
    return text;
}

// Runs a select whose first column is a row ID: found tells whether a row came back, id is that
// row's ID and rows holds the whole answer. False only when the query fails.
bool selectId(NSUI::NSDBUtil& connection, const char* sql, const NSUI::NSDBValues& values,
              NSUI::NSDBDataModel& rows, bool& found, std::string& id) {
    if (!connection.getRecords(sql, values, &rows)) {
        return false;
    }
    found = rows.getRowCount() > 0 && rows.getColumnCount(0) > 0;
    if (found) {
        id = rows.getValue(0, 0);
    }
    return true;
}

}  // namespace

bool dicomDB::findRecordIds(const dcmSDK::DCM_MESSAGE& record, recordIds& ids) {
    ids = recordIds();
    if (!isReady) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(dbLock);
    NSUI::NSDBDataModel rows;
    if (!connection.getRecords(
            "select ID,updateTime,name from patient where patientIDHospital=? order by ID",
            {record.PatientID}, &rows)) {
        return false;
    }
    // Names are stored as received and matched by their key.
    const std::string name = dcmSDK::DcmNames::personNameKey(record.PatientName);
    for (int row = 0; row < rows.getRowCount() && !ids.patient; ++row) {
        if (rows.getColumnCount(row) >= 3 &&
            dcmSDK::DcmNames::personNameKey(rows.getValue(row, 2)) == name) {
            ids.patient = true;
            ids.patientId = rows.getValue(row, 0);
            ids.patientUpdateTime = rows.getValue(row, 1);
        }
    }
    if (!ids.patient) {
        return true;
    }
    if (!selectId(connection, "select ID from study where studyUID=? and patientID=?",
                  {record.StudyInstanceUID, rowIdValue(ids.patientId)}, rows, ids.study,
                  ids.studyId)) {
        return false;
    }
    if (!ids.study) {
        return true;
    }
    if (!selectId(connection, "select ID from series where seriesUID=? and studyID=?",
                  {record.SeriesInstanceUID, rowIdValue(ids.studyId)}, rows, ids.series,
                  ids.seriesId)) {
        return false;
    }
    if (!ids.series) {
        return true;
    }
    return selectId(connection, "select ID from image where imageUID=? and seriesID=?",
                    {record.SOPInstanceUID, rowIdValue(ids.seriesId)}, rows, ids.image,
                    ids.imageId);
}

bool dicomDB::insertReceivedFile(const dcmSDK::DCM_MESSAGE& record, recordIds& ids) {
    std::lock_guard<std::recursive_mutex> guard(dbLock);
    if (!isReady || !connection.beginTransaction()) {
        return false;
    }
    if (!insertReceivedRows(record, ids) || !connection.commit()) {
        connection.rollback();
        return false;
    }
    ids.filed = ++filedImages;
    return true;
}

bool dicomDB::insertReceivedRows(const dcmSDK::DCM_MESSAGE& record, recordIds& ids) {
    const std::string now = NSUI::getCurrentDateTime();
    std::string studyTime = studydb::ReceivedFileJson::dateTime(record.StudyDate, record.StudyTime);
    // A series without a date and time of its own takes its study's. The arrival time stands in
    // only when the file carries neither, and then the series' first file sets it: a later file
    // of that series leaves it, so the date its patient's row shows does not move with arrivals.
    std::string seriesTime =
        studydb::ReceivedFileJson::dateTime(record.SeriesDate, record.SeriesTime);
    if (seriesTime.empty()) {
        seriesTime = studyTime;
    }
    if (studyTime.empty()) {
        studyTime = now;
    }
    const auto failed = [](const char* table) {
        NSUI::debugLog(NSUI::formatString("failed to insert record into %s.", table).c_str());
        return false;
    };
    // Runs an insert and takes the new row's ID: the lookup before it found no such row, under
    // the same lock, so the row inserted is the one a select of its keys would find.
    const auto insert = [&](const char* statement, const NSUI::NSDBValues& values, bool& found,
                            std::string& newId, const char* table) {
        if (!connection.executeSql(statement, values)) {
            return failed(table);
        }
        found = true;
        newId = std::to_string(connection.lastInsertId());
        return true;
    };
    // Moves a known row's updateTime.
    const auto touch = [&](const char* statement, const std::string& time, const std::string& rowId,
                           const char* table) {
        long long checked = 0;
        if (studydb::parseRowId(rowId, checked) &&
            connection.executeSql(statement, {time, checked})) {
            return true;
        }
        return failed(table);
    };
    const auto fail = [] { return false; };
    if (ids.patient) {
        if (!touch("update patient set updateTime=? where ID=?", now, ids.patientId, "patient")) {
            return fail();
        }
    } else if (!insert("insert into patient(name,patientIDHospital,birthday,sex,updateTime) "
                       "values (?,?,?,?,?)",
                       {record.PatientName, record.PatientID, record.PatientBirthDate,
                        record.PatientSex, now},
                       ids.patient, ids.patientId, "patient")) {
        return fail();
    }
    ids.patientUpdateTime = now;
    if (ids.study) {
        if (!touch("update study set updateTime=? where ID=?", studyTime, ids.studyId, "study")) {
            return fail();
        }
    } else if (!insert("insert into study(patientID,studyUID,studyIDHospital,studyDesc,date,time,"
                       "updateTime) values (?,?,?,?,?,?,?)",
                       {rowIdValue(ids.patientId), record.StudyInstanceUID, record.StudyID,
                        record.StudyDescription, record.StudyDate, record.StudyTime, studyTime},
                       ids.study, ids.studyId, "study")) {
        return fail();
    }
    if (ids.series) {
        if (!seriesTime.empty()) {
            if (!touch("update series set updateTime=? where ID=?", seriesTime, ids.seriesId,
                       "series")) {
                return fail();
            }
            ids.seriesUpdateTime = seriesTime;
        }
    } else {
        ids.seriesUpdateTime = seriesTime.empty() ? now : seriesTime;
        if (!insert("insert into series(studyID,seriesUID,date,time,studyDesc,seriesDesc,"
                    "updateTime,path) values (?,?,?,?,?,?,?,?)",
                    {rowIdValue(ids.studyId), record.SeriesInstanceUID, record.SeriesDate,
                     record.SeriesTime, record.StudyDescription, record.SeriesDescription,
                     ids.seriesUpdateTime, record.SeriesFolder},
                    ids.series, ids.seriesId, "series")) {
            return fail();
        }
    }
    if (!ids.image &&
        !insert("insert into image(seriesID,imageUID,instanceID,file) values (?,?,?,?)",
                {rowIdValue(ids.seriesId), record.SOPInstanceUID, record.InstanceNumber,
                 record.FileName},
                ids.image, ids.imageId, "image")) {
        return fail();
    }
    return true;
}

dicomDB::Placing dicomDB::fileIntoRecordedFolder(dcmSDK::DCM_MESSAGE& record,
                                                 const recordIds& ids) {
    if (!ids.series) {
        return Placing::kPlaced;
    }
    std::lock_guard<std::recursive_mutex> guard(dbLock);
    NSUI::NSDBDataModel rows;
    if (!connection.getRecords("select path from series where ID=?", {rowIdValue(ids.seriesId)},
                               &rows) ||
        rows.getRowCount() == 0) {
        return Placing::kWaiting;
    }
    // A series filed under an earlier folder rule keeps its folder: the viewer and a deletion
    // find its objects there only.
    const std::string recorded = rows.getValue(0, 0);
    const std::string arrived = record.SeriesFolder;
    if (recorded == arrived) {
        return Placing::kPlaced;
    }
    const std::string placed = studydb::LibraryFiles::moveToRecordedFolder(
        dicomFolder, arrived, recorded, record.FileName);
    if (placed.empty()) {
        return Placing::kRefused;
    }
    dcmSDK::DCM_MESSAGE::setText(record.SeriesFolder, sizeof(record.SeriesFolder),
                                 recorded.c_str());
    dcmSDK::DCM_MESSAGE::setText(record.FileName, sizeof(record.FileName), placed.c_str());
    return Placing::kPlaced;
}

bool dicomDB::fileOverKnownImage(const dcmSDK::DCM_MESSAGE& record, const recordIds& ids,
                                 const studydb::LibraryFiles::Comparison& compared) {
    std::lock_guard<std::recursive_mutex> guard(dbLock);
    NSUI::NSDBDataModel rows;
    if (!connection.getRecords("select file from image where ID=?", {rowIdValue(ids.imageId)},
                               &rows) ||
        rows.getRowCount() == 0) {
        return false;
    }
    const std::string held = rows.getValue(0, 0);
    const std::string arrived = record.FileName;
    return held != arrived &&
           studydb::LibraryFiles::fileOver(dicomFolder, record.SeriesFolder, arrived, held,
                                           compared) == studydb::LibraryFiles::FiledOver::kReplaced;
}

bool dicomDB::newestOfItsObject(const dcmSDK::DCM_MESSAGE& record) {
    std::lock_guard<std::recursive_mutex> guard(dbLock);
    return studydb::ArrivalLedger::settle(dicomFolder + record.SeriesFolder, record.FileName, "") ==
           studydb::ArrivalLedger::Standing::kNewest;
}

// One received file of a batch: its record as the filing moves it, and what became of it.
struct dicomDB::ReceivedFiling {
    dicomDBRequest* request = nullptr;
    std::unique_ptr<dcmSDK::DCM_MESSAGE> record;
    studydb::LibraryFiles::Comparison compared;
    recordIds before;
    recordIds ids;
    // Its rows were written (they stand once the batch's transaction is committed).
    bool inserted = false;
    // For the loaded study list: the rows it is told of, and the file whose tags end the row of
    // a new series, read once the lock is let go.
    std::unique_ptr<NSUI::NSDBDataModel> listed;
    std::string firstFile;
};

dicomDB::Filed dicomDB::fileUnderLock(ReceivedFiling& filing, bool batched) {
    dcmSDK::DCM_MESSAGE& record = *filing.record;
    dicomDBRequest* request = filing.request;
    recordIds ids;
    if (!findRecordIds(record, ids)) {
        NSUI::debugLog("failed to search DB.");
        return Filed::kRetry;
    }
    const Placing placed = fileIntoRecordedFolder(record, ids);
    if (placed == Placing::kWaiting) {
        NSUI::debugLog("failed to search DB.");
        return Filed::kRetry;
    }
    // Kept for the user out of the series folders, so that it holds no start to a reconcile;
    // tried again only while its file is there to be kept.
    if (placed == Placing::kRefused) {
        std::error_code error;
        if (!studydb::LibraryFiles::setAside(dicomFolder, record) &&
            std::filesystem::exists(dicomFolder + record.SeriesFolder + record.FileName, error)) {
            return Filed::kRetry;
        }
        return Filed::kDone;
    }
    if (ids.image) {
        if (fileOverKnownImage(record, ids, filing.compared)) {
            request->imageReplaced = true;
            request->seriesFolder = record.SeriesFolder;
        }
        return Filed::kDone;
    }
    // Only the copy that came last is filed; an earlier one is gone or goes now.
    if (!newestOfItsObject(record)) {
        return Filed::kDone;
    }
    filing.before = ids;
    if (!(batched ? insertReceivedRows(record, ids) : insertReceivedFile(record, ids))) {
        NSUI::debugLog("failed to save new dicom record to DB");
        return Filed::kRetry;
    }
    filing.inserted = true;
    filing.ids = ids;
    if (!studyListLoaded) {
        return Filed::kDone;
    }
    // Read right after the file's own rows, so that a new series counts the images it had then.
    filing.listed = std::make_unique<NSUI::NSDBDataModel>();
    if (filing.before.series) {
        return Filed::kDone;
    }
    NSUI::NSDBDataModel series;
    NSUI::NSDBDataModel images;
    const NSUI::NSDBValues seriesKey = {rowIdValue(ids.seriesId)};
    if (!connection.getRecords("select series.ID,series.seriesUID,series.date,series.time,"
                               "seriesDesc,path from series where series.ID=?",
                               seriesKey, &series) ||
        !connection.getRecords("select image.ID,imageUID,file from series,image where "
                               "image.seriesID=series.ID and series.ID=?",
                               seriesKey, &images)) {
        NSUI::debugLog("failed to search DB.");
        filing.listed.reset();
        return Filed::kDone;
    }
    if (series.getRowCount() > 0 && series.getColumnCount(0) >= 6) {
        const std::string path = series.getValue(0, 5);
        NSUI::NSDBDataModel& rows = *filing.listed;
        rows.addValue(series.getValue(0, 0));
        rows.addValue(series.getValue(0, 2) + " " + series.getValue(0, 3));
        rows.addValue(series.getValue(0, 4));
        rows.addValue(path);
        rows.addIntValue(images.getRowCount());
        if (images.getRowCount() > 0 && images.getColumnCount(0) >= 3) {
            filing.firstFile = dicomFolder + path + "/" + images.getValue(0, 2);
        } else {
            rows.commitRow();
        }
    }
    return Filed::kDone;
}

void dicomDB::storeReceivedFiles(const std::vector<dicomDBRequest*>& requests,
                                 dcmSDK::dcmReader& reader) {
    std::vector<ReceivedFiling> filings;
    filings.reserve(requests.size());
    for (dicomDBRequest* request : requests) {
        if (request->message() == nullptr) {
            continue;
        }
        ReceivedFiling filing;
        filing.request = request;
        filing.record = std::make_unique<dcmSDK::DCM_MESSAGE>(*request->message());
        // A copy equal to its image is found so before the lock is taken: the node's decisions
        // on equal arrivals wait for that lock, never for a whole file's reading.
        filing.compared = studydb::LibraryFiles::compareWithImage(
            dicomFolder, filing.record->SeriesFolder, filing.record->FileName);
        filings.push_back(std::move(filing));
    }
    if (filings.empty()) {
        return;
    }
    const auto retry = [this](ReceivedFiling& filing) {
        filing.inserted = false;
        filing.listed.reset();
        filing.firstFile.clear();
        // The record names the folder the file was moved into.
        keepForRetry(std::move(filing.record), filing.request->origin());
    };
    // One hold from the first lookup to the commit, so that no deletion comes between a lookup
    // and its rows; released before the series' files are read, which may take long.
    std::unique_lock<std::recursive_mutex> guard(dbLock);
    // One transaction for the batch; each file in a savepoint of its own, so that one whose rows
    // fail leaves the others filed.
    bool batched = filings.size() > 1 && isReady && connection.beginTransaction();
    for (std::size_t i = 0; i < filings.size(); ++i) {
        ReceivedFiling& filing = filings[i];
        const bool inSavepoint = batched && connection.executeSql("savepoint received;");
        if (batched && !inSavepoint) {
            retry(filing);
            continue;
        }
        const Filed filed = fileUnderLock(filing, batched);
        if (inSavepoint) {
            if (filed == Filed::kRetry) {
                connection.executeSql("rollback to received;");
            }
            connection.executeSql("release received;");
        }
        if (filed == Filed::kRetry) {
            retry(filing);
        }
        // SQLite rolled the whole transaction back on a failure (a full disk): the rows of the
        // files before are gone with it, and the rest are filed one by one.
        if (batched && !connection.inTransaction()) {
            for (std::size_t before = 0; before < i; ++before) {
                if (filings[before].inserted) {
                    retry(filings[before]);
                }
            }
            batched = false;
        }
    }
    if (batched) {
        if (!connection.commit()) {
            NSUI::debugLog("failed to save new dicom record to DB");
            connection.rollback();
            for (ReceivedFiling& filing : filings) {
                if (filing.inserted) {
                    retry(filing);
                }
            }
        } else {
            for (ReceivedFiling& filing : filings) {
                if (filing.inserted) {
                    filing.ids.filed = ++filedImages;
                }
            }
        }
    }
    for (ReceivedFiling& filing : filings) {
        if (!filing.inserted) {
            continue;
        }
        waitingToBeFiled.filed();
        dicomDBRequest* request = filing.request;
        request->imageInserted = true;
        request->seriesFolder = filing.record->SeriesFolder;
        request->patientId = filing.ids.patientId;
        request->text =
            studydb::ReceivedFileJson::describe(*filing.record, filing.before, filing.ids);
    }
    guard.unlock();
    for (ReceivedFiling& filing : filings) {
        if (!filing.inserted || !filing.listed) {
            continue;
        }
        if (!filing.firstFile.empty()) {
            NSUI::NSDBDataModel& rows = *filing.listed;
            studydb::SeriesTags tags;
            if (studydb::SeriesTagReader::read(reader, filing.firstFile, {}, tags)) {
                tags.addTo(rows);
                // The patient, so that what names the series names its patient too.
                rows.addValue(filing.record->PatientName);
                rows.addValue(filing.record->PatientID);
            }
            rows.commitRow();
        }
        filing.request->result = filing.listed.release();
    }
}
