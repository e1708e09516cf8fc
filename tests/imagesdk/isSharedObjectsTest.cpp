/*
 * Tests for the shared-object registry, the global shutdown and the protocol list. The registry
 * holds filter objects by name and adds a reference for each object it holds.
 * `releaseSharedObjects` empties the registry, the ROI manager and the protocol list, and can be
 * called again on an empty state. The fixture makes named filter objects and keeps them in
 * `owned`. Its TearDown shuts the shared state down first and then drops the fixture's own
 * references.
 */
#include "imagesdk/data/isSharedObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "imagesdk/data/ProtocolList.h"
#include "imagesdk/data/ROIData.h"
#include "imagesdk/data/isFilterObject.h"
#include "imagesdk/data/isROIManager.h"
#include "tests/support/lib/WaitLimit.h"

using isImageSDK::isFilterObject;
using isImageSDK::isSharedObjects;

namespace {

class SharedObjectsTest : public ::testing::Test {
protected:
    // The registry's references are dropped before the fixture releases its own, so every owned
    // object still has the creation reference while the registry lets go.
    void TearDown() override {
        isImageSDK::releaseSharedObjects();
        for (isFilterObject* object : owned) {
            object->release();
        }
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // The new object starts with a reference count of 1, which the tests compare against; it goes
    // into `owned` so TearDown releases it.
    isFilterObject* named(const std::string& name) {
        isFilterObject* object = isFilterObject::create();
        object->setName(name);
        owned.push_back(object);
        return object;
    }

    std::vector<isFilterObject*> owned;
};

TEST_F(SharedObjectsTest, RegisteringTwiceKeepsOneEntry) {
    isSharedObjects* registry = isSharedObjects::getInstance();
    isFilterObject* reader = named("series-1");
    // `addObject` returns false for a new object and true for one already held; the repeat does
    // not add a second reference, so the count is 1 from creation plus 1 from the registry.
    EXPECT_FALSE(registry->addObject(reader));
    EXPECT_TRUE(registry->addObject(reader));
    EXPECT_EQ(reader->getReferenceCount(), 2u);
    EXPECT_EQ(registry->getObject("series-1"), reader);
    EXPECT_EQ(registry->getObject("series-2"), nullptr);
    // Lookup needs the whole name, so a prefix of a registered name finds nothing.
    EXPECT_EQ(registry->getObject("series-"), nullptr);
}

// With two entries under one name, lookup and removal both take the earliest one; removing an
// unknown name leaves `second` at 2.
TEST_F(SharedObjectsTest, SameNameFindsAndRemovesTheFirstRegistered) {
    isSharedObjects* registry = isSharedObjects::getInstance();
    isFilterObject* first = named("key");
    isFilterObject* second = named("key");
    registry->addObject(first);
    registry->addObject(second);

    EXPECT_EQ(registry->getObject("key"), first);
    registry->removeObject("key");
    EXPECT_EQ(first->getReferenceCount(), 1u);
    EXPECT_EQ(registry->getObject("key"), second);
    registry->removeObject("unknown");
    EXPECT_EQ(second->getReferenceCount(), 2u);
}

TEST_F(SharedObjectsTest, ShutdownDropsEveryReferenceAndStartsAfresh) {
    isSharedObjects* registry = isSharedObjects::getInstance();
    isFilterObject* reader = named("a");
    registry->addObject(reader);
    isImageSDK::ROILine* line = isImageSDK::ROILine::create();
    // The extra reference keeps the line alive after the ROI manager drops its own, so the count
    // can still be read at 80.
    line->retain();
    isImageSDK::isROIManager::getInstance()->addROI(line);
    // Read after `addROI`, so this includes the manager's reference that the shutdown takes away.
    const unsigned lineCount = line->getReferenceCount();
    ASSERT_FALSE(loadProtocols().empty());

    isImageSDK::releaseSharedObjects();
    EXPECT_EQ(reader->getReferenceCount(), 1u);
    EXPECT_EQ(line->getReferenceCount(), lineCount - 1);
    line->release();
    EXPECT_EQ(isSharedObjects::getInstance()->getObject("a"), nullptr);
    EXPECT_TRUE(isImageSDK::isROIManager::getInstance()->rois.empty());

    // Repeated shutdowns on already-empty shared state must do nothing harmful.
    isImageSDK::releaseSharedObjects();
    isImageSDK::releaseSharedObjects();
}

TEST_F(SharedObjectsTest, WorkerRegistersWhileTheMainThreadLooksUp) {
    std::vector<isFilterObject*> readers;
    for (int i = 0; i < 200; ++i) {
        readers.push_back(named("reader-" + std::to_string(i)));
    }
    std::thread worker([&readers] {
        for (isFilterObject* reader : readers) {
            isSharedObjects::getInstance()->addObject(reader);
        }
    });
    const bvtest::WaitLimit limit("every object the worker registers");
    int found = 0;
    // `found` only advances when the next name in order is visible, so the loop ends once all 200
    // registrations have been seen from this thread.
    while (found < 200) {
        if (isSharedObjects::getInstance()->getObject("reader-" + std::to_string(found))) {
            ++found;
        }
    }
    worker.join();
    // Only even indices are removed, so reader 0 drops back to its creation reference and reader 1
    // keeps the registry's.
    for (int i = 0; i < 200; i += 2) {
        isSharedObjects::getInstance()->removeObject("reader-" + std::to_string(i));
    }
    EXPECT_EQ(readers[0]->getReferenceCount(), 1u);
    EXPECT_EQ(readers[1]->getReferenceCount(), 2u);
}

TEST(ProtocolList, ReadsTheShippedListOnceAndAgainAfterShutdown) {
    const std::vector<std::string> types = {"2dview", "browser2d", "mpr3d",     "mpr",
                                            "mpr2",   "2dslice",   "compare2d", "compare4d"};
    std::list<ProtocolEntry*>& entries = loadProtocols();
    // The list holds exactly eight entries, in the order of `types`.
    ASSERT_EQ(entries.size(), types.size());
    std::size_t i = 0;
    for (const ProtocolEntry* entry : entries) {
        EXPECT_EQ(entry->type, types[i]);
        EXPECT_FALSE(entry->title.empty());
        EXPECT_EQ(entry->file, "protocal/" + types[i] + ".png");
        ++i;
    }
    const ProtocolEntry* first = entries.front();
    // A second load returns the cached list, so its first entry is the same object.
    EXPECT_EQ(loadProtocols().front(), first);

    isImageSDK::releaseSharedObjects();
    // The shutdown empties the same list object that `entries` still refers to, and the next load
    // reads all eight entries again.
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(loadProtocols().size(), types.size());
    releaseProtocols();
}

}  // namespace
