#include "studydb/dicomDBThread.h"

#include "dcmsdk/DCM_MESSAGE.h"
#include "engine/base/Base64.h"
#include "engine/base/RefPtr.h"
#include "engine/platform/FileUtils.h"
#include "studydb/DottedDate.h"
#include "studydb/LibraryFiles.h"
#include "studydb/RowId.h"
#include "studydb/SeriesTagReader.h"
#include "studydb/dicomDBRequest.h"
#include "toolkit/core/DebugLog.h"
#include "toolkit/core/NSDBUtil.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The test hook, published under its lock so that it may be set while the worker runs.
std::mutex hookMutex;
std::shared_ptr<const std::function<void()>> afterReceivedFile;

}  // namespace

void dicomDBThread::setHost(const Host& host) {
    host_ = host;
}

void dicomDBThread::setConnection(NSUI::NSDBUtil* connection) {
    connection_ = connection;
}

void dicomDBThread::detachOwner(void* list) {
    // Released after the locks: a last reference may end a request.
    std::vector<cocos2d::RefPtr<dicomDBRequest>> gathered;
    {
        std::lock_guard<std::recursive_mutex> queueGuard(queueLock);
        std::lock_guard<std::recursive_mutex> resultGuard(resultLock);
        std::lock_guard<std::recursive_mutex> stateGuard(stateLock);
        const auto gather = [&gathered](NSUI::NSThreadRequest* request) {
            if (auto* dbRequest = dynamic_cast<dicomDBRequest*>(request)) {
                gathered.push_back(cocos2d::RefPtr<dicomDBRequest>::retained(dbRequest));
            }
        };
        if (requests != nullptr) {
            for (NSUI::NSThreadRequest* request : *requests) {
                gather(request);
            }
        }
        if (results != nullptr) {
            for (NSUI::NSThreadRequest* request : *results) {
                gather(request);
            }
        }
        for (NSUI::NSThreadRequest* request : running) {
            gather(request);
        }
        for (const cocos2d::RefPtr<dicomDBRequest>& request : gathered) {
            void* expected = list;
            request->owner.compare_exchange_strong(expected, nullptr);
        }
    }
}

bool dicomDBThread::hasQueuedFile() {
    std::lock_guard<std::recursive_mutex> guard(queueLock);
    if (requests == nullptr || stopping) {
        return false;
    }
    for (NSUI::NSThreadRequest* queued : *requests) {
        const auto* request = dynamic_cast<const dicomDBRequest*>(queued);
        if (request != nullptr && request->type == dicomDBRequest::kReceivedFile &&
            request->message() != nullptr) {
            return true;
        }
    }
    return false;
}

void dicomDBThread::setAfterReceivedFile(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(hookMutex);
    afterReceivedFile =
        hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
}

void dicomDBThread::process(NSUI::NSThreadRequest* request) {
    if (auto* dbRequest = dynamic_cast<dicomDBRequest*>(request)) {
        run(dbRequest);
    }
}

namespace {

bool isArrival(const NSUI::NSThreadRequest* request, bool markerToo) {
    const auto* dbRequest = dynamic_cast<const dicomDBRequest*>(request);
    return dbRequest != nullptr && (dbRequest->type == dicomDBRequest::kReceivedFile ||
                                    (markerToo && dbRequest->type == dicomDBRequest::kMarker));
}

}  // namespace

bool dicomDBThread::joinsBatch(const std::vector<NSUI::NSThreadRequest*>& taken,
                               NSUI::NSThreadRequest* next) {
    // A marker keeps its place among the files: it is handed back after those before it.
    return taken.size() < kMaxFilingBatch && isArrival(taken.front(), false) &&
           isArrival(next, true);
}

void dicomDBThread::processBatch(const std::vector<NSUI::NSThreadRequest*>& batch) {
    std::vector<dicomDBRequest*> files;
    for (NSUI::NSThreadRequest* request : batch) {
        if (isArrival(request, false)) {
            files.push_back(static_cast<dicomDBRequest*>(request));
        }
    }
    if (files.empty()) {
        NSThread::processBatch(batch);
        return;
    }
    fileReceived(files);
}

