// The bound on the announcements of filings that wait for the main loop: a few places, then one
// read-anew, then nothing; places come back as their announcements are delivered.
#include "studydb/AnnouncementBound.h"

#include "StudyDbFixture.h"
#include "engine/base/RefPtr.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kKey = 2002;

TEST(AnnouncementBoundTest, PastTheBoundOneReadAnewStandsForTheFilingsLetGo) {
    studydb::AnnouncementBound bound(2);
    std::vector<std::shared_ptr<studydb::AnnouncementBound::Place>> places;
    for (int i = 0; i < 2; ++i) {
        places.push_back(bound.take());
        ASSERT_NE(places.back(), nullptr);
        EXPECT_FALSE(places.back()->readAnew());
    }
    std::shared_ptr<studydb::AnnouncementBound::Place> readAnew = bound.take();
    ASSERT_NE(readAnew, nullptr);
    EXPECT_TRUE(readAnew->readAnew());
    EXPECT_EQ(bound.take(), nullptr) << "the read-anew that waits stands for it";

    // A place given back twice (by hand, then as it goes) frees one place.
    places.front()->giveBack();
    places.front().reset();
    std::shared_ptr<studydb::AnnouncementBound::Place> again = bound.take();
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->readAnew());
    EXPECT_EQ(bound.take(), nullptr);

    readAnew.reset();
    std::shared_ptr<studydb::AnnouncementBound::Place> next = bound.take();
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->readAnew()) << "the places are all taken still";
}

// Posted announcements give their places back as they are delivered, before their observers
// run: a filing announced while the read-anew's observers run, which may have read the library
// already, is posted on its own. One that goes undelivered gives its place back as it goes.
TEST(AnnouncementBoundTest, ThePlacesComeBackAsTheAnnouncementsAreDelivered) {
    NSUI::NSNotificationCenter* centre = NSUI::NSNotificationCenter::getInstance();
    studydb::AnnouncementBound bound(2);
    const auto post = [&](const std::string& text) {
        cocos2d::RefPtr<NSUI::NSNotificationData> data = bound.announce(text);
        if (data) {
            centre->postNotification(nullptr, kKey, data.get(), nullptr, true);
        }
        return data != nullptr;
    };
    std::vector<std::string> delivered;
    int owner = 0;
    centre->addObserver(
        &owner, nullptr,
        [&](cocos2d::Ref*, unsigned, NSUI::NSNotificationData* data) {
            delivered.push_back(data->stringValue);
            if (data->stringValue.empty()) {
                EXPECT_TRUE(post("during the read-anew"));
            }
        },
        kKey);
    EXPECT_TRUE(post("first"));
    EXPECT_TRUE(post("second"));
    EXPECT_TRUE(post("third"));
    EXPECT_FALSE(post("fourth"));
    EXPECT_TRUE(studydbtest::pumpUntil([&] { return delivered.size() >= 4; }));
    studydbtest::pumpFrames();
    EXPECT_EQ(delivered, (std::vector<std::string>{"first", "second", "", "during the read-anew"}));

    // Nobody listens: the data goes at once, and its place with it.
    centre->removeObserver(&owner);
    for (int i = 0; i < 4; ++i) {
        cocos2d::RefPtr<NSUI::NSNotificationData> data = bound.announce("unheard");
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->stringValue, "unheard");
        centre->postNotification(nullptr, kKey, data.get(), nullptr, true);
    }
}

}  // namespace
