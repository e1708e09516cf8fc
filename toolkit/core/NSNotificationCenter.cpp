/*
 * Queues observer callbacks for posted notifications and delivers them on the main thread through
 * a repeating scheduler pass. Each post creates one delivery record per matching observer, retains
 * the data once per record, and queues the record in pendingOneByOne or pendingNextPass. Each pass
 * moves at most one one-by-one record, plus every next-pass record, into dispatchList, runs them
 * in posting order and then frees them. Removal and cancellation only clear a record's valid flag
 * under the recursive lock, and both the pass and deliverPendingTo skip cleared records. Callbacks
 * run with the lock released.
 */
#include "toolkit/core/NSNotificationCenter.h"

#include <algorithm>

#include "engine/base/Director.h"
#include "engine/base/RefPtr.h"
#include "engine/base/Scheduler.h"

namespace NSUI {

// One queued call of one observer for one post.
struct NSNotificationDelivery {
    // Not retained: removal clears `valid` under the lock before it releases the observer.
    NSNotificationObserver* observer;
    // Compared only by address, and not retained.
    cocos2d::Ref* sender;
    // Retained once for this record. It is released when the record is freed, or earlier when a
    // removal detaches it.
    NSNotificationData* data;
    int key;
    // The frame count at posting time, which cancelPostedInFrame matches against.
    int frame;
    // Cleared by delivery, removal or cancellation. A cleared record is never called; it only
    // waits for a pass to free it.
    bool valid;
    // Taken from nextSequence, which increases across both queues, so sorting by it restores
    // posting order.
    int sequence;
};

namespace {

// Scheduler key. isScheduled checks it with the centre as target, so the pass is registered only
// once per scheduler.
const char* const kDeliveryPassKey = "_NSNotificationCenter";

NSNotificationCenter* sharedCenter = nullptr;

// Frees deliveries once the lock is no longer held: releasing data may run arbitrary destructors.
void freeDeliveries(const std::vector<NSNotificationDelivery*>& deliveries) {
    for (NSNotificationDelivery* delivery : deliveries) {
        CC_SAFE_RELEASE(delivery->data);
        delete delivery;
    }
}

}  // namespace

NSNotificationObserver::~NSNotificationObserver() = default;

NSNotificationCenter* NSNotificationCenter::getInstance() {
    if (!sharedCenter) {
        sharedCenter = new NSNotificationCenter();
        // The autorelease balances the creation reference, and the retain is the reference that
        // destroyInstance gives back.
        sharedCenter->autorelease();
        sharedCenter->retain();
    }
    // A purged director drops every schedule and a new one starts with none: the centre would
    // queue posts that no pass ever delivers.
    cocos2d::Director* director = cocos2d::Director::getExistingInstance();
    // Only the main thread touches the scheduler. Each main-thread call checks the registration
    // again, so a new director gets its pass.
    if (director != nullptr && std::this_thread::get_id() == sharedCenter->mainThread) {
        sharedCenter->scheduleDeliveryPass(director);
    }
    return sharedCenter;
}

NSNotificationCenter* NSNotificationCenter::getExistingInstance() {
    return sharedCenter;
}

void NSNotificationCenter::destroyInstance() {
    // Releases the instance's reference and nulls the pointer, so the next getInstance builds a
    // new centre.
    CC_SAFE_RELEASE_NULL(sharedCenter);
}

// The creating thread becomes the main thread, and currentFrame then stores a frame count that
// other threads can read.
NSNotificationCenter::NSNotificationCenter() : mainThread(std::this_thread::get_id()) {
    currentFrame();
    scheduleDeliveryPass(cocos2d::Director::getInstance());
}

void NSNotificationCenter::scheduleDeliveryPass(cocos2d::Director* director) {
    cocos2d::Scheduler* scheduler = director->getScheduler();
    if (!scheduler->isScheduled(kDeliveryPassKey, this)) {
        // Interval 0 with a 0.5 s delay: the first pass runs half a second after scheduling, and
        // after that every frame.
        scheduler->schedule([this](float dt) { deliverPending(dt); }, this, 0.0f, CC_REPEAT_FOREVER,
                            0.5f, false, kDeliveryPassKey);
    }
}

NSNotificationCenter::~NSNotificationCenter() {
    // Unscheduled first, so the scheduler keeps no callback into an object that is being
    // destroyed.
    cocos2d::Director::getInstance()->getScheduler()->unschedule(kDeliveryPassKey, this);
    std::vector<NSNotificationDelivery*> deliveries;
    cocos2d::Vector<NSNotificationObserver*> released;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // The observers are swapped out and released when the local vector goes out of scope,
        // which is after the lock is released.
        std::swap(released, observers);
        deliveries.insert(deliveries.end(), pendingOneByOne.begin(), pendingOneByOne.end());
        deliveries.insert(deliveries.end(), pendingNextPass.begin(), pendingNextPass.end());
        deliveries.insert(deliveries.end(), dispatchList.begin(), dispatchList.end());
        pendingOneByOne.clear();
        pendingNextPass.clear();
        dispatchList.clear();
    }
    freeDeliveries(deliveries);
}