void dicomDBThread::fileReceived(const std::vector<dicomDBRequest*>& files) {
    if (host_.lock == nullptr || connection_.load() == nullptr) {
        return;
    }
    if (!(host_.ready && host_.ready())) {
        for (dicomDBRequest* request : files) {
            if (request->message() != nullptr && host_.lost) {
                host_.lost();
            }
        }
    } else if (host_.storeReceivedFiles) {
        host_.storeReceivedFiles(files, reader_);
        // Where the filing happens, before it is announced: the main loop may not run for long,
        // and file work has no place there. Once for each series folder of the batch.
        const std::string root = host_.dicomRoot ? host_.dicomRoot() : std::string();
        std::set<std::string> cleared;
        for (const dicomDBRequest* request : files) {
            if (request->imageInserted && !root.empty() &&
                cleared.insert(request->seriesFolder).second) {
                studydb::LibraryFiles::clearSeriesCaches(root, request->seriesFolder);
            }
        }
    }
    // Let go here, not at the hand-back: the node's bound counts the records alive, and the main
    // loop hands nothing back while the window is minimized.
    for (dicomDBRequest* request : files) {
        request->setRecord(nullptr);
    }
    std::shared_ptr<const std::function<void()>> hook;
    {
        std::lock_guard<std::mutex> guard(hookMutex);
        hook = afterReceivedFile;
    }
    if (hook) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            (*hook)();
        }
    }
}

namespace {

// A replaced image's notice's place among those waiting, given back when it goes.
class WaitingPlace {
public:
    explicit WaitingPlace(std::function<void()> giveBack) : giveBack_(std::move(giveBack)) {}
    ~WaitingPlace() { giveBack_(); }
    WaitingPlace(const WaitingPlace&) = delete;
    WaitingPlace& operator=(const WaitingPlace&) = delete;

private:
    std::function<void()> giveBack_;
};

}  // namespace

bool dicomDBThread::keepResult(NSUI::NSThreadRequest* done) {
    auto* request = dynamic_cast<dicomDBRequest*>(done);
    if (request == nullptr || request->type != dicomDBRequest::kReceivedFile) {
        return true;
    }
    const bool replaced = request->imageReplaced && holdReplacedNotice(*request);
    request->imageReplaced = replaced;
    // Its caches are cleared already: the main thread has nothing to do with it but the notice.
    if (request->text.empty()) {
        return replaced;
    }
    std::shared_ptr<studydb::AnnouncementBound::Place> place = announcements_.take();
    // A read-anew that waits still stands for this filing: the lists' reads follow its hand-back,
    // and so this filing.
    if (place == nullptr) {
        return false;
    }
    if (place->readAnew()) {
        request->text.clear();
        request->patientId.clear();
        delete request->result;
        request->result = nullptr;
        request->readLibraryAnew = true;
    }
    request->waitingPlace = std::move(place);
    return true;
}

bool dicomDBThread::holdReplacedNotice(dicomDBRequest& request) {
    const std::shared_ptr<Waiting> waiting = waiting_;
    const std::string folder = request.seriesFolder;
    {
        std::lock_guard<std::mutex> guard(waiting->replacedMutex);
        if (!waiting->replaced.insert(folder).second) {
            return false;
        }
    }
    request.replacedPlace = std::make_shared<WaitingPlace>([waiting, folder] {
        std::lock_guard<std::mutex> guard(waiting->replacedMutex);
        waiting->replaced.erase(folder);
    });
    return true;
}

