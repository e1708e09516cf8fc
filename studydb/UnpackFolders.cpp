/*
 * Hands out numbered folders below one base folder for unpacking archives, and on the next run
 * settles whatever an earlier run left there. A folder counts as whole only once its sibling
 * marker exists; markerOf names that marker and markWhole writes it. claim skips any number that
 * already has a marker or a folder. finishLeft imports marked folders, deletes unmarked ones and
 * drops markers whose folder is gone.
 */
#include "studydb/UnpackFolders.h"

#include "studydb/importDcm.h"

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace studydb {

namespace {

const char* const kWholeMark = ".unpacked";

}  // namespace

UnpackFolders::UnpackFolders(std::string base) : base(std::move(base)) {}

std::string UnpackFolders::claim() const {
    std::error_code error;
    fs::create_directories(base, error);
    // Numbers are tried from 1 upward. create_directory reports an existing folder as false
    // without an error, so the loop moves on, and only a real failure ends it with an empty
    // result. With "1/" present and "2.unpacked" left behind, the result is base + "3/".
    for (unsigned number = 1;; ++number) {
        const std::string folder = base + std::to_string(number) + "/";
        // A marker whose folder is being removed still speaks for that number.
        if (fs::exists(markerOf(folder), error)) {
            continue;
        }
        if (fs::create_directory(folder, error)) {
            return folder;
        }
        if (error) {
            return std::string();
        }
    }
}

std::string UnpackFolders::markerOf(const std::string& folder) {
    std::string name = folder;
    while (!name.empty() && name.back() == '/') {
        name.pop_back();
    }
    return name + kWholeMark;
}

bool UnpackFolders::markWhole(const std::string& folder) {
    std::ofstream marker(markerOf(folder));
    marker.close();
    return !marker.fail();
}

void UnpackFolders::finishLeft(importDcm& importer) const {
    std::error_code error;
    std::vector<fs::path> folders;
    std::vector<fs::path> markers;
    // Entries are gathered first and acted on afterwards, so nothing is removed while the
    // directory iterator is open. An iteration error ends the scan early.
    for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory(error)) {
            folders.push_back(it->path());
        } else if (it->path().extension() == kWholeMark) {
            markers.push_back(it->path());
        }
    }
    for (const fs::path& folder : folders) {
        const std::string marker = markerOf(folder.string());
        if (fs::exists(marker, error)) {
            importer.importAndRemoveFolder(folder.string() + "/", marker);
        } else {
            fs::remove_all(folder, error);
        }
    }
    for (const fs::path& marker : markers) {
        fs::path folder = marker;
        folder.replace_extension();
        if (!fs::is_directory(folder, error)) {
            fs::remove(marker, error);
        }
    }
}

}  // namespace studydb
