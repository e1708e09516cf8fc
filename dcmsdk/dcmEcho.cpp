/*
 * Queues C-ECHO checks of target texts on a pool of worker threads and reports each outcome as an
 * event. echo parses each target into a name, address, port and optional title. It skips any whose
 * address:port key is already in Shared::queued, then posts a job that holds its own reference to
 * Shared. In each job, verify opens an association and sends the echo, and finish drops the key
 * and raises the reply. stopThreads swaps in a fresh Shared and work queue, so jobs still running
 * keep only the old stop signal and key set.
 */
#include "dcmsdk/dcmEcho.h"

#include "dcmsdk/DcmEventText.h"
#include "dcmsdk/DcmEvents.h"
#include "dcmsdk/DcmNetwork.h"

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/dimse.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace dcmSDK {

namespace {

// Splits on every comma and keeps empty fields: "a,,b" gives "a", "", "b", and text without a
// comma gives one field. The field count alone then decides whether a target is taken.
std::vector<std::string> splitFields(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        fields.push_back(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

}  // namespace

dcmEcho::dcmEcho() {
    DcmThreadRegistry::add(this);
}

dcmEcho::~dcmEcho() {
    // Unregisters before stopping, so the registry no longer lists an object that is tearing down.
    DcmThreadRegistry::remove(this);
    stopThreads();
}

bool dcmEcho::echo(const char (*targets)[100], int count, bool addressOnly) {
    if (targets == nullptr || count <= 0 || stopping.load()) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        // strnlen bounds the read to the 100-byte slot, so a slot with no NUL still yields at most
        // 100 characters.
        std::string text(targets[i], strnlen(targets[i], sizeof(targets[i])));
        std::string title;
        // With addressOnly no "@" is looked for, so any "@" stays in the address text and usually
        // breaks the port.
        const std::size_t at = addressOnly ? std::string::npos : text.find('@');
        if (at != std::string::npos) {
            title = text.substr(at + 1);
            text.resize(at);
        }
        const std::vector<std::string> fields = splitFields(text);
        std::string name;
        std::string ip;
        std::string port;
        if (addressOnly && fields.size() == 2) {
            ip = fields[0];
            port = fields[1];
            name = ip;
        } else if (!addressOnly && fields.size() == 3) {
            name = fields[0];
            ip = fields[1];
            port = fields[2];
        } else {
            continue;
        }
        // The key ignores name and title, so two targets with the same address and port are queued
        // once while the first is pending.
        const std::string key = ip + ":" + port;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            // insert fails on a key already present; the key is removed again only by finish, when
            // the job ends.
            if (!shared_->queued.insert(key).second) {
                continue;
            }
        }
        const bool reportFailure = !addressOnly;
        // The lambda copies the shared_ptr, so Shared stays alive after stopThreads or the
        // destructor replaces shared_.
        workers_->post([shared = shared_, name, ip, port, title, key, reportFailure] {
            finish(*shared, key, verify(shared->stop, name, ip, port, title, reportFailure));
        });
    }
    return true;
}

void dcmEcho::stopThreads() {
    // Swapping rather than resetting lets running jobs keep the old Shared, whose stop is then
    // set, while later calls start with an empty key set.
    const std::shared_ptr<Shared> ending = std::exchange(shared_, std::make_shared<Shared>());
    ending->stop.stop();
    // The old queue goes to DcmWorkQueue::abandon instead of being destroyed here, so this call
    // does not wait for its threads.
    DcmWorkQueue::abandon(std::exchange(workers_, std::make_unique<DcmWorkQueue>(kParallel)));
}

void dcmEcho::finish(Shared& shared, const std::string& key, const std::string& reply) {
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.queued.erase(key);
    }
    // An empty reply means a stop or a silent address-only target; the key is freed in both cases,
    // so the target can be queued again.
    if (!reply.empty()) {
        shared.stop.raise(kEventEchoReply, reply.c_str());
    }
}

std::string dcmEcho::verify(const DcmStopSignal& stop, const std::string& name,
                            const std::string& ip, const std::string& port,
                            const std::string& title, bool reportFailure) {
    if (stop.stopped()) {
        return std::string();
    }
    bool ok = false;
    const int portNumber = std::atoi(port.c_str());
    // atoi gives 0 for non-numeric text, so a port such as "abc" fails this check and is reported
    // as "0" without a connection attempt.
    if (!ip.empty() && portNumber > 0 && portNumber < 65536) {
        DcmAssociation association;
        std::string error;
        const std::vector<DcmAssociation::Context> contexts = {
            {UID_VerificationSOPClass, {UID_LittleEndianImplicitTransferSyntax}, false}};
        if (association.open(ip, portNumber, DcmNetwork::localAETitle(),
                             DcmNetwork::calledTitle(title.c_str()), contexts, error)) {
            DIC_US status = 0;
            DcmDataset* detail = nullptr;
            const OFCondition result =
                DIMSE_echoUser(association.get(), association.get()->nextMsgID++, DIMSE_NONBLOCKING,
                               DcmNetwork::messageTimeout(), &status, &detail);
            delete detail;
            ok = result.good() && status == STATUS_Success;
            // Only a bad condition marks the association broken. A good exchange with a
            // non-success status leaves it as it is.
            if (result.bad()) {
                association.markBroken();
            }
        }
    }
    if (!ok && !reportFailure) {
        return std::string();
    }
    const std::string answered = ok ? "1" : "0";
    const std::string appid = ip + ":" + port;
    if (title.empty()) {
        return DcmEventText::json(
            {{"ok", answered}, {"appid", appid}, {"ip", ip}, {"port", port}, {"name", name}});
    }
    return DcmEventText::json({{"ok", answered},
                               {"appid", appid},
                               {"ip", ip},
                               {"port", port},
                               {"name", name},
                               {"title", title}});
}

}  // namespace dcmSDK