void dicomDBThread::run(dicomDBRequest* request) {
    if (host_.lock == nullptr || connection_.load() == nullptr) {
        return;
    }
    if (request->type == dicomDBRequest::kReceivedFile) {
        fileReceived({request});
        return;
    }
    auto rows = std::make_unique<NSUI::NSDBDataModel>();
    switch (request->type) {
    case dicomDBRequest::kPatients: {
        std::lock_guard<std::recursive_mutex> guard(*host_.lock);
        if (!readPatients(*rows)) {
            NSUI::debugLog("failed to search DB.");
            rows->clear();
        }
        request->filedUpTo = host_.filedSoFar ? host_.filedSoFar() : 0;
        break;
    }
    case dicomDBRequest::kStudies:
        if (!readStudies(request->text, *rows, request->filedUpTo)) {
            NSUI::debugLog("failed to search DB.");
            rows->clear();
        }
        if (host_.studiesRead) {
            host_.studiesRead();
        }
        break;
    case dicomDBRequest::kFavorites: {
        std::lock_guard<std::recursive_mutex> guard(*host_.lock);
        readFavorites(*rows);
        break;
    }
    default:
        return;
    }
    delete request->result;
    request->result = rows.release();
}

namespace {

// A series as the patient list orders a patient's series: by update time (none before any,
// texts byte by byte as SQLite compares them), then by study and by series.
struct SeriesOrder {
    bool timeKnown = false;
    std::string_view updateTime;
    long long study = 0;
    long long series = 0;

    bool operator<(const SeriesOrder& other) const {
        if (timeKnown != other.timeKnown) {
            return !timeKnown;
        }
        if (const int times = updateTime.compare(other.updateTime); times != 0) {
            return times < 0;
        }
        return study != other.study ? study < other.study : series < other.series;
    }
};

// Texts of many rows kept end to end in one buffer, so that keeping one costs no allocation of
// its own and dropping them all costs one.
class TextStore {
public:
    struct Ref {
        std::size_t offset = 0;
        std::size_t length = 0;
    };

    Ref keep(std::string_view text) {
        const Ref ref{buffer_.size(), text.size()};
        buffer_.append(text);
        return ref;
    }
    std::string_view view(Ref ref) const {
        return std::string_view(buffer_).substr(ref.offset, ref.length);
    }

private:
    std::string buffer_;
};

// A patient's own columns in the list: id, hospital id, name, birthday, sex, update time.
constexpr int kPatientOwnColumns = 6;

// What the patient list shows of one patient, its texts kept in a TextStore.
struct PatientSummary {
    // The patient's earliest series: its order, study description and folder.
    bool firstTimeKnown = false;
    TextStore::Ref firstTime;
    long long firstStudy = 0;
    long long firstSeries = 0;
    TextStore::Ref studyDesc;
    TextStore::Ref path;
    long long series = 0;
    long long studies = 0;
    long long images = 0;
    // The patient's own columns after its id, the update time last.
    long long patient = 0;
    std::array<TextStore::Ref, kPatientOwnColumns - 1> own;

