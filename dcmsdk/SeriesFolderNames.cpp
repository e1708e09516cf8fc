/*
 * Decides which files of a series folder are images and which are companions, and lists a folder
 * tree's images. Copy names are name + "-" + number, and copiedName reverses that. listImages uses
 * copiedName to keep, for each object in each folder, only the file with the lowest number.
 */
#include "dcmsdk/SeriesFolderNames.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

namespace dcmSDK {

namespace {

const std::string kThumbnailPrefix = "thrumb";
const std::string kPartialSuffix = ".part";
const std::string kTemporarySuffix = ".tmp";
// The digits of SeriesFolderNames::kMaxCopyNumber.
const std::size_t kMaxDigits = 6;

bool endsWith(const std::string& name, const std::string& suffix) {
    // The name must be strictly longer than the suffix, so ".part" on its own does not end with
    // ".part".
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isThumbnail(const std::string& name) {
    // The name must be exactly the prefix plus one digit below kThumbnailCount: "thrumb5" passes,
    // while "thrumb6" and "thrumb10" do not.
    if (name.size() != kThumbnailPrefix.size() + 1 || name.rfind(kThumbnailPrefix, 0) != 0) {
        return false;
    }
    const char digit = name.back();
    return digit >= '0' && digit < '0' + SeriesFolderNames::kThumbnailCount;
}

}  // namespace

std::string SeriesFolderNames::copyName(const std::string& name, int copy) {
    return copy == 0 ? name : name + "-" + std::to_string(copy);
}

std::string SeriesFolderNames::copiedName(const std::string& copy) {
    // The split is at the last dash, so "a-b-2" gives "a-b".
    const std::size_t dash = copy.find_last_of('-');
    // These names are refused: no dash, a leading dash ("-3"), nothing after the dash ("X-"), more
    // than six digits, or a leading zero. So "X-0" and "X-03" are not copies.
    if (dash == std::string::npos || dash == 0 || dash + 1 >= copy.size() ||
        copy.size() - dash - 1 > kMaxDigits || copy[dash + 1] == '0') {
        return std::string();
    }
    for (std::size_t at = dash + 1; at < copy.size(); ++at) {
        if (copy[at] < '0' || copy[at] > '9') {
            return std::string();
        }
    }
    return copy.substr(0, dash);
}

std::string SeriesFolderNames::thumbnailName(int n) {
    return kThumbnailPrefix + std::to_string(n);
}

std::string SeriesFolderNames::partialThumbnailName(int n) {
    return thumbnailName(n) + kPartialSuffix;
}

std::string SeriesFolderNames::setAsideName(const std::string& file) {
    return "." + file + ".removed" + kTemporarySuffix;
}

bool SeriesFolderNames::isHidden(const std::string& name) {
    return !name.empty() && name[0] == '.';
}

bool SeriesFolderNames::isCompanion(const std::string& name) {
    if (name.empty() || isHidden(name)) {
        return true;
    }
    if (endsWith(name, kPartialSuffix)) {
        // Only a thumbnail's ".part" is a companion; "img.part" stays an image.
        return isThumbnail(name.substr(0, name.size() - kPartialSuffix.size()));
    }
    return isThumbnail(name);
}

bool SeriesFolderNames::isCutOffWrite(const std::string& name) {
    // Besides a thumbnail's ".part", any hidden name ending in ".part" or ".tmp" counts.
    return isCompanion(name) &&
           (endsWith(name, kPartialSuffix) || (isHidden(name) && endsWith(name, kTemporarySuffix)));
}

std::vector<std::string> SeriesFolderNames::listImages(const std::string& path) {
    namespace fs = std::filesystem;
    std::vector<std::string> images;
    std::error_code error;
    // Anything that is not a directory, including a path whose check fails, is judged by its own
    // name alone.
    if (!fs::is_directory(path, error)) {
        if (!isCompanion(fs::path(path).filename().string())) {
            images.push_back(path);
        }
        return images;
    }
    // The names found in each folder: a copy is passed over only beside its image.
    std::map<std::string, std::set<std::string>> byFolder;
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, error);
    // The first error ends the scan, and whatever was found up to then is still listed.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it->is_directory(error)) {
            if (isHidden(name)) {
                // A hidden folder is reached but not entered.
                it.disable_recursion_pending();
            }
        } else if (std::error_code typeError;
                   !isCompanion(name) && it->is_regular_file(typeError)) {
            // A FIFO, a device or a socket is passed by: reading one can wait for good.
            byFolder[it->path().parent_path().string()].insert(name);
        }
    }
    // Copies of one object are numbered in the order they came: the lowest is its image, the
    // others wait to be filed over it.
    for (const auto& [folder, names] : byFolder) {
        std::map<std::string, int> lowest;
        for (const std::string& name : names) {
            const std::string original = copiedName(name);
            const std::string object = original.empty() ? name : original;
            // copiedName has already checked that the suffix is one to six digits, so atoi reads
            // it in range; a name that is not a copy counts as number 0. For example, "A", "A-2",
            // "B-3" and "B-5" give A→0 and B→3, so "A" and "B-3" are listed.
            const int number = original.empty() ? 0 : std::atoi(name.c_str() + original.size() + 1);
            const auto [at, fresh] = lowest.emplace(object, number);
            if (!fresh && number < at->second) {
                at->second = number;
            }
        }
        for (const std::string& name : names) {
            const std::string original = copiedName(name);
            if (original.empty() ||
                lowest.at(original) == std::atoi(name.c_str() + original.size() + 1)) {
                images.push_back(folder + "/" + name);
            }
        }
    }
    std::sort(images.begin(), images.end());
    return images;
}

}  // namespace dcmSDK
