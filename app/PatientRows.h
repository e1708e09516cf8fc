#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Vector.h"
#include "toolkit/core/UIJson.h"

namespace NSUI {
class NSDBDataModel;
}

// One patient of the home screen's list.
class PatientRow : public cocos2d::Ref, public NSUI::UIJson {
public:
    static PatientRow* create();

    // From row `row` of a patient-list answer.
    void fillFromModel(const NSUI::NSDBDataModel& model, int row);
    // From the announcement of a filed file (a flat JSON text).
    void fillFromRecord(const std::string& json);

    std::string patientID;
    std::string patientIDHospital;
    std::string name;
    // The name in capitals, as the filter compares it.
    std::string filterName;
    std::string birthday;
    std::string sex;
    std::string updateTime;
    std::string studyDesc;
    std::string seriesDate;
    // Relative to the DICOM root.
    std::string folder;
    int studyCount = 0;
    int seriesCount = 0;
    int imageCount = 0;
    int orderKey = 0;
    bool newFiles = false;
};

// The rows of the home screen's patient list, apart from any widget: one row per patient, each
// filed file counted once whether it is announced before or after the list was read, the order
// keys that give every row its place of loading, and the rows a name filter hides. It owns its
// rows; a view shows `shown()` and follows the changes each call reports. Main thread only.
class PatientRows {
public:
    static constexpr int kFirstOrderKey = 10000;
    // The most announcements kept while the list has not come; past it the list is asked again.
    static constexpr std::size_t kAnnouncementsKeptBeforeList = 10000;

    PatientRows() = default;
    PatientRows(const PatientRows&) = delete;
    PatientRows& operator=(const PatientRows&) = delete;

    // The library's patients as the database read them, after it had filed `filedUpTo` images.
    // A patient whose files were announced first keeps its one row, which takes the list's
    // values and adds those of its files filed later; the others are appended in answer order,
    // or, read anew, enter at the top as arrivals do.
    void load(const NSUI::NSDBDataModel& rows, long long filedUpTo = 0);

    // Announcements were let go (the main loop did not take them): the rows stay, and wait for
    // the list read anew as for a first one, which counts every file filed so far.
    void readAnew();

    // What an announcement of a filed file did.
    struct Arrival {
        enum class Kind {
            // The loaded list counts the file already.
            Ignored,
            // The patient's row took the file; `shownAt` is its place, -1 while hidden.
            Counted,
            // A new row at the top of the shown rows.
            Added,
        };
        Kind kind = Kind::Ignored;
        PatientRow* row = nullptr;
        ssize_t shownAt = -1;
        // Too many announcements waited for the list: it must be asked for again, and will
        // count every file announced so far.
        bool askListAgain = false;
    };
    Arrival announce(const std::string& json);

    // What the patient's files left in the library: `exists` false when it is gone.
    struct Change {
        enum class Kind { None, Recounted, Removed };
        Kind kind = Kind::None;
        // The row's place among the shown rows before the change; -1 when it was hidden.
        ssize_t shownAt = -1;
    };
    Change patientChanged(const std::string& patientId, bool exists, int studies, int series,
                          int images);

    // Removes a shown row; an index outside them does nothing.
    void removeShown(ssize_t index);

    // Shows every row whose upper-cased name contains `upperText` (all of them for an empty
    // text), in the order of loading with the rows that arrived since at the top; the others
    // wait in `hidden()`.
    void filter(const std::string& upperText);

    // Back to no rows and no list, as before the first answer; the order keys go on.
    void clear();

    const cocos2d::Vector<PatientRow*>& shown() const { return shownRows; }
    const cocos2d::Vector<PatientRow*>& hidden() const { return hiddenRows; }
    PatientRow* shownAt(ssize_t index) const;
    // The patient's row, shown or hidden; null for none.
    PatientRow* rowOf(const std::string& patientId) const;
    bool loaded() const { return listLoaded; }
    std::size_t announcementsWaitingForList() const { return announcedBeforeList.size(); }

private:
    void index(PatientRow* row);
    void forget(PatientRow* row);

    cocos2d::Vector<PatientRow*> shownRows;
    cocos2d::Vector<PatientRow*> hiddenRows;
    // Each patient's row, shown or hidden (the lists hold the references), so that an arrival
    // or a change finds its row without a walk over a large library.
    std::unordered_map<std::string, PatientRow*> rowByPatient;
    int nextOrderKey = kFirstOrderKey;
    // Announcements shown before the list was loaded; those the list counts already are taken
    // out of its rows' counts when it comes.
    std::vector<std::string> announcedBeforeList;
    bool listLoaded = false;
    // A list has been loaded once: a later one is read anew.
    bool everLoaded = false;
    // Announcements up to this place in the filing order are counted in the loaded list.
    long long listedUpTo = 0;
};