void NSNotificationCenter::addObserver(void* owner, void* group,
                                       const NSNotificationCallback& callback, int key) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (NSNotificationObserver* observer : observers) {
        // A second registration with the same key, group and owner is ignored, and the first
        // callback stays.
        if (observer->key == key && observer->group == group && observer->owner == owner) {
            return;
        }
    }
    auto* observer = new NSNotificationObserver();
    observer->callback = callback;
    observer->key = key;
    observer->group = group;
    observer->owner = owner;
    observers.pushBack(observer);
    // pushBack retained the observer, so the creation reference is dropped and the vector owns it.
    observer->release();
}

void NSNotificationCenter::removeObserver(void* object) {
    removeMatching([object](const NSNotificationObserver* observer) {
        return observer->owner == object || observer->group == object;
    });
}

void NSNotificationCenter::removeObserverForKey(int key, void* object) {
    removeMatching([key, object](const NSNotificationObserver* observer) {
        return observer->key == key && (observer->owner == object || observer->group == object);
    });
}

void NSNotificationCenter::removeMatching(
    const std::function<bool(const NSNotificationObserver*)>& matches) {
    // Removed observers collect here, so their last release, and with it the destruction of their
    // callbacks, happens after the lock is released.
    cocos2d::Vector<NSNotificationObserver*> removed;
    std::vector<NSNotificationData*> unused;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // Only a valid delivery is sure to point at a live observer.
        for (auto* queue : {&pendingOneByOne, &pendingNextPass}) {
            for (NSNotificationDelivery* delivery : *queue) {
                if (delivery->valid && matches(delivery->observer)) {
                    delivery->valid = false;
                    // The data of a pending record is detached and released later, outside the
                    // lock. The record itself is freed by a later pass.
                    if (delivery->data) {
                        unused.push_back(delivery->data);
                        delivery->data = nullptr;
                    }
                }
            }
        }
        // Records in dispatchList keep their data; the pass frees it together with the record.
        for (NSNotificationDelivery* delivery : dispatchList) {
            if (delivery->valid && matches(delivery->observer)) {
                delivery->valid = false;
            }
        }
        for (auto it = observers.begin(); it != observers.end();) {
            if (matches(*it)) {
                removed.pushBack(*it);
                it = observers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (NSNotificationData* data : unused) {
        data->release();
    }
}

void NSNotificationCenter::postNotification(cocos2d::Ref* sender, int key, NSNotificationData* data,
                                            void* group, bool nextPass) {
    const int frame = currentFrame();
    // This extra retain keeps data alive for the whole post. The release at the end balances it,
    // so data that no observer takes is freed there if the caller holds no reference.
    CC_SAFE_RETAIN(data);
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (NSNotificationObserver* observer : observers) {
            // The sender's own observers are skipped, and key and group must both match exactly. A
            // null group therefore reaches only observers registered with a null group.
            if (observer->owner == sender || observer->key != key || observer->group != group) {
                continue;
            }
            CC_SAFE_RETAIN(data);
            auto* delivery =
                new NSNotificationDelivery{observer, sender, data, key, frame, true, nextSequence};
            // One number per record, so one post to three observers uses three consecutive
            // sequence values.
            ++nextSequence;
            (nextPass ? pendingNextPass : pendingOneByOne).push_back(delivery);
        }
    }
    CC_SAFE_RELEASE(data);
}

void NSNotificationCenter::postInt(cocos2d::Ref* sender, int key, int value, void* group,
                                   bool nextPass) {
    // The recursive mutex lets postNotification take the lock again while this call already holds
    // it.
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto* data = new NSNotificationData();
    data->intValue = value;
    postNotification(sender, key, data, group, nextPass);
    // Drops the creation reference; each delivery record keeps its own.
    data->release();
}

void NSNotificationCenter::postString(cocos2d::Ref* sender, int key, const std::string& text,
                                      void* group, bool nextPass) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto* data = new NSNotificationData();
    data->stringValue = text;
    postNotification(sender, key, data, group, nextPass);
    data->release();
}

