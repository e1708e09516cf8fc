#include "studydb/AnnouncementBound.h"

#include "engine/base/Ref.h"
#include "toolkit/core/NSNotificationData.h"

#include <functional>
#include <utility>

namespace studydb {

namespace {

// Gives its place back when the data that holds it goes.
class Place : public cocos2d::Ref {
public:
    explicit Place(std::function<void()> giveBack) : giveBack_(std::move(giveBack)) {}
    ~Place() override { giveBack_(); }

private:
    std::function<void()> giveBack_;
};

}  // namespace

AnnouncementBound::AnnouncementBound(std::size_t most) : most_(most) {}

cocos2d::RefPtr<NSUI::NSNotificationData> AnnouncementBound::take(const std::string& text) {
    const std::shared_ptr<Waiting> waiting = waiting_;
    cocos2d::RefPtr<Place> place;
    std::string posted = text;
    if (waiting->announcements.fetch_add(1) < most_) {
        place =
            cocos2d::RefPtr<Place>(new Place([waiting] { waiting->announcements.fetch_sub(1); }));
    } else {
        waiting->announcements.fetch_sub(1);
        if (waiting->readAnew.exchange(true)) {
            return {};
        }
        posted.clear();
        place = cocos2d::RefPtr<Place>(new Place([waiting] { waiting->readAnew.store(false); }));
    }
    cocos2d::RefPtr<NSUI::NSNotificationData> data(new NSUI::NSNotificationData());
    data->stringValue = posted;
    data->setObject(place.get());
    return data;
}

}  // namespace studydb
