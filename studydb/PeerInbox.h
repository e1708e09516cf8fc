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
// before the hand-over replaces its own entry. A sender is the datagram's source, "address:port";
// the part before the last ':' is its address. Senders that are not familiar wait up to kMaxPeers
// at a time; one more is dropped. A familiar sender, handed over while the network was quiet,
// always finds a place, so a flood from many sockets shuts out no peer heard before it. Of the
// other places, kUnheardPlaces are kept for senders from an address never handed over before: a
// flood, once handed over, cannot fill them again however many source ports it opens, so a peer
// that starts during a flood finds a place however slowly its messages are read. Any thread adds;
// the main thread takes the whole table at once.
class PeerInbox {
public:
    // Enough for every copy of the program on a network to announce itself within one frame.
    static constexpr std::size_t kMaxPeers = 64;
    // Places of kMaxPeers that only a sender not handed over before may take.
    static constexpr std::size_t kUnheardPlaces = 16;
    // Addresses handed over remembered as heard, for kFamiliarForMs; one more is not remembered.
    static constexpr std::size_t kMaxHeard = 1024;
    // Familiar senders remembered; a sender not handed over for kFamiliarForMs is forgotten.
    static constexpr std::size_t kMaxFamiliar = 64;
    static constexpr std::int64_t kFamiliarForMs = 10 * 60 * 1000;
    // A hand-over that dropped nothing and carried at most this many senders is quiet: only a
    // quiet one makes its senders familiar, never a lull within a flood.
    static constexpr std::size_t kQuietSenders = 8;

    struct Added {
        // The table was empty: the caller arranges the hand-over.
        bool handOver = false;
        // Messages of new senders dropped since the last report, when one is due (at most one a
        // second).
        std::uint64_t droppedToReport = 0;
    };

    Added add(const std::string& sender, const std::string& text);
    // Whether a message of the sender would find a place now: a sender already waiting, a
    // familiar one, or another while places remain (those kept for senders not heard only for
    // a sender from an address not heard). A caller that passes a message by unread
    // because there is none counts it with drop.
    bool hasPlaceFor(const std::string& sender) const;
    Added drop();
    // The waiting peers, oldest first; the table is empty afterwards.
    std::vector<std::string> take();
    std::size_t size() const;

private:
    // Under the lock.
    bool placeFor(const std::string& sender) const;
    Added countDrop();

    mutable std::mutex mutex;
    std::unordered_map<std::string, std::size_t> slotOf;
    std::vector<std::string> texts;
    // The sender of each text.
    std::vector<std::string> senders;
    // Texts of senders not familiar, and of those the ones from an address handed over before.
    std::size_t newcomers = 0;
    std::size_t heardNewcomers = 0;
    // A message was dropped since the last hand-over.
    bool droppedSinceTake = false;
    // Familiar senders and when each was last handed over (steady milliseconds).
    std::unordered_map<std::string, std::int64_t> familiar;
    // Addresses handed over and when each was last (steady milliseconds).
    std::unordered_map<std::string, std::int64_t> heard;
    std::uint64_t dropped = 0;
    std::int64_t lastReportMs = 0;
};

}  // namespace studydb
