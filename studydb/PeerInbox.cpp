/*
 * Holds one waiting discovery text per sender for the main thread and decides which new senders
 * get a place. add either replaces a waiting sender's text, or appends a new one when placeFor
 * allows and counts it in `newcomers`, or counts a drop. take empties the table, ages out
 * remembered senders and addresses, and records those just taken. It then resets the per-hand-over
 * counts. countDrop reports drops at most once per kReportIntervalMs.
 */
#include "studydb/PeerInbox.h"

#include <chrono>
#include <iterator>

namespace studydb {

namespace {

constexpr std::int64_t kReportIntervalMs = 1000;

// A port costs a flood nothing, an address does: what counts as heard is the address.
std::string addressOf(const std::string& sender) {
    return sender.substr(0, sender.rfind(':'));
}

// The steady clock is used so that wall-clock changes neither age entries nor move the report
// interval.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

PeerInbox::Added PeerInbox::add(const std::string& sender, const std::string& text) {
    Added added;
    std::lock_guard<std::mutex> guard(mutex);
    // Set before any branch, so a message that finds the table empty reports handOver even when it
    // is then dropped.
    added.handOver = texts.empty();
    if (const auto known = slotOf.find(sender); known != slotOf.end()) {
        // A waiting sender keeps its slot and its position and takes no new place.
        texts[known->second] = text;
        return added;
    }
    if (placeFor(sender)) {
        // Familiar senders take no newcomer place, so they are not counted.
        if (familiar.count(sender) == 0) {
            ++newcomers;
            heardNewcomers += heard.count(addressOf(sender)) != 0 ? 1 : 0;
        }
        // The slot index is the position in both `texts` and `senders`, which grow in step.
        slotOf.emplace(sender, texts.size());
        texts.push_back(text);
        senders.push_back(sender);
        return added;
    }
    added.droppedToReport = countDrop().droppedToReport;
    return added;
}

bool PeerInbox::hasPlaceFor(const std::string& sender) const {
    std::lock_guard<std::mutex> guard(mutex);
    return placeFor(sender);
}

PeerInbox::Added PeerInbox::drop() {
    std::lock_guard<std::mutex> guard(mutex);
    return countDrop();
}

bool PeerInbox::placeFor(const std::string& sender) const {
    if (slotOf.count(sender) != 0 || familiar.count(sender) != 0) {
        return true;
    }
    // With 64 and 16, once 48 newcomers from heard addresses wait, another heard-address sender is
    // refused. A sender from an unheard address still gets a place until 64 wait.
    if (newcomers >= kMaxPeers) {
        return false;
    }
    return heard.count(addressOf(sender)) == 0 || heardNewcomers < kMaxPeers - kUnheardPlaces;
}

PeerInbox::Added PeerInbox::countDrop() {
    Added added;
    droppedSinceTake = true;
    ++dropped;
    const std::int64_t now = nowMs();
    // Within a second of the last report, the drop is only counted and goes out with a later one.
    if (now - lastReportMs >= kReportIntervalMs) {
        added.droppedToReport = dropped;
        dropped = 0;
        lastReportMs = now;
    }
    return added;
}

std::vector<std::string> PeerInbox::take() {
    std::lock_guard<std::mutex> guard(mutex);
    const std::int64_t now = nowMs();
    // Aging comes first, so a sender stale for longer than kFamiliarForMs is erased and becomes
    // familiar again only in a quiet hand-over.
    for (auto* remembered : {&familiar, &heard}) {
        for (auto entry = remembered->begin(); entry != remembered->end();) {
            entry =
                now - entry->second > kFamiliarForMs ? remembered->erase(entry) : std::next(entry);
        }
    }
    // The senders of a flood are never familiar, while a peer heard before it stays familiar by
    // being heard.
    const bool quiet = !droppedSinceTake && senders.size() <= kQuietSenders;
    for (const std::string& sender : senders) {
        if (const auto known = familiar.find(sender); known != familiar.end()) {
            known->second = now;
        } else if (quiet && familiar.size() < kMaxFamiliar) {
            familiar.emplace(sender, now);
        }
        const std::string address = addressOf(sender);
        if (const auto known = heard.find(address); known != heard.end()) {
            known->second = now;
        } else if (heard.size() < kMaxHeard) {
            heard.emplace(address, now);
        }
    }
    droppedSinceTake = false;
    newcomers = 0;
    heardNewcomers = 0;
    slotOf.clear();
    senders.clear();
    std::vector<std::string> taken;
    // Swapping leaves `texts` empty, so the next add reports handOver.
    taken.swap(texts);
    return taken;
}

std::size_t PeerInbox::size() const {
    std::lock_guard<std::mutex> guard(mutex);
    return texts.size();
}

}  // namespace studydb
