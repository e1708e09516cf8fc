// The neighbour table under a discovery flood. BM_IdlePassWithBoundedTable runs the task
// service's one-second tick over a table that a flood of 100,000 new application ids filled,
// each pass one main-loop frame; its reference, BM_WholeTableRead82000, is one read of the
// 82,000 rows such a flood used to leave, which the tick made twice on the main thread.
// BM_RealPeerListedDuringFlood times how long a peer's announcement takes to reach the table
// while 200 sockets flood the discovery port: the time for a peer heard before the flood, the
// counters for one heard first during it and the longest main-loop frame; its reference,
// BM_RealPeerListedQuiet, is the same with no flood.
#include "engine/base/Director.h"
#include "studydb/LibraryCallbacks.h"
#include "studydb/LocalNetwork.h"
#include "studydb/dataService.h"
#include "studydb/dicomDB.h"
#include "studydb/sniffer.h"
#include "tests/support/bench/MachineLoad.h"
#include "tests/support/bench/SmokeRun.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/TempDir.h"
#include "tests/support/studydb/DiscoverySender.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/UILocalConfig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const int kFloodIds = 100000;
const int kOldFloodRows = 82000;
const int kFloodSockets = 200;

// The task service over a library of its own, discovery on a free port, the subnet on loopback.
class Service {
public:
    Service() {
        studydb::LocalNetwork::Source network;
        network.info = [](std::string& host, std::string& addresses) {
            host = "bench";
            addresses = "127.0.0.2";
        };
        network.subnetAddresses = [](std::vector<std::string>& addresses) {
            addresses = {"127.0.0.1"};
        };
        network.hasColon = [] { return false; };
        studydb::LocalNetwork::setSource(network);
        NSUI::NSNotificationCenter::getInstance();
        registerDcmCallbacks();
        NSUI::setEncodedUserDefault("app_dicom_path", storage_.str() + "dicom/");
        dicomDB::setNodePort(std::to_string(bvtest::freeLoopbackPort()));
        port_ = static_cast<uint16_t>(bvtest::freeLoopbackPort(true));
        NSUI::sniffer::setDefaultPorts(port_, port_);
        service_ = dataService::getInstance();
        NSUI::sniffer* own = NSUI::sniffer::getInstance();
        frameUntil([own] { return own->receiving.load(); }, 10.0);
    }
    ~Service() {
        dataService::destroyInstance();
        NSUI::sniffer::stop();
        frames(4);
        NSUI::setEncodedUserDefault("app_dicom_path", "");
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    dicomDB* db() const { return service_->getDatabase(); }
    dataService* service() const { return service_; }
    uint16_t port() const { return port_; }

    int count(const std::string& sql) const {
        std::lock_guard<std::recursive_mutex> guard(db()->getLock());
        NSUI::NSDBDataModel rows;
        db()->getConnection().getRecords(sql, &rows);
        return rows.getRowCount() > 0 ? std::atoi(rows.getValue(0, 0).c_str()) : -1;
    }

    // Main-loop frames of the real time passed until the condition holds; false after `seconds`.
    static bool frameUntil(const std::function<bool()>& condition, double seconds,
                           const std::function<void()>& eachFrame = nullptr) {
        const auto start = Clock::now();
        auto last = start;
        while (!condition()) {
            const auto now = Clock::now();
            if (now - start > std::chrono::duration<double>(seconds)) {
                return false;
            }
            cocos2d::Director::getInstance()->mainLoop(
                std::chrono::duration<float>(now - last).count());
            longestFrame =
                std::max(longestFrame, std::chrono::duration<double>(Clock::now() - now).count());
            last = now;
            if (eachFrame) {
                eachFrame();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The longest frame that frameUntil ran, in seconds.
    static inline double longestFrame = 0.0;

    static void frames(int count) {
        for (int i = 0; i < count; ++i) {
            cocos2d::Director::getInstance()->mainLoop(0.016f);
        }
    }

private:
    bvtest::TempDir storage_;
    uint16_t port_ = 0;
    dataService* service_ = nullptr;
};

// 200 sockets sending new application ids as fast as they can until stopped.
class Flood {
public:
    explicit Flood(uint16_t port) {
        for (int i = 0; i < kFloodSockets; ++i) {
            senders_.push_back(std::make_unique<bvtest::DiscoverySender>(port));
        }
        thread_ = std::thread([this] {
            for (int id = 0; !stop_.load(); ++id) {
                senders_[static_cast<std::size_t>(id) % senders_.size()]->send(
                    bvtest::discoveryText("flood-" + std::to_string(id), "flood"));
            }
        });
    }
    ~Flood() {
        stop_ = true;
        thread_.join();
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

private:
    std::vector<std::unique_ptr<bvtest::DiscoverySender>> senders_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The table after a flood of 100,000 new ids, stored as the hand-overs store them: 64 a batch.
void fillByFlood(dicomDB* db) {
    std::vector<neighborInfo> batch;
    for (int id = 0; id < kFloodIds; ++id) {
        neighborInfo peer;
        peer.device = 2;
        peer.name = "flood";
        peer.ip = "10.9.0.1";
        peer.appid = "flood-" + std::to_string(id);
        batch.push_back(peer);
        if (batch.size() == 64) {
            db->saveNeighbors(batch);
            batch.clear();
        }
    }
    db->saveNeighbors(batch);
}

void BM_IdlePassWithBoundedTable(benchmark::State& state) {
    Service service;
    fillByFlood(service.db());
    state.counters["rows"] = service.count("select count(*) from neighbor");
    for (auto _ : state) {
        // Each frame runs one tick, as a second of the program's life does.
        double longest = 0.0;
        double total = 0.0;
        const int passes = 60;
        for (int pass = 0; pass < passes; ++pass) {
            const auto start = Clock::now();
            cocos2d::Director::getInstance()->mainLoop(1.0f);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            longest = std::max(longest, seconds);
            total += seconds;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        state.SetIterationTime(total / passes);
        state.counters["longest_pass_ms"] = longest * 1000.0;
    }
}

void BM_WholeTableRead82000(benchmark::State& state) {
    Service service;
    {
        std::lock_guard<std::recursive_mutex> guard(service.db()->getLock());
        service.db()->getConnection().executeSql(
            "with recursive n(i) as (select 1 union all select i+1 from n where i<" +
            std::to_string(kOldFloodRows) +
            ") insert into neighbor(device,name,lastTime,saveType,ip,port,appid,wifi) select "
            "2,'flood','',3,'10.9.0.1','4587','flood-'||i,datetime('now','localtime') from n");
    }
    std::vector<neighborInfo> rows;
    for (auto _ : state) {
        const auto start = Clock::now();
        service.db()->getNeighbors(rows);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}

// Seconds from the announcement until the peer's row carries it, announcing again every second
// as a copy of the program answers each ping pass; -1 when it is not listed within `limit` s.
double secondsToList(const Service& service, const bvtest::DiscoverySender& peer,
                     const std::string& appid, const std::string& name, double limit) {
    const auto start = Clock::now();
    auto announced = start - std::chrono::seconds(1);
    const std::string sql =
        "select count(*) from neighbor where appid='" + appid + "' and name='" + name + "'";
    const bool listed =
        Service::frameUntil([&] { return service.count(sql) > 0; }, limit,
                            [&] {
                                if (Clock::now() - announced >= std::chrono::seconds(1)) {
                                    // Twice, as the program sends every message.
                                    peer.send(bvtest::discoveryText(appid, name));
                                    peer.send(bvtest::discoveryText(appid, name));
                                    announced = Clock::now();
                                }
                            });
    return listed ? std::chrono::duration<double>(Clock::now() - start).count() : -1.0;
}

void measureListing(benchmark::State& state, bool flooding) {
    Service service;
    const bvtest::DiscoverySender known(service.port());
    // Heard before any flood, so the inbox knows it.
    if (secondsToList(service, known, "known-peer", "before", 30.0) < 0.0) {
        state.SkipWithError("the known peer was never listed");
        return;
    }
    Service::frames(4);
    std::unique_ptr<Flood> flood = flooding ? std::make_unique<Flood>(service.port()) : nullptr;
    Service::frameUntil([] { return false; }, 1.0);
    Service::longestFrame = 0.0;
    double knownLongest = 0.0;
    double newTotal = 0.0;
    double newLongest = 0.0;
    int newListed = 0;
    int round = 0;
    for (auto _ : state) {
        const std::string name = "during-" + std::to_string(++round);
        const double knownSeconds = secondsToList(service, known, "known-peer", name, 30.0);
        if (knownSeconds < 0.0) {
            state.SkipWithError("the known peer was not listed within 30 s");
            return;
        }
        state.SetIterationTime(knownSeconds);
        knownLongest = std::max(knownLongest, knownSeconds);
        // A copy of the program never heard before, a socket and an id of its own: it competes
        // with the flood's new senders for their places, and is given up after 10 s.
        const bvtest::DiscoverySender newcomer(service.port());
        const double newSeconds =
            secondsToList(service, newcomer, "new-peer-" + std::to_string(round), name, 10.0);
        if (newSeconds >= 0.0) {
            ++newListed;
            newTotal += newSeconds;
            newLongest = std::max(newLongest, newSeconds);
        }
    }
    state.counters["longest_frame_ms"] = Service::longestFrame * 1000.0;
    flood.reset();
    state.counters["known_peer_longest_s"] = knownLongest;
    state.counters["new_peer_listed_in_10s"] = newListed;
    state.counters["new_peer_mean_s"] = newListed > 0 ? newTotal / newListed : -1.0;
    state.counters["new_peer_longest_s"] = newLongest;
    state.counters["heard_rows"] = service.count("select count(*) from neighbor where saveType=" +
                                                 std::to_string(dicomDB::kPeerHeard));
}

void BM_RealPeerListedQuiet(benchmark::State& state) {
    measureListing(state, false);
}

void BM_RealPeerListedDuringFlood(benchmark::State& state) {
    measureListing(state, true);
}

BENCHMARK(BM_WholeTableRead82000)
    ->UseManualTime()
    ->Iterations(benchsupport::iterations(5))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdlePassWithBoundedTable)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealPeerListedQuiet)
    ->UseManualTime()
    ->Iterations(benchsupport::iterations(10))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealPeerListedDuringFlood)
    ->UseManualTime()
    ->Iterations(benchsupport::iterations(10))
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bvtest::TempDir work("bvbench");
    work.useAsWritablePath("writable");
    return benchsupport::runBenchmarks(argc, argv);
}
