#include "studydb/LibraryFiles.h"

#include "dcmsdk/DcmFilePlacer.h"
#include "dcmsdk/SeriesFolderNames.h"
#include "engine/base/Utils.h"
#include "imagesdk/io/FolderBuffer.h"
#include "studydb/ArrivalLedger.h"
#include "studydb/SeriesCopies.h"
#include "studydb/StudyPaths.h"
#include "toolkit/core/DebugLog.h"

#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

using dcmSDK::SeriesFolderNames;

namespace studydb {

namespace {

const char* const kPartialFolder = ".incoming";
const char* const kUnfiledFolder = ".unfiled/";
const char* const kReformatFolder = "reformat";

// The series folder as an absolute path, or empty when its stored path is not one the library
// may change: only a series folder at its own depth, never the reformat folder.
std::string seriesFolderPath(const std::string& root, const std::string& folder) {
    if (leadingComponents(folder, 1) == kReformatFolder) {
        return std::string();
    }
    return folderInside(root, folder, kSeriesFolderDepth);
}

// Set by a test while filing may run: read under its mutex, called outside it.
struct FilingHook {
    std::mutex mutex;
    std::function<void(LibraryFiles::FilingStep, const std::string&)> hook;
};

FilingHook& filingHook() {
    static FilingHook hook;
    return hook;
}

void atFilingStep(LibraryFiles::FilingStep step, const std::string& file) {
    std::function<void(LibraryFiles::FilingStep, const std::string&)> hook;
    {
        std::lock_guard<std::mutex> guard(filingHook().mutex);
        hook = filingHook().hook;
    }
    if (hook) {
        hook(step, file);
    }
}

// Removes the series folder, then its study and patient folders, each only while it is empty.
void removeEmptyFolders(const std::string& root, const std::string& folder) {
    const std::string path = folderInside(root, folder, kSeriesFolderDepth);
    if (path.empty()) {
        return;
    }
    // Removing a folder that is not empty fails and leaves it and its parents.
    std::error_code error;
    fs::path empty = path;
    for (int level = 0; level < kSeriesFolderDepth && fs::remove(empty, error); ++level) {
        empty = empty.parent_path();
    }
}

void setAsideForRemoval(const std::string& root, const RemovalJournal::Entry& entry,
                        bool replaying) {
    const std::string folder = seriesFolderPath(root, entry.folder);
    if (folder.empty()) {
        return;
    }
    std::error_code error;
    for (const std::string& file : entry.files) {
        if (!isRelativeFolder(file, 1)) {
            continue;
        }
        const std::string aside = folder + "/" + SeriesFolderNames::setAsideName(file);
        if (replaying && fs::exists(aside, error)) {
            continue;
        }
        fs::rename(folder + "/" + file, aside, error);
    }
    // The copy numbers of the folder are read again when next it is placed into.
    SeriesCopies::changed(root + leadingComponents(entry.folder, kSeriesFolderDepth) + "/");
}

void removeSetAside(const std::string& root, const RemovalJournal::Entry& entry) {
    // Stored paths are data. Only the deleted rows' files went aside; the node may be filing new
    // ones into the same folder, and a folder goes only once it is empty.
    const std::string folder = seriesFolderPath(root, entry.folder);
    if (folder.empty()) {
        return;
    }
    std::error_code error;
    // Thumbnails and temporaries describe the series as it was; a new arrival makes its own.
    std::vector<fs::path> companions;
    for (const auto& item : fs::directory_iterator(folder, error)) {
        if (SeriesFolderNames::isCompanion(item.path().filename().string()) &&
            !item.is_directory(error)) {
            companions.push_back(item.path());
        }
    }
    for (const fs::path& companion : companions) {
        fs::remove(companion, error);
    }
    // The scan and voxel caches list the removed images.
    LibraryFiles::clearSeriesCaches(root, entry.folder);
    // The study and patient folders go with their last series only.
    removeEmptyFolders(root, entry.folder);
}

}  // namespace

std::string LibraryFiles::moveToRecordedFolder(const std::string& root, const std::string& arrived,
                                               const std::string& recorded,
                                               const std::string& name) {
    if (!isRelativeFolder(recorded, kSeriesFolderDepth) ||
        leadingComponents(recorded, 1) == kReformatFolder || !isRelativeFolder(name, 1)) {
        NSUI::debugLog("series folder of the library refused");
        return std::string();
    }
    const std::string folder = folderInside(root, recorded, kSeriesFolderDepth);
    if (folder.empty()) {
        return std::string();
    }
    // Placed after the copies the recorded folder holds, never over its image: the filing
    // then puts the newest in the image's place.
    const std::string object =
        SeriesFolderNames::copiedName(name).empty() ? name : SeriesFolderNames::copiedName(name);
    std::error_code error;
    const std::string placed =
        ArrivalLedger::place(root + arrived + name, root,
                             leadingComponents(recorded, kSeriesFolderDepth), object, error);
    if (placed.empty()) {
        return std::string();
    }
    SeriesCopies::Held(root + leadingComponents(arrived, kSeriesFolderDepth) + "/").removed(name);
    removeEmptyFolders(root, arrived);
    return placed;
}

LibraryFiles::Comparison LibraryFiles::compareWithImage(const std::string& root,
                                                        const std::string& folder,
                                                        const std::string& arrived) {
    Comparison comparison;
    if (!isRelativeFolder(folder, kSeriesFolderDepth) || !isRelativeFolder(arrived, 1)) {
        return comparison;
    }
    const std::string path = root + leadingComponents(folder, kSeriesFolderDepth) + "/";
    const std::string copied = SeriesFolderNames::copiedName(arrived);
    const std::string name = copied.empty() ? arrived : copied;
    std::string image;
    {
        SeriesCopies::Held held(path);
        const std::vector<int>& numbers = held.numbers(name);
        if (!numbers.empty()) {
            image = SeriesFolderNames::copyName(name, numbers.front());
        }
    }
    if (image.empty() || image == arrived) {
        return comparison;
    }
    atFilingStep(FilingStep::kComparing, arrived);
    comparison.equal = dcmSDK::DcmFilePlacer::sameBytes(path + arrived, path + image,
                                                        comparison.arrived, comparison.image);
    return comparison;
}

LibraryFiles::FiledOver LibraryFiles::fileOver(const std::string& root, const std::string& folder,
                                               const std::string& arrived, const std::string& held,
                                               const Comparison& compared) {
    if (!isRelativeFolder(folder, kSeriesFolderDepth) || !isRelativeFolder(held, 1) ||
        !isRelativeFolder(arrived, 1)) {
        return FiledOver::kFailed;
    }
    const std::string path = root + leadingComponents(folder, kSeriesFolderDepth) + "/";
    // Only the copy that came last takes the image's place; an earlier one goes.
    if (ArrivalLedger::settle(path, arrived, held) != ArrivalLedger::Standing::kNewest) {
        return FiledOver::kRemoved;
    }
    std::error_code error;
    // A copy equal to its image changes nothing: it goes, and the series' caches stay. Either
    // file changed since the comparison: the copy takes the image's place, which is never wrong.
    dcmSDK::DcmFilePlacer::Identity image;
    dcmSDK::DcmFilePlacer::Identity copy;
    if (compared.equal && dcmSDK::DcmFilePlacer::identityOf(path + held, image) &&
        image == compared.image && dcmSDK::DcmFilePlacer::identityOf(path + arrived, copy) &&
        copy == compared.arrived) {
        fs::remove(path + arrived, error);
        if (error) {
            return FiledOver::kFailed;
        }
        SeriesCopies::Held(path).removed(arrived);
        return FiledOver::kRemoved;
    }
    atFilingStep(FilingStep::kReplacing, arrived);
    {
        SeriesCopies::Held copies(path);
        fs::rename(path + arrived, path + held, error);
        if (!error) {
            copies.removed(arrived);
            copies.added(held);
        }
    }
    if (error) {
        NSUI::debugLog("failed to put a received copy in its image's place");
        return FiledOver::kFailed;
    }
    clearSeriesCaches(root, folder);
    return FiledOver::kReplaced;
}

void LibraryFiles::setFilingHook(
    std::function<void(FilingStep step, const std::string& file)> hook) {
    std::lock_guard<std::mutex> guard(filingHook().mutex);
    filingHook().hook = std::move(hook);
}

void LibraryFiles::clearSeriesCaches(const std::string& root, const std::string& folder) {
    if (!isRelativeFolder(folder, kSeriesFolderDepth)) {
        return;
    }
    const std::string path = root + leadingComponents(folder, kSeriesFolderDepth);
    isImageSDK::removeFolderBufferRelative(path);
    // Looked up first: an unlink takes the folder's lock even for a missing file, and the node is
    // writing into this folder.
    std::error_code error;
    for (int i = 0; i < SeriesFolderNames::kThumbnailCount; ++i) {
        const std::string thumbnail = path + "/" + SeriesFolderNames::thumbnailName(i);
        if (fs::exists(thumbnail, error)) {
            fs::remove(thumbnail, error);
        }
    }
}

bool LibraryFiles::writeThumbnail(const std::string& folder, int n,
                                  const std::function<bool(const std::string& partial)>& write) {
    const std::string partial = folder + SeriesFolderNames::partialThumbnailName(n);
    std::error_code error;
    bool written = write(partial);
    if (written) {
        fs::rename(partial, folder + SeriesFolderNames::thumbnailName(n), error);
        written = !error;
    }
    fs::remove(partial, error);
    return written;
}

bool LibraryFiles::setAside(const std::string& root, const dcmSDK::DCM_MESSAGE& record) {
    const std::string folder = record.SeriesFolder;
    const std::string name = record.FileName;
    if (root.empty() || !isRelativeFolder(folder, kSeriesFolderDepth) ||
        !isRelativeFolder(name, 1)) {
        return false;
    }
    const std::string aside = root + kUnfiledFolder + folder;
    std::error_code error;
    fs::create_directories(aside, error);
    if (error) {
        return false;
    }
    const std::string from = root + folder + name;
    fs::rename(from, aside + name, error);
    if (error) {
        return false;
    }
    SeriesCopies::Held(root + leadingComponents(folder, kSeriesFolderDepth) + "/").removed(name);
    clearSeriesCaches(root, folder);
    removeEmptyFolders(root, folder);
    cocos2d::log("%s cannot be filed: the folder its series has in the library cannot take it; "
                 "kept as %s",
                 from.c_str(), (aside + name).c_str());
    return true;
}

void LibraryFiles::removeJournaled(const std::string& root,
                                   const std::vector<RemovalJournal::Entry>& entries,
                                   bool replaying) {
    // The node moves a new copy of an object in under its bare name as soon as that is free, and
    // files it once the database's lock is let go. Every file goes aside before the journal
    // does, so a run ending in between leaves beside such a copy the trace that it is not the
    // deletion's.
    for (const auto& entry : entries) {
        setAsideForRemoval(root, entry, replaying);
    }
    RemovalJournal::clear(root);
    for (const auto& entry : entries) {
        removeSetAside(root, entry);
    }
}

LibraryFiles::Listing LibraryFiles::listUnfiled(const std::string& root,
                                                const std::unordered_set<std::string>& filed,
                                                const std::atomic<bool>* stop) {
    Listing listing;
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (stop != nullptr && stop->load()) {
            listing.stopped = true;
            break;
        }
        const std::string name = it->path().filename().string();
        const bool directory = it->is_directory(error);
        if (directory) {
            // Hidden folders (the partial files, the set-aside objects) and the reformat output
            // hold no series, and nothing is filed below a series folder.
            if (SeriesFolderNames::isHidden(name) || (it.depth() == 0 && name == kReformatFolder) ||
                it.depth() >= kSeriesFolderDepth) {
                it.disable_recursion_pending();
            }
            continue;
        }
        if (it.depth() != kSeriesFolderDepth) {
            continue;
        }
        if (SeriesFolderNames::isCompanion(name)) {
            if (SeriesFolderNames::isCutOffWrite(name)) {
                listing.leftovers.push_back(it->path().string());
            }
            continue;
        }
        const std::string path = it->path().string();
        const std::string folder =
            path.substr(root.size(), path.size() - root.size() - name.size());
        if (filed.count(folder + name) == 0) {
            listing.unfiled.emplace_back(folder, name);
        }
    }
    return listing;
}

int LibraryFiles::emptyPartialFolder(const std::string& root) {
    int removed = 0;
    std::error_code error;
    // Partial files were never acknowledged: their senders send them again.
    for (const auto& entry : fs::directory_iterator(root + kPartialFolder, error)) {
        std::error_code removing;
        if (fs::remove_all(entry.path(), removing) > 0) {
            ++removed;
        }
    }
    return removed;
}

int LibraryFiles::removeLeftovers(const Listing& listing, fs::file_time_type runStart) {
    int removed = 0;
    for (const std::string& leftover : listing.leftovers) {
        std::error_code error;
        const fs::file_time_type written = fs::last_write_time(leftover, error);
        if (!error && written < runStart && fs::remove(leftover, error)) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace studydb
