#pragma once

#include <cstddef>
#include <string>

#include "tests/support/lib/ChildProcess.h"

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

    // Whether the sender's last run was told "out of resources" for an object (the node's filing
    // was as far behind as it lets it be): such a sender sends again, as a PACS retries.
    bool refused(int sender) const;

private:
    std::string log(int sender) const;

    std::string source_;
    std::string logFolder_;
};

}  // namespace benchsupport
