#include "studydb/SeriesCopies.h"

#include "dcmsdk/DcmFilePlacer.h"
#include "dcmsdk/SeriesFolderNames.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <unordered_map>

using dcmSDK::DcmFilePlacer;
using dcmSDK::SeriesFolderNames;

namespace studydb {

struct SeriesCopies::Folder {
    std::string path;
    std::mutex mutex;
    // Under mutex.
    bool listed = false;
    DcmFilePlacer::CopyNumbers copies;
};

namespace {

// Folders kept past their use; more are let go as they come, the unused ones first, and listed
// again when they are used again.
const std::size_t kKeptFolders = 256;

std::atomic<unsigned long> listingCount{0};

// The object a file of a series folder is a copy of, and its number.
std::pair<std::string, int> copyOf(const std::string& file) {
    const std::string copied = SeriesFolderNames::copiedName(file);
    const std::string name = copied.empty() ? file : copied;
    return {name, DcmFilePlacer::copyNumber(file, name)};
}

}  // namespace

struct SeriesCopies::Registry {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<Folder>> folders;
};

SeriesCopies::Registry& SeriesCopies::registry() {
    static Registry registry;
    return registry;
}

std::shared_ptr<SeriesCopies::Folder> SeriesCopies::find(const std::string& path, bool make) {
    // One record per folder however its path is spelled ("a//b/", "a/./b/").
    const std::string folder = std::filesystem::path(path).lexically_normal().string();
    std::lock_guard<std::mutex> guard(registry().mutex);
    auto& folders = registry().folders;
    const auto found = folders.find(folder);
    if (found != folders.end() || !make) {
        return found == folders.end() ? nullptr : found->second;
    }
    // A record held by nobody but this map is taken only under its mutex: dropping it leaves no
    // second record of a folder in use.
    if (folders.size() >= kKeptFolders) {
        for (auto it = folders.begin(); it != folders.end();) {
            it = it->second.use_count() == 1 ? folders.erase(it) : std::next(it);
        }
    }
    auto made = std::make_shared<Folder>();
    made->path = path;
    folders.emplace(folder, made);
    return made;
}

SeriesCopies::Held::Held(const std::string& folder)
    : folder_(find(folder, true)), lock_(folder_->mutex) {
    if (!folder_->listed) {
        list();
    }
}

SeriesCopies::Held::~Held() = default;

void SeriesCopies::Held::list() {
    folder_->copies = DcmFilePlacer::listCopies(folder_->path);
    folder_->listed = true;
    ++listingCount;
}

const std::vector<int>& SeriesCopies::Held::numbers(const std::string& name) {
    static const std::vector<int> none;
    const auto found = folder_->copies.find(name);
    return found == folder_->copies.end() ? none : found->second;
}

std::string SeriesCopies::Held::newest(const std::string& name) {
    const std::vector<int>& copies = numbers(name);
    return copies.empty() ? std::string() : SeriesFolderNames::copyName(name, copies.back());
}

std::string SeriesCopies::Held::place(const std::string& source, const std::string& name,
                                      std::error_code& error) {
    std::string placed =
        DcmFilePlacer::placeAfter(source, folder_->path, name, numbers(name), error);
    if (placed.empty() && error == std::errc::file_exists) {
        // Something the numbers did not know of took the name: the folder says what it holds.
        list();
        placed = DcmFilePlacer::placeAfter(source, folder_->path, name, numbers(name), error);
    }
    if (!placed.empty()) {
        added(placed);
    }
    return placed;
}

void SeriesCopies::Held::added(const std::string& file) {
    if (SeriesFolderNames::isCompanion(file)) {
        return;
    }
    const auto [name, number] = copyOf(file);
    std::vector<int>& copies = folder_->copies[name];
    const auto at = std::lower_bound(copies.begin(), copies.end(), number);
    if (at == copies.end() || *at != number) {
        copies.insert(at, number);
    }
}

void SeriesCopies::Held::removed(const std::string& file) {
    const auto [name, number] = copyOf(file);
    const auto found = folder_->copies.find(name);
    if (found == folder_->copies.end()) {
        return;
    }
    std::vector<int>& copies = found->second;
    const auto at = std::lower_bound(copies.begin(), copies.end(), number);
    if (at != copies.end() && *at == number) {
        copies.erase(at);
    }
    if (copies.empty()) {
        folder_->copies.erase(found);
    }
}

void SeriesCopies::Held::relist() {
    list();
}

void SeriesCopies::changed(const std::string& folder) {
    if (const std::shared_ptr<Folder> known = find(folder, false)) {
        std::lock_guard<std::mutex> guard(known->mutex);
        known->listed = false;
        known->copies.clear();
    }
}

void SeriesCopies::forget(const std::string& root) {
    // Each record is emptied under its own mutex: a holder keeps what it holds to its end.
    const std::string prefix = std::filesystem::path(root).lexically_normal().string();
    std::vector<std::shared_ptr<Folder>> under;
    {
        // The map's lock is not held while a record's is awaited.
        std::lock_guard<std::mutex> guard(registry().mutex);
        for (const auto& [path, folder] : registry().folders) {
            if (path.compare(0, prefix.size(), prefix) == 0) {
                under.push_back(folder);
            }
        }
    }
    for (const std::shared_ptr<Folder>& folder : under) {
        std::lock_guard<std::mutex> guard(folder->mutex);
        folder->listed = false;
        folder->copies.clear();
    }
}

unsigned long SeriesCopies::listings() {
    return listingCount.load();
}

}  // namespace studydb
