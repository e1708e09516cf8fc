#include "app/PatientRows.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "studydb/DottedDate.h"
#include "toolkit/core/NSDBUtil.h"
#include "toolkit/core/TextRoutines.h"

namespace {

std::string upperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The announced file's place in the database's filing order; 0 when the announcement has none.
long long filedPlace(const std::string& json) {
    return std::atoll(NSUI::UIJson::getString(json, "filed").c_str());
}

std::string patientFolderOf(const std::string& seriesFolder) {
    return NSUI::getParentDirectory(NSUI::getParentDirectory(seriesFolder));
}

}  // namespace

// --- one row ---

PatientRow* PatientRow::create() {
    auto* row = new PatientRow();
    row->autorelease();
    return row;
}

void PatientRow::fillFromModel(const NSUI::NSDBDataModel& model, int row) {
    patientID = model.getValue(row, 0);
    patientIDHospital = model.getValue(row, 1);
    name = model.getValue(row, 2);
    filterName = upperCased(name);
    birthday = model.getValue(row, 3);
    sex = model.getValue(row, 4);
    updateTime = model.getValue(row, 5);
    seriesDate = model.getValue(row, 6).substr(0, 19);
    studyDesc = model.getValue(row, 7);
    folder = patientFolderOf(model.getValue(row, 8));
    studyCount = std::atoi(model.getValue(row, 9).c_str());
    seriesCount = std::atoi(model.getValue(row, 10).c_str());
    imageCount = std::atoi(model.getValue(row, 11).c_str());
    newFiles = false;
}

void PatientRow::fillFromRecord(const std::string& json) {
    patientID = getString(json, "patientID");
    patientIDHospital = getString(json, "patientIDHospital");
    name = getString(json, "name");
    filterName = upperCased(name);
    birthday = studydb::dottedDate(getString(json, "birthday"));
    sex = getString(json, "sex");
    updateTime = getString(json, "updateTime").substr(0, 19);
    studyDesc = getString(json, "studyDesc");
    seriesDate = getString(json, "seriesDate").substr(0, 19);
    folder = patientFolderOf(getString(json, "dcmFolder"));
    studyCount += getInt(json, "studyNumber", 0);
    seriesCount += getInt(json, "seriesNumber", 0);
    imageCount += 1;
    newFiles = true;
}

// --- the rows ---

void PatientRows::load(const NSUI::NSDBDataModel& rows, long long filedUpTo) {
    // Files are filed beside the read and announced on their own way to the screen: what was
    // shown before the list came and filed after it was read adds to its counts.
    struct Counts {
        int studies = 0;
        int series = 0;
        int images = 0;
    };
    std::unordered_map<std::string, Counts> filedLater;
    for (const std::string& json : announcedBeforeList) {
        const long long filed = filedPlace(json);
        if (filed == 0 || filed > filedUpTo) {
            Counts& counts = filedLater[NSUI::UIJson::getString(json, "patientID")];
            counts.studies += NSUI::UIJson::getInt(json, "studyNumber", 0);
            counts.series += NSUI::UIJson::getInt(json, "seriesNumber", 0);
            counts.images += 1;
        }
    }
    announcedBeforeList.clear();
    listLoaded = true;
    listedUpTo = std::max(listedUpTo, filedUpTo);
    const bool anew = everLoaded;
    everLoaded = true;
    const int count = rows.getRowCount();
    shownRows.reserve(shownRows.size() + count);
    // Read anew, the patients the rows do not have yet arrived since: at the top, in answer
    // order, as arrivals.
    cocos2d::Vector<PatientRow*> arrived;
    for (int i = 0; i < count; ++i) {
        if (PatientRow* known = rowOf(rows.getValue(i, 0))) {
            const bool arrived = known->newFiles;
            known->fillFromModel(rows, i);
            known->newFiles = arrived;
            const auto later = filedLater.find(known->patientID);
            if (later != filedLater.end()) {
                known->studyCount += later->second.studies;
                known->seriesCount += later->second.series;
                known->imageCount += later->second.images;
            }
            continue;
        }
        PatientRow* row = PatientRow::create();
        row->fillFromModel(rows, i);
        if (anew) {
            row->newFiles = true;
            arrived.pushBack(row);
        } else {
            row->orderKey = nextOrderKey + i;
            shownRows.pushBack(row);
        }
        index(row);
    }
    for (ssize_t i = arrived.size() - 1; i >= 0; --i) {
        nextOrderKey -= 1;
        arrived.at(i)->orderKey = nextOrderKey;
        shownRows.insert(0, arrived.at(i));
    }
}

void PatientRows::readAnew() {
    listLoaded = false;
}

