#include "studydb/PeerInbox.h"

#include <chrono>

namespace studydb {

namespace {

constexpr std::int64_t kReportIntervalMs = 1000;

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

PeerInbox::Added PeerInbox::add(const std::string& sender, const std::string& text) {
    Added added;
    std::lock_guard<std::mutex> guard(mutex);
    added.handOver = texts.empty();
    if (const auto known = slotOf.find(sender); known != slotOf.end()) {
        texts[known->second] = text;
    } else if (texts.size() < kMaxPeers) {
        slotOf.emplace(sender, texts.size());
        texts.push_back(text);
    } else {
        ++dropped;
        const std::int64_t now = nowMs();
        if (now - lastReportMs >= kReportIntervalMs) {
            added.droppedToReport = dropped;
            dropped = 0;
            lastReportMs = now;
        }
    }
    return added;
}

std::vector<std::string> PeerInbox::take() {
    std::lock_guard<std::mutex> guard(mutex);
    slotOf.clear();
    std::vector<std::string> taken;
    taken.swap(texts);
    return taken;
}

std::size_t PeerInbox::size() const {
    std::lock_guard<std::mutex> guard(mutex);
    return texts.size();
}

}  // namespace studydb
