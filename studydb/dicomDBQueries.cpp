/*
 * Deletes rows in one transaction per call and removes their files only after a commit.
 * deleteSeries and deletePatient collect each series folder and its file names into
 * removal-journal entries before deleting image, series, study and patient rows. commitRemoval
 * writes that journal before committing; LibraryFiles::removeJournaled then deletes the files.
 * finishInterruptedRemoval replays a journal left by an ended run and spares files that still have
 * rows. patientRemoved records removed patient ids and can post a change notification.
 */
#include "studydb/LibraryFiles.h"
#include "studydb/RowId.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dicomDB.h"
#include "toolkit/core/DebugLog.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

// The synchronous reads and deletes of the study library.

using studydb::parseRowId;

namespace {

// The file names of a series' image rows.
bool seriesFiles(NSUI::NSDBUtil& connection, long long series, std::vector<std::string>& files) {
    // files is cleared only after the query succeeds, so on failure the vector is left untouched.
    NSUI::NSDBDataModel rows;
    if (!connection.getRecords("select file from image where seriesID=?", {series}, &rows)) {
        return false;
    }
    files.clear();
    for (int row = 0; row < rows.getRowCount(); ++row) {
        files.push_back(rows.getValue(row, 0));
    }
    return true;
}

}  // namespace

