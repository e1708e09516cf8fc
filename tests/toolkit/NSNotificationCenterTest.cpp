/*
 * Tests the notification center singleton, driving its delivery passes by running director frames
 * by hand. The fixture gets the instance and runs frames past its start-up delay. Its observers
 * record the sender, key, data value and thread of each delivery, and nothing queued goes out
 * until frame() runs a pass, so each test posts, runs a set number of frames and then checks what
 * arrived. Ordinary posts leave one per pass, and next-pass posts all leave together in the next
 * pass. Observers match on key and on exact group, and cancelling, removing observers or
 * destroying the center releases the data the queue held.
 */
#include "toolkit/core/NSNotificationCenter.h"

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "toolkit/core/NSNotificationData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/lib/WaitLimit.h"

namespace {

using NSUI::NSNotificationCenter;
using NSUI::NSNotificationData;

// Two keys, so that posts, cancels and removals on kOtherKey can be shown to leave kKey's
// observers and deliveries alone; kFrame is one 60 Hz frame.
constexpr int kKey = 2001;
constexpr int kOtherKey = 2002;
constexpr float kFrame = 1.0f / 60.0f;

// A sender of posts, and a possible owner of observers.
class Sender : public cocos2d::Ref {
public:
    Sender() = default;
};

struct Received {
    cocos2d::Ref* sender;
    unsigned key;
    int value;
    std::thread::id thread;
};

class NSNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown destroys the shared instance, so each test gets a fresh center here.
        center = NSNotificationCenter::getInstance();
        // Past the start-up delay of the delivery pass: from here on one pass per frame.
        frame(0.0f);
        // A zero-length frame, then half a second: 0.5 s is the delay that
        // NothingIsDeliveredDuringTheFirstHalfSecond pins down, so every later frame runs a pass.
        frame(0.5f);
    }

    void TearDown() override {
        NSNotificationCenter::destroyInstance();
        // The data are released only after this, so the counts the tests check while the center
        // lives are the test's own reference plus the queue's.
        frame(0.0f);
        for (NSNotificationData* data : dataObjects) {
            data->release();
        }
    }

    static void frame(float dt = kFrame) { cocos2d::Director::getInstance()->mainLoop(dt); }

    // Registers an observer that writes down every delivery it gets.
    void observe(void* owner, void* group, int key) {
        // A post without data is recorded with value -1, so tests can tell a missing data object
        // from any value they posted.
        center->addObserver(
            owner, group,
            [this](cocos2d::Ref* sender, unsigned deliveredKey, NSNotificationData* data) {
                received.push_back(
                    {sender, deliveredKey, data ? data->intValue : -1, std::this_thread::get_id()});
            },
            key);
    }

    // Values in arrival order, which is what the pass-order tests compare against.
    std::vector<int> values() const {
        std::vector<int> result;
        for (const Received& item : received) {
            result.push_back(item.value);
        }
        return result;
    }

    // A new Ref starts with one reference, the test's own, which is kept in dataObjects and
    // dropped in TearDown; any count above one while a post waits is the center's.
    NSNotificationData* data(int value) {
        auto* made = new NSNotificationData();
        made->intValue = value;
        dataObjects.push_back(made);
        return made;
    }

    NSNotificationCenter* center = nullptr;
    std::vector<Received> received;
    std::vector<NSNotificationData*> dataObjects;
    // Only its address is used, as an observer owner that differs from the sender.
    int owner = 0;
    // Posts come from here; its address is also used as an owner to show that an observer owned by
    // the sender gets nothing.
    Sender sender;
};

