#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/OwnedJobs.h"
#include "dcmsdk/SeriesFolderNames.h"
#include "engine/base/RefPtr.h"
#include "studydb/dicomDB.h"

namespace cocos2d {
class Node;
}

// The thumbnails of the study list's series on show, as one state machine: up to six PNG
// pictures of evenly spaced images of a series ("thrumb0" to "thrumb5" in its folder), made once
// on a worker and shown at once the next time. The list forwards touches, arrivals of new images
// and deletions; the machine owns the job that makes pictures and the timers that wait for a
// growing series to pause.
//
//   Idle           nothing on show, no job.
//   Shown          a folder's thumbnails on show; nothing waits.
//   RemakePending  a folder on show whose series got new images: made again once they pause
//                  for kSettle, or kLongestWait after the first new image that no job has read,
//                  whichever comes first, so a series that keeps growing is still followed.
//   Making         a job makes a folder's thumbnails (sprites hidden); the latest request that
//                  came meanwhile waits for its end, and new images of the series the latest
//                  request is for wait as in RemakePending.
//
// Main thread only, but for the job, which reads the database and writes files, clears its
// running flag and posts NOTIFY_THUMBNAIL_READY with the folder. The job is joined by stop() and
// by the destructor.
class SeriesThumbnails {
public:
    enum class State { Idle, Shown, RemakePending, Making };

    // Seconds without a new image of the series on show before its thumbnails are made again.
    static constexpr float kSettle = 0.5f;
    // Longest wait, from the first new image no job has read, before they are made again.
    static constexpr float kLongestWait = 3.0f;

    // `host` runs the timers (paused while it is off the stage); `show` draws the thumbnails of
    // a folder, or hides them for "".
    SeriesThumbnails(cocos2d::Node* host, std::function<void(const std::string&)> show);
    ~SeriesThumbnails();
    SeriesThumbnails(const SeriesThumbnails&) = delete;
    SeriesThumbnails& operator=(const SeriesThumbnails&) = delete;

    void setDatabase(cocos2d::RefPtr<dicomDB> db) { database = std::move(db); }

    // A series row was touched: its folder's thumbnails are shown, made first when it has none.
    void touched(const std::string& seriesId, const std::string& path);
    // A new image of a series: when it is the series on show (or the one asked for last), its
    // thumbnails are made again after the wait of RemakePending.
    void arrived(const std::string& seriesId, const std::string& path);
    // A series is being deleted: what is shown or waits of its folder is forgotten.
    void deleted(const std::string& path);
    // Another patient, or none: nothing is shown and nothing waits; a running job's pictures are
    // not shown.
    void forget();
    // Ends the machine for good: no more notices or timers, the job joined.
    void stop();

    State state() const { return current; }
    // The folder on show ("" while none, or while a job makes it).
    const std::string& shownFolder() const { return shown; }
    // A request waits for the running job, or new images for their pause.
    bool hasWork() const { return queued.has_value() || remake.has_value(); }
    // Jobs started so far.
    int jobsStarted() const { return started; }

    static constexpr int kCount = dcmSDK::SeriesFolderNames::kThumbnailCount;
    // The file of picture n (0 to kCount - 1) in a series folder, and the sprite that shows it.
    static std::string pictureName(int n) { return dcmSDK::SeriesFolderNames::thumbnailName(n); }
    // True when the folder (ending in "/") holds the first picture.
    static bool hasThumbnails(const std::string& path);
    // Row numbers of the images shown as thumbnails of a series of `count` images.
    static std::vector<int> thumbnailRows(int count);
    // The job body: up to six pictures of series `seriesId` into `path`; clears `running`, then
    // posts NOTIFY_THUMBNAIL_READY with the path.
    static void makeThumbnails(dicomDB* db, const std::string& seriesId, const std::string& path,
                               std::atomic<bool>& running);

private:
    struct Request {
        std::string seriesId;
        std::string path;
        bool remake = false;
    };

    void request(const Request& asked);
    void queue(const Request& asked);
    void startJob(const Request& asked);
    void jobEnded(const std::string& path);
    // The wait of a growing series is over: its thumbnails are made (after the job, if one runs).
    void remakeDue();
    void cancelRemake();
    // Shows a folder ("" hides), then settles in Shown or, with new images waiting, RemakePending.
    void display(const std::string& path);
    // The folder new images are followed for: what the latest request was for.
    std::string followedFolder() const;

    cocos2d::Node* host;
    std::function<void(const std::string&)> show;
    cocos2d::RefPtr<dicomDB> database;
    State current = State::Idle;
    std::string shown;
    // Making: the folder being made; its pictures are not shown when `discardJob`.
    Request job;
    bool discardJob = false;
    std::optional<Request> queued;
    // New images of the followed series that no job has read yet.
    std::optional<Request> remake;
    int started = 0;
    bool stopped = false;
    std::atomic<bool> jobRunning{false};
    // Last: joined before the members the job touches go.
    OwnedJobs jobs;
};
