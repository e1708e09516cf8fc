/*
 * Runs the thumbnail state machine on the main thread. Touches, new images and deletions come in
 * from the list, and request() either shows a folder whose first picture already exists or starts
 * a single worker job. The job's end returns as a NOTIFY_THUMBNAIL_READY notice, handled by
 * jobEnded(). While a job runs, at most one request waits in `queued`, and new images of the
 * followed folder wait in `remake` behind two host timers. The job gets its own database reference
 * and copies of the id and path, and shares only `jobRunning` with the machine. stop(), also
 * called by the destructor, removes the observer and the timers and joins the job.
 */
#include "app/SeriesThumbnails.h"

#include <filesystem>
#include <system_error>

#include "dcmsdk/dcmReader.h"
#include "engine/2d/Node.h"
#include "studydb/LibraryFiles.h"
#include "studydb/StudyNotifications.h"
#include "toolkit/core/NSDBUtil.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"

namespace {

// Files whose doubled size passes this are not read for a thumbnail.
constexpr float kSizeLimit = 1214752256.0f;
// Keys that name the two timers on the host, so that either one can be unscheduled on its own.
const char* const kSettleKey = "thumbnailSettle";
const char* const kLongestWaitKey = "thumbnailLongestWait";

NSUI::NSNotificationCenter* centre() {
    return NSUI::NSNotificationCenter::getInstance();
}

}  // namespace

SeriesThumbnails::SeriesThumbnails(cocos2d::Node* host,
                                   std::function<void(const std::string&)> show)
    : host(host), show(std::move(show)) {
    // Every machine that observes this key receives every notice; jobEnded() keeps only the one
    // for its own running job, and a notice without data is dropped.
    centre()->addObserver(
        this, nullptr,
        [this](cocos2d::Ref*, unsigned, NSUI::NSNotificationData* data) {
            if (data != nullptr) {
                jobEnded(data->stringValue);
            }
        },
        studydb::NOTIFY_THUMBNAIL_READY);
}

SeriesThumbnails::~SeriesThumbnails() {
    stop();
}

void SeriesThumbnails::stop() {
    // The flag makes the teardown run once, so the destructor can follow an explicit stop().
    if (!stopped) {
        stopped = true;
        centre()->removeObserver(this);
        host->unschedule(kSettleKey);
        host->unschedule(kLongestWaitKey);
    }
    // Joined on every call, so the destructor still waits for a job that an earlier stop() had
    // already joined.
    jobs.joinAll();
}

void SeriesThumbnails::touched(const std::string& seriesId, const std::string& path) {
    request({seriesId, path, false});
}

void SeriesThumbnails::request(const Request& asked) {
    if (stopped) {
        return;
    }
    // While a job runs, the request only waits; it is judged again when the job ends.
    if (current == State::Making) {
        queue(asked);
        return;
    }
    // The wait concerns the series on show; another one touched ends it.
    if (remake.has_value() && remake->path != asked.path) {
        cancelRemake();
    }
    // A remake skips this check, because the folder's pictures predate the images that arrived.
    if (!asked.remake && hasThumbnails(asked.path)) {
        display(asked.path);
        return;
    }
    startJob(asked);
}

// Example: a remake of "/a/" waits and a plain touch of "/a/" comes, so the queued request stays a
// remake; a touch of "/b/" replaces it with a plain request.
void SeriesThumbnails::queue(const Request& asked) {
    // The latest request wins, but a remake of the same folder is not lost to a plain one.
    const bool remakeWaits = queued.has_value() && queued->path == asked.path && queued->remake;
    queued = asked;
    queued->remake = remakeWaits || asked.remake;
    if (remake.has_value() && remake->path != asked.path) {
        cancelRemake();
    }
}

void SeriesThumbnails::startJob(const Request& asked) {
    // The job reads the series' images as they are now: a wait for this folder is served by it.
    if (remake.has_value() && remake->path == asked.path) {
        cancelRemake();
    }
    current = State::Making;
    job = asked;
    discardJob = false;
    // Hidden while the job runs; its answer shows the folder again even when it was on show.
    shown.clear();
    show("");
    ++started;
    // Set before the job starts and cleared by the job just before it posts, so jobEnded() ignores
    // a notice for the same folder while this job still runs.
    jobRunning.store(true);
    cocos2d::RefPtr<dicomDB> db = database;
    const std::string id = asked.seriesId;
    const std::string path = asked.path;
    jobs.start([this, db, id, path] { makeThumbnails(db.get(), id, path, jobRunning); });
}

// When a request is queued, it goes first and this job's folder is not shown; when the job was
// discarded, the machine stays Idle with nothing on show.
void SeriesThumbnails::jobEnded(const std::string& path) {
    // Another list's job for the same folder may end first: only the end of this one counts.
    if (current != State::Making || path != job.path || jobRunning.load()) {
        return;
    }
    current = State::Idle;
    if (queued.has_value()) {
        const Request next = *queued;
        queued.reset();
        request(next);
    } else if (!discardJob) {
        display(job.path);
    }
}

