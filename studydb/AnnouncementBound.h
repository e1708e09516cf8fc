#pragma once

#include "engine/base/RefPtr.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace NSUI {
class NSNotificationData;
}

namespace studydb {

// The announcements of filings that wait for the main loop, bounded however long no pass runs (a
// minimized window): the database's worker keeps one bound for its hand-backs, the start's
// reconcile (the backlog) one for its posts. Each waiting announcement holds a place; with `most`
// places taken the next filing is announced with no text, which has the lists read the library
// anew, and later ones are let go while that one waits: its reading follows them. A place is
// given back as its announcement reaches the main thread, before any list reads the library
// again: a filing after that moment is announced on its own, or makes another read-anew.
class AnnouncementBound {
public:
    // A filing's place among the waiting announcements, or the read-anew's. Given back once: by
    // giveBack, or when it goes.
    class Place {
    public:
        ~Place();
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

        // The filing is to be announced with no text: the lists read the library anew.
        bool readAnew() const { return readAnew_; }
        void giveBack();

    private:
        friend class AnnouncementBound;
        Place(bool readAnew, std::function<void()> giveBack);

        const bool readAnew_;
        std::atomic<bool> held_{true};
        std::function<void()> giveBack_;
    };

    explicit AnnouncementBound(std::size_t most);

    // The place of a filing to announce: its own while fewer than `most` are taken, else the
    // read-anew's; null while a read-anew waits, which stands for this filing. Any thread.
    std::shared_ptr<Place> take();

    // The data to post for a filing announced with `text`, or with no text for a read-anew; null
    // when the filing is let go. The data holds the place until it is first delivered, just
    // before its first observer runs, or until it goes undelivered. Made without the
    // autorelease pool, which is the main thread's.
    cocos2d::RefPtr<NSUI::NSNotificationData> announce(const std::string& text);

private:
    struct Taken {
        std::atomic<std::size_t> announcements{0};
        std::atomic<bool> readAnew{false};
    };

    const std::size_t most_;
    std::shared_ptr<Taken> taken_ = std::make_shared<Taken>();
};

}  // namespace studydb
