#pragma once

#include "dcmsdk/DCM_MESSAGE.h"
#include "dcmsdk/LanguageType.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class dicomDB;

namespace studydb {

// Brings the study library back in line with its storage folder after a run that did not shut
// down, or that left an acknowledged object without its row: the files on disk are the truth. A
// marker file in the storage folder exists while the library runs and outlives a run whose rows
// fell behind its files, so finding it at start-up means the last run ended unclean.
class StoreReconciler {
public:
    struct Outcome {
        int partialsRemoved = 0;  // the temporaries of writes cut off in series folders
        int filed = 0;            // stored objects that had no image row
        int notFiled = 0;         // stored objects still without a row (the database refused)
        int setAside = 0;         // stored objects their series' recorded folder cannot take
        int unreadable = 0;       // files in series folders that are no DICOM object
        // The records of the objects not filed, to be filed once the database takes them.
        std::vector<std::unique_ptr<dcmSDK::DCM_MESSAGE>> waiting;
        // The run stopped before every object was looked at.
        bool stopped = false;
    };

    // How a reconcile that runs beside the node reports and ends.
    struct Watch {
        // Objects looked at so far of those to look at; called without a lock held, after the
        // listing and after each object.
        std::function<void(std::size_t done, std::size_t total)> progress;
        // An image row was added: the filed file's JSON, as an arrival announces it. Called
        // without a lock held.
        std::function<void(const std::string& json)> filed;
        // A copy with other content took the place of an image's file: the series folder, as
        // the series row records it. Called without a lock held.
        std::function<void(const std::string& seriesFolder)> replaced;
        // Set: the reconcile ends after the object, or the listing entry, it is at.
        const std::atomic<bool>* stop = nullptr;
        // What was last written before it is a leftover of an earlier run.
        std::filesystem::file_time_type runStart = std::filesystem::file_time_type::max();
    };

    static bool lastRunEndedUnclean(const std::string& dicomFolder);
    static void markRunning(const std::string& dicomFolder);
    static void markStopped(const std::string& dicomFolder);

    // Empties the node's partial-file folder: run before the node starts. How many went.
    static int removePartialFiles(const std::string& dicomFolder);
    // Removes the temporaries of cut-off writes from the series folders and files every object
    // in a series folder that has no image row, reading texts without Specific Character Set in
    // language. Listings are compared with rows; only files without a row are parsed. An object
    // that can never be filed is set aside. The database must be ready. It may run beside the
    // node and the worker: an object they file meanwhile is found filed, or filed once.
    static Outcome reconcile(dicomDB& database, dcmSDK::LanguageType language, const Watch& watch);
    // Called by a reconcile once it has listed the library, before it files anything:
    // how a test holds it there (the program sets none). Set it before the start.
    static void setBeforeFiling(std::function<void()> hook);
    // Called by a reconcile after each image it filed, once it is announced, with no lock held:
    // how a test holds it between two filings (the program sets none). Set it before the start.
    static void setAfterFiled(std::function<void()> hook);
    // The same, unwatched.
    static Outcome reconcile(dicomDB& database, dcmSDK::LanguageType language);
};

}  // namespace studydb