TEST_F(NSNotificationCenterTest, OrdinaryPostsLeaveOnePerPassNextPassPostsAllAtOnce) {
    struct Post {
        int value;
        bool nextPass;
    };
    struct Case {
        const char* name;
        std::vector<Post> posts;
        std::vector<std::vector<int>> afterEachPass;
    };
    // In the mixed case the first pass takes both next-pass posts, 2 and 4, and the first ordinary
    // post, 1, in posting order, giving {1, 2, 4}; ordinary post 3 waits for the second pass, and
    // the third pass finds nothing left.
    const std::vector<Case> cases = {
        {"ordinary", {{1, false}, {2, false}, {3, false}}, {{1}, {1, 2}, {1, 2, 3}, {1, 2, 3}}},
        {"next pass", {{1, true}, {2, true}, {3, true}}, {{1, 2, 3}, {1, 2, 3}}},
        {"mixed",
         {{1, false}, {2, true}, {3, false}, {4, true}},
         {{1, 2, 4}, {1, 2, 4, 3}, {1, 2, 4, 3}}},
    };
    // One observer serves all cases; each case clears received and relies on the previous case
    // having run enough passes to empty the queue.
    observe(&owner, nullptr, kKey);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        received.clear();
        for (const Post& post : test.posts) {
            center->postInt(&sender, kKey, post.value, nullptr, post.nextPass);
        }
        // Posting alone delivers nothing; only a frame runs a pass.
        EXPECT_TRUE(received.empty());
        for (const std::vector<int>& expected : test.afterEachPass) {
            frame();
            EXPECT_EQ(values(), expected);
        }
    }
}

TEST_F(NSNotificationCenterTest, NothingIsDeliveredDuringTheFirstHalfSecond) {
    // Replaces SetUp's center with one whose start-up delay has not run yet.
    NSNotificationCenter::destroyInstance();
    frame(0.0f);
    center = NSNotificationCenter::getInstance();
    observe(&owner, nullptr, kKey);
    center->postInt(&sender, kKey, 7, nullptr, true);
    frame(0.0f);
    // 0 + 0.25 s is still inside the delay; the next 0.25 s reaches 0.5 s and the pass runs.
    frame(0.25f);
    EXPECT_TRUE(received.empty());
    frame(0.25f);
    EXPECT_EQ(values(), std::vector<int>{7});
}

TEST_F(NSNotificationCenterTest, ACenterThatOutlivesItsDirectorDeliversOnTheNextOne) {
    // The center was made before the purge, and frame() then runs on the director that replaces
    // the purged one; the center's pass must run there, after the same start-up delay.
    cocos2d::Director::getInstance()->purgeDirector();
    frame(0.0f);
    center = NSNotificationCenter::getInstance();
    observe(&owner, nullptr, kKey);
    center->postInt(&sender, kKey, 7, nullptr, true);
    frame(0.0f);
    frame(0.5f);
    frame();
    EXPECT_EQ(values(), std::vector<int>{7});
}

TEST_F(NSNotificationCenterTest, PostsReachObserversOfTheirKeyAndExactGroupOnly) {
    int groupA = 0;
    int groupB = 0;
    struct Case {
        const char* name;
        void* observerGroup;
        int observerKey;
        void* postGroup;
        bool observerIsSender;
        bool delivered;
    };
    // Only an exact match of key and group delivers: a null group is a group of its own, not a
    // wildcard, and an observer whose owner is the post's sender gets nothing.
    const std::vector<Case> cases = {
        {"null group to null group", nullptr, kKey, nullptr, false, true},
        {"same group", &groupA, kKey, &groupA, false, true},
        {"null group post to grouped observer", &groupA, kKey, nullptr, false, false},
        {"grouped post to null-group observer", nullptr, kKey, &groupA, false, false},
        {"other group", &groupA, kKey, &groupB, false, false},
        {"other key", nullptr, kOtherKey, nullptr, false, false},
        {"owner is the sender", nullptr, kKey, nullptr, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        received.clear();
        void* observerOwner = test.observerIsSender ? static_cast<void*>(&sender) : &owner;
        observe(observerOwner, test.observerGroup, test.observerKey);
        center->postInt(&sender, kKey, 1, test.postGroup, true);
        frame();
        EXPECT_EQ(received.size(), test.delivered ? 1u : 0u);
        // Removing the observer at the end of each case means the next case registers against no
        // observers left over from this one.
        center->removeObserver(observerOwner);
    }
}

TEST_F(NSNotificationCenterTest, DeliveryCarriesSenderObserverKeyAndRunsOnTheMainThread) {
    observe(&owner, nullptr, kKey);
    center->postNotification(&sender, kKey, nullptr, nullptr, true);
    frame();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].sender, &sender);
    EXPECT_EQ(received[0].key, static_cast<unsigned>(kKey));
    // No data was posted, so observe's fallback of -1 is what arrived.
    EXPECT_EQ(received[0].value, -1);
    // The callback ran on the test's own thread, the one that runs frames.
    EXPECT_EQ(received[0].thread, std::this_thread::get_id());
}