void dicomDB::getSeriesImages(NSUI::NSDBDataModel* out, const std::string& seriesId) {
    // A null out returns at once. Otherwise out is cleared, so any failure leaves it empty.
    if (out == nullptr) {
        return;
    }
    out->clear();
    long long series = 0;
    // An id that does not parse is logged, and the lock is never taken.
    if (!parseRowId(seriesId, series)) {
        NSUI::debugLog("failed to search DB.");
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(dbLock);
    // The cast orders instance numbers by value, so "10" follows "9" rather than "1".
    if (!connection.getRecords("select instanceID,file from image where image.seriesID=? order "
                               "by CAST(instanceID as UNSIGNED)",
                               {series}, out)) {
        out->clear();
        NSUI::debugLog("failed to search DB.");
    }
}

// Returns true only after the commit. The study goes only when its last series went, and the
// patient goes only when its last study went.
bool dicomDB::deleteSeries(const std::string& seriesId) {
    long long series = 0;
    if (!parseRowId(seriesId, series)) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(dbLock);
    if (!connection.beginTransaction()) {
        return false;
    }
    // Every step before the commit ends through fail, which rolls back the whole transaction.
    const auto fail = [this] {
        connection.rollback();
        return false;
    };
    NSUI::NSDBDataModel rows;
    if (!connection.getRecords("select studyID,path from series where id=?", {series}, &rows) ||
        rows.getRowCount() == 0) {
        return fail();
    }
    const std::string studyId = rows.getValue(0, 0);
    const std::string path = rows.getValue(0, 1);
    long long study = 0;
    if (!parseRowId(studyId, study) ||
        !connection.getRecords("select patientID from study where id=?", {study}, &rows) ||
        rows.getRowCount() == 0) {
        return fail();
    }
    long long patient = 0;
    if (!parseRowId(rows.getValue(0, 0), patient)) {
        return fail();
    }
    // The file names are read before the image rows are deleted; afterwards nothing would list
    // them.
    studydb::RemovalJournal::Entry entry{path, {}};
    if (!seriesFiles(connection, series, entry.files) ||
        !connection.executeSql("delete from image where seriesID=?", {series}) ||
        !connection.executeSql("delete from series where id=?", {series}) ||
        !connection.getRecords("select id from series where studyID=?", {study}, &rows)) {
        return fail();
    }
    if (rows.getRowCount() == 0 &&
        !connection.executeSql("delete from study where id=?", {study})) {
        return fail();
    }
    if (!connection.getRecords("select id from study where patientID=?", {patient}, &rows)) {
        return fail();
    }
    const bool patientGoes = rows.getRowCount() == 0;
    if (patientGoes && !connection.executeSql("delete from patient where id=?", {patient})) {
        return fail();
    }
    const std::vector<studydb::RemovalJournal::Entry> entries = {entry};
    // commitRemoval has already rolled back on failure, so no second rollback is needed.
    if (!commitRemoval(entries)) {
        return false;
    }
    // The study list that asked tells the lists of the change itself.
    if (patientGoes) {
        // The id still enters removedPatients even though no notification is posted.
        patientRemoved(std::to_string(patient), false);
    }
    // Files are removed only after the commit, so a rolled-back delete never loses files whose
    // rows remain.
    studydb::LibraryFiles::removeJournaled(dicomFolder, entries, false);
    return true;
}

// For each study, every series' files are collected and its images deleted, then that study's
// series. The studies and the patient row follow in the same transaction.
bool dicomDB::deletePatient(const std::string& patientId) {
    long long patient = 0;
    if (!parseRowId(patientId, patient)) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(dbLock);
    if (!connection.beginTransaction()) {
        return false;
    }
    const auto fail = [this] {
        connection.rollback();
        return false;
    };
    NSUI::NSDBDataModel studies;
    if (!connection.getRecords("select id from study where patientID=?", {patient}, &studies)) {
        return fail();
    }
    std::vector<studydb::RemovalJournal::Entry> entries;
    for (int i = 0; i < studies.getRowCount(); ++i) {
        long long study = 0;
        if (!parseRowId(studies.getValue(i, 0), study)) {
            return fail();
        }
        NSUI::NSDBDataModel series;
        if (!connection.getRecords("select id,path from series where studyID=?", {study},
                                   &series)) {
            return fail();
        }
        for (int s = 0; s < series.getRowCount(); ++s) {
            long long seriesId = 0;
            // The folder is taken from the row before its id is parsed; a parse failure aborts the
            // whole delete.
            studydb::RemovalJournal::Entry entry{series.getValue(s, 1), {}};
            if (!parseRowId(series.getValue(s, 0), seriesId) ||
                !seriesFiles(connection, seriesId, entry.files) ||
                !connection.executeSql("delete from image where seriesID=?", {seriesId})) {
                return fail();
            }
            entries.push_back(entry);
        }
        if (!connection.executeSql("delete from series where studyID=?", {study})) {
            return fail();
        }
    }
    if (!connection.executeSql("delete from study where patientID=?", {patient}) ||
        !connection.executeSql("delete from patient where id=?", {patient})) {
        return fail();
    }
    if (!commitRemoval(entries)) {
        return false;
    }
    // Unlike deleteSeries, this call announces the removal.
    patientRemoved(std::to_string(patient), true);
    studydb::LibraryFiles::removeJournaled(dicomFolder, entries, false);
    return true;
}

// announceMutex is separate from dbLock. removedPatients only grows here, one entry per removed
// id.
void dicomDB::patientRemoved(const std::string& patientId, bool announce) {
    std::lock_guard<std::mutex> guard(announceMutex);
    removedPatients.insert(patientId);
    if (announce) {
        auto* data = NSUI::NSNotificationData::create();
        data->stringValue = patientId;
        NSUI::NSNotificationCenter::getInstance()->postNotification(
            this, studydb::NOTIFY_PATIENT_CHANGED, data, nullptr, true);
    }
}

// Requires an open transaction. If the commit fails, the journal is cleared, so a later start will
// not delete files whose rows survived.
bool dicomDB::commitRemoval(const std::vector<studydb::RemovalJournal::Entry>& entries) {
    // Journaled first: once the rows are gone, only the journal keeps the next start from filing
    // their files again should this run end before they are removed.
    if (!studydb::RemovalJournal::write(dicomFolder, entries)) {
        connection.rollback();
        return false;
    }
    if (!connection.commit()) {
        connection.rollback();
        studydb::RemovalJournal::clear(dicomFolder);
        return false;
    }
    return true;
}

void dicomDB::finishInterruptedRemoval() {
    std::vector<studydb::RemovalJournal::Entry> entries =
        studydb::RemovalJournal::read(dicomFolder);
    // A file that has its row was not deleted: the run ended before the commit, or the file was
    // received again and filed after it. One look-up per series folder, however many files.
    for (auto& entry : entries) {
        // One query per journaled folder lists the files that still have rows. A failed query
        // empties the entry's list, so nothing in that folder is deleted.
        NSUI::NSDBDataModel rows;
        if (!connection.getRecords("select image.file from image,series where "
                                   "image.seriesID=series.ID and series.path=?",
                                   {entry.folder}, &rows)) {
            entry.files.clear();
            continue;
        }
        std::unordered_set<std::string> named;
        for (int row = 0; row < rows.getRowCount(); ++row) {
            named.insert(rows.getValue(row, 0));
        }
        entry.files.erase(
            std::remove_if(entry.files.begin(), entry.files.end(),
                           [&named](const std::string& file) { return named.count(file) > 0; }),
            entry.files.end());
    }
    studydb::LibraryFiles::removeJournaled(dicomFolder, entries, true);
}

// The favorite and its detail rows go together. A failed commit also rolls back.
bool dicomDB::deleteFavorite(int favoriteId) {
    std::lock_guard<std::recursive_mutex> guard(dbLock);
    if (!connection.beginTransaction()) {
        return false;
    }
    if (!connection.executeSql("delete from favorite where ID=?", {favoriteId}) ||
        !connection.executeSql("delete from favoriteDetail where favoriteID=?", {favoriteId}) ||
        !connection.commit()) {
        connection.rollback();
        return false;
    }
    return true;
}

// sql must bind the patient id as its only parameter; ?1 may repeat it. An empty result counts as
// failure, which is how patientExists answers. The result of the commit is not checked.
bool dicomDB::readPatientRow(const std::string& patientId, const std::string& sql,
                             NSUI::NSDBDataModel* rows) {
    long long patient = 0;
    if (!parseRowId(patientId, patient)) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(dbLock);
    if (!connection.beginTransaction()) {
        return false;
    }
    if (!connection.getRecords(sql, {patient}, rows) || rows->getRowCount() == 0) {
        connection.rollback();
        return false;
    }
    connection.commit();
    return true;
}

bool dicomDB::patientExists(const std::string& patientId) {
    NSUI::NSDBDataModel rows;
    return readPatientRow(patientId, "select id from patient where id=?", &rows);
}

// All three counts come from one row. For example, 2 studies holding 3 series with 40 images
// yields 2, 3 and 40. The outputs are untouched on failure.
bool dicomDB::patientCounts(const std::string& patientId, int& studies, int& series, int& images) {
    NSUI::NSDBDataModel rows;
    if (!readPatientRow(
            patientId,
            "select (select count() from study where patientID=?1),(select count() from study,"
            "series where study.patientID=?1 and series.studyID=study.ID),(select count() from "
            "study,series,image where study.patientID=?1 and series.studyID=study.ID and "
            "image.seriesID=series.ID)",
            &rows) ||
        rows.getColumnCount(0) < 3) {
        return false;
    }
    studies = std::atoi(rows.getValue(0, 0).c_str());
    series = std::atoi(rows.getValue(0, 1).c_str());
    images = std::atoi(rows.getValue(0, 2).c_str());
    return true;
}

// Returns 0 when the query fails or gives no row or column.
int dicomDB::getMaxId(const std::string& table, const std::string& column) {
    std::lock_guard<std::recursive_mutex> guard(dbLock);
    NSUI::NSDBDataModel rows;
    // Table and column are the program's own names, never data; names cannot be bound.
    if (!connection.getRecords("select max(" + column + ") from " + table, &rows)) {
        NSUI::debugLog("failed to search DB.");
        connection.rollback();
        return 0;
    }
    if (rows.getRowCount() == 0 || rows.getColumnCount(0) == 0) {
        return 0;
    }
    return std::atoi(rows.getValue(0, 0).c_str());
}
