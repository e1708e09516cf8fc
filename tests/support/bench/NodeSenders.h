#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/DicomFixture.h"

class dicomDB;

// What the benchmarks that load the task service's node with storescu senders share: a network
// with no peers, the node over an empty storage folder on a loopback port, the senders' folders
// and the senders themselves.
namespace benchsupport {

// Takes this machine to have no addresses and no subnet, so that the node pings no peer.
void useOfflineNetwork();

// Writes `objects` CT slices of side x side pixels in `senders` folders below `root` ("0/",
// "1/", ...), a series each, two series to a patient: patients `name`^0, ^1, ... with IDs of
// the name's first letter, studies below `studyRoot`.
void writeSenderFolders(const std::string& root, int senders, int objects, int side,
                        const std::string& name, const std::string& studyRoot);

// The same with images as `image` describes them (size, modality, samples); its patient, study
// and series are the folders' own.
void writeSenderFolders(const std::string& root, int senders, int objects,
                        bvtest::DicomFixture image, const std::string& name,
                        const std::string& studyRoot);

// The task service over an empty `storage` folder, its node on a free loopback port (`port`).
dicomDB* startNode(const std::string& storage, int& port);

// Ends the task service and its sniffer, and forgets the storage folder.
void stopNode();

// How many images the database holds.
std::size_t imageRows(dicomDB* db);

// storescu processes, each sending one folder below `source` ("0", "1", ...) to a node on
// loopback, its responses in a log of its own in `logFolder`.
class StorescuSenders {
public:
    StorescuSenders(std::string source, std::string logFolder);

    bvtest::ChildProcess start(int port, int sender) const;

    // What the sender's last run was answered: how many of its objects were answered with a
    // failure status (a refusal or an error; a warning is no failure: storescu stops at the first
    // of them), and whether one was "out of resources" (the node's filing was as far behind as it
    // lets it be): such a sender sends again, as a PACS retries.
    struct LastRun {
        int failures = 0;
        bool refused = false;
    };
    LastRun lastRun(int sender) const;

    // Whether the sender's last run was refused (lastRun).
    bool refused(int sender) const { return lastRun(sender).refused; }

private:
    std::string log(int sender) const;

    std::string source_;
    std::string logFolder_;
};

// The first `count` senders of a StorescuSenders sending its whole folder to the node at once, each
// on an association of its own. A sender the node refuses for want of room is started again, as a
// PACS retries, until it has sent its whole folder. The senders still running when it goes are
// killed.
class SendingRound {
public:
    using Clock = std::chrono::steady_clock;

    SendingRound(const StorescuSenders& senders, int count, int port);
    ~SendingRound() { end(); }
    SendingRound(const SendingRound&) = delete;
    SendingRound& operator=(const SendingRound&) = delete;

    // Looks at each sender once, without waiting: one that ended refused starts again, one that
    // ended otherwise has sent its folder.
    void poll();

    // Whether a sender has not sent its whole folder yet.
    bool sending() const;
    // Whether every sender that sent its folder exited with status 0.
    bool clean() const { return clean_; }
    // When the last sender to end ended (the round's start while none has).
    Clock::time_point lastEnd() const { return lastEnd_; }
    // How many times a refused sender was started again.
    int startedAgain() const { return startedAgain_; }
    // The objects answered with a failure status, over every run of every sender.
    int refused() const { return refused_; }

    // Kills the senders still running.
    void end();

private:
    const StorescuSenders& senders_;
    int port_;
    std::vector<bvtest::ChildProcess> running_;
    std::vector<bool> sending_;
    bool clean_ = true;
    Clock::time_point lastEnd_;
    int startedAgain_ = 0;
    int refused_ = 0;
};

}  // namespace benchsupport
