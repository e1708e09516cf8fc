/*
 * Keeps a ".running" marker in a library folder and files into the database the objects on disk
 * that have no image row. reconcile reads every filed image path, lists the unfiled files and
 * removes leftovers. For each unfiled file it reads the tags, looks up its ids under the database
 * lock, and then sets it aside, files it over a known image, skips an older copy, inserts a new
 * row, or keeps it waiting. Watch carries the stop flag, progress reporting and notifications,
 * while two process-wide hooks run before the loop and after each new row.
 */
#include "studydb/StoreReconciler.h"

#include "dcmsdk/DCM_MESSAGE.h"
#include "dcmsdk/dcmReadTag.h"
#include "studydb/LibraryFiles.h"
#include "studydb/ReceivedFileJson.h"
#include "studydb/dicomDB.h"
#include "toolkit/core/NSDBUtil.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace studydb {

namespace {

const char* const kMarkerName = ".running";

// Function-local statics hold the hooks that setBeforeFiling and setAfterFiled replace, shared by
// every reconcile in the process.
std::function<void()>& beforeFiling() {
    static std::function<void()> hook;
    return hook;
}

std::function<void()>& afterFiled() {
    static std::function<void()> hook;
    return hook;
}

// "series path" + "file" of every image row.
std::unordered_set<std::string> filedImages(dicomDB& database) {
    std::unordered_set<std::string> filed;
    std::lock_guard<std::recursive_mutex> guard(database.getLock());
    NSUI::NSDBDataModel rows;
    if (!database.getConnection().getRecords(
            "select series.path,image.file from image,series where image.seriesID=series.ID",
            &rows)) {
        // A failed query gives an empty set, as if no image were filed.
        return filed;
    }
    filed.reserve(static_cast<std::size_t>(rows.getRowCount()));
    for (int row = 0; row < rows.getRowCount(); ++row) {
        // Each key joins the series path and the file name with nothing between them.
        filed.insert(rows.getValue(row, 0) + rows.getValue(row, 1));
    }
    return filed;
}

}  // namespace

bool StoreReconciler::lastRunEndedUnclean(const std::string& dicomFolder) {
    std::error_code error;
    // A folder that cannot be checked makes exists return false, so the last run counts as clean.
    return fs::exists(dicomFolder + kMarkerName, error);
}

void StoreReconciler::markRunning(const std::string& dicomFolder) {
    // Only the marker's existence is checked later; truncation just replaces any leftover content.
    std::ofstream(dicomFolder + kMarkerName, std::ios::trunc) << "running\n";
}

void StoreReconciler::markStopped(const std::string& dicomFolder) {
    std::error_code error;
    fs::remove(dicomFolder + kMarkerName, error);
}

void StoreReconciler::setBeforeFiling(std::function<void()> hook) {
    beforeFiling() = std::move(hook);
}

void StoreReconciler::setAfterFiled(std::function<void()> hook) {
    afterFiled() = std::move(hook);
}

int StoreReconciler::removePartialFiles(const std::string& dicomFolder) {
    return LibraryFiles::emptyPartialFolder(dicomFolder);
}

StoreReconciler::Outcome StoreReconciler::reconcile(dicomDB& database,
                                                    dcmSDK::LanguageType language) {
    return reconcile(database, language, Watch());
}