    SeriesOrder firstOrder(const TextStore& texts) const {
        return {firstTimeKnown, texts.view(firstTime), firstStudy, firstSeries};
    }
};

using PatientSummaries = std::unordered_map<long long, PatientSummary>;

// The columns of a patient row: its own six, the earliest series' time, study description and
// folder, and the study, series and image counts.
constexpr std::size_t kPatientColumns = 12;

// How many rows ahead of the copy the patient list fetches a row's summary; its texts are
// fetched half as far ahead, once the summary that locates them has arrived.
constexpr std::size_t kFetchAhead = 16;

// Row ids as the library's texts give them: up to eighteen decimal digits.
constexpr long long kRowIdLimit = 1000000000000000000LL;

// A row id column: an integer as SQLite holds it, or a text that reads as one.
bool rowIdOf(const NSUI::NSDBStatement& row, int column, long long& id) {
    if (row.columnInteger(column, id)) {
        return id >= 0 && id < kRowIdLimit;
    }
    return studydb::parseRowId(row.columnView(column), id);
}

// Runs a statement whose first column is a row ID and hands each row to take.
template <typename Take> bool forEachRow(NSUI::NSDBUtil& connection, const char* sql, Take&& take) {
    NSUI::NSDBStatement statement = connection.prepare(sql);
    if (!statement.valid()) {
        return false;
    }
    NSUI::NSDBStatement::Step step = statement.step();
    for (; step == NSUI::NSDBStatement::kRow; step = statement.step()) {
        long long id = 0;
        if (rowIdOf(statement, 0, id)) {
            take(id, statement);
        }
    }
    return step == NSUI::NSDBStatement::kDone;
}

long long rowNumber(const NSUI::NSDBStatement& row, int column) {
    long long value = 0;
    rowIdOf(row, column, value);
    return value;
}

// Hands take each run of equal row ids that a statement reading one row id column gives, with
// the run's length. Counting runs of an ordered scan costs a third of SQLite's grouping. An id
// may come in more than one run, so take adds.
template <typename Take> bool forEachRun(NSUI::NSDBUtil& connection, const char* sql, Take&& take) {
    bool inRun = false;
    long long runId = 0;
    long long length = 0;
    const bool read = forEachRow(connection, sql, [&](long long id, const NSUI::NSDBStatement&) {
        if (inRun && id == runId) {
            ++length;
            return;
        }
        if (inRun) {
            take(runId, length);
        }
        inRun = true;
        runId = id;
        length = 1;
    });
    if (read && inRun) {
        take(runId, length);
    }
    return read;
}

// The series, study and image figures of every patient from three ordered scans of the
// library, rather than four queries per patient. Only the earliest series' texts are copied.
bool readPatientSummaries(NSUI::NSDBUtil& connection, PatientSummaries& summaries,
                          TextStore& texts) {
    // Each series' patient, by series id ascending as the scan gives them.
    std::vector<std::pair<long long, PatientSummary*>> seriesOwners;
    const bool series = forEachRow(
        connection,
        "select study.patientID,series.updateTime,series.studyDesc,path,study.ID,series.ID "
        "from study,series where study.ID=series.studyID order by series.ID",
        [&](long long patient, const NSUI::NSDBStatement& row) {
            const long long seriesId = rowNumber(row, 5);
            const SeriesOrder order{!row.isNull(1), row.columnView(1), rowNumber(row, 4), seriesId};
            PatientSummary& summary = summaries[patient];
            if (summary.series++ == 0 || order < summary.firstOrder(texts)) {
                summary.firstTimeKnown = order.timeKnown;
                summary.firstTime = texts.keep(order.updateTime);
                summary.firstStudy = order.study;
                summary.firstSeries = order.series;
                summary.studyDesc = texts.keep(row.columnView(2));
                summary.path = texts.keep(row.columnView(3));
            }
            seriesOwners.emplace_back(seriesId, &summary);
        });
    if (!series) {
        return false;
    }
    // Only patients with a series are listed, so only theirs are counted further.
    const bool studies = forEachRun(connection, "select patientID from study order by patientID",
                                    [&summaries](long long patient, long long count) {
                                        const auto found = summaries.find(patient);
                                        if (found != summaries.end()) {
                                            found->second.studies += count;
                                        }
                                    });
    return studies &&
           forEachRun(connection, "select seriesID from image order by seriesID",
                      [&seriesOwners](long long seriesId, long long count) {
                          const auto owner = std::lower_bound(
                              seriesOwners.begin(), seriesOwners.end(), seriesId,
                              [](const auto& entry, long long id) { return entry.first < id; });
                          if (owner != seriesOwners.end() && owner->first == seriesId) {
                              owner->second->images += count;
                          }
                      });
}

}  // namespace

