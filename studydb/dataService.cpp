/*
 * The process-wide DICOM network service: one instance, made by getInstance and ended by
 * destroyInstance. It owns the database, the library's sender, echo, find and get objects, a save
 * worker and a NeighborWorker. A one-second scheduled tick drives the send queue, the retry of
 * unfiled records, the echo sweeps, the ping and the neighbour count. Library notifications update
 * the send and retrieve tasks and the neighbour table. Neighbour-table reads go through
 * NeighborWorker with a per-row callback and a completion callback, which pass their result on to
 * echoNodes or postCount through a shared holder.
 */
#include "studydb/dataService.h"

#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/Director.h"
#include "engine/base/RefPtr.h"
#include "engine/base/Scheduler.h"
#include "engine/base/Utils.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/data/isSliceInfo.h"
#include "studydb/FilingMarker.h"
#include "studydb/LibraryCallbacks.h"
#include "studydb/LocalNetwork.h"
#include "studydb/NeighborWorker.h"
#include "studydb/PeerInbox.h"
#include "studydb/RecentlySeen.h"
#include "studydb/StudyNotifications.h"
#include "studydb/SubnetSweeps.h"
#include "studydb/TaskText.h"
#include "studydb/dataServiceThread.h"
#include "studydb/dicomDB.h"
#include "studydb/sniffer.h"
#include "toolkit/core/DateTimeRoutines.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/TextRoutines.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>

namespace {

// The key the tick is scheduled under in init and unscheduled by in shutdown.
const char* const kScheduleKey = "_dataServiceDataManager";
// Ticks between subnet sweeps.
const int kSubnetSweepTicks = 300;

// Function-local statics, built on first use. The mutex guards the presenter, so
// setMessagePresenter and showMessage need not share a thread.
std::mutex& presenterMutex() {
    static std::mutex mutex;
    return mutex;
}

dataService::MessagePresenter& presenter() {
    static dataService::MessagePresenter value;
    return value;
}

// The single service. It is returned by reference, so getInstance and destroyInstance set and
// clear the same pointer.
dataService*& sharedService() {
    static dataService* service = nullptr;
    return service;
}

// The size of one target of the echo call, its terminating zero included.
constexpr std::size_t kEchoTargetSize = 100;

// Each target in its own buffer, as the echo call takes them.
std::vector<std::array<char, kEchoTargetSize>>
targetBuffers(const std::vector<std::string>& targets) {
    // Each buffer is zeroed and strncpy copies at most 99 characters, so the terminating zero
    // survives: a 120-character target arrives cut to its first 99.
    std::vector<std::array<char, kEchoTargetSize>> buffers(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        buffers[i].fill('\0');
        std::strncpy(buffers[i].data(), targets[i].c_str(), buffers[i].size() - 1);
    }
    return buffers;
}

// A node to verify by name: "name,ip,port", then "@" and the title it is called by when it has
// one. The name is free of the task separators and cut to leave the rest its room in the
// target's buffer.
std::string echoTarget(const std::string& name, const std::string& ip, const std::string& port,
                       const std::string& title) {
    const std::string rest = "," + ip + "," + port + (title.empty() ? "" : "@" + title);
    // With a 12-character ip, port "104" and title "PACS", rest is 22 characters, leaving 77 for
    // the name. When rest alone fills 99 or more, room is 0 and the name is dropped.
    const std::size_t room =
        kEchoTargetSize - 1 > rest.size() ? kEchoTargetSize - 1 - rest.size() : 0;
    return studydb::taskField(name).substr(0, room) + rest;
}

void echoTargets(dcmSDK::dcmEcho& echo, const std::vector<std::string>& targets, bool addressOnly) {
    if (targets.empty()) {
        return;
    }
    // An empty target list never reaches the library. The vector's rows are passed as the row
    // array the echo call reads, together with their count; addressOnly is passed through
    // unchanged.
    const std::vector<std::array<char, kEchoTargetSize>> buffers = targetBuffers(targets);
    echo.echo(reinterpret_cast<const char(*)[kEchoTargetSize]>(buffers.data()),
              static_cast<int>(buffers.size()), addressOnly);
}

}  // namespace

// new gives the service one reference. autorelease hands that one to the pool and retain adds the
// one the holder keeps, so once the pool drains only the holder's reference remains. init's result
// is not checked.
dataService* dataService::getInstance() {
    dataService*& service = sharedService();
    if (service == nullptr) {
        service = new dataService();
        service->init();
        service->autorelease();
        service->retain();
    }
    return service;
}

