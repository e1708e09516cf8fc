#pragma once

#include "engine/base/RefPtr.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace NSUI {
class NSNotificationData;
}

namespace studydb {

// The announcements of filings a thread of its own posts for the main loop's passes (the
// backlog), bounded however long no pass runs (a minimized window). Each one posted holds a place
// in its data until the data goes, delivered or dropped; with `most` places taken the next filing
// is announced with no text, which has the lists read the library anew, and later ones are let
// go while that one waits: its reading follows them.
class AnnouncementBound {
public:
    explicit AnnouncementBound(std::size_t most);

    // The data to post for a filing announced with `text`, holding its place; null when the
    // filing is let go. Made without the autorelease pool, which is the main thread's.
    cocos2d::RefPtr<NSUI::NSNotificationData> take(const std::string& text);

private:
    struct Waiting {
        std::atomic<std::size_t> announcements{0};
        std::atomic<bool> readAnew{false};
    };

    const std::size_t most_;
    std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();
};

}  // namespace studydb