TEST_F(NSNotificationCenterTest, SecondRegistrationOfTheSameObserverIsIgnored) {
    std::vector<std::string> calls;
    center->addObserver(
        &owner, nullptr,
        [&](cocos2d::Ref*, unsigned, NSNotificationData*) { calls.push_back("first"); }, kKey);
    center->addObserver(
        &owner, nullptr,
        [&](cocos2d::Ref*, unsigned, NSNotificationData*) { calls.push_back("second"); }, kKey);
    center->postInt(&sender, kKey, 1, nullptr, true);
    frame();
    // The first function stays; a second registration for the same owner, group and key is dropped
    // rather than added beside it.
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
}

TEST_F(NSNotificationCenterTest, TypedPostsFillTheirOwnField) {
    struct Fields {
        cocos2d::Ref* sender;
        unsigned key;
        std::string stringValue;
        int intValue;
        float floatValue;
        int indexValue;
        int intValue2;
    };
    std::vector<Fields> seen;
    const auto record = [&](cocos2d::Ref* from, unsigned key, NSNotificationData* data) {
        seen.push_back({from, key, data->stringValue, data->intValue, data->floatValue,
                        data->indexValue, data->intValue2});
    };
    int group = 0;
    center->addObserver(&owner, nullptr, record, kKey);
    // postLoadedIndex goes out under NOTIFY_SLICE_READY with the group it is given, so this
    // grouped observer is the one it reaches.
    center->addObserver(&owner, &group, record, NSUI::NOTIFY_SLICE_READY);
    center->postString(&sender, kKey, "text", nullptr, false);
    center->postFloat(&sender, kKey, 0.5f, nullptr, false);
    // broadcastInt takes no sender and puts its value in intValue2, not intValue; like
    // postLoadedIndex, it leaves with the first pass, ahead of the ordinary float post.
    center->broadcastInt(kKey, 42);
    center->postLoadedIndex(&sender, 17, &group);
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    ASSERT_EQ(seen.size(), 4u);
    // The next-pass posts come with the first ordinary one, in posting order.
    EXPECT_EQ(seen[0].stringValue, "text");
    EXPECT_EQ(seen[1].intValue2, 42);
    EXPECT_EQ(seen[1].sender, nullptr);
    EXPECT_EQ(seen[2].indexValue, 17);
    EXPECT_EQ(seen[2].key, unsigned(NSUI::NOTIFY_SLICE_READY));
    EXPECT_EQ(seen[2].sender, &sender);
    EXPECT_EQ(seen[3].floatValue, 0.5f);
    // Each typed post fills only its own field, so intValue keeps its default of 0 in all four.
    for (const Fields& fields : seen) {
        EXPECT_EQ(fields.intValue, 0);
    }
}

TEST_F(NSNotificationCenterTest, CancelledDeliveriesAreSkippedAndFreeTheirData) {
    int group = 0;
    int otherOwner = 0;
    observe(&owner, nullptr, kKey);
    observe(&otherOwner, &group, kKey);
    NSNotificationData* cancelled = data(1);
    NSNotificationData* kept = data(2);
    NSNotificationData* ownerCancelled = data(3);
    center->postNotification(&sender, kKey, cancelled, nullptr, false);
    center->postNotification(&sender, kKey, kept, &group, false);
    center->postNotification(&sender, kKey, ownerCancelled, &group, false);
    // Two references: the test's and the one held for the queued post.
    EXPECT_EQ(cancelled->getReferenceCount(), 2u);

    // Matches only the first post, with its null group; the second call names a key that no post
    // used, so the grouped posts stay queued.
    center->cancelPending(&sender, kKey, nullptr);
    center->cancelPending(&sender, kOtherKey, &group);
    frame();
    // The cancelled delivery is dropped; the next one goes out in its place.
    EXPECT_EQ(values(), std::vector<int>{2});
    // The skipped delivery's reference is gone by the end of the pass.
    EXPECT_EQ(cancelled->getReferenceCount(), 1u);

    // The third post's only matching observer is otherOwner's grouped one, so cancelling by owner
    // leaves it nothing to deliver, and the next pass adds no value.
    center->cancelPendingForOwner(&otherOwner);
    frame();
    EXPECT_EQ(values(), std::vector<int>{2});
    EXPECT_EQ(ownerCancelled->getReferenceCount(), 1u);
    EXPECT_EQ(kept->getReferenceCount(), 1u);
}