void NSNotificationCenter::postFloat(cocos2d::Ref* sender, int key, float value, void* group,
                                     bool nextPass) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto* data = new NSNotificationData();
    data->floatValue = value;
    postNotification(sender, key, data, group, nextPass);
    data->release();
}

void NSNotificationCenter::broadcastInt(int key, int value) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto* data = new NSNotificationData();
    // Stores the value in intValue2 and posts with no sender or group, always to the next pass.
    // Observers registered with a null owner are skipped, because their owner equals the null
    // sender.
    data->intValue2 = value;
    postNotification(nullptr, key, data, nullptr, true);
    data->release();
}

void NSNotificationCenter::postLoadedIndex(cocos2d::Ref* sender, int index, void* group) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto* data = new NSNotificationData();
    data->indexValue = index;
    // Always uses the fixed key NOTIFY_SLICE_READY and is always delivered in the next pass.
    postNotification(sender, NOTIFY_SLICE_READY, data, group, true);
    data->release();
}

void NSNotificationCenter::cancelMatching(
    const std::function<bool(const NSNotificationDelivery*)>& matches) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (auto* queue : {&pendingOneByOne, &pendingNextPass}) {
        for (NSNotificationDelivery* delivery : *queue) {
            // valid is tested first, so a match never reads the observer of a record whose
            // observer removal may already have released.
            if (delivery->valid && matches(delivery)) {
                delivery->valid = false;
            }
        }
    }
    for (NSNotificationDelivery* delivery : dispatchList) {
        if (delivery->valid && matches(delivery)) {
            delivery->valid = false;
        }
    }
}

void NSNotificationCenter::cancelPending(cocos2d::Ref* sender, int key, void* group) {
    cancelMatching([sender, key, group](const NSNotificationDelivery* delivery) {
        return delivery->sender == sender && delivery->key == key &&
               delivery->observer->group == group;
    });
}

void NSNotificationCenter::cancelPostedInFrame(cocos2d::Ref* sender, int key, void* group) {
    // Taken before locking: on the main thread this is the current frame, elsewhere the last frame
    // the main thread saw.
    const int frame = currentFrame();
    cancelMatching([sender, key, group, frame](const NSNotificationDelivery* delivery) {
        return delivery->sender == sender && delivery->key == key &&
               delivery->observer->group == group && delivery->frame == frame;
    });
}

void NSNotificationCenter::cancelPendingForOwner(void* owner) {
    cancelMatching([owner](const NSNotificationDelivery* delivery) {
        return delivery->observer->owner == owner;
    });
}

