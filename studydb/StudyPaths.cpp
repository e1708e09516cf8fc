/*
 * Checks folder names that come from stored data and resolves them under a root folder.
 * splitComponents rejects absolute paths, backslashes and empty, "." or ".." parts, and both
 * isRelativeFolder and leadingComponents build on it. folderInside then resolves root and target
 * to real paths and keeps the target only if it lies inside root at exactly the given depth and is
 * a directory rather than a link.
 */
#include "studydb/StudyPaths.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace studydb {

namespace {

namespace fs = std::filesystem;

// For "p/s/x/" the trailing slash is dropped, giving p, s, x; "p//s" yields an empty part and is
// refused.
bool splitComponents(const std::string& relative, std::vector<std::string>& parts) {
    parts.clear();
    if (relative.empty() || relative.front() == '/' || relative.find('\\') != std::string::npos) {
        return false;
    }
    std::string text = relative;
    if (text.back() == '/') {
        text.pop_back();
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('/', start);
        const std::string part =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        parts.push_back(part);
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return true;
}

// Empty outer elements, such as those left by a trailing slash, are skipped; inner must have at
// least one more element, so root itself is not counted as inside.
bool startsWithFolder(const fs::path& inner, const fs::path& outer) {
    auto innerIt = inner.begin();
    for (auto outerIt = outer.begin(); outerIt != outer.end(); ++outerIt, ++innerIt) {
        if (outerIt->empty()) {
            continue;
        }
        if (innerIt == inner.end() || *innerIt != *outerIt) {
            return false;
        }
    }
    return innerIt != inner.end();
}

}  // namespace

bool isRelativeFolder(const std::string& relative, int depth) {
    std::vector<std::string> parts;
    return splitComponents(relative, parts) && static_cast<int>(parts.size()) == depth;
}

std::string leadingComponents(const std::string& relative, int depth) {
    std::vector<std::string> parts;
    if (!splitComponents(relative, parts) || static_cast<int>(parts.size()) < depth) {
        return std::string();
    }
    std::string folder;
    for (int i = 0; i < depth; ++i) {
        folder += (i == 0 ? "" : "/") + parts[i];
    }
    return folder;
}

std::string folderInside(const std::string& root, const std::string& relative, int depth) {
    if (root.empty() || !isRelativeFolder(relative, depth)) {
        return std::string();
    }
    std::error_code error;
    const fs::path target = fs::path(root) / leadingComponents(relative, depth);
    const fs::path realRoot = fs::canonical(root, error);
    if (error) {
        return std::string();
    }
    const fs::path realTarget = fs::canonical(target, error);
    // Element counts include the root "/": for root /data/dicom (three elements) and depth 3 the
    // target needs six, so a link leading elsewhere in root fails; symlink_status on the
    // unresolved target refuses a final link.
    if (error || !startsWithFolder(realTarget, realRoot) ||
        std::distance(realRoot.begin(), realRoot.end()) + depth !=
            std::distance(realTarget.begin(), realTarget.end()) ||
        !fs::is_directory(fs::symlink_status(target, error))) {
        return std::string();
    }
    return realTarget.string();
}

}  // namespace studydb
