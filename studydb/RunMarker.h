#pragma once

#include <string>

namespace studydb {

// The run marker of a library folder (StoreReconciler's ".running"), in the one order it needs:
// a run asks whether the run before it ended unclean before it marks itself running, and it
// marks its end only while the library is this process's own and nothing the node acknowledged
// is left without its row (nothing waits to be filed again, the backlog went through). A marker
// left standing makes the next start, or the reopening after a move, file what is on disk
// without a row: the node told its senders those objects are stored, and they will not send them
// again.
class RunMarker {
public:
    // Marks a run in `folder` running; whether the one before it there ended unclean, asked
    // first, and only when `ask`.
    static bool begin(const std::string& folder, bool ask);
    // Marks the run in `folder` ended, unless the library is not `owned` or something is
    // `leftUnfiled`.
    static void end(const std::string& folder, bool owned, bool leftUnfiled);
};

}  // namespace studydb