void dataService::destroyInstance() {
    dataService*& service = sharedService();
    if (service != nullptr) {
        // The holder is cleared before shutdown and the final release, so the next getInstance
        // builds a new service rather than returning this one.
        dataService* ending = service;
        service = nullptr;
        ending->shutdown();
        ending->release();
    }
}

void dataService::setMessagePresenter(const MessagePresenter& value) {
    std::lock_guard<std::mutex> guard(presenterMutex());
    presenter() = value;
}

void dataService::showMessage(const std::string& text, float seconds) {
    MessagePresenter show;
    {
        std::lock_guard<std::mutex> guard(presenterMutex());
        // The presenter is copied under the lock and called outside it, so a presenter that itself
        // calls setMessagePresenter does not wait on a lock already held. Without a presenter the
        // text goes to the log.
        show = presenter();
    }
    if (show) {
        show(text, seconds);
    } else {
        cocos2d::log("%s", text.c_str());
    }
}

dataService::dataService() = default;

dataService::~dataService() {
    // The shutDown flag makes this call return at once when destroyInstance has already shut the
    // service down.
    shutdown();
}

bool dataService::init() {
    database = new dicomDB();
    database->init();
    // A refusal is only shown, for 10 seconds; the service still starts.
    if (const std::string refusal = database->libraryRefusal(); !refusal.empty()) {
        showMessage(refusal, 10.0f);
    }
    // The chime that acknowledges a new favourite.
    database->setFavoriteAddedHandler([] {
        CocosDenshion::SimpleAudioEngine::getInstance()->playEffect("res/waterfall.wav", false,
                                                                    1.0f, 0.0f, 1.0f);
    });
    tickCount = 0;
    // Runs every second after a half-second delay, until shutdown unschedules the key.
    cocos2d::Director::getInstance()->getScheduler()->schedule(
        [this](float dt) { update(dt); }, this, 1.0f, CC_REPEAT_FOREVER, 0.5f, false, kScheduleKey);
    auto handler = [this](cocos2d::Ref* from, unsigned key, NSUI::NSNotificationData* data) {
        onNotification(from, key, data);
    };
    // All these events come to onNotification on this object; shutdown removes the observer.
    for (const int key :
         {studydb::NOTIFY_SEND_PROGRESS, studydb::NOTIFY_SEND_DONE, studydb::NOTIFY_SEND_FAILED,
          studydb::NOTIFY_ECHO_REPLY, studydb::NOTIFY_FIND_ANSWER, studydb::NOTIFY_FIND_FAILED,
          studydb::NOTIFY_PEER_SEEN, studydb::NOTIFY_RETRIEVE_READY, studydb::NOTIFY_RETRIEVE_FILED,
          studydb::NOTIFY_RETRIEVE_FAILED, isImageSDK::NOTIFY_SAVE_REFORMAT}) {
        NSUI::NSNotificationCenter::getInstance()->addObserver(this, nullptr, handler, key);
    }
    dicomDB* db = database;
    // The worker is given a lambda that asks the database for its root when called, not the root
    // itself.
    worker = new dataServiceThread([db] { return db->getDicomRoot(); });
    neighborWorker = new NeighborWorker(db);
    return true;
}

void dataService::shutdown() {
    if (shutDown) {
        return;
    }
    shutDown = true;
    // The node stops before anything below waits for the library's lock (a worker's read behind
    // a filing): its sessions give up what waits for that lock rather than hold the exit.
    if (database != nullptr) {
        database->getServer().StopDicomServer();
    }
    cocos2d::Director::getInstance()->getScheduler()->unschedule(kScheduleKey, this);
    // All four stopping flags are set before the first stopThreads waits, so each library thread
    // can see its stop while earlier ones are awaited.
    sendTasks.clear();
    sender.stopping = true;
    echo.stopping = true;
    find.stopping = true;
    get.stopping = true;
    // Their threads must not outlive the objects' owner.
    sender.stopThreads();
    echo.stopThreads();
    find.stopThreads();
    get.stopThreads();
    getTasks.clear();
    failedGetTasks.clear();
    // The worker is cancelled before the wait, and the pointer is cleared so nothing later reaches
    // a stopped worker.
    if (worker != nullptr) {
        worker->cancelAllRequests();
        stopThreadAndWait(worker);
        worker = nullptr;
    }
    // It reads the database, which goes next.
    if (neighborWorker != nullptr) {
        neighborWorker->cancelAllRequests();
        stopThreadAndWait(neighborWorker);
        neighborWorker = nullptr;
    }
    if (database != nullptr) {
        database->shutdown();
        database->release();
        database = nullptr;
    }
    // Removes the observers added in init, from a center that still exists.
    if (NSUI::NSNotificationCenter* center = NSUI::NSNotificationCenter::getExistingInstance()) {
        center->removeObserver(this);
    }
}