// A data's delivering hook runs before each observer's call with it, in a pass and in a delivery
// to one owner, and never for a delivery that was cancelled.
TEST_F(NSNotificationCenterTest, TheDataIsToldOfEachDeliveryBeforeItsObserverRuns) {
    // Writes down its deliveries into the same log as the observers' calls.
    class Told : public NSNotificationData {
    public:
        explicit Told(std::vector<std::string>& log) : log_(log) {}
        // Called by the center before each observer's call with this data.
        void delivering() override { log_.push_back("delivering " + std::to_string(intValue)); }

    private:
        std::vector<std::string>& log_;
    };
    std::vector<std::string> log;
    int otherOwner = 0;
    for (void* observer : {static_cast<void*>(&owner), static_cast<void*>(&otherOwner)}) {
        center->addObserver(
            observer, nullptr,
            [&log](cocos2d::Ref*, unsigned, NSNotificationData* data) {
                log.push_back("observer " + std::to_string(data->intValue));
            },
            kKey);
    }
    const auto post = [&](int value) {
        auto* told = new Told(log);
        told->intValue = value;
        center->postNotification(&sender, kKey, told, nullptr, true);
        // After this the center's reference alone keeps the data alive until all its deliveries
        // are done or cancelled.
        told->release();
    };
    post(1);
    frame();
    // One post and two observers: the hook runs once per observer, each time just before that
    // observer's call.
    EXPECT_EQ(log, (std::vector<std::string>{"delivering 1", "observer 1", "delivering 1",
                                             "observer 1"}));

    log.clear();
    post(2);
    center->cancelPendingForOwner(&otherOwner);
    // otherOwner's delivery is already cancelled, and owner's goes out now, outside any frame, so
    // the log fills before frame() runs.
    center->deliverPendingTo(&owner, kKey);
    EXPECT_EQ(log, (std::vector<std::string>{"delivering 2", "observer 2"}));
    frame();
    EXPECT_EQ(log.size(), 2u) << "a cancelled delivery is not told";
}

TEST_F(NSNotificationCenterTest, CancelPostedInFrameSparesEarlierFrames) {
    observe(&owner, nullptr, kKey);
    observe(&owner, nullptr, kOtherKey);
    center->postInt(&sender, kKey, 1, nullptr, false);
    center->postInt(&sender, kOtherKey, 2, nullptr, false);
    frame();
    center->postInt(&sender, kOtherKey, 3, nullptr, false);
    // Matches only post 3, made in this frame; post 2, with the same sender and key but posted the
    // frame before, stays queued and goes out.
    center->cancelPostedInFrame(&sender, kOtherKey, nullptr);
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    EXPECT_EQ(values(), (std::vector<int>{1, 2}));
}

TEST_F(NSNotificationCenterTest, RemovingAnObserverCancelsItsQueuedDeliveriesAtOnce) {
    int group = 0;
    int otherOwner = 0;
    observe(&owner, &group, kKey);
    observe(&otherOwner, nullptr, kKey);
    NSNotificationData* byGroup = data(1);
    NSNotificationData* kept = data(2);
    center->postNotification(&sender, kKey, byGroup, &group, false);
    center->postNotification(&sender, kKey, kept, nullptr, false);
    // Removal by group reaches the observer that the owner registered.
    center->removeObserverForKey(kOtherKey, &group);
    // A removal for another key leaves the grouped delivery queued with its reference.
    EXPECT_EQ(byGroup->getReferenceCount(), 2u);
    center->removeObserverForKey(kKey, &group);
    // The matching removal drops the queued delivery and its reference at once, before any frame.
    EXPECT_EQ(byGroup->getReferenceCount(), 1u);
    frame();
    frame();
    // Only the null-group post to otherOwner is left; the second frame shows nothing else comes.
    EXPECT_EQ(values(), std::vector<int>{2});
}

