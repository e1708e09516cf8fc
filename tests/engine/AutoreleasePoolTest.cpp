/*
 * Checks when autoreleased objects are freed by counting destructor calls of small Ref subclasses
 * in one atomic counter owned by the fixture. The tests autorelease objects and then clear pools,
 * open scoped pools, register or remove threads, or destroy the pool manager, checking the count
 * after each step. The manager is a process-wide singleton, so the fixture clears the current pool
 * before and after every test to keep leftovers out of the counts. Tests that involve a worker
 * thread step both threads through a shared stage number under one mutex and condition variable,
 * so each side checks at a known point.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Ref.h"
#include "tests/support/lib/WaitLimit.h"

namespace {

using cocos2d::AutoreleasePool;
using cocos2d::PoolManager;
using cocos2d::Ref;

// Adds one to the fixture's counter when it is destroyed, so the counter must outlive every
// instance; TearDown clears the pool while the fixture member still exists.
class Tracked : public Ref {
public:
    explicit Tracked(std::atomic<int>* destroyed) : _destroyed(destroyed) {}
    ~Tracked() override { _destroyed->fetch_add(1); }

private:
    std::atomic<int>* _destroyed;
};

// Autoreleases a new object from its destructor, as objects that build replacements do.
class Spawning : public Ref {
public:
    explicit Spawning(std::atomic<int>* destroyed) : _destroyed(destroyed) {}
    // Only the replacement reaches the counter; the Spawning object itself does not, so a count of
    // 1 means the replacement was freed.
    ~Spawning() override { (new Tracked(_destroyed))->autorelease(); }

private:
    std::atomic<int>* _destroyed;
};

class AutoreleasePoolTest : public ::testing::Test {
protected:
    void SetUp() override { PoolManager::getInstance()->getCurrentPool()->clear(); }
    void TearDown() override { PoolManager::getInstance()->getCurrentPool()->clear(); }

    std::atomic<int> destroyed{0};
};

// Reference counts: kept is 1 from new, 2 after retain, and clear brings it back to 1. twice is 2
// after retain, its two pool entries release it twice to 0. dropped goes from 1 to 0. So clear
// frees 2, and releasing kept makes 3.
TEST_F(AutoreleasePoolTest, ClearReleasesOneReferencePerAutorelease) {
    auto* kept = new Tracked(&destroyed);
    kept->retain();
    kept->autorelease();
    auto* twice = new Tracked(&destroyed);
    twice->retain();
    twice->autorelease();
    twice->autorelease();
    auto* dropped = new Tracked(&destroyed);
    // autorelease returns the same object, so it can be chained onto new.
    EXPECT_EQ(dropped->autorelease(), dropped);

    AutoreleasePool* pool = PoolManager::getInstance()->getCurrentPool();
    EXPECT_TRUE(pool->contains(kept));
    // contains looks at one pool, isObjectInPools at the manager's pools.
    EXPECT_TRUE(PoolManager::getInstance()->isObjectInPools(dropped));
    pool->clear();

    EXPECT_EQ(destroyed.load(), 2);
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    // Once cleared, the pool no longer lists kept, so a later clear cannot release it a second
    // time.
    EXPECT_FALSE(pool->contains(kept));
    kept->release();
    EXPECT_EQ(destroyed.load(), 3);
}

// Constructing a pool makes it current; destroying it frees what it holds and makes the outer pool
// current again. Only the scoped object is freed at the closing brace (count 1); inOuter waits for
// outer->clear (count 2).
TEST_F(AutoreleasePoolTest, ScopedPoolIsCurrentUntilDestroyed) {
    AutoreleasePool* outer = PoolManager::getInstance()->getCurrentPool();
    auto* inOuter = new Tracked(&destroyed);
    inOuter->autorelease();
    {
        AutoreleasePool scoped("scoped");
        EXPECT_EQ(PoolManager::getInstance()->getCurrentPool(), &scoped);
        EXPECT_EQ(scoped.getName(), "scoped");
        (new Tracked(&destroyed))->autorelease();
        EXPECT_TRUE(outer->contains(inOuter));
    }
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(PoolManager::getInstance()->getCurrentPool(), outer);
    outer->clear();
    EXPECT_EQ(destroyed.load(), 2);
}

// The first clear frees the Spawning object, whose destructor autoreleases a Tracked; the test
// expects that Tracked to survive this clear and be freed only by the second one.
TEST_F(AutoreleasePoolTest, ObjectsAutoreleasedWhileClearingWaitForTheNextClear) {
    AutoreleasePool* pool = PoolManager::getInstance()->getCurrentPool();
    (new Spawning(&destroyed))->autorelease();
    pool->clear();
    EXPECT_EQ(destroyed.load(), 0);
    pool->clear();
    EXPECT_EQ(destroyed.load(), 1);
}

// An object made while a scoped pool is being destroyed must land in the outer pool: nothing is
// freed at the closing brace, and one object is freed by the outer clear.
TEST_F(AutoreleasePoolTest, ScopedPoolHandsObjectsMadeWhileClearingToThePoolBelow) {
    AutoreleasePool* outer = PoolManager::getInstance()->getCurrentPool();
    {
        AutoreleasePool scoped;
        (new Spawning(&destroyed))->autorelease();
    }
    EXPECT_EQ(destroyed.load(), 0);
    outer->clear();
    EXPECT_EQ(destroyed.load(), 1);
}

// Stages: 1 lets the worker autorelease, 2 reports its object and pool, 3 lets it remove itself, 4
// reports that removal is done, 5 lets it return. The worker waits for stage 1, so addThread,
// called after the thread has started, takes effect before the worker autoreleases anything.
TEST_F(AutoreleasePoolTest, RegisteredThreadKeepsItsObjectsUntilRemoved) {
    std::mutex mutex;
    std::condition_variable changed;
    int stage = 0;
    Tracked* made = nullptr;
    AutoreleasePool* workerPool = nullptr;

    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        bvtest::waitOn(
            changed, lock, [&] { return stage == 1; }, "the other thread's next stage");
        made = new Tracked(&destroyed);
        made->autorelease();
        workerPool = PoolManager::getInstance()->getCurrentPool();
        stage = 2;
        changed.notify_all();
        bvtest::waitOn(
            changed, lock, [&] { return stage == 3; }, "the other thread's next stage");
        PoolManager::getInstance()->removeThread(std::this_thread::get_id());
        stage = 4;
        changed.notify_all();
        bvtest::waitOn(
            changed, lock, [&] { return stage == 5; }, "the other thread's next stage");
    });
    PoolManager::getInstance()->addThread(worker.get_id());

    std::unique_lock<std::mutex> lock(mutex);
    stage = 1;
    changed.notify_all();
    bvtest::waitOn(
        changed, lock, [&] { return stage == 2; }, "the other thread's next stage");
    AutoreleasePool* mainPool = PoolManager::getInstance()->getCurrentPool();
    EXPECT_NE(workerPool, mainPool);
    EXPECT_FALSE(mainPool->contains(made));
    mainPool->clear();
    // At this point only the main pool has been cleared, so the worker's object must still be
    // alive.
    EXPECT_EQ(destroyed.load(), 0) << "a main-loop clear must not free a worker's object";

    stage = 3;
    changed.notify_all();
    bvtest::waitOn(
        changed, lock, [&] { return stage == 4; }, "the other thread's next stage");
    // Removing the worker thread freed its pending object.
    EXPECT_EQ(destroyed.load(), 1);
    stage = 5;
    changed.notify_all();
    // The worker must take the mutex again to see stage 5, so the lock is released before join;
    // joining while holding it would block both threads.
    lock.unlock();
    worker.join();
}

// Two objects are freed by removeThread. The third is autoreleased after the thread left the
// manager, and the test expects it to be freed when the thread ends, for a total of 3.
TEST_F(AutoreleasePoolTest, RemovingAThreadFromOutsideDrainsItsPool) {
    std::thread worker([&] {
        PoolManager::getInstance()->addThread(std::this_thread::get_id());
        (new Tracked(&destroyed))->autorelease();
        (new Tracked(&destroyed))->autorelease();
        PoolManager::getInstance()->removeThread(std::this_thread::get_id());
        (new Tracked(&destroyed))->autorelease();
    });
    worker.join();
    EXPECT_EQ(destroyed.load(), 3) << "objects autoreleased after removal are drained at exit";
}

// This thread never calls addThread. Nothing is freed while it runs, and after join the count is
// 11: ten Tracked objects plus the Tracked that the Spawning destructor autoreleases while the
// thread's pool is being drained.
TEST_F(AutoreleasePoolTest, UnannouncedThreadIsDrainedWhenItEnds) {
    std::thread worker([&] {
        for (int i = 0; i < 10; ++i) {
            (new Tracked(&destroyed))->autorelease();
        }
        (new Spawning(&destroyed))->autorelease();
        EXPECT_EQ(destroyed.load(), 0);
    });
    worker.join();
    EXPECT_EQ(destroyed.load(), 11);
}

// The ids are a default id that names no thread, the main thread, and a thread that has ended
// without ever being registered. Calling addThread for the main thread must also leave its pool
// and the object in it untouched.
TEST_F(AutoreleasePoolTest, RemovingUnknownOrMainThreadChangesNothing) {
    auto* object = new Tracked(&destroyed);
    object->autorelease();
    PoolManager* manager = PoolManager::getInstance();
    manager->removeThread(std::thread::id());
    manager->removeThread(std::this_thread::get_id());
    manager->addThread(std::this_thread::get_id());
    std::thread other([] {});
    const std::thread::id gone = other.get_id();
    other.join();
    manager->removeThread(gone);
    EXPECT_TRUE(manager->getCurrentPool()->contains(object));
    EXPECT_EQ(destroyed.load(), 0);
}

// Destroying the manager frees the main pool's one object, along with the registered worker's
// empty pool. getInstance afterwards must give a working manager; the new object is left for
// TearDown to clear.
TEST_F(AutoreleasePoolTest, DestroyingTheManagerDrainsEveryPool) {
    (new Tracked(&destroyed))->autorelease();
    std::thread worker([] { PoolManager::getInstance()->addThread(std::this_thread::get_id()); });
    worker.join();
    PoolManager::destroyInstance();
    EXPECT_EQ(destroyed.load(), 1);

    auto* object = new Tracked(&destroyed);
    object->autorelease();
    EXPECT_TRUE(PoolManager::getInstance()->isObjectInPools(object));
}

// Four workers each autorelease 2000 objects while the main loop clears its own pool 2000 times.
// The retain and release after autorelease would touch freed memory if a main-loop clear freed a
// worker's object. After the joins, the count must be 4 × 2000 + 2000 = 10000, which requires each
// removeThread to drain its worker's pool.
TEST_F(AutoreleasePoolTest, WorkersAutoreleaseWhileTheMainLoopClears) {
    constexpr int kWorkers = 4;
    constexpr int kPerWorker = 2000;
    constexpr int kMainFrames = 2000;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            PoolManager::getInstance()->addThread(std::this_thread::get_id());
            for (int i = 0; i < kPerWorker; ++i) {
                auto* object = new Tracked(&destroyed);
                object->autorelease();
                // Touch the object after other threads had a chance to clear pools.
                object->retain();
                object->release();
            }
            PoolManager::getInstance()->removeThread(std::this_thread::get_id());
        });
    }
    for (int frame = 0; frame < kMainFrames; ++frame) {
        (new Tracked(&destroyed))->autorelease();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(destroyed.load(), kWorkers * kPerWorker + kMainFrames);
}

}  // namespace