void dataService::addSendTask(dcmSendingObject* task) {
    if (task == nullptr) {
        return;
    }
    // A new task is tried at once rather than at the next tick.
    sendTasks.pushBack(task);
    processSendQueue();
}

void dataService::update(float) {
    processSendQueue();
    // Room made on the database's disk shows here, not only at the next start.
    if (database != nullptr) {
        database->retryUnfiled();
    }
    ++tickCount;
    // Worked example: when tickCount reaches 301, echoPeers(1) resets it to 0, and the checks
    // below then see 0, so that same tick also pings and posts the count. Between sweeps, every
    // fifth tick echoes the known nodes and pings, and every second tick posts the count. The
    // reset happens even with subnet sweeps off, so the cycle keeps turning.
    if (tickCount > kSubnetSweepTicks) {
        echoPeers(1);
    } else if (tickCount % 5 == 0) {
        echoPeers(2);
    }
    if (tickCount % 5 == 0) {
        NSUI::sniffer::getInstance()->startPing();
    }
    if (tickCount % 2 == 0) {
        postNeighborCount();
    }
}

void dataService::processSendQueue() {
    // Only one transfer runs at a time. The first waiting task with both an address and a path
    // starts; tasks lacking either stay waiting. A task's state moves on only through the sender's
    // notifications.
    if (sender.isSending()) {
        return;
    }
    for (dcmSendingObject* task : sendTasks) {
        if (task->state != dcmTask::kWaiting || task->ip.empty() || task->path.empty()) {
            continue;
        }
        sender.setIP(task->ip.c_str(), task->port.c_str(), task->calledTitle.c_str());
        sender.send(task->taskId(), task->path.c_str());
        return;
    }
}

void dataService::echoPeers(int mode) {
    // Any mode other than 1 takes the node path below.
    if (mode == 1) {
        tickCount = 0;
        if (!studydb::SubnetSweeps::enabled()) {
            return;
        }
        std::vector<std::string> subnet;
        studydb::LocalNetwork::getLocalSubnetAddresses(subnet);
        std::vector<std::string> targets;
        for (const std::string& address : subnet) {
            // Each subnet address is paired with the node port from dicomDB, as "address,port".
            targets.push_back(address + "," + dicomDB::getNodePort());
        }
        echoTargets(echo, targets, true);
        return;
    }
    if (neighborWorker == nullptr) {
        return;
    }
    // The shared vector outlives this call. The row callback fills it with device-5 rows, the
    // device number under which echo replies are saved, and the completion callback hands it to
    // echoNodes.
    auto nodes = std::make_shared<std::vector<neighborInfo>>();
    neighborWorker->read(
        true,
        [nodes](const std::vector<neighborInfo>& rows) {
            std::copy_if(rows.begin(), rows.end(), std::back_inserter(*nodes),
                         [](const neighborInfo& row) { return row.device == 5; });
        },
        [this, nodes] { echoNodes(*nodes); });
}

void dataService::echoNodes(const std::vector<neighborInfo>& nodes) {
    std::vector<std::string> subnet;
    studydb::LocalNetwork::getLocalSubnetAddresses(subnet);
    // Targets from finished sends are taken and cleared first, so each is echoed once, whether or
    // not it lies in the current subnet.
    std::vector<std::string> targets = pendingEcho;
    pendingEcho.clear();
    for (const neighborInfo& node : nodes) {
        // A known node is echoed only while its address is one of the local subnet addresses.
        if (std::find(subnet.begin(), subnet.end(), node.ip) == subnet.end()) {
            continue;
        }
        bool sending = false;
        // Any task in the send list with the same ip and port keeps the node out of this echo,
        // whatever that task's state.
        for (dcmSendingObject* task : sendTasks) {
            sending = sending || (task->ip == node.ip && task->port == node.port);
        }
        if (!sending) {
            targets.push_back(echoTarget(node.name, node.ip, node.port, node.title));
        }
    }
    echoTargets(echo, targets, false);
}

