#include "studydb/PeerInbox.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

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

// A flood from many sockets, each handed over once, fills no more than the places not kept for
// senders never heard: a peer that starts during the flood finds a place whenever its message is
// read, as a familiar sender always does; senders never heard fill the kept places, and no more.
TEST(PeerInboxTest, PlacesAreKeptForSendersNotYetHeard) {
    PeerInbox inbox;
    inbox.add("familiar", "familiar");
    ASSERT_EQ(inbox.take().size(), 1u);
    const std::size_t kFlood = 200;
    auto flood = [](std::size_t i) { return "flood:" + std::to_string(i); };
    // Rounds of the flood until each of its sockets has been handed over once.
    std::set<std::string> handedOver;
    for (int round = 0; round < 100 && handedOver.size() < kFlood; ++round) {
        for (std::size_t i = 0; i < kFlood; ++i) {
            inbox.add(flood(i), flood(i));
        }
        for (const std::string& text : inbox.take()) {
            handedOver.insert(text);
        }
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
        {"familiar", true},          // heard while the network was quiet
        {"new peer", true},          // never heard: a kept place
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sender);
        EXPECT_EQ(inbox.hasPlaceFor(c.sender), c.place);
        const std::size_t before = inbox.size();
        inbox.add(c.sender, c.sender);
        const bool waits = c.sender == flood(0);
        EXPECT_EQ(inbox.size(), before + (c.place && !waits ? 1 : 0));
    }
    // The new peer took one kept place; senders never heard take the rest, and then none is left.
    for (std::size_t i = 1; i < PeerInbox::kUnheardPlaces; ++i) {
        EXPECT_TRUE(inbox.hasPlaceFor("newcomer:" + std::to_string(i)));
        inbox.add("newcomer:" + std::to_string(i), "new");
    }
    EXPECT_FALSE(inbox.hasPlaceFor("one more"));
    EXPECT_FALSE(inbox.hasPlaceFor(flood(kFlood - 1)));
    EXPECT_TRUE(inbox.hasPlaceFor("familiar"));
    EXPECT_EQ(inbox.size(), PeerInbox::kMaxPeers + 1);
}
