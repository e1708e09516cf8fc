/*
 * Reads the descriptive tags of a series' first slice file on a worker thread and hands the
 * resulting JSON back on the main thread. start lists a Job under the lock and retains the data,
 * run reads the file on the worker and schedules handBack on the cocos thread, and handBack stores
 * the text as the first phase's label, posts it to the requesting group and releases the data
 * through finish. shutdown takes over every pending job, joins its thread and releases its data,
 * after which a late handBack finds nothing and returns. Paths that failed to open are refused
 * until shutdown clears them.
 */
#include "imagesdk/viewers/isSeriesInfoReader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <thread>

#include "dcmsdk/dcmReader.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/TextRoutines.h"
#include "toolkit/core/UIJson.h"

namespace isImageSDK {

namespace {

constexpr int kTagBuffer = 256;
constexpr const char* kSuppressedSex = "0000";

struct TagReader {
    dcmSDK::dcmReader& reader;

    // A failed read leaves text unchanged.
    bool read(unsigned short group, unsigned short element, std::string& text) const {
        char buffer[kTagBuffer] = {};
        if (!reader.readDicomTagString(group, element, buffer, kTagBuffer)) {
            return false;
        }
        text = buffer;
        return true;
    }
    // The first of the tags that exists.
    bool first(std::initializer_list<std::pair<unsigned short, unsigned short>> tags,
               std::string& text) const {
        for (const auto& tag : tags) {
            if (read(tag.first, tag.second, text)) {
                return true;
            }
        }
        return false;
    }
};

// Whether a decimal text (a sign, digits with at most one point, an exponent) is zero however
// it is written: "0", "0.00", "-0", ".0", "0E2".
bool isZeroDecimal(const std::string& text) {
    // Examples: "0", "-0.00" and "0E2" are zero; "0E" (no exponent digits), "00.5" and "1" are
    // not.
    std::size_t i = 0;
    auto skipSign = [&] {
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
    };
    skipSign();
    bool zero = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] == '0') {
            zero = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // An exponent only counts after at least one zero digit and must carry digits of its own.
    if (zero && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        skipSign();
        const std::size_t digits = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
            ++i;
        }
        zero = i > digits;
    }
    return zero && i == text.size();
}

// Characters [from, from + count) of a text, empty beyond its end.
std::string piece(const std::string& text, std::size_t from, std::size_t count) {
    // substr clips count at the end, so a short text gives a shorter piece.
    return from < text.size() ? text.substr(from, count) : std::string();
}

// Example: "abcdefgh" gives "abcd.ef.gh"; a two-character text gives "ab.." with empty pieces.
std::string dottedDate(const std::string& date) {
    return piece(date, 0, 4) + "." + piece(date, 4, 2) + "." + piece(date, 6, 2);
}

// Example: "101530.25" gives "10:15:30", dropping anything after six characters.
std::string colonTime(const std::string& time) {
    return piece(time, 0, 2) + ":" + piece(time, 2, 2) + ":" + piece(time, 4, 2);
}

}  // namespace

// Shared between the main thread and the worker through shared_ptr, so it outlives whichever side
// finishes last.
struct isSeriesInfoReader::Job {
    // Retained on the main thread before the thread starts; released on the main thread.
    isImageData* data = nullptr;
    // Only compared and used as the post's target group, never dereferenced here.
    void* group = nullptr;
    std::string path;
    std::thread thread;
    std::string json;
    // Written by the worker before it schedules handBack, and read on the main thread afterwards.
    bool opened = false;
    // Set by the first finish so the data is released exactly once, whether handBack or shutdown
    // gets there first.
    std::atomic<bool> handedBack{false};
};

isSeriesInfoReader& isSeriesInfoReader::instance() {
    static isSeriesInfoReader reader;
    return reader;
}

isSeriesInfoReader::~isSeriesInfoReader() {
    shutdown();
}

