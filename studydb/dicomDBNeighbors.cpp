/*
 * Records DICOM peers and trims them. saveNeighbor stores one node that answered a contact as
 * kNodeAnswered, and saveNeighbors stores a batch of heard peers as kPeerHeard. Both write through
 * upsertNeighbors inside one transaction under dbLock, so a failed step rolls back every row of
 * the call. The wifi column holds each row's last-seen time: it orders getNeighbors, and
 * forgetHeardPeers compares it when it bounds the heard rows. boundNeighborTable demotes stored
 * rows to heard and then applies the same bound.
 */
#include "studydb/RowId.h"
#include "studydb/dicomDB.h"
#include "toolkit/core/DateTimeRoutines.h"

#include <cstdlib>
#include <ctime>

// The neighbour table: DICOM peers that answered or announced themselves.

namespace {

// The local time `days` days ago, as the neighbour rows keep it (YYYY-MM-DD hh:mm:ss).
std::string daysAgo(int days) {
    // The cast comes before the multiplication, so the product is computed in time_t. For example,
    // days=7 steps back 604800 seconds from now.
    const std::time_t then = std::time(nullptr) - static_cast<std::time_t>(days) * 24 * 3600;
    std::tm fields{};
    localtime_r(&then, &fields);
    char text[32] = {0};
    // The fixed-width, zero-padded format sorts as text in time order, which the string comparison
    // wifi<? in forgetHeardPeers relies on.
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &fields);
    return text;
}

}  // namespace

void dicomDB::saveNeighbor(int device, const std::string& name, const std::string& ip,
                           const std::string& port, const std::string& appid,
                           const std::string& title) {
    neighborInfo node;
    node.device = device;
    node.name = name;
    node.ip = ip;
    node.port = port;
    node.appid = appid;
    node.title = title;
    std::lock_guard<std::recursive_mutex> guard(dbLock);
    // If the transaction cannot open, nothing is written and the call returns silently.
    if (!connection.beginTransaction()) {
        return;
    }
    // With setKind true, an existing row also gets its saveType reset, so a heard peer that later
    // answers is promoted to kNodeAnswered.
    if (upsertNeighbors({node}, kNodeAnswered, true)) {
        connection.commit();
    } else {
        connection.rollback();
    }
}

