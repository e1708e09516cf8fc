#pragma once

#include <string>

class importDcm;

namespace studydb {

// The folders an archive import unpacks into, below one base folder: one per archive, numbered,
// and beside each, once its archive was unpacked whole, a marker named after it with
// ".unpacked". A run that ends in the middle leaves them behind; the next one finishes them.
class UnpackFolders {
public:
    explicit UnpackFolders(std::string base);

    // A folder (ending in "/") that no other archive uses, made here; empty when none can be.
    std::string claim() const;
    // Says the folder's archive was unpacked whole, so that what it holds may be imported.
    static bool markWhole(const std::string& folder);
    static std::string markerOf(const std::string& folder);
    // What an earlier run left: a folder unpacked whole is imported and removed, marker last;
    // any other is removed at once, as is a marker without its folder. Runs before this run's
    // first claim.
    void finishLeft(importDcm& importer) const;

private:
    std::string base;
};

}  // namespace studydb
