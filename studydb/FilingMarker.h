#pragma once

#include "engine/base/Ref.h"

#include <atomic>
#include <string>

namespace NSUI {
class NSNotificationData;
}

namespace studydb {

// A place in the queues an arriving file passes on its way into the library: the import worker,
// then the database's filing worker. Each stage hands it on behind the files it took before it,
// and the last one lets it arrive: it then posts its notification (its key and text, no sender,
// no group, next pass), which thus reaches the screens after the announcements of those files.
// A marker let go of on the way (a stage that is missing, a queue that stopped or refused it)
// posts as it goes, so that what it tells is never lost; it posts once in either case.
class FilingMarker : public cocos2d::Ref {
public:
    FilingMarker(int key, std::string text);
    ~FilingMarker() override;

    // The marker a notification carries; null when it carries none.
    static FilingMarker* from(const NSUI::NSNotificationData* data);

    // Hands the marker to the next stage: posts `key` for the next pass with the marker in the
    // data's object slot. Any thread.
    void handOn(int key);
    // The marker is at its end: posts its notification unless it has already. Any thread.
    void arrive();

private:
    const int key_;
    const std::string text_;
    std::atomic<bool> posted_{false};
};

}  // namespace studydb