void NSNotificationCenter::deliverPendingTo(void* owner, int key) {
    // Retained so that a callback that destroys the instance does not leave this loop running on a
    // freed centre.
    retain();
    // Delivered where they stand: the next pass frees them, and a removal meanwhile still
    // reaches them.
    std::vector<NSNotificationDelivery*> due;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (const auto* queue : {&pendingOneByOne, &pendingNextPass}) {
            for (NSNotificationDelivery* delivery : *queue) {
                due.push_back(delivery);
            }
        }
        // dispatchList entries count too, so a call from inside a pass delivers records that the
        // pass has not reached yet.
        due.insert(due.end(), dispatchList.begin(), dispatchList.end());
        due.erase(std::remove_if(due.begin(), due.end(),
                                 [owner, key](const NSNotificationDelivery* delivery) {
                                     return !delivery->valid || delivery->key != key ||
                                            delivery->observer->owner != owner;
                                 }),
                  due.end());
    }
    // Sorted by sequence, so the owner's notifications arrive in posting order.
    std::sort(due.begin(), due.end(),
              [](const NSNotificationDelivery* a, const NSNotificationDelivery* b) {
                  return a->sequence < b->sequence;
              });
    for (NSNotificationDelivery* delivery : due) {
        NSNotificationObserver* observer = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            // Checked again under the lock, because an earlier callback in this loop may have
            // removed or cancelled this record.
            if (!delivery->valid) {
                continue;
            }
            // Cleared before the call, so the next pass does not deliver it again.
            delivery->valid = false;
            observer = delivery->observer;
            observer->retain();
        }
        if (delivery->data != nullptr) {
            delivery->data->delivering();
        }
        if (observer->callback) {
            observer->callback(delivery->sender, static_cast<unsigned>(observer->key),
                               delivery->data);
        }
        observer->release();
    }
    release();
}

int NSNotificationCenter::currentFrame() {
    // The director's frame count belongs to the main thread: other threads stamp their posts
    // with the count the main thread saw last.
    if (std::this_thread::get_id() != mainThread) {
        // Reading the atomic keeps posts from other threads away from the director.
        return lastFrame.load();
    }
    const int frame = static_cast<int>(cocos2d::Director::getInstance()->getTotalFrames());
    lastFrame.store(frame);
    return frame;
}

void NSNotificationCenter::deliverPending(float) {
    // A callback may purge the toolkit's singletons; the centre outlives its own pass.
    const auto keepAlive = cocos2d::RefPtr<NSNotificationCenter>::retained(this);
    currentFrame();
    std::vector<NSNotificationDelivery*> purged;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // Cleared records are freed here rather than counting toward the one-per-pass limit, so
        // the record moved below is always a valid one.
        for (auto it = pendingOneByOne.begin(); it != pendingOneByOne.end();) {
            if ((*it)->valid) {
                ++it;
            } else {
                purged.push_back(*it);
                it = pendingOneByOne.erase(it);
            }
        }
        if (!pendingOneByOne.empty()) {
            // Only the oldest one-by-one record goes out per pass: three such posts reach their
            // observers over three passes.
            dispatchList.push_back(pendingOneByOne.front());
            pendingOneByOne.pop_front();
        }
        // Every next-pass record goes in, cleared ones included. The loop skips the cleared ones,
        // and the end of the pass frees them.
        dispatchList.insert(dispatchList.end(), pendingNextPass.begin(), pendingNextPass.end());
        pendingNextPass.clear();
        // Sorting merges records from both queues back into posting order.
        std::sort(dispatchList.begin(), dispatchList.end(),
                  [](const NSNotificationDelivery* a, const NSNotificationDelivery* b) {
                      return a->sequence < b->sequence;
                  });
    }
    freeDeliveries(purged);

    // Only this pass changes dispatchList; callbacks may only clear `valid` of its entries.
    for (NSNotificationDelivery* delivery : dispatchList) {
        cocos2d::RefPtr<NSNotificationObserver> observer;
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            // Checked at each record, since an earlier callback may have removed its observer or
            // cancelled the record.
            if (!delivery->observer || !delivery->valid) {
                continue;
            }
            delivery->valid = false;
            // A callback that removes its own observer must not destroy the running function.
            observer = cocos2d::RefPtr<NSNotificationObserver>::retained(delivery->observer);
        }
        if (delivery->data != nullptr) {
            delivery->data->delivering();
        }
        if (observer->callback) {
            observer->callback(delivery->sender, static_cast<unsigned>(observer->key),
                               delivery->data);
        }
    }

    std::vector<NSNotificationDelivery*> finished;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // Swapped out under the lock and freed outside it, since releasing data can run arbitrary
        // destructors.
        finished.swap(dispatchList);
    }
    freeDeliveries(finished);
}

}  // namespace NSUI
