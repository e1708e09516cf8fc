#include "studydb/ArrivalLedger.h"

#include "dcmsdk/DcmFilePlacer.h"
#include "dcmsdk/SeriesFolderNames.h"
#include "studydb/SeriesCopies.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

using dcmSDK::DcmFilePlacer;
using dcmSDK::SeriesFolderNames;

namespace studydb {

namespace {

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

// The removal locks of the open libraries, by root, and how many decisions hold each.
struct OpenLibraries {
    struct Opened {
        std::recursive_mutex* lock = nullptr;
        int users = 0;
    };
    std::mutex mutex;
    std::condition_variable released;
    std::map<std::string, std::shared_ptr<Opened>> byRoot;
};

OpenLibraries& openLibraries() {
    static OpenLibraries libraries;
    return libraries;
}

// The removal lock of the library at root while a decision uses it: a close waits for it.
class RemovalLockOf {
public:
    explicit RemovalLockOf(const std::string& root) {
        OpenLibraries& libraries = openLibraries();
        std::lock_guard<std::mutex> guard(libraries.mutex);
        const auto found = libraries.byRoot.find(root);
        if (found != libraries.byRoot.end()) {
            opened_ = found->second;
            ++opened_->users;
        }
    }
    ~RemovalLockOf() {
        if (opened_) {
            OpenLibraries& libraries = openLibraries();
            std::lock_guard<std::mutex> guard(libraries.mutex);
            --opened_->users;
            libraries.released.notify_all();
        }
    }
    RemovalLockOf(const RemovalLockOf&) = delete;
    RemovalLockOf& operator=(const RemovalLockOf&) = delete;

    std::recursive_mutex* lock() const { return opened_ ? opened_->lock : nullptr; }

private:
    std::shared_ptr<OpenLibraries::Opened> opened_;
};

// Set by a test while arrivals may come: read under its mutex, called outside it.
struct BeforeDeciding {
    std::mutex mutex;
    std::function<void()> hook;
};

BeforeDeciding& beforeDeciding() {
    static BeforeDeciding hook;
    return hook;
}

std::string heldPlace(const std::string& source, const std::string& folder, const std::string& name,
                      std::error_code& error) {
    SeriesCopies::Held held(folder);
    return held.place(source, name, error);
}

bool onDisk(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

dcmSDK::DcmIntake::Admission
ArrivalLedger::admit(const std::string& source, const std::string& root, const std::string& folder,
                     const std::string& name, std::recursive_mutex* removalLock,
                     const std::function<bool()>& room, const std::function<bool()>& giveUp) {
    // Only an arrival without a lock of its own (the import's) holds the library's open: the
    // node's sessions never make its close wait.
    std::optional<RemovalLockOf> opened;
    if (removalLock == nullptr) {
        opened.emplace(root);
        removalLock = opened->lock();
    }
    dcmSDK::DcmIntake::Admission admission;
    const std::string path = root + folder + "/";
    bool equal = false;
    for (int comparison = 0; comparison < kComparisons; ++comparison) {
        // Read without a lock: the copy is checked to be the same file once the locks are held.
        std::string newest;
        {
            SeriesCopies::Held held(path);
            newest = held.newest(name);
        }
        DcmFilePlacer::Identity compared;
        equal = !newest.empty() && DcmFilePlacer::sameBytes(source, path + newest, compared);
        if (!equal) {
            break;
        }
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(beforeDeciding().mutex);
            hook = beforeDeciding().hook;
        }
        if (hook) {
            hook();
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
        SeriesCopies::Held held(path);
        // Filing renames the newest copy over the image: the same file under the image's name.
        const std::string now = held.newest(name);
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
    admission.placed =
        DcmFilePlacer::placeInSeriesFolder(source, root, folder, name, admission.error, heldPlace);
    return admission;
}

std::string ArrivalLedger::place(const std::string& source, const std::string& root,
                                 const std::string& folder, const std::string& name,
                                 std::error_code& error) {
    return DcmFilePlacer::placeInSeriesFolder(source, root, folder, name, error, heldPlace);
}

ArrivalLedger::Standing ArrivalLedger::settle(const std::string& folder, const std::string& file,
                                              const std::string& image) {
    SeriesCopies::Held held(folder);
    std::error_code error;
    const std::string copied = SeriesFolderNames::copiedName(file);
    const std::string name = copied.empty() ? file : copied;
    const int number = DcmFilePlacer::copyNumber(file, name);
    // The numbers say which copies there are; the copy itself and a newer one are looked at, and
    // the folder is listed again when they differ from what the numbers say.
    std::vector<int> copies = held.numbers(name);
    bool there = onDisk(folder + file);
    const auto sayNewer = [&] { return !copies.empty() && copies.back() > number; };
    if (there != std::binary_search(copies.begin(), copies.end(), number) ||
        (sayNewer() && !onDisk(folder + SeriesFolderNames::copyName(name, copies.back())))) {
        held.relist();
        copies = held.numbers(name);
        there = onDisk(folder + file);
    }
    // A copy whose file went while another copy of its object stays was taken over by a newer
    // one. With no copy at all there is nothing to order: it is filed as it was announced.
    if (!there) {
        return copies.empty() ? Standing::kNewest : Standing::kGone;
    }
    if (sayNewer()) {
        // A copy that could not be removed stays known, so that a later filing removes it.
        fs::remove(folder + file, error);
        if (!error) {
            held.removed(file);
        }
        return Standing::kSuperseded;
    }
    // Removed before the newest takes the image's place: a kill in between leaves the newest
    // waiting, never an earlier copy that a restart would take for a later one.
    for (const int copy : copies) {
        const std::string earlier = SeriesFolderNames::copyName(name, copy);
        if (copy < number && earlier != image) {
            fs::remove(folder + earlier, error);
            if (!error) {
                held.removed(earlier);
            }
        }
    }
    return Standing::kNewest;
}

void ArrivalLedger::setBeforeDeciding(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(beforeDeciding().mutex);
    beforeDeciding().hook = std::move(hook);
}

void ArrivalLedger::open(const std::string& root, std::recursive_mutex* removalLock) {
    SeriesCopies::forget(root);
    OpenLibraries& libraries = openLibraries();
    std::lock_guard<std::mutex> guard(libraries.mutex);
    auto opened = std::make_shared<OpenLibraries::Opened>();
    opened->lock = removalLock;
    libraries.byRoot[root] = opened;
}

void ArrivalLedger::close(const std::string& root) {
    OpenLibraries& libraries = openLibraries();
    std::unique_lock<std::mutex> guard(libraries.mutex);
    const auto found = libraries.byRoot.find(root);
    if (found == libraries.byRoot.end()) {
        return;
    }
    const std::shared_ptr<OpenLibraries::Opened> opened = found->second;
    libraries.byRoot.erase(found);
    libraries.released.wait(guard, [&] { return opened->users == 0; });
}

}  // namespace studydb
