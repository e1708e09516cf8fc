#include "studydb/PeerInbox.h"

#include <gtest/gtest.h>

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