void dataService::postNeighborCount() {
    if (neighborWorker == nullptr) {
        return;
    }
    std::string host;
    std::string addresses;
    studydb::LocalNetwork::getNetworkInfo(host, addresses);
    const bool online = !addresses.empty();
    // Offline, the count starts at -1 instead of 0 and the read is asked for with online false.
    // Online, each recently seen row adds one: 3 rows with 2 recent post 2. The current time is
    // parsed anew on each call of the row callback.
    auto count = std::make_shared<int>(online ? 0 : -1);
    neighborWorker->read(
        online,
        [count](const std::vector<neighborInfo>& rows) {
            NSUI::DateTimeFields now;
            NSUI::parseDateTime(NSUI::getCurrentDateTime(), now);
            for (const neighborInfo& row : rows) {
                *count += studydb::isRecentlySeen(row.wifi, now) ? 1 : 0;
            }
        },
        [this, count] { postCount(*count); });
}

void dataService::postCount(int count) {
    auto* data = NSUI::NSNotificationData::create();
    data->intValue = count;
    // A node that could not start is told with the count: nothing else would show that no file
    // can arrive. A node stopped on purpose (a restart, a move) has no reason and is not told.
    if (database != nullptr && !database->getServer().isRunning()) {
        data->stringValue = database->getServer().getStartError();
    }
    NSUI::NSNotificationCenter::getInstance()->postNotification(nullptr, studydb::NOTIFY_PEER_COUNT,
                                                                data, nullptr, true);
}

// The list is rebuilt on every call, and the reference returned is to the member the next call
// rebuilds.
const cocos2d::Vector<dcmGetingObject*>& dataService::refreshGetList() {
    getTasks.clear();
    const int count = get.getListSize();
    if (count > 0) {
        // Room for the library's count of task texts, zero-filled; 3 tasks take 3 * kTaskTextSize
        // bytes. The last byte is forced to zero after getList, so the split stops inside the
        // buffer even if the library fills it.
        std::vector<char> buffer(static_cast<std::size_t>(count) * dcmSDK::dcmGet::kTaskTextSize,
                                 '\0');
        get.getList(buffer.data(), static_cast<int>(buffer.size()));
        buffer.back() = '\0';
        std::vector<std::string> pieces;
        NSUI::splitString(buffer.data(), "@", pieces);
        for (const std::string& piece : pieces) {
            studydb::RetrieveTask fields;
            // Pieces the task parser rejects are skipped.
            if (!studydb::RetrieveTask::parse(piece, fields)) {
                continue;
            }
            cocos2d::RefPtr<dcmGetingObject> task(new dcmGetingObject());
            task->task = fields;
            getTasks.pushBack(task.get());
        }
    }
    for (dcmGetingObject* failed : failedGetTasks) {
        // Failures are appended as fresh copies marked kFailed, so a caller that changes a listed
        // task leaves the kept failure unchanged.
        cocos2d::RefPtr<dcmGetingObject> copy(new dcmGetingObject());
        copy->task = failed->task;
        copy->imageCount = failed->imageCount;
        copy->state = dcmTask::kFailed;
        getTasks.pushBack(copy.get());
    }
    return getTasks;
}

void dataService::removeGetTask(dcmGetingObject* task) {
    if (task == nullptr) {
        return;
    }
    const std::string key = task->task.seriesUid;
    get.removeTask(key.c_str());
    for (dcmGetingObject* failed : failedGetTasks) {
        if (failed->task.seriesUid == key) {
            // Erasing ends the loop at once, so iteration never goes on over a changed vector.
            // Failures are kept one per uid, so one erase is enough.
            failedGetTasks.eraseObject(failed);
            return;
        }
    }
}

// A task id no longer in the list, for example after shutdown cleared it, gives nullptr, and its
// event is ignored.
dcmSendingObject* dataService::findSendTask(int taskId) const {
    for (dcmSendingObject* task : sendTasks) {
        if (task->taskId() == taskId) {
            return task;
        }
    }
    return nullptr;
}