// The summaries come first, so that only listed patients are kept. The patients are ordered
// here rather than by SQLite, whose sorter copies every row twice: newest first, those without
// a time last, those of the same time in the order they were added (as SQLite's sorter gives
// them).
bool dicomDBThread::readPatients(NSUI::NSDBDataModel& rows) {
    NSUI::NSDBUtil* connection = connection_.load();
    PatientSummaries summaries;
    TextStore texts;
    if (!readPatientSummaries(*connection, summaries, texts)) {
        return false;
    }
    // Each listed patient with its update time, which orders the list.
    struct Listed {
        bool timeKnown = false;
        std::string_view time;
        const PatientSummary* summary = nullptr;
    };
    std::vector<Listed> listed;
    listed.reserve(summaries.size());
    const bool read = forEachRow(
        *connection,
        "select ID,patientIDHospital,name,birthday,sex,updateTime from patient order by ID",
        [&](long long patient, const NSUI::NSDBStatement& row) {
            const auto found = summaries.find(patient);
            if (found == summaries.end()) {
                return;
            }
            PatientSummary& summary = found->second;
            summary.patient = patient;
            for (int column = 1; column < kPatientOwnColumns; ++column) {
                summary.own[column - 1] = texts.keep(row.columnView(column));
            }
            listed.push_back({!row.isNull(kPatientOwnColumns - 1), {}, &summary});
        });
    if (!read) {
        return false;
    }
    // The texts are all kept now, so their views stay valid.
    for (Listed& entry : listed) {
        entry.time = texts.view(entry.summary->own.back());
    }
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        if (a.timeKnown != b.timeKnown) {
            return a.timeKnown;
        }
        return a.time > b.time;
    });
    rows.reserve(listed.size(), kPatientColumns);
    const auto text = [&texts](TextStore::Ref ref) { return std::string(texts.view(ref)); };
    for (std::size_t i = 0; i < listed.size(); ++i) {
        // The listed order is all over memory: what a row a few ahead reads is fetched early
        // so that the copies do not wait on it one by one.
        if (i + kFetchAhead < listed.size()) {
            __builtin_prefetch(listed[i + kFetchAhead].summary);
        }
        if (i + kFetchAhead / 2 < listed.size()) {
            const PatientSummary* ahead = listed[i + kFetchAhead / 2].summary;
            __builtin_prefetch(texts.view(ahead->own[0]).data());
            __builtin_prefetch(texts.view(ahead->firstTime).data());
        }
        const PatientSummary* summary = listed[i].summary;
        rows.addValue(std::to_string(summary->patient));
        rows.addValue(text(summary->own[0]));
        rows.addValue(text(summary->own[1]));
        rows.addValue(studydb::dottedDate(text(summary->own[2])));
        rows.addValue(text(summary->own[3]));
        rows.addValue(text(summary->own[4]));
        rows.addValue(summary->firstTimeKnown ? text(summary->firstTime) : std::string("None"));
        rows.addValue(text(summary->studyDesc));
        rows.addValue(text(summary->path));
        rows.addValue(std::to_string(summary->studies));
        rows.addValue(std::to_string(summary->series));
        rows.addValue(std::to_string(summary->images));
        rows.commitRow();
    }
    return true;
}

namespace {

// What the study list shows of one series, read under the lock; its tags come from its first
// file, read after.
struct ListedSeries {
    std::string id;
    std::string dateTime;
    std::string description;
    std::string path;
    int images = 0;
    std::string firstFile;
};

// A study's row and its series.
struct ListedStudy {
    std::vector<std::string> row;
    std::vector<ListedSeries> series;
};

}  // namespace

