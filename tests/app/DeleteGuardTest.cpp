#include "app/DeleteGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace {

using namespace std::chrono_literals;
using Verdict = DeleteGuard::Verdict;

// The guard's clock, moved by hand; the steady clock again when the test ends.
class DeleteGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        DeleteGuard::setClock([this] { return now; });
    }
    void TearDown() override { DeleteGuard::setClock({}); }

    std::chrono::steady_clock::time_point now{1h};
};

// One press per deletion: a press that began on another row, one while the last deletion runs
// and one within a double click's interval are refused, each with its own reason; later
// presses on the row they began on go through.
TEST_F(DeleteGuardTest, EachRefusedPressHasItsReason) {
    DeleteGuard guard;
    std::function<void()> first;
    ASSERT_EQ(guard.admit("A", first), Verdict::Admitted);
    ASSERT_TRUE(first);
    EXPECT_TRUE(guard.isRunning());

    std::function<void()> none;
    now += 2s;
    EXPECT_EQ(guard.admit("B", none), Verdict::Running);
    first();
    EXPECT_FALSE(guard.isRunning());

    std::function<void()> second;
    guard.pressBegan("B");
    EXPECT_EQ(guard.admit("C", none), Verdict::PressMoved);
    guard.pressBegan("B");
    ASSERT_EQ(guard.admit("B", second), Verdict::Admitted);
    second();

    now += DeleteGuard::kRepeatInterval - 1ms;
    EXPECT_EQ(guard.admit("C", none), Verdict::TooSoon);
    EXPECT_FALSE(none) << "a refused press starts nothing";
    now += 1ms;
    std::function<void()> third;
    EXPECT_EQ(guard.admit("C", third), Verdict::Admitted);
    third();

    for (Verdict refused : {Verdict::PressMoved, Verdict::Running, Verdict::TooSoon}) {
        ASSERT_NE(DeleteGuard::refusalText(refused), nullptr);
    }
    EXPECT_EQ(DeleteGuard::refusalText(Verdict::Admitted), nullptr);
}

// A press that ends without a row to delete leaves nothing that binds the next deletion.
TEST_F(DeleteGuardTest, AForgottenPressBindsNoLaterDeletion) {
    DeleteGuard guard;
    guard.pressBegan("");
    guard.forgetPress();
    std::function<void()> finished;
    EXPECT_EQ(guard.admit("A", finished), Verdict::Admitted);
    finished();
}

}  // namespace