void SeriesThumbnails::arrived(const std::string& seriesId, const std::string& path) {
    // Only the folder the latest request was for is followed; new images of any other series are
    // ignored.
    if (stopped || path.empty() || path != followedFolder()) {
        return;
    }
    if (!remake.has_value()) {
        remake = Request{seriesId, path, true};
        // The long timer is set only by the first image. Example: with images every 0.3 s the
        // settle timer is always restarted, so the remake comes from this 3 s timer.
        host->scheduleOnce([this](float) { remakeDue(); }, kLongestWait, kLongestWaitKey);
    }
    // Each new image starts the pause again.
    host->unschedule(kSettleKey);
    host->scheduleOnce([this](float) { remakeDue(); }, kSettle, kSettleKey);
    if (current == State::Shown) {
        current = State::RemakePending;
    }
}

// Reached from whichever timer fires first; cancelRemake() unschedules the other, so one pause
// gives one remake, and a running job makes it wait in `queued`.
void SeriesThumbnails::remakeDue() {
    if (!remake.has_value()) {
        return;
    }
    const Request due = *remake;
    cancelRemake();
    request(due);
}

void SeriesThumbnails::cancelRemake() {
    remake.reset();
    host->unschedule(kSettleKey);
    host->unschedule(kLongestWaitKey);
    if (current == State::RemakePending) {
        current = State::Shown;
    }
}

void SeriesThumbnails::deleted(const std::string& path) {
    if (queued.has_value() && queued->path == path) {
        queued.reset();
    }
    if (remake.has_value() && remake->path == path) {
        cancelRemake();
    }
    // A running job cannot be stopped; only its answer is dropped, through `discardJob`.
    if (current == State::Making && job.path == path) {
        discardJob = true;
    }
    if (current != State::Making && shown == path) {
        shown.clear();
        show("");
        current = State::Idle;
    }
}

// A running job keeps the state Making until its notice comes; jobEnded() then sees `discardJob`
// and shows nothing.
void SeriesThumbnails::forget() {
    queued.reset();
    cancelRemake();
    discardJob = true;
    shown.clear();
    show("");
    if (current != State::Making) {
        current = State::Idle;
    }
}

void SeriesThumbnails::display(const std::string& path) {
    // show() is called only on a change of folder, but the state is settled on every call.
    if (path != shown) {
        shown = path;
        show(path);
    }
    current = remake.has_value() ? State::RemakePending : State::Shown;
}

std::string SeriesThumbnails::followedFolder() const {
    if (current != State::Making) {
        return shown;
    }
    if (queued.has_value()) {
        return queued->path;
    }
    return discardJob ? std::string() : job.path;
}

bool SeriesThumbnails::hasThumbnails(const std::string& path) {
    std::error_code error;
    // The error_code overload makes a missing or unreadable path give false instead of throwing.
    return std::filesystem::is_regular_file(path + pictureName(0), error);
}

std::vector<int> SeriesThumbnails::thumbnailRows(int count) {
    std::vector<int> rows;
    if (count <= 0) {
        return rows;
    }
    // Example: for count 3 the step is 0.5, m runs 0,0,1,1,2,2, and the rows are 0,1,2; for count
    // 12 the rows are 0,2,4,6,8,10. The 0.1 keeps a product that lands just under an integer from
    // dropping a row.
    const float step = static_cast<float>(count) / 6.0f;
    int previous = -1;
    for (int i = 0; i < kCount; ++i) {
        const int m = static_cast<int>(static_cast<float>(i) * step + 0.1f);
        if (m != previous && m < count) {
            rows.push_back(m);
            previous = m;
        }
    }
    return rows;
}

void SeriesThumbnails::makeThumbnails(dicomDB* db, const std::string& seriesId,
                                      const std::string& path, std::atomic<bool>& running) {
    NSUI::NSDBDataModel images;
    // With no database there are no rows and no pictures, but the notice is still posted, so the
    // machine leaves Making.
    if (db != nullptr) {
        db->getSeriesImages(&images, seriesId);
    }
    dcmSDK::dcmReader reader;
    int n = 0;
    for (const int m : thumbnailRows(images.getRowCount())) {
        // Column 1 holds the image file's name relative to the series folder.
        if (images.getColumnCount(m) < 2) {
            continue;
        }
        const std::string file = path + images.getValue(m, 1);
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        // A file whose size cannot be read is still tried.
        if (!error && static_cast<float>(size) * 2.0f > kSizeLimit) {
            continue;
        }
        // The callback writes the PNG to the path writeThumbnail hands it and reports whether
        // reading and converting both succeeded.
        studydb::LibraryFiles::writeThumbnail(path, n, [&](const std::string& partial) {
            return reader.setFile(file.c_str()) && reader.convertToPngFile(partial.c_str(), true);
        });
        // `n` counts only the images tried, so the pictures are numbered without gaps when rows
        // are skipped.
        ++n;
    }
    // Cleared first: the machine takes the notice only once its job is over.
    running.store(false);
    centre()->postString(nullptr, studydb::NOTIFY_THUMBNAIL_READY, path, nullptr, false);
}
