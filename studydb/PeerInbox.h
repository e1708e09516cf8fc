#pragma once

#include "engine/base/Ref.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace studydb {

// The peers of one hand-over to the main thread, oldest first: the discovery texts ("ip",
// "name", "device", "appid") that NOTIFY_PEER_SEEN carries in its object slot.
class PeerSightings : public cocos2d::Ref {
public:
    std::vector<std::string> peers;
};

// Discovery messages waiting for the main thread, at most one per sender: a sender heard again
// before the hand-over replaces its own entry, and a new sender that finds the table full is
// dropped. Any thread adds; the main thread takes the whole table at once.
class PeerInbox {
public:
    // Enough for every copy of the program on a network to announce itself within one frame.
    static constexpr std::size_t kMaxPeers = 64;

    struct Added {
        // The table was empty: the caller arranges the hand-over.
        bool handOver = false;
        // Messages of new senders dropped since the last report, when one is due (at most one a
        // second).
        std::uint64_t droppedToReport = 0;
    };

    Added add(const std::string& sender, const std::string& text);
    // The waiting peers, oldest first; the table is empty afterwards.
    std::vector<std::string> take();
    std::size_t size() const;

private:
    mutable std::mutex mutex;
    std::unordered_map<std::string, std::size_t> slotOf;
    std::vector<std::string> texts;
    std::uint64_t dropped = 0;
    std::int64_t lastReportMs = 0;
};

}  // namespace studydb
