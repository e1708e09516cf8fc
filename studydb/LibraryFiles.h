#pragma once

#include "dcmsdk/DCM_MESSAGE.h"
#include "dcmsdk/DcmFilePlacer.h"
#include "studydb/RemovalJournal.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

namespace studydb {

// Every change to the files of the library's series folders: the node and the import (through
// ArrivalLedger, which places with dcmsdk's DcmFilePlacer), the filing, the deletion and the
// reconcile go through it, and the scan and the sender list a folder with the names it keeps
// (dcmsdk's SeriesFolderNames). Folders are given relative to the DICOM folder `root` (ending in
// "/"), series folders as patient/study/series with or without a trailing "/"; a stored folder
// that is not one, or that leads out of the library or into its reformat folder, is refused.
class LibraryFiles {
public:
    // --- filing ---

    // Moves an arrival from the folder the node made for it to the folder its series has in the
    // library, after the copies of its object there, and removes the arrival's folders as far as
    // they are empty. The name it took there; empty when the recorded folder is refused or the
    // file cannot be moved there.
    static std::string moveToRecordedFolder(const std::string& root, const std::string& arrived,
                                            const std::string& recorded, const std::string& name);
    enum class FiledOver {
        kFailed,    // the copy could not be renamed or removed
        kRemoved,   // an earlier copy, or one equal byte for byte to the image: it went
        kReplaced,  // the image's file now holds the copy's other content
    };
    // An arrival compared byte for byte with its object's image (the earliest copy its series
    // folder holds), and which files the two were then.
    struct Comparison {
        bool equal = false;
        dcmSDK::DcmFilePlacer::Identity arrived;
        dcmSDK::DcmFilePlacer::Identity image;
    };
    // Compares arrival `arrived` of series folder `folder` with its image: done before the
    // filing takes the library's lock, so that no decision waiting for that lock waits for a
    // whole file's reading.
    static Comparison compareWithImage(const std::string& root, const std::string& folder,
                                       const std::string& arrived);
    // Puts the newest copy of an image in the image's place (arrived over held, in folder), and
    // clears the series' caches: they may list the copy by its waiting name. An earlier copy
    // (ArrivalLedger) is removed instead, and so is a copy `compared` found equal to held when
    // neither file changed since; the caches then stay.
    static FiledOver fileOver(const std::string& root, const std::string& folder,
                              const std::string& arrived, const std::string& held,
                              const Comparison& compared);
    // The steps of filing a copy over its image a test may stop at (the program sets no hook):
    // the comparison with the image, and the moment between the removal of the copies before
    // the newest and its renaming into the image's place.
    enum class FilingStep { kComparing, kReplacing };
    static void setFilingHook(std::function<void(FilingStep step, const std::string& file)> hook);
    // Removes the series' scan and voxel caches and its thumbnails: a file of the series changed.
    static void clearSeriesCaches(const std::string& root, const std::string& folder);

    // Writes thumbnail n of a series folder (absolute, ending in "/") with `write`, given the
    // partial file to write and saying whether it wrote it whole: the list never loads a
    // half-written picture. False when no thumbnail was written.
    static bool writeThumbnail(const std::string& folder, int n,
                               const std::function<bool(const std::string& partial)>& write);

    // --- setting aside ---

    // Moves the record's file to ".unfiled/" + its series folder + its name, where no start files
    // it again, and logs where it went: an object the folder its series records cannot take.
    // False, with the file where it was, when it cannot be moved.
    static bool setAside(const std::string& root, const dcmSDK::DCM_MESSAGE& record);

    // --- journalled removal ---

    // Sets the journaled files aside, clears the journal, then removes the set-aside files,
    // the series' thumbnails and temporaries, and the series, study and patient folders as far
    // as they are empty. Replaying a journal, a file is left alone while its set-aside file is
    // there: the deletion's own went aside before the run ended.
    static void removeJournaled(const std::string& root,
                                const std::vector<RemovalJournal::Entry>& entries, bool replaying);

    // --- listing for the reconcile ---

    struct Listing {
        // (series folder ending in "/", file name) of every image and waiting copy that has
        // no image row.
        std::vector<std::pair<std::string, std::string>> unfiled;
        // The temporaries of writes cut off in series folders.
        std::vector<std::string> leftovers;
        // Stopped before the end: the listing is partial.
        bool stopped = false;
    };
    // Lists the series folders of the library against "series path" + "file" of every image row;
    // a set `stop` ends it at the next entry, so that whoever waits for the lister waits for one
    // entry, never for a whole library.
    static Listing listUnfiled(const std::string& root,
                               const std::unordered_set<std::string>& filed,
                               const std::atomic<bool>* stop = nullptr);
    // Empties the node's partial-file folder, before the node writes there; how many went.
    static int emptyPartialFolder(const std::string& root);
    // Removes the listing's leftovers last written before `runStart`: the writes of the running
    // program are its own. How many went.
    static int removeLeftovers(const Listing& listing, std::filesystem::file_time_type runStart);
};

}  // namespace studydb