TEST_F(NSNotificationCenterTest, CallbacksMayRemoveObserversOfTheSamePass) {
    int first = 0;
    int second = 0;
    std::vector<std::string> calls;
    const std::string label = "first called";
    center->addObserver(
        &first, nullptr,
        [&, label](cocos2d::Ref*, unsigned, NSNotificationData*) {
            center->removeObserver(&first);
            center->removeObserver(&second);
            // The running function survives the removal of its own observer.
            calls.push_back(label);
        },
        kKey);
    center->addObserver(
        &second, nullptr,
        [&](cocos2d::Ref*, unsigned, NSNotificationData*) { calls.push_back("second called"); },
        kKey);
    center->postInt(&sender, kKey, 1, nullptr, true);
    center->postInt(&sender, kKey, 2, nullptr, true);
    // Both posts leave in this pass; removal inside first's call stops second's call for post 1
    // and leaves no observer for post 2.
    frame();
    frame();
    EXPECT_EQ(calls, std::vector<std::string>{"first called"});
}

TEST_F(NSNotificationCenterTest, CallbacksMayPostAgain) {
    center->addObserver(
        &owner, nullptr,
        [&](cocos2d::Ref*, unsigned, NSNotificationData* data) {
            received.push_back({nullptr, kKey, data->intValue, std::this_thread::get_id()});
            if (data->intValue < 3) {
                // A post made during a pass waits for the next pass, so each frame adds one value.
                center->postInt(nullptr, kKey, data->intValue + 1, nullptr, true);
            }
        },
        kKey);
    center->postInt(nullptr, kKey, 1, nullptr, true);
    frame();
    EXPECT_EQ(values(), std::vector<int>{1});
    frame();
    frame();
    EXPECT_EQ(values(), (std::vector<int>{1, 2, 3}));
}

TEST_F(NSNotificationCenterTest, PostsFromWorkerThreadsArriveOnTheMainThreadInPostingOrder) {
    // Bounds the whole wait below, including the frame loop.
    const bvtest::WaitLimit limit("every post of the workers");
    constexpr int kWorkers = 4;
    constexpr int kEach = 25;
    observe(&owner, nullptr, kKey);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([w] {
            // Called from a worker, this returns the center the main thread got in SetUp.
            NSNotificationCenter* shared = NSNotificationCenter::getInstance();
            for (int i = 0; i < kEach; ++i) {
                // Half of them ordinary, half for the next pass.
                shared->postInt(nullptr, kKey, w * 1000 + i, nullptr, i % 2 == 0);
                // A cancel for a key nobody posts to, run alongside the posts and the main
                // thread's passes; every post must still be delivered.
                shared->cancelPending(nullptr, kOtherKey, nullptr);
            }
        });
    }
    // Even i were posted for the next pass, so each worker made 12 ordinary posts; at one ordinary
    // post per pass, this takes at least 48 frames.
    while (received.size() < static_cast<std::size_t>(kWorkers * kEach)) {
        frame();
        std::this_thread::yield();
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (const Received& item : received) {
        EXPECT_EQ(item.thread, std::this_thread::get_id());
    }
    // Each worker's ordinary posts keep their order, and so do its next-pass ones.
    for (int w = 0; w < kWorkers; ++w) {
        std::vector<int> ordinary;
        std::vector<int> nextPass;
        for (const Received& item : received) {
            if (item.value / 1000 == w) {
                (item.value % 2 == 0 ? nextPass : ordinary).push_back(item.value % 1000);
            }
        }
        EXPECT_TRUE(std::is_sorted(ordinary.begin(), ordinary.end()));
        EXPECT_TRUE(std::is_sorted(nextPass.begin(), nextPass.end()));
        EXPECT_EQ(ordinary.size() + nextPass.size(), static_cast<std::size_t>(kEach));
    }
}

TEST_F(NSNotificationCenterTest, DestroyingTheCenterReleasesQueuedData) {
    observe(&owner, nullptr, kKey);
    NSNotificationData* queued = data(1);
    center->postNotification(&sender, kKey, queued, nullptr, false);
    center->postNotification(&sender, kKey, queued, nullptr, true);
    // The test's reference plus one for each of the two queued posts.
    EXPECT_EQ(queued->getReferenceCount(), 3u);
    NSNotificationCenter::destroyInstance();
    frame(0.0f);
    // Both queued references are released with no delivery made.
    EXPECT_EQ(queued->getReferenceCount(), 1u);
    EXPECT_TRUE(received.empty());
}

}  // namespace