// Writes only the keys whose tags can be read, except patientInfo, which is always written;
// returns false only when the file cannot be opened.
bool isSeriesInfoReader::readSeriesInfo(const std::string& path, std::string& json) {
    dcmSDK::dcmReader reader;
    if (!reader.setFile(path.c_str())) {
        return false;
    }
    const TagReader tags{reader};
    json.clear();
    std::string text;
    if (tags.read(0x0020, 0x0010, text)) {
        NSUI::UIJson::setString(json, "studyID", text);
    }
    if (tags.read(0x0020, 0x0011, text)) {
        NSUI::UIJson::setString(json, "seriesID", text);
    }
    if (tags.read(0x0008, 0x0080, text)) {
        // Commas in the hospital text become underscores before it is stored.
        std::replace(text.begin(), text.end(), ',', '_');
        NSUI::UIJson::setString(json, "hospital", text);
    }
    std::string date;
    std::string time;
    const bool hasDate = tags.first({{0x0008, 0x0021}, {0x0008, 0x0020}, {0x0008, 0x0022}}, date);
    if (tags.first({{0x0008, 0x0031}, {0x0008, 0x0030}, {0x0008, 0x0032}}, time)) {
        // Without a date, the series time starts with a space before the time.
        NSUI::UIJson::setString(json, "seriesTime",
                                (hasDate ? dottedDate(date) : std::string()) + " " +
                                    colonTime(time));
    }
    if (tags.read(0x0010, 0x0010, text)) {
        NSUI::UIJson::setString(json, "patient", text);
    }
    std::string info;
    // A text equal to kSuppressedSex is left out of patientInfo.
    if (tags.read(0x0010, 0x0040, text) && text != kSuppressedSex) {
        info = text;
    }
    // The second tag is read only when the first cannot be; either is appended after a space, so
    // info starts with a space when the first part was left out.
    if (tags.read(0x0010, 0x1010, text) || tags.read(0x0010, 0x0030, text)) {
        info += " " + text;
    }
    // The weight as the file writes it, never re-formatted; a zero or empty one says nothing.
    if (tags.read(0x0010, 0x1030, text) && !NSUI::trim(text).empty() && !isZeroDecimal(text)) {
        info += " W=" + text;
    }
    NSUI::UIJson::setString(json, "patientInfo", info);
    if (tags.first({{0x0018, 0x1030}, {0x0008, 0x103E}, {0x0008, 0x1030}}, text)) {
        NSUI::UIJson::setString(json, "imageDesc", text);
    }
    return true;
}

// Refuses null data, data whose first slice has no path, a path that failed before, and a second
// job for the same data and group while one is pending.
bool isSeriesInfoReader::start(isImageData* data, void* group) {
    if (data == nullptr) {
        return false;
    }
    data->update();
    isSliceInfo* first = data->getSlice(0);
    if (first == nullptr || first->path.empty()) {
        return false;
    }
    auto job = std::make_shared<Job>();
    job->data = data;
    job->group = group;
    job->path = first->path;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (failedPaths.count(job->path) != 0) {
            return false;
        }
        for (const auto& running : jobs) {
            if (running->data == data && running->group == group) {
                return false;
            }
        }
        jobs.push_back(job);
    }
    // Retained after the job is listed and before the thread exists, so finish always has a
    // reference to release.
    data->retain();
    job->thread = std::thread([job]() { run(job); });
    return true;
}

void isSeriesInfoReader::run(const std::shared_ptr<Job>& job) {
    // Apart from scheduling, the worker only fills opened and json.
    job->opened = readSeriesInfo(job->path, job->json);
    cocos2d::Director::getInstance()->getScheduler()->performFunctionInCocosThread(
        [job]() { instance().handBack(job); });
}

void isSeriesInfoReader::handBack(const std::shared_ptr<Job>& job) {
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto found = std::find(jobs.begin(), jobs.end(), job);
        // A job missing from the list was taken by shutdown, which has already joined it and
        // released its data.
        if (found == jobs.end()) {
            // Shut down meanwhile: shutdown released the data already.
            return;
        }
        jobs.erase(found);
        if (!job->opened) {
            // A failed path is remembered under the lock so later start calls skip it.
            failedPaths.insert(job->path);
        }
    }
    // The worker has already scheduled this call, so the join waits only for run to return.
    if (job->thread.joinable()) {
        job->thread.join();
    }
    if (job->opened) {
        job->data->getFirstPhase()->setLabel(job->json);
        // The group is a viewer's address, which a viewer made after this one went may have
        // again: the series names whose texts these are, and the post keeps it alive.
        NSUI::NSNotificationData* post = NSUI::NSNotificationData::create();
        post->stringValue = job->json;
        post->setObject(job->data);
        NSUI::NSNotificationCenter::getInstance()->postNotification(
            nullptr, NOTIFY_PATIENT_INFO_TEXT, post, job->group, false);
    }
    finish(job);
}

void isSeriesInfoReader::finish(const std::shared_ptr<Job>& job) {
    if (!job->handedBack.exchange(true)) {
        job->data->release();
    }
}

// Swaps the list out and clears the failure memory under the lock, then joins and finishes each
// job outside it.
void isSeriesInfoReader::shutdown() {
    std::vector<std::shared_ptr<Job>> running;
    {
        std::lock_guard<std::mutex> guard(lock);
        running.swap(jobs);
        failedPaths.clear();
    }
    for (const auto& job : running) {
        if (job->thread.joinable()) {
            job->thread.join();
        }
        finish(job);
    }
}

std::size_t isSeriesInfoReader::getRunningCount() const {
    std::lock_guard<std::mutex> guard(lock);
    return jobs.size();
}

}  // namespace isImageSDK
