/*
 * Supplies what the node benchmarks set up. Sender folders of DICOM series are written first.
 * startNode then starts the task service over an emptied storage folder with a free node port. A
 * SendingRound launches storescu processes, one per folder, and is polled until sending() is
 * false, restarting each sender whose log shows an out-of-resources refusal. imageRows then counts
 * what was filed, and stopNode destroys the service, stops the sniffer and clears the storage
 * setting. useOfflineNetwork installs a process-wide network source with no addresses, so the node
 * has no peers to ping.
 */
#include "tests/support/bench/NodeSenders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "studydb/LocalNetwork.h"
#include "studydb/dataService.h"
#include "studydb/dicomDB.h"
#include "studydb/sniffer.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/LoopbackPort.h"
// ChildProcess's inline constructor needs its temporary folder's whole type.
#include "tests/support/lib/TempDir.h"
#include "toolkit/core/NSDBUtil.h"
#include "toolkit/core/UILocalConfig.h"

namespace benchsupport {

void useOfflineNetwork() {
    // The host is "bench", and both the address text and the subnet list are left empty.
    studydb::LocalNetwork::Source offline;
    offline.info = [](std::string& host, std::string& addresses) {
        host = "bench";
        addresses.clear();
    };
    offline.subnetAddresses = [](std::vector<std::string>& addresses) { addresses.clear(); };
    offline.hasColon = [] { return false; };
    studydb::LocalNetwork::setSource(offline);
}

// Only the image size differs from a default DicomFixture. The overload below does the writing.
void writeSenderFolders(const std::string& root, int senders, int objects, int side,
                        const std::string& name, const std::string& studyRoot) {
    bvtest::DicomFixture image;
    image.rows = side;
    image.columns = side;
    writeSenderFolders(root, senders, objects, image, name, studyRoot);
}

void writeSenderFolders(const std::string& root, int senders, int objects,
                        bvtest::DicomFixture image, const std::string& name,
                        const std::string& studyRoot) {
    // Dividing the sender index by 2 pairs the folders: senders 0 and 1 share patient name^0, ID
    // "n0" for a name starting with n, and study studyRoot.0, with series studyRoot.0.0 and
    // studyRoot.0.1.
    for (int sender = 0; sender < senders; ++sender) {
        bvtest::DicomFixture fixture = image;
        fixture.patientName = name + "^" + std::to_string(sender / 2);
        fixture.patientID = name.substr(0, 1) + std::to_string(sender / 2);
        fixture.studyInstanceUID = studyRoot + "." + std::to_string(sender / 2);
        fixture.seriesInstanceUID = fixture.studyInstanceUID + "." + std::to_string(sender);
        // `root` is joined without a separator, so it must end with one ("0/", "1/" follow
        // directly).
        const std::string folder = root + std::to_string(sender) + "/";
        std::filesystem::create_directories(folder);
        // Spreads the remainder over the first folders. For 10 objects in 4 folders, 10/4 = 2 with
        // remainder 2, so folders 0 and 1 get 3 and folders 2 and 3 get 2, 10 in all.
        const int share = objects / senders + (sender < objects % senders ? 1 : 0);
        fixture.writeSeries(folder, share, 1.0);
    }
}

dicomDB* startNode(const std::string& storage, int& port) {
    // The storage is wiped and its path stored before the service is made, so the database opens
    // over an empty folder.
    std::filesystem::remove_all(storage);
    NSUI::setEncodedUserDefault("app_dicom_path", storage);
    port = bvtest::freeLoopbackPort();
    // The node port and the sniffer ports are set before getInstance creates the service that
    // reads them.
    dicomDB::setNodePort(std::to_string(port));
    NSUI::sniffer::setDefaultPorts(0, 0);
    return dataService::getInstance()->getDatabase();
}

void stopNode() {
    // The service goes first, then the sniffer, then the storage path setting.
    dataService::destroyInstance();
    NSUI::sniffer::stop();
    NSUI::setEncodedUserDefault("app_dicom_path", "");
}

std::size_t imageRows(dicomDB* db) {
    // The database's recursive lock is held for the query and the read of its result.
    std::lock_guard<std::recursive_mutex> guard(db->getLock());
    NSUI::NSDBDataModel rows;
    db->getConnection().getRecords("select count() from image", &rows);
    // The first cell of "select count()" as a number. No row gives 0.
    return rows.getRowCount() > 0 ? std::strtoul(rows.getValue(0, 0).c_str(), nullptr, 10) : 0;
}

StorescuSenders::StorescuSenders(std::string source, std::string logFolder)
    : source_(std::move(source)), logFolder_(std::move(logFolder)) {}

bvtest::ChildProcess StorescuSenders::start(int port, int sender) const {
    bvtest::ChildProcess process;
    // -v makes storescu name each response's status in the log, which lastRun parses. -aec sets
    // the called AE title, and +sd sends every file in the sender's folder.
    process.start({"storescu", "-v", "-aec", "rivodavo", "+sd", "127.0.0.1", std::to_string(port),
                   source_ + std::to_string(sender)},
                  log(sender));
    return process;
}

StorescuSenders::LastRun StorescuSenders::lastRun(int sender) const {
    std::ifstream in(log(sender));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LastRun run;
    // One "OutOfResources" anywhere in the log marks the whole run as refused.
    run.refused = text.find("OutOfResources") != std::string::npos;
    // storescu -v names each response's status: "Received Store Response (Success)", or
    // "(Warning: ...)", "(Refused: OutOfResources)", "(Error: ...)" and the like.
    const std::string response = "Received Store Response (";
    // Counts each store response whose status starts with neither "Success" nor "Warning". For
    // example, "(Refused: OutOfResources)" adds one failure.
    for (std::size_t at = text.find(response); at != std::string::npos;
         at = text.find(response, at + 1)) {
        const std::size_t status = at + response.size();
        if (text.compare(status, 7, "Success") != 0 && text.compare(status, 7, "Warning") != 0) {
            ++run.failures;
        }
    }
    return run;
}

std::string StorescuSenders::log(int sender) const {
    // `logFolder_` is joined directly, so sender 3 logs to logFolder_ + "sender3.log".
    return logFolder_ + "sender" + std::to_string(sender) + ".log";
}

// Every sender starts at once and is marked as sending. lastEnd_ holds the round's start until a
// sender ends.
SendingRound::SendingRound(const StorescuSenders& senders, int count, int port)
    : senders_(senders), port_(port), sending_(static_cast<std::size_t>(count), true),
      lastEnd_(Clock::now()) {
    for (int sender = 0; sender < count; ++sender) {
        running_.push_back(senders_.start(port_, sender));
    }
}

void SendingRound::poll() {
    for (std::size_t sender = 0; sender < running_.size(); ++sender) {
        // Senders that are done or still running are skipped, so the poll never waits.
        if (!sending_[sender] || !running_[sender].finished()) {
            continue;
        }
        const int index = static_cast<int>(sender);
        const StorescuSenders::LastRun run = senders_.lastRun(index);
        // Failures are added before the decision, so refused runs count toward refused_ too.
        refused_ += run.failures;
        if (run.refused) {
            // The restarted process replaces the finished one in the same slot, and the sender
            // stays marked as sending.
            running_[sender] = senders_.start(port_, index);
            ++startedAgain_;
            continue;
        }
        // Only a sender's final run counts toward clean_; a restarted run's exit code is not
        // looked at.
        clean_ = clean_ && running_[sender].exitCode() == 0;
        sending_[sender] = false;
        lastEnd_ = Clock::now();
    }
}

bool SendingRound::sending() const {
    return std::find(sending_.begin(), sending_.end(), true) != sending_.end();
}

// Each killed sender is marked done, so the destructor's later end() finds nothing left to kill.
void SendingRound::end() {
    for (std::size_t sender = 0; sender < running_.size(); ++sender) {
        if (sending_[sender]) {
            running_[sender].kill();
            sending_[sender] = false;
        }
    }
}

}  // namespace benchsupport
