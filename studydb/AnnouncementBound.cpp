/*
 * Limits how many announcements can be outstanding at once. take hands out a normal place while
 * fewer than most are held; beyond that it hands out a single "read anew" place, whose
 * announcement carries no text, and null to every further caller until that place is given back. A
 * place gives back its slot once, at the first delivery of its announcement or when it is
 * destroyed, whichever comes first.
 */
#include "studydb/AnnouncementBound.h"

#include "toolkit/core/NSNotificationData.h"

#include <utility>

namespace studydb {

namespace {

// A posted announcement: its place is given back at its first delivery, before any observer
// reads the library on it, and not only once every observer has run.
class Announcement : public NSUI::NSNotificationData {
public:
    explicit Announcement(std::shared_ptr<AnnouncementBound::Place> place)
        : place_(std::move(place)) {}

    void delivering() override { place_->giveBack(); }

private:
    std::shared_ptr<AnnouncementBound::Place> place_;
};

}  // namespace

AnnouncementBound::Place::Place(bool readAnew, std::function<void()> giveBack)
    : readAnew_(readAnew), giveBack_(std::move(giveBack)) {}

AnnouncementBound::Place::~Place() {
    giveBack();
}

void AnnouncementBound::Place::giveBack() {
    // The exchange makes the give-back happen once, even though both delivery and the destructor
    // call it.
    if (held_.exchange(false)) {
        giveBack_();
    }
}

AnnouncementBound::AnnouncementBound(std::size_t most) : most_(most) {}

std::shared_ptr<AnnouncementBound::Place> AnnouncementBound::take() {
    // The lambdas hold this copy, so the counters outlive the bound while any place is alive.
    const std::shared_ptr<Taken> taken = taken_;
    // Counted first, then checked: with most 2, a third taker sees 2, which is not below 2, and
    // takes its count back.
    if (taken->announcements.fetch_add(1) < most_) {
        return std::shared_ptr<Place>(
            new Place(false, [taken] { taken->announcements.fetch_sub(1); }));
    }
    taken->announcements.fetch_sub(1);
    // Only the first caller over the limit gets the read-anew place.
    if (taken->readAnew.exchange(true)) {
        return nullptr;
    }
    return std::shared_ptr<Place>(new Place(true, [taken] { taken->readAnew.store(false); }));
}

cocos2d::RefPtr<NSUI::NSNotificationData> AnnouncementBound::announce(const std::string& text) {
    std::shared_ptr<Place> place = take();
    if (place == nullptr) {
        return {};
    }
    const bool readAnew = place->readAnew();
    cocos2d::RefPtr<NSUI::NSNotificationData> data(new Announcement(std::move(place)));
    // A read-anew announcement carries no text.
    if (!readAnew) {
        data->stringValue = text;
    }
    return data;
}

}  // namespace studydb
