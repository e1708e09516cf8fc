#include "studydb/PeerInbox.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using studydb::PeerInbox;

std::string newcomer(std::size_t i) {
    return "10.0.0.1:" + std::to_string(1000 + i);
}

}  // namespace

// What hasPlaceFor says of a sender is what add then does with its message, so a receiver that
// passes a message by unread on its word loses only what add would have dropped; drop counts
// such a message as add counts its own.
TEST(PeerInboxTest, APlaceIsPromisedExactlyWhereAddWouldKeepTheMessage) {
    PeerInbox inbox;
    // A quiet hand-over makes its sender familiar.
    inbox.add("familiar", "before");
    ASSERT_EQ(inbox.take().size(), 1u);

    for (std::size_t i = 0; i < PeerInbox::kMaxPeers; ++i) {
        ASSERT_TRUE(inbox.hasPlaceFor(newcomer(i)));
        inbox.add(newcomer(i), "flood");
    }
    const struct {
        const char* sender;
        bool place;
    } cases[] = {
        {"10.0.0.1:1000", true},  // already waiting: its entry is replaced
        {"familiar", true},       // heard before the flood
        {"stranger", false},      // every newcomer's place is taken
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sender);
        EXPECT_EQ(inbox.hasPlaceFor(c.sender), c.place);
        const std::size_t before = inbox.size();
        const bool replaces = std::string(c.sender) == newcomer(0);
        inbox.add(c.sender, "again");
        EXPECT_EQ(inbox.size(), before + (c.place && !replaces ? 1 : 0));
    }

    // The first drop of a spell is reported at once, the next ones with the next report.
    PeerInbox quiet;
    for (std::size_t i = 0; i < PeerInbox::kMaxPeers; ++i) {
        quiet.add(newcomer(i), "flood");
    }
    EXPECT_EQ(quiet.drop().droppedToReport, 1u);
    EXPECT_EQ(quiet.drop().droppedToReport, 0u);
    EXPECT_EQ(quiet.add("stranger", "x").droppedToReport, 0u);
    // A spell with drops is no quiet one: nobody in it becomes familiar.
    quiet.take();
    for (std::size_t i = 0; i < PeerInbox::kMaxPeers; ++i) {
        quiet.add("other" + std::to_string(i), "flood");
    }
    EXPECT_FALSE(quiet.hasPlaceFor(newcomer(0)));
}

// A flood from many sockets of one address, each handed over once, fills no more than the places
// not kept for senders never heard, however many more ports it opens than the inbox remembers: a
// peer that starts during the flood finds a place whenever its message is read, as a familiar
// sender always does; senders from addresses never heard fill the kept places, and no more.
TEST(PeerInboxTest, PlacesAreKeptForSendersNotYetHeard) {
    for (const std::size_t kFlood : {std::size_t(200), PeerInbox::kMaxHeard + 200}) {
        SCOPED_TRACE(std::to_string(kFlood) + " flood sockets");
        PeerInbox inbox;
        inbox.add("10.0.0.2:12389", "familiar");
        ASSERT_EQ(inbox.take().size(), 1u);
        auto flood = [](std::size_t i) { return "10.9.9.9:" + std::to_string(1024 + i); };
        // Rounds of the flood until each of its sockets has been handed over once.
        // Each round starts where the last one's hand-over ended.
        std::set<std::string> handedOver;
        std::size_t start = 0;
        for (int round = 0; round < 1000 && handedOver.size() < kFlood; ++round) {
            for (std::size_t i = 0; i < kFlood; ++i) {
                inbox.add(flood((start + i) % kFlood), flood((start + i) % kFlood));
            }
            const std::vector<std::string> taken = inbox.take();
            handedOver.insert(taken.begin(), taken.end());
            start += taken.size();
        }
        ASSERT_EQ(handedOver.size(), kFlood);
        for (std::size_t i = 0; i < kFlood; ++i) {
            inbox.add(flood(i), flood(i));
        }
        const std::size_t floodPlaces = PeerInbox::kMaxPeers - PeerInbox::kUnheardPlaces;
        ASSERT_EQ(inbox.size(), floodPlaces);

        const struct {
            std::string sender;
            bool place;
        } cases[] = {
            {flood(0), true},            // waiting: its entry is replaced
            {flood(kFlood - 1), false},  // heard: the flood's places are taken
            {"10.9.9.9:65000", false},   // a port never used, of the flood's address
            {"10.0.0.2:12389", true},    // heard while the network was quiet
            {"10.0.0.3:12389", true},    // never heard: a kept place
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.sender);
            EXPECT_EQ(inbox.hasPlaceFor(c.sender), c.place);
            const std::size_t before = inbox.size();
            inbox.add(c.sender, c.sender);
            const bool waits = c.sender == flood(0);
            EXPECT_EQ(inbox.size(), before + (c.place && !waits ? 1 : 0));
        }
        // The new peer took one kept place; senders never heard take the rest, and then none is
        // left.
        for (std::size_t i = 1; i < PeerInbox::kUnheardPlaces; ++i) {
            const std::string newcomer = "10.1.0." + std::to_string(i) + ":12389";
            EXPECT_TRUE(inbox.hasPlaceFor(newcomer));
            inbox.add(newcomer, "new");
        }
        EXPECT_FALSE(inbox.hasPlaceFor("10.1.1.1:12389"));
        EXPECT_FALSE(inbox.hasPlaceFor(flood(kFlood - 1)));
        EXPECT_TRUE(inbox.hasPlaceFor("10.0.0.2:12389"));
        EXPECT_EQ(inbox.size(), PeerInbox::kMaxPeers + 1);
    }
}