StoreReconciler::Outcome
StoreReconciler::reconcile(dicomDB& database, dcmSDK::LanguageType language, const Watch& watch) {
    Outcome outcome;
    const std::string root = database.getDicomRoot();
    // No other process writes into a held library. An object the node stores after the rows
    // were read is listed too; filing finds it filed, or files it once.
    const auto stopped = [&watch] { return watch.stop != nullptr && watch.stop->load(); };
    // A stop requested before listing returns without reading the database or the disk.
    if (stopped()) {
        outcome.stopped = true;
        return outcome;
    }
    const LibraryFiles::Listing listing =
        LibraryFiles::listUnfiled(root, filedImages(database), watch.stop);
    if (listing.stopped) {
        outcome.stopped = true;
        return outcome;
    }
    outcome.partialsRemoved = LibraryFiles::removeLeftovers(listing, watch.runStart);
    const std::size_t total = listing.unfiled.size();
    std::size_t done = 0;
    if (watch.progress) {
        // The first report is 0 of total, before the hook runs.
        watch.progress(done, total);
    }
    if (beforeFiling()) {
        beforeFiling()();
    }
    dcmSDK::dcmReadTag tags;
    tags.language = language;
    for (const auto& [folder, name] : listing.unfiled) {
        if (stopped()) {
            outcome.stopped = true;
            break;
        }
        // Progress is reported before each file after the first, and once more after the loop.
        // With 3 files the reports are (0,3), (1,3), (2,3) and (3,3).
        if (watch.progress && done > 0) {
            watch.progress(done, total);
        }
        ++done;
        // An unreadable file still counts in `done`.
        if (!tags.setFile((root + folder + name).c_str())) {
            ++outcome.unreadable;
            continue;
        }
        auto record = std::make_unique<dcmSDK::DCM_MESSAGE>();
        record->fillFrom(tags);
        dcmSDK::DCM_MESSAGE::setText(record->FileName, sizeof(record->FileName), name.c_str());
        dcmSDK::DCM_MESSAGE::setText(record->SeriesFolder, sizeof(record->SeriesFolder),
                                     folder.c_str());
        // The file comparison is made before the lock is taken.
        const LibraryFiles::Comparison compared =
            LibraryFiles::compareWithImage(root, folder, name);
        // One hold from the lookup to the rows, as the worker files: the node's own filing of
        // the same object comes before or after, never between.
        std::unique_lock<std::recursive_mutex> guard(database.getLock());
        recordIds ids;
        // If findRecordIds fails, this stays kWaiting and the record lands in `waiting`.
        dicomDB::Placing placed = dicomDB::Placing::kWaiting;
        if (database.findRecordIds(*record, ids)) {
            placed = database.fileIntoRecordedFolder(*record, ids);
        }
        const bool known = ids.image;
        // A copy taken before insertReceivedFile updates `ids`, so describe can tell which records
        // this filing created.
        const recordIds before = ids;
        // A refused file that setAside cannot move falls through to the last branch and waits.
        if (placed == dicomDB::Placing::kRefused && LibraryFiles::setAside(root, *record)) {
            ++outcome.setAside;
        } else if (placed == dicomDB::Placing::kPlaced && known) {
            if (database.fileOverKnownImage(*record, ids, compared) && watch.replaced) {
                // The lock is released before calling back, so watchers run without holding the
                // database lock; the unique_lock then does not unlock again at scope end.
                guard.unlock();
                watch.replaced(record->SeriesFolder);
            }
        } else if (placed == dicomDB::Placing::kPlaced && !database.newestOfItsObject(*record)) {
            // An older copy of its object is left on disk, is not counted, and is not kept
            // waiting.
            continue;
        } else if (placed == dicomDB::Placing::kPlaced &&
                   database.insertReceivedFile(*record, ids)) {
            LibraryFiles::clearSeriesCaches(root, record->SeriesFolder);
            ++outcome.filed;
            guard.unlock();
            if (watch.filed) {
                watch.filed(ReceivedFileJson::describe(*record, before, ids));
            }
            if (afterFiled()) {
                afterFiled()();
            }
        } else {
            ++outcome.notFiled;
            // Waiting records move into the outcome with their filled tags, so the caller can try
            // filing them again.
            outcome.waiting.push_back(std::move(record));
        }
    }
    // No final report is made when stopped, so the last report seen is the count before the stop.
    if (watch.progress && !outcome.stopped) {
        watch.progress(done, total);
    }
    return outcome;
}

}  // namespace studydb