void dicomDB::saveNeighbors(const std::vector<neighborInfo>& peers) {
    // An empty batch returns before taking the lock, so no transaction runs and no trimming
    // happens.
    if (peers.empty()) {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(dbLock);
    if (!connection.beginTransaction()) {
        return;
    }
    // The upsert and the trim share one transaction: if either fails, both roll back.
    if (upsertNeighbors(peers, kPeerHeard, false) && forgetHeardPeers()) {
        connection.commit();
    } else {
        connection.rollback();
    }
}

// Returns false at the first failing statement without rolling back, because the caller owns the
// transaction and must roll back itself. Rows are matched by appid, and the first match is
// updated. Updates leave lastTime as it is, and wifi is stamped with the current time.
bool dicomDB::upsertNeighbors(const std::vector<neighborInfo>& peers, int kind, bool setKind) {
    const std::string now = NSUI::getCurrentDateTime();
    for (const neighborInfo& peer : peers) {
        NSUI::NSDBDataModel rows;
        if (!connection.getRecords("select ID from neighbor where appid=?", {peer.appid}, &rows)) {
            return false;
        }
        long long row = 0;
        bool done = false;
        if (rows.getRowCount() > 0 && studydb::parseRowId(rows.getValue(0, 0), row)) {
            // An empty title keeps the row's: only a contact that called a title sets it.
            done =
                setKind
                    ? connection.executeSql(
                          "update neighbor set device=?,name=?,wifi=?,port=?,ip=?,"
                          "aeTitle=coalesce(nullif(?,''),aeTitle),saveType=?  where ID=?",
                          {peer.device, peer.name, now, peer.port, peer.ip, peer.title, kind, row})
                    : connection.executeSql(
                          "update neighbor set device=?,name=?,wifi=?,port=?,ip=?,"
                          "aeTitle=coalesce(nullif(?,''),aeTitle)  where ID=?",
                          {peer.device, peer.name, now, peer.port, peer.ip, peer.title, row});
        } else {
            // A new row gets an empty lastTime and saveType=kind whatever setKind says.
            done = connection.executeSql(
                "insert into neighbor(device,name,lastTime,saveType,ip,port,appid,wifi,aeTitle) "
                "values (?,?,'',?,?,?,?,?,?)",
                {peer.device, peer.name, kind, peer.ip, peer.port, peer.appid, now, peer.title});
        }
        if (!done) {
            return false;
        }
    }
    return true;
}

// The first delete drops heard rows last seen before the cutoff. The second keeps only the
// kMaxHeardPeers newest heard rows, by wifi and then ID. For example, with a limit of 3 and five
// heard rows, the two oldest go. Answered rows are never deleted here.
bool dicomDB::forgetHeardPeers() {
    return connection.executeSql("delete from neighbor where saveType=? and wifi<?",
                                 {kPeerHeard, daysAgo(kForgetHeardAfterDays)}) &&
           connection.executeSql(
               "delete from neighbor where saveType=? and ID not in (select ID from neighbor "
               "where saveType=? order by wifi desc,ID desc limit ?)",
               {kPeerHeard, kPeerHeard, kMaxHeardPeers});
}

// Rows already heard are excluded, and "is not" also catches a NULL saveType. Every other row
// except a verification answer becomes heard, so the age and count bounds then apply to it.
void dicomDB::boundNeighborTable() {
    std::lock_guard<std::recursive_mutex> guard(dbLock);
    if (!connection.beginTransaction()) {
        return;
    }
    // A verification answer stores the node under "ip:port"; any other row was heard.
    if (connection.executeSql("update neighbor set saveType=? where saveType is not ? and not "
                              "(device=5 and appid=ip||':'||port)",
                              {kPeerHeard, kPeerHeard}) &&
        forgetHeardPeers()) {
        connection.commit();
    } else {
        connection.rollback();
    }
}

void dicomDB::getNeighbors(std::vector<neighborInfo>& out) {
    // Cleared first, so a failed read leaves the vector empty.
    out.clear();
    std::lock_guard<std::recursive_mutex> guard(dbLock);
    NSUI::NSDBDataModel rows;
    // Rows from before the title column have none.
    if (!connection.getRecords("select device,name,lastTime,saveType,ip,ID,wifi,appid,port,"
                               "coalesce(aeTitle,'') from neighbor order by wifi desc",
                               &rows)) {
        return;
    }
    for (int i = 0; i < rows.getRowCount(); ++i) {
        // Rows with fewer than the ten selected columns are skipped.
        if (rows.getColumnCount(i) < 10) {
            continue;
        }
        neighborInfo info;
        // atoi yields 0 for text that is not a number.
        info.device = std::atoi(rows.getValue(i, 0).c_str());
        info.name = rows.getValue(i, 1);
        info.lastTime = rows.getValue(i, 2);
        info.saveType = std::atoi(rows.getValue(i, 3).c_str());
        info.ip = rows.getValue(i, 4);
        info.id = std::atoi(rows.getValue(i, 5).c_str());
        info.wifi = rows.getValue(i, 6);
        info.appid = rows.getValue(i, 7);
        info.port = rows.getValue(i, 8);
        info.title = rows.getValue(i, 9);
        info.selected = 0;
        out.push_back(info);
    }
}

// Stamps the peer with today's date at midnight, so a call at 15:42:10 stores today 00:00:00. An
// unknown appid rolls back and changes nothing.
void dicomDB::setNeighborWifi(const std::string& appid) {
    std::lock_guard<std::recursive_mutex> guard(dbLock);
    if (!connection.beginTransaction()) {
        return;
    }
    NSUI::NSDBDataModel rows;
    long long row = 0;
    if (!connection.getRecords("select ID from neighbor where appid=?", {appid}, &rows) ||
        rows.getRowCount() == 0 || !studydb::parseRowId(rows.getValue(0, 0), row)) {
        connection.rollback();
        return;
    }
    NSUI::DateTimeFields today;
    NSUI::parseDateTime(NSUI::getCurrentDateTime(), today);
    today.hour = 0;
    today.minute = 0;
    today.second = 0;
    if (connection.executeSql("update neighbor set wifi=?  where ID=?",
                              {NSUI::formatDateTime(today), row})) {
        connection.commit();
    } else {
        connection.rollback();
    }
}