PatientRows::Arrival PatientRows::announce(const std::string& json) {
    Arrival arrival;
    // An announcement that reaches the list after the read that counts its file, also while a
    // list read anew is awaited.
    const long long filed = filedPlace(json);
    if (filed > 0 && filed <= listedUpTo) {
        return arrival;
    }
    if (!listLoaded) {
        if (announcedBeforeList.size() >= kAnnouncementsKeptBeforeList) {
            // The database answers a list only with patients, so a library that started empty
            // is never listed: rather than keep every announcement, the list is asked for again
            // now that the library holds these, and counts every file announced so far.
            announcedBeforeList.clear();
            arrival.askListAgain = true;
        }
        announcedBeforeList.push_back(json);
    }
    // A patient the filter hides keeps its one row: it is updated where it waits.
    if (PatientRow* known = rowOf(NSUI::UIJson::getString(json, "patientID"))) {
        known->studyCount += NSUI::UIJson::getInt(json, "studyNumber", 0);
        known->seriesCount += NSUI::UIJson::getInt(json, "seriesNumber", 0);
        known->imageCount += 1;
        known->newFiles = true;
        arrival.kind = Arrival::Kind::Counted;
        arrival.row = known;
        arrival.shownAt = shownRows.getIndex(known);
        return arrival;
    }
    PatientRow* row = PatientRow::create();
    row->fillFromRecord(json);
    nextOrderKey -= 1;
    row->orderKey = nextOrderKey;
    shownRows.insert(0, row);
    index(row);
    arrival.kind = Arrival::Kind::Added;
    arrival.row = row;
    arrival.shownAt = 0;
    return arrival;
}

PatientRows::Change PatientRows::patientChanged(const std::string& patientId, bool exists,
                                                int studies, int series, int images) {
    Change change;
    PatientRow* row = rowOf(patientId);
    if (row == nullptr) {
        return change;
    }
    change.shownAt = shownRows.getIndex(row);
    if (exists) {
        row->studyCount = studies;
        row->seriesCount = series;
        row->imageCount = images;
        change.kind = Change::Kind::Recounted;
        return change;
    }
    change.kind = Change::Kind::Removed;
    forget(row);
    if (change.shownAt >= 0) {
        shownRows.erase(change.shownAt);
    } else {
        hiddenRows.eraseObject(row);
    }
    return change;
}

void PatientRows::removeShown(ssize_t index) {
    if (PatientRow* row = shownAt(index)) {
        forget(row);
        shownRows.erase(index);
    }
}

void PatientRows::filter(const std::string& upperText) {
    // The order keys give every row its place of loading; new rows have the smallest keys and
    // enter at the top, so the shown and the hidden rows each keep that order and one merge
    // restores the whole list.
    const auto byKey = [](PatientRow* a, PatientRow* b) { return a->orderKey < b->orderKey; };
    std::vector<PatientRow*> ordered;
    ordered.reserve(static_cast<std::size_t>(shownRows.size() + hiddenRows.size()));
    std::merge(shownRows.begin(), shownRows.end(), hiddenRows.begin(), hiddenRows.end(),
               std::back_inserter(ordered), byKey);
    if (!std::is_sorted(ordered.begin(), ordered.end(), byKey)) {
        std::stable_sort(ordered.begin(), ordered.end(), byKey);
    }
    cocos2d::Vector<PatientRow*> shown(static_cast<ssize_t>(ordered.size()));
    cocos2d::Vector<PatientRow*> hidden;
    for (PatientRow* row : ordered) {
        if (!upperText.empty() && row->filterName.find(upperText) == std::string::npos) {
            hidden.pushBack(row);
        } else {
            shown.pushBack(row);
        }
    }
    // Both lists are replaced only now: until then they hold the rows `ordered` points to.
    shownRows = std::move(shown);
    hiddenRows = std::move(hidden);
}

void PatientRows::clear() {
    rowByPatient.clear();
    shownRows.clear();
    hiddenRows.clear();
    announcedBeforeList.clear();
    listLoaded = false;
    everLoaded = false;
    listedUpTo = 0;
}

PatientRow* PatientRows::shownAt(ssize_t index) const {
    return index >= 0 && index < shownRows.size() ? shownRows.at(index) : nullptr;
}

PatientRow* PatientRows::rowOf(const std::string& patientId) const {
    const auto found = rowByPatient.find(patientId);
    return found != rowByPatient.end() ? found->second : nullptr;
}

void PatientRows::index(PatientRow* row) {
    rowByPatient.emplace(row->patientID, row);
}

void PatientRows::forget(PatientRow* row) {
    const auto found = rowByPatient.find(row->patientID);
    if (found != rowByPatient.end() && found->second == row) {
        rowByPatient.erase(found);
    }
}