bool dicomDBThread::readStudies(const std::string& patientId, NSUI::NSDBDataModel& rows,
                                long long& filedUpTo) {
    long long patient = 0;
    if (!studydb::parseRowId(patientId, patient)) {
        return false;
    }
    std::vector<ListedStudy> listed;
    std::string patientName;
    std::string patientIDHospital;
    {
        std::lock_guard<std::recursive_mutex> guard(*host_.lock);
        filedUpTo = host_.filedSoFar ? host_.filedSoFar() : 0;
        NSUI::NSDBUtil* connection = connection_.load();
        NSUI::NSDBDataModel studies;
        if (!connection->getRecords("select ID,patientID,studyIDHospital,date,time,studyDesc from "
                                    "study where patientID=? order by updateTime desc",
                                    {patient}, &studies)) {
            return false;
        }
        // Each series row ends with its patient, so that what names the series names its patient
        // too.
        NSUI::NSDBDataModel patientRow;
        if (!connection->getRecords("select name,patientIDHospital from patient where ID=?",
                                    {patient}, &patientRow)) {
            return false;
        }
        if (patientRow.getRowCount() > 0 && patientRow.getColumnCount(0) >= 2) {
            patientName = patientRow.getValue(0, 0);
            patientIDHospital = patientRow.getValue(0, 1);
        }
        const std::string root = host_.dicomRoot ? host_.dicomRoot() : std::string();
        for (int i = 0; i < studies.getRowCount(); ++i) {
            if (studies.getColumnCount(i) < 6) {
                continue;
            }
            long long study = 0;
            if (!studydb::parseRowId(studies.getValue(i, 0), study)) {
                continue;
            }
            ListedStudy entry;
            entry.row = {"study",
                         studies.getValue(i, 0),
                         studies.getValue(i, 1),
                         studies.getValue(i, 2),
                         studydb::dottedDate(studies.getValue(i, 3)),
                         studies.getValue(i, 5)};
            NSUI::NSDBDataModel series;
            if (!connection->getRecords("select series.ID,series.seriesUID,series.date,"
                                        "series.time,seriesDesc,path from study,series where "
                                        "study.ID=series.studyID and study.ID=?",
                                        {study}, &series)) {
                return false;
            }
            for (int s = 0; s < series.getRowCount(); ++s) {
                if (series.getColumnCount(s) < 6) {
                    continue;
                }
                long long seriesId = 0;
                if (!studydb::parseRowId(series.getValue(s, 0), seriesId)) {
                    continue;
                }
                NSUI::NSDBDataModel images;
                if (!connection->getRecords("select image.ID,imageUID,file from series,image "
                                            "where image.seriesID=series.ID and series.ID=?",
                                            {seriesId}, &images)) {
                    return false;
                }
                if (images.getRowCount() == 0 || images.getColumnCount(0) < 3) {
                    continue;
                }
                const std::string path = series.getValue(s, 5);
                entry.series.push_back({series.getValue(s, 0),
                                        series.getValue(s, 2) + " " + series.getValue(s, 3),
                                        series.getValue(s, 4), path, images.getRowCount(),
                                        root + path + "/" + images.getValue(0, 2)});
            }
            listed.push_back(std::move(entry));
        }
    }
    // A series whose file went meanwhile is left out, as one whose file was missing.
    for (const ListedStudy& study : listed) {
        for (const std::string& value : study.row) {
            rows.addValue(value);
        }
        rows.commitRow();
        for (const ListedSeries& series : study.series) {
            studydb::SeriesTags tags;
            if (!studydb::SeriesTagReader::read(reader_, series.firstFile,
                                                {"Unknown Institution", "Unknown"}, tags) ||
                !tags.hasColumns || !tags.hasRows) {
                continue;
            }
            rows.addValue(series.id);
            rows.addValue(patientId);
            rows.addValue(series.dateTime);
            rows.addValue(series.description);
            rows.addValue(series.path);
            rows.addIntValue(series.images);
            tags.addTo(rows);
            rows.addValue(patientName);
            rows.addValue(patientIDHospital);
            rows.commitRow();
        }
    }
    return true;
}

// Oldest first; rows of the same second keep the order they were written in (a separator before
// its note). Rows without a file keep an empty image.
void dicomDBThread::readFavorites(NSUI::NSDBDataModel& rows) {
    NSUI::NSDBUtil* connection = connection_.load();
    NSUI::NSDBDataModel favorites;
    if (!connection->getRecords("select ID,type,message,icon,image,updateTime,scale from favorite "
                                "where valid=1 order by updateTime asc, ID asc",
                                &favorites)) {
        rows.clear();
        return;
    }
    const std::string writable = cocos2d::FileUtils::getInstance()->getWritablePath();
    for (int i = 0; i < favorites.getRowCount(); ++i) {
        if (favorites.getColumnCount(i) != 7) {
            continue;
        }
        const std::string type = favorites.getValue(i, 1);
        const std::string message = favorites.getValue(i, 2);
        rows.addValue(favorites.getValue(i, 0));
        rows.addValue(type);
        rows.addValue(type == "5" ? cocos2d::safeBase64DecodeString(message) : message);
        rows.addValue(favorites.getValue(i, 3));
        const std::string image = favorites.getValue(i, 4);
        rows.addValue(image.empty() ? image : writable + image);
        rows.addValue(favorites.getValue(i, 5));
        rows.addValue(favorites.getValue(i, 6));
        rows.commitRow();
    }
}
