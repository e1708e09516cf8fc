/*
 * Calls lastRunEndedUnclean before markRunning, which creates the marker it checks.
 */
#include "studydb/RunMarker.h"

#include "studydb/StoreReconciler.h"

namespace studydb {

bool RunMarker::begin(const std::string& folder, bool ask) {
    const bool unclean = ask && StoreReconciler::lastRunEndedUnclean(folder);
    StoreReconciler::markRunning(folder);
    return unclean;
}

void RunMarker::end(const std::string& folder, bool owned, bool leftUnfiled) {
    // An empty folder never touches the marker.
    if (!folder.empty() && owned && !leftUnfiled) {
        StoreReconciler::markStopped(folder);
    }
}

}  // namespace studydb
