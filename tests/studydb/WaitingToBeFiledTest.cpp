#include "studydb/WaitingToBeFiled.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using studydb::WaitingToBeFiled;

cocos2d::RefPtr<studydb::StoredFileRecord> recordOf(int n) {
    auto message = std::make_unique<dcmSDK::DCM_MESSAGE>();
    dcmSDK::DCM_MESSAGE::setText(message->FileName, sizeof(message->FileName),
                                 std::to_string(n).c_str());
    return cocos2d::RefPtr<studydb::StoredFileRecord>(
        new studydb::StoredFileRecord(std::move(message)));
}

// Ten thousand records refused on a full disk come back a bounded batch at a time, oldest first,
// at an interval that grows while none gets filed and starts again once one is.
TEST(WaitingToBeFiledTest, RecordsComeBackInBoundedBatchesAtAGrowingInterval) {
    WaitingToBeFiled waiting;
    for (int n = 0; n < 10000; ++n) {
        waiting.keep(recordOf(n));
    }
    const auto start = WaitingToBeFiled::Clock::now();
    const auto at = [start](double seconds) {
        return start + std::chrono::duration_cast<WaitingToBeFiled::Clock::duration>(
                           std::chrono::duration<double>(seconds));
    };
    auto batch = waiting.takeDue(at(0));
    ASSERT_EQ(batch.size(), WaitingToBeFiled::kBatch);
    EXPECT_STREQ(batch.front()->message().FileName, "0");
    EXPECT_STREQ(batch.back()->message().FileName, "99");
    EXPECT_TRUE(waiting.takeDue(at(0.5)).empty());
    // Due at 1 s, 1 + 2, 3 + 4, 7 + 8 ... up to the longest interval.
    double due = 0;
    double interval = 1;
    for (int round = 0; round < 9; ++round) {
        due += interval;
        EXPECT_TRUE(waiting.takeDue(at(due - 0.01)).empty()) << round;
        ASSERT_EQ(waiting.takeDue(at(due)).size(), WaitingToBeFiled::kBatch) << round;
        interval = std::min(interval * 2, 16.0);
    }
    EXPECT_EQ(waiting.size(), 10000 - 10 * WaitingToBeFiled::kBatch);
    // One filed: the database takes them again.
    waiting.filed();
    EXPECT_TRUE(waiting.takeDue(at(due + 0.5)).empty());
    batch = waiting.takeDue(at(due + 1));
    ASSERT_EQ(batch.size(), WaitingToBeFiled::kBatch);
    EXPECT_STREQ(batch.front()->message().FileName, "1000");
}

// The run stays unclean while a record waits or an object's record was lost.
TEST(WaitingToBeFiledTest, AnythingWaitingKeepsItNonEmpty) {
    WaitingToBeFiled waiting;
    EXPECT_TRUE(waiting.empty());
    waiting.keep(recordOf(1));
    EXPECT_FALSE(waiting.empty());
    EXPECT_EQ(waiting.takeDue(WaitingToBeFiled::Clock::now()).size(), 1u);
    EXPECT_TRUE(waiting.empty());
    waiting.keepForStart();
    EXPECT_FALSE(waiting.empty());
}

}  // namespace