void dataService::onNotification(cocos2d::Ref*, unsigned key, NSUI::NSNotificationData* data) {
    if (data == nullptr) {
        return;
    }
    const std::string& text = data->stringValue;
    switch (key) {
    case studydb::NOTIFY_ECHO_REPLY:
        if (neighborWorker == nullptr) {
            return;
        }
        // A reply with ok 1 records the node as device 5 with its name, address, port, application
        // id and title. Any other reply passes only the application id to setNeighborWifi. The
        // fields are captured by value, so the worker holds its own copies.
        if (getInt(text, "ok", 0) == 1) {
            neighborWorker->run([name = getString(text, "name"), ip = getString(text, "ip"),
                                 port = getString(text, "port"), appid = getString(text, "appid"),
                                 title = getString(text, "title")](dicomDB& library) {
                library.saveNeighbor(5, name, ip, port, appid, title);
            });
        } else {
            neighborWorker->run([appid = getString(text, "appid")](dicomDB& library) {
                library.setNeighborWifi(appid);
            });
        }
        return;
    case studydb::NOTIFY_PEER_SEEN:
        if (auto* sightings = dynamic_cast<studydb::PeerSightings*>(data->object);
            sightings != nullptr && neighborWorker != nullptr) {
            std::vector<neighborInfo> peers;
            for (const std::string& peer : sightings->peers) {
                neighborInfo info;
                // Peers heard without a device field count as device 5, and each is given port
                // 4587.
                info.device = getInt(peer, "device", 5);
                info.name = getString(peer, "name");
                info.ip = getString(peer, "ip");
                info.port = "4587";
                info.appid = getString(peer, "appid");
                peers.push_back(info);
            }
            neighborWorker->storeHeard(peers);
        }
        return;
    case studydb::NOTIFY_SEND_PROGRESS:
        // intValue2 carries the task id the send was started with in processSendQueue; floatValue
        // carries the progress.
        if (dcmSendingObject* task = findSendTask(data->intValue2)) {
            task->progress = data->floatValue;
            task->state = dcmTask::kRunning;
        }
        return;
    case studydb::NOTIFY_SEND_DONE:
        if (dcmSendingObject* task = findSendTask(data->intValue2)) {
            // A finished send counts as 100 and queues its node for the next node echo, where
            // echoNodes drains pendingEcho.
            task->progress = 100.0f;
            task->state = dcmTask::kDone;
            // Verified as the node was typed: the default title called for an untitled node is
            // not the node's own.
            pendingEcho.push_back(echoTarget(task->title, task->ip, task->port, task->nodeTitle));
        }
        return;
    case studydb::NOTIFY_SEND_FAILED:
        if (dcmSendingObject* task = findSendTask(data->intValue2)) {
            task->state = dcmTask::kFailed;
            task->failure = data->stringValue;
            showMessage("Please check the status of DICOM node", 5.0f);
        }
        return;
    case studydb::NOTIFY_RETRIEVE_READY: {
        // The retrieved files are still on their way into the library (import, then filing):
        // the message waits for a marker queued behind them, so that it comes with them in the
        // lists.
        cocos2d::RefPtr<studydb::FilingMarker> marker(
            new studydb::FilingMarker(studydb::NOTIFY_RETRIEVE_FILED, text));
        // The marker carries NOTIFY_RETRIEVE_FILED and the text, the event the next case turns
        // into the ready message.
        marker->handOn(studydb::NOTIFY_IMPORT_PATH);
        return;
    }
    case studydb::NOTIFY_RETRIEVE_FILED:
        showMessage(text + " is ready", 5.0f);
        return;
    case studydb::NOTIFY_RETRIEVE_FAILED: {
        studydb::RetrieveTask fields;
        if (!studydb::RetrieveTask::parse(text, fields)) {
            return;
        }
        // One failure is kept per series uid, so a series that fails twice is listed once, yet the
        // message shows each time.
        bool known = false;
        for (dcmGetingObject* failed : failedGetTasks) {
            known = known || failed->task.seriesUid == fields.seriesUid;
        }
        if (!known) {
            cocos2d::RefPtr<dcmGetingObject> task(new dcmGetingObject());
            task->task = fields;
            task->state = dcmTask::kFailed;
            failedGetTasks.pushBack(task.get());
        }
        showMessage(NSUI::formatString("Failed to download %s(%s,%s)", fields.patientName.c_str(),
                                       fields.seriesNumber.c_str(), fields.modality.c_str()),
                    2.0f);
        return;
    }
    case studydb::NOTIFY_FIND_ANSWER:
        parseFindResult(text);
        return;
    case studydb::NOTIFY_FIND_FAILED:
        showMessage("Check the network and the patient name", 2.0f);
        return;
    case isImageSDK::NOTIFY_SAVE_REFORMAT: {
        // The slice is taken out of the notification, which no longer refers to it, and handed to
        // the request. With no slice nothing happens.
        auto* slice = static_cast<isImageSDK::isSliceInfo*>(data->buffer);
        data->buffer = nullptr;
        if (slice == nullptr) {
            return;
        }
        cocos2d::RefPtr<reformatSaveRequest> request(new reformatSaveRequest(slice, text));
        if (const std::string refusal = database->libraryRefusal(); !refusal.empty()) {
            showMessage(refusal, 5.0f);
            return;
        }
        if (worker != nullptr) {
            // Without a worker, as after shutdown, the request is only released when the RefPtr
            // goes out of scope.
            worker->addRequest(request.get());
        }
        return;
    }
    default:
        return;
    }
}
