#include "studydb/FilingMarker.h"

#include "engine/base/RefPtr.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"

#include <utility>

namespace studydb {

FilingMarker::FilingMarker(int key, std::string text) : key_(key), text_(std::move(text)) {}

FilingMarker::~FilingMarker() {
    arrive();
}

FilingMarker* FilingMarker::from(const NSUI::NSNotificationData* data) {
    return data == nullptr ? nullptr : dynamic_cast<FilingMarker*>(data->object);
}

void FilingMarker::handOn(int key) {
    // Posted from worker threads, whose autorelease pools drain only when they end.
    cocos2d::RefPtr<NSUI::NSNotificationData> data(new NSUI::NSNotificationData());
    data->setObject(this);
    NSUI::NSNotificationCenter::getInstance()->postNotification(nullptr, key, data.get(), nullptr,
                                                                true);
}

void FilingMarker::arrive() {
    if (posted_.exchange(true)) {
        return;
    }
    // A marker dropped while the program ends finds no centre, and makes none.
    NSUI::NSNotificationCenter* centre = NSUI::NSNotificationCenter::getExistingInstance();
    if (centre == nullptr) {
        return;
    }
    cocos2d::RefPtr<NSUI::NSNotificationData> data(new NSUI::NSNotificationData());
    data->stringValue = text_;
    centre->postNotification(nullptr, key_, data.get(), nullptr, true);
}

}  // namespace studydb
