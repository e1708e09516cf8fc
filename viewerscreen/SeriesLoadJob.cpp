/*
 * Loads the folders a request names on the calling thread, in two passes: first every folder under
 * dicomRoot gets a valid cache, scanned when it has none, then a reader is opened over each cache
 * and kept in a LoadedSeries stamped with the request's generation. A phase text is posted before
 * each pass, so a scan failure stops the load before any reader exists. Every exit goes through
 * finish, which posts NOTIFY_SERIES_LOADED only when the request was not cancelled and then drops
 * the job's own reference to the result.
 */
#include "viewerscreen/SeriesLoadJob.h"

#include "engine/base/Director.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/io/FolderBuffer.h"
#include "imagesdk/io/isBinReader.h"
#include "imagesdk/io/isDcmScan.h"
#include "toolkit/core/DebugLog.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/TextRoutines.h"

namespace {

// Posts a phase name as NOTIFY_ACTIVITY_TEXT, with no sender and no object.
void postStage(const char* text) {
    NSUI::NSNotificationCenter::getInstance()->postString(nullptr, NSUI::NOTIFY_ACTIVITY_TEXT, text,
                                                          nullptr, false);
}

// intValue carries the outcome: -1 for a failed load, 0 for a finished one; a cancelled load never
// reaches here.
void postResult(const SeriesLoadRequest& request, LoadedSeries* result, bool failed) {
    auto* data = new NSUI::NSNotificationData();
    data->setNotificationKey(request.notificationKey, request.group);
    data->intValue = failed ? -1 : 0;
    data->setObject(result);
    // On the next pass: behind the scan's progress posts, which go one per pass, the result
    // would wait a frame for each of them.
    NSUI::NSNotificationCenter::getInstance()->postNotification(
        nullptr, isImageSDK::NOTIFY_SERIES_LOADED, data, request.group, true);
    data->release();
}

// The folder's valid cache path, scanning the folder when it has none; "" when the scan fails
// or is stopped by the request's cancellation.
std::string validCache(const std::string& folder, const SeriesLoadRequest& request) {
    // An existing cache that passes isPrebinValid is used as it is, with no scan.
    std::string cache = isImageSDK::getFolderBufferPath(folder);
    if (!cache.empty() && isImageSDK::isPrebinValid(cache)) {
        return cache;
    }
    // The scan polls the request's cancellation flag, which the lambda captures by copying the
    // flag pointer rather than holding the request.
    isImageSDK::isDcmScan scan([cancelled = request.cancelled] { return cancelled->load(); });
    scan.createBuffer(folder);
    // A stopped scan returns "" without a log line; runSeriesLoad tells this apart from a failure
    // by asking the flag again.
    if (scan.wasStopped()) {
        return "";
    }
    cache = isImageSDK::getFolderBufferPath(folder);
    if (cache.empty() || !isImageSDK::isPrebinValid(cache)) {
        NSUI::debugLog(NSUI::formatString("failed to scan dicom:%s", folder.c_str()).c_str());
        return "";
    }
    return cache;
}

}  // namespace

// Releases the readers collected by runSeriesLoad, including those of a load that failed part way
// through.
LoadedSeries::~LoadedSeries() {
    for (auto& entry : readers) {
        CC_SAFE_RELEASE(entry.second);
    }
}

void runSeriesLoad(const SeriesLoadRequest& request) {
    const auto cancelled = [&request] { return request.cancelled->load(); };
    auto* result = new LoadedSeries(request.generation);
    // Every return goes through finish, so the result is released exactly once, and a cancelled
    // load posts nothing.
    const auto finish = [&](bool failed) {
        if (!cancelled()) {
            postResult(request, result, failed);
        }
        result->release();
    };

    postStage("Scan Dicoms");
    std::vector<std::pair<std::string, std::string>> work;
    for (const std::string& key : request.keys) {
        if (cancelled()) {
            return finish(false);
        }
        const std::string folder = request.dicomRoot + key;
        const std::string cache = validCache(folder, request);
        if (cache.empty()) {
            // A stop by cancellation posts nothing; a real scan failure posts intValue -1, and no
            // later folder is tried.
            return finish(!cancelled());
        }
        work.emplace_back(key, cache);
    }

    postStage("Loading dicoms");
    for (const auto& [key, cache] : work) {
        if (cancelled()) {
            return finish(false);
        }
        isImageSDK::isBinReader* reader =
            isImageSDK::isBinReader::create(&cocos2d::Director::frameCount);
        if (!reader) {
            return finish(true);
        }
        // Readers post under the request's notification key, with no group.
        reader->setNotificationKey(request.notificationKey, nullptr);
        reader->setName(key);
        if (!reader->setSource(request.dicomRoot + key, cache) || !reader->isBufferValid()) {
            NSUI::debugLog(NSUI::formatString("failed to read dicom in foloder:%s",
                                              (request.dicomRoot + key).c_str())
                               .c_str());
            // Released here because this reader never joined the result; readers already in the
            // result go with ~LoadedSeries.
            reader->release();
            return finish(true);
        }
        reader->update();
        result->readers.emplace_back(key, reader);
    }
    finish(false);
}
