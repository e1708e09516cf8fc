#include "studydb/ArrivalLedger.h"

#include "dcmsdk/DcmFilePlacer.h"
#include "dcmsdk/SeriesFolderNames.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

using dcmSDK::DcmFilePlacer;
using dcmSDK::SeriesFolderNames;

namespace studydb {

namespace {

// Numbers the placings of the process's library.
std::mutex& ordering() {
    static std::mutex mutex;
    return mutex;
}

// Comparisons of an arrival with a copy that changes under it before it can be dropped: past
// these it is placed, and filing drops it if it is still equal then.
const int kComparisons = 3;

// Takes `lock`, asking `giveUp` while another thread holds it; false when it gave up. A blocked
// lock cannot be woken, so the wait polls, backing off to a millisecond.
bool lockUnlessGivenUp(std::unique_lock<std::recursive_mutex>& lock,
                       const std::function<bool()>& giveUp) {
    if (!giveUp) {
        lock.lock();
        return true;
    }
    auto pause = std::chrono::microseconds(50);
    while (!lock.try_lock()) {
        if (giveUp()) {
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
    return true;
}

}  // namespace

dcmSDK::DcmIntake::Admission
ArrivalLedger::admit(const std::string& source, const std::string& root, const std::string& folder,
                     const std::string& name, std::recursive_mutex* removalLock,
                     const std::function<bool()>& room, const std::function<bool()>& giveUp) {
    dcmSDK::DcmIntake::Admission admission;
    const std::string path = root + folder + "/";
    bool equal = false;
    for (int comparison = 0; comparison < kComparisons; ++comparison) {
        // Read without a lock: the copy is checked to be the same file once the locks are held.
        const std::string newest = DcmFilePlacer::newestCopy(path, name);
        DcmFilePlacer::Identity compared;
        equal = !newest.empty() && DcmFilePlacer::sameBytes(source, path + newest, compared);
        if (!equal) {
            break;
        }
        std::unique_lock<std::recursive_mutex> removal;
        if (removalLock != nullptr) {
            removal = std::unique_lock<std::recursive_mutex>(*removalLock, std::defer_lock);
            if (!lockUnlessGivenUp(removal, giveUp)) {
                std::error_code error;
                fs::remove(source, error);
                admission.error = std::make_error_code(std::errc::operation_canceled);
                return admission;
            }
        }
        std::lock_guard<std::mutex> order(ordering());
        // Filing renames the newest copy over the image: the same file under the image's name.
        const std::string now = DcmFilePlacer::newestCopy(path, name);
        DcmFilePlacer::Identity current;
        if (!now.empty() && DcmFilePlacer::identityOf(path + now, current) && current == compared) {
            std::error_code error;
            fs::remove(source, error);
            admission.held = true;
            return admission;
        }
    }
    // A copy equal to what the library holds counts toward no bound.
    if (!equal && room && !room()) {
        admission.noRoom = true;
        return admission;
    }
    admission.placed = DcmFilePlacer::placeInSeriesFolder(source, root, folder, name,
                                                          admission.error, &ordering());
    return admission;
}

std::string ArrivalLedger::place(const std::string& source, const std::string& root,
                                 const std::string& folder, const std::string& name,
                                 std::error_code& error) {
    return DcmFilePlacer::placeInSeriesFolder(source, root, folder, name, error, &ordering());
}

ArrivalLedger::Standing ArrivalLedger::settle(const std::string& folder, const std::string& file,
                                              const std::string& image) {
    std::lock_guard<std::mutex> order(ordering());
    std::error_code error;
    const std::string copied = SeriesFolderNames::copiedName(file);
    const std::string name = copied.empty() ? file : copied;
    const int number = DcmFilePlacer::copyNumber(file, name);
    const std::string newest = DcmFilePlacer::newestCopy(folder, name);
    // A copy whose file went while another copy of its object stays was taken over by a newer
    // one. With no copy at all there is nothing to order: it is filed as it was announced.
    if (!fs::exists(folder + file, error)) {
        return newest.empty() ? Standing::kNewest : Standing::kGone;
    }
    if (DcmFilePlacer::copyNumber(newest, name) > number) {
        fs::remove(folder + file, error);
        return Standing::kSuperseded;
    }
    // Removed before the newest takes the image's place: a kill in between leaves the newest
    // waiting, never an earlier copy that a restart would take for a later one.
    for (int copy = 0; copy < number; ++copy) {
        const std::string earlier = SeriesFolderNames::copyName(name, copy);
        if (earlier != image && fs::exists(folder + earlier, error)) {
            fs::remove(folder + earlier, error);
        }
    }
    return Standing::kNewest;
}

}  // namespace studydb
