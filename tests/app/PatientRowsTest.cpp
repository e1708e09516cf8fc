// The home list's rows without a window: one row per patient, each filed file counted once, the
// order of loading, the filter's hidden rows.
#include "app/PatientRows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Ref.h"
#include "engine/base/Vector.h"
#include "tests/app/PatientAnswer.h"
#include "toolkit/core/NSDBUtil.h"
#include "toolkit/core/UIJson.h"

namespace {

using Arrival = PatientRows::Arrival;
using Change = PatientRows::Change;
using hometest::answerModel;
using hometest::answerRow;

// The announcement of a filed file, as the database posts it (`filed`: its place in the filing
// order, 0 for none; an empty name as for a patient the database knew already).
std::string filedFile(const std::string& id, const std::string& name, int newStudy, int newSeries,
                      long long filed = 0) {
    std::string json;
    NSUI::UIJson::setString(json, "patientID", id);
    NSUI::UIJson::setString(json, "name", name);
    NSUI::UIJson::setString(json, "patientIDHospital", "H" + id);
    NSUI::UIJson::setString(json, "birthday", "19800506");
    NSUI::UIJson::setString(json, "updateTime", "2024-03-04 05:06:07.890");
    NSUI::UIJson::setString(json, "seriesDate", "2024-03-04 05:06:07.890");
    NSUI::UIJson::setInt(json, "studyNumber", newStudy);
    NSUI::UIJson::setInt(json, "seriesNumber", newSeries);
    NSUI::UIJson::setString(json, "dcmFolder", "P" + id + "/ST2/SE9");
    if (filed > 0) {
        NSUI::UIJson::setString(json, "filed", std::to_string(filed));
    }
    return json;
}

std::vector<std::string> names(const cocos2d::Vector<PatientRow*>& rows) {
    std::vector<std::string> out;
    for (const PatientRow* row : rows) {
        out.push_back(row->name);
    }
    return out;
}

std::string counts(const PatientRow* row) {
    return std::to_string(row->studyCount) + "-" + std::to_string(row->seriesCount) + "-" +
           std::to_string(row->imageCount);
}

// Lets go of every autoreleased reference, so that only the owners' retains keep a row.
void drainPool() {
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
}

class PatientRowsTest : public ::testing::Test {
protected:
    void TearDown() override { drainPool(); }

    PatientRows rows;
};

TEST_F(PatientRowsTest, AnAnswerBecomesRowsInItsOrderWithTheirKeysAndValues) {
    rows.load(answerModel({answerRow("7", "Alpha^Ann", 2, 3, 40), answerRow("3", "Beta^Bob")}));

    ASSERT_EQ(names(rows.shown()), (std::vector<std::string>{"Alpha^Ann", "Beta^Bob"}));
    const PatientRow* row = rows.shownAt(0);
    EXPECT_EQ(row->patientIDHospital, "H7");
    EXPECT_EQ(row->filterName, "ALPHA^ANN");
    EXPECT_EQ(row->seriesDate, "2024-01-02 10:10:10");
    EXPECT_EQ(row->folder, "P7") << "the series folder loses its study and series components";
    EXPECT_EQ(counts(row), "2-3-40");
    EXPECT_FALSE(row->newFiles);
    EXPECT_EQ(row->orderKey, PatientRows::kFirstOrderKey);
    EXPECT_EQ(rows.shownAt(1)->orderKey, PatientRows::kFirstOrderKey + 1);
    EXPECT_EQ(rows.rowOf("3"), rows.shownAt(1));
    EXPECT_EQ(rows.shownAt(2), nullptr);
    EXPECT_EQ(rows.shownAt(-1), nullptr);
}

// A filed file raises the counts of its patient's one row wherever that row is (shown or waiting
// behind the filter); a patient not listed gets a new row at the top.
TEST_F(PatientRowsTest, AFiledFileCountsInItsPatientsRowOrAddsOneAtTheTop) {
    struct Case {
        const char* what;
        const char* id;
        const char* filter;
        int newStudy;
        int newSeries;
        Arrival::Kind kind;
        ssize_t shownAt;
        std::vector<std::string> shownAfter;
        std::string countsOfPatient;
    };
    const std::vector<Case> cases = {
        {"listed patient",
         "2",
         "",
         0,
         1,
         Arrival::Kind::Counted,
         1,
         {"Anna", "Bert", "Carl"},
         "1-2-2"},
        {"new patient",
         "9",
         "",
         1,
         1,
         Arrival::Kind::Added,
         0,
         {"Dora", "Anna", "Bert", "Carl"},
         "1-1-1"},
        {"patient hidden by the filter",
         "2",
         "AN",
         1,
         0,
         Arrival::Kind::Counted,
         -1,
         {"Anna"},
         "2-1-2"},
        {"new patient while filtered",
         "9",
         "AN",
         1,
         1,
         Arrival::Kind::Added,
         0,
         {"Dora", "Anna"},
         "1-1-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatientRows model;
        model.load(
            answerModel({answerRow("1", "Anna"), answerRow("2", "Bert"), answerRow("3", "Carl")}));
        model.filter(c.filter);

        const Arrival arrival = model.announce(
            filedFile(c.id, c.id == std::string("9") ? "Dora" : "Bert", c.newStudy, c.newSeries));
        EXPECT_EQ(arrival.kind, c.kind);
        EXPECT_EQ(arrival.shownAt, c.shownAt);
        EXPECT_FALSE(arrival.askListAgain);
        EXPECT_EQ(names(model.shown()), c.shownAfter);

        model.filter("");
        int rowsOfPatient = 0;
        for (const PatientRow* row : model.shown()) {
            if (row->patientID == c.id) {
                ++rowsOfPatient;
                EXPECT_EQ(row, arrival.row);
                EXPECT_TRUE(row->newFiles);
                EXPECT_EQ(counts(row), c.countsOfPatient);
            }
        }
        EXPECT_EQ(rowsOfPatient, 1);
    }
}

// Files are filed beside the read of the patient list and announced on their own way, before or
// after the list comes. Their patient keeps one row, with the list's counts and those of its
// files filed after the read; an announcement of a file the list counts adds nothing, whenever
// it comes.
TEST_F(PatientRowsTest, FilesAnnouncedAroundTheListAreCountedOnceInOneRow) {
    struct Case {
        const char* what;
        const char* announcedName;
        // The file's place in the filing order; the list is read after the third.
        long long filed;
        bool announcedBeforeTheList;
        std::string countsAfterTheList;
    };
    const std::vector<Case> cases = {
        {"a new patient's file counted in the list, shown first", "Bert", 3, true, "1-2-5"},
        {"a known patient's file counted in the list, shown first", "", 3, true, "1-2-5"},
        {"a file counted in the list, shown after it", "Bert", 3, false, "1-2-5"},
        {"a file filed after the read, shown first", "", 4, true, "2-3-6"},
        {"a file filed after the read, shown after the list", "", 4, false, "2-3-6"},
        {"a file without a place, shown first", "", 0, true, "2-3-6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatientRows model;
        const std::string file = filedFile("2", c.announcedName, 1, 1, c.filed);
        if (c.announcedBeforeTheList) {
            EXPECT_EQ(model.announce(file).kind, Arrival::Kind::Added);
        }
        model.load(answerModel({answerRow("1", "Anna"), answerRow("2", "Bert", 1, 2, 5)}), 3);
        if (!c.announcedBeforeTheList) {
            EXPECT_EQ(model.announce(file).kind,
                      c.filed <= 3 ? Arrival::Kind::Ignored : Arrival::Kind::Counted);
        }
        const std::vector<std::string> order = c.announcedBeforeTheList
                                                   ? std::vector<std::string>{"Bert", "Anna"}
                                                   : std::vector<std::string>{"Anna", "Bert"};
        EXPECT_EQ(names(model.shown()), order);
        const PatientRow* row = model.rowOf("2");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->patientIDHospital, "H2");
        EXPECT_EQ(counts(row), c.countsAfterTheList);

        EXPECT_EQ(model.announce(filedFile("2", "", 0, 0, 7)).kind, Arrival::Kind::Counted);
        EXPECT_EQ(names(model.shown()), order);
        EXPECT_EQ(row->imageCount, std::stoi(c.countsAfterTheList.substr(4)) + 1);
    }
}

// A library that started empty is never listed, as the database answers only with patients: the
// announcements kept meanwhile stay bounded, the list is asked for again once, and that list
// counts those let go.
TEST_F(PatientRowsTest, AnnouncementsKeptUntilTheListComesAreBounded) {
    const long long announced = PatientRows::kAnnouncementsKeptBeforeList + 5;
    int asked = 0;
    for (long long filed = 1; filed <= announced; ++filed) {
        const bool first = filed == 1;
        asked +=
            rows.announce(filedFile("2", first ? "Bert" : "", first ? 1 : 0, first ? 1 : 0, filed))
                .askListAgain;
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rows.announcementsWaitingForList(), 5u);
    ASSERT_EQ(names(rows.shown()), std::vector<std::string>{"Bert"});
    EXPECT_EQ(rows.shownAt(0)->imageCount, announced);

    rows.load(answerModel({answerRow("2", "Bert", 1, 1, int(announced))}), announced);
    EXPECT_EQ(rows.announcementsWaitingForList(), 0u);
    ASSERT_EQ(names(rows.shown()), std::vector<std::string>{"Bert"});
    EXPECT_EQ(rows.shownAt(0)->imageCount, announced);
}

// Announcements let go while the main loop did not run: the loaded rows stay and take the list
// read anew, which counts every file filed up to its read once; patients it brings enter at the
// top as arrivals; what is announced around the read is counted as around a first list.
TEST_F(PatientRowsTest, AListReadAnewTakesTheLetGoFilesOnceAndTheNewPatientsOnTop) {
    struct Case {
        const char* what;
        // Announced after the read-anew was asked for, before its list came: Anna's file with
        // this place in the filing order (0: none); the list is read after the 20th.
        long long filedMeanwhile;
        int annasImages;
    };
    const std::vector<Case> cases = {
        {"nothing announced meanwhile", 0, 12},
        {"a file the new list counts, announced before it", 15, 12},
        {"a file filed after the read, announced before the list", 21, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatientRows model;
        model.load(answerModel({answerRow("1", "Anna", 1, 1, 2), answerRow("2", "Bert", 1, 1, 1)}),
                   3);
        EXPECT_EQ(model.announce(filedFile("1", "", 0, 0, 4)).kind, Arrival::Kind::Counted);
        EXPECT_EQ(model.announce(filedFile("3", "Cleo", 1, 1, 5)).kind, Arrival::Kind::Added);
        // Files 6 to 20 (Anna's, Dora's and Emil's) were let go.
        model.readAnew();
        EXPECT_FALSE(model.loaded());
        // Still counted in the old list: ignored.
        EXPECT_EQ(model.announce(filedFile("1", "", 0, 0, 2)).kind, Arrival::Kind::Ignored);
        if (c.filedMeanwhile != 0) {
            EXPECT_EQ(model.announce(filedFile("1", "", 0, 0, c.filedMeanwhile)).kind,
                      Arrival::Kind::Counted);
        }
        model.load(answerModel({answerRow("4", "Dora", 1, 1, 3), answerRow("1", "Anna", 1, 1, 12),
                                answerRow("5", "Emil", 1, 2, 4), answerRow("3", "Cleo", 1, 1, 1),
                                answerRow("2", "Bert", 1, 1, 1)}),
                   20);
        EXPECT_TRUE(model.loaded());
        EXPECT_EQ(names(model.shown()),
                  (std::vector<std::string>{"Dora", "Emil", "Cleo", "Anna", "Bert"}));
        EXPECT_EQ(model.rowOf("1")->imageCount, c.annasImages);
        EXPECT_EQ(counts(model.rowOf("5")), "1-2-4");
        EXPECT_TRUE(model.rowOf("4")->newFiles);
        // Announcements the new list counts are ignored, later ones counted.
        EXPECT_EQ(model.announce(filedFile("4", "", 0, 0, 20)).kind, Arrival::Kind::Ignored);
        EXPECT_EQ(model.announce(filedFile("4", "", 0, 0, 22)).kind, Arrival::Kind::Counted);
        EXPECT_EQ(model.rowOf("4")->imageCount, 4);
        // The order of loading holds through a filter.
        model.filter("");
        EXPECT_EQ(names(model.shown()),
                  (std::vector<std::string>{"Dora", "Emil", "Cleo", "Anna", "Bert"}));
    }
}

TEST_F(PatientRowsTest, RemovingTheFilterRestoresLoadingOrderWithNewRowsOnTop) {
    rows.load(answerModel({answerRow("1", "Anna"), answerRow("2", "Bert"), answerRow("3", "Hanna"),
                           answerRow("4", "Dan")}));
    rows.filter("AN");
    EXPECT_EQ(names(rows.shown()), (std::vector<std::string>{"Anna", "Hanna", "Dan"}));
    EXPECT_EQ(names(rows.hidden()), std::vector<std::string>{"Bert"});

    rows.announce(filedFile("8", "Zed", 1, 1));
    rows.announce(filedFile("9", "Bob", 1, 1));
    EXPECT_EQ(names(rows.shown()), (std::vector<std::string>{"Bob", "Zed", "Anna", "Hanna", "Dan"}))
        << "rows that arrive while the filter is on come in unfiltered";

    rows.filter("B");
    EXPECT_EQ(names(rows.shown()), (std::vector<std::string>{"Bob", "Bert"}));
    rows.filter("");
    EXPECT_EQ(names(rows.shown()),
              (std::vector<std::string>{"Bob", "Zed", "Anna", "Bert", "Hanna", "Dan"}));
    EXPECT_TRUE(rows.hidden().empty());
}

// A patient that leaves the library and then arrives again gets a fresh row, whether the filter
// showed or hid its old one; a patient still in the library keeps its one row, recounted.
TEST_F(PatientRowsTest, APatientThatLeavesAndArrivesAgainGetsAFreshRow) {
    rows.load(answerModel(
        {answerRow("1", "Anna"), answerRow("2", "Bert"), answerRow("3", "Hanna", 2, 2, 9)}));
    rows.filter("AN");
    ASSERT_EQ(names(rows.shown()), (std::vector<std::string>{"Anna", "Hanna"}));

    struct Case {
        const char* id;
        bool exists;
        Change::Kind kind;
        ssize_t shownAt;
    };
    for (const Case& c :
         {Case{"1", false, Change::Kind::Removed, 0}, Case{"2", false, Change::Kind::Removed, -1},
          Case{"3", true, Change::Kind::Recounted, 0}, Case{"5", false, Change::Kind::None, -1}}) {
        SCOPED_TRACE(c.id);
        const Change change = rows.patientChanged(c.id, c.exists, 1, 1, 4);
        EXPECT_EQ(change.kind, c.kind);
        EXPECT_EQ(change.shownAt, c.shownAt);
    }
    EXPECT_EQ(names(rows.shown()), (std::vector<std::string>{"Hanna"}));
    EXPECT_EQ(counts(rows.shownAt(0)), "1-1-4");
    EXPECT_TRUE(rows.hidden().empty());
    EXPECT_EQ(rows.rowOf("1"), nullptr);
    EXPECT_EQ(rows.rowOf("2"), nullptr);

    rows.announce(filedFile("2", "Bert", 1, 1));
    rows.announce(filedFile("1", "Anna", 1, 1));
    rows.announce(filedFile("1", "Anna", 0, 0));
    rows.filter("");
    EXPECT_EQ(names(rows.shown()), (std::vector<std::string>{"Anna", "Bert", "Hanna"}));
    EXPECT_EQ(rows.shownAt(0)->imageCount, 2);
    EXPECT_EQ(rows.shownAt(1)->imageCount, 1);
}

// The rows belong to the model: a view that held them and let them go, or a removed row's
// neighbours, take nothing from it; a cleared model loads the next answer afresh.
TEST_F(PatientRowsTest, RowsLiveAsLongAsTheModelWhateverTheViewDoes) {
    rows.load(
        answerModel({answerRow("1", "Anna"), answerRow("2", "Bert"), answerRow("3", "Carl")}));
    {
        cocos2d::Vector<cocos2d::Ref*> view;
        for (PatientRow* row : rows.shown()) {
            view.pushBack(row);
        }
        view.clear();
    }
    drainPool();
    EXPECT_EQ(rows.announce(filedFile("2", "", 0, 0)).kind, Arrival::Kind::Counted);
    EXPECT_EQ(rows.rowOf("2")->imageCount, 2);

    rows.removeShown(0);
    rows.removeShown(7);
    drainPool();
    EXPECT_EQ(rows.rowOf("1"), nullptr);
    EXPECT_EQ(names(rows.shown()), (std::vector<std::string>{"Bert", "Carl"}));

    rows.clear();
    EXPECT_FALSE(rows.loaded());
    EXPECT_TRUE(rows.shown().empty());
    EXPECT_EQ(rows.rowOf("2"), nullptr);
    rows.load(answerModel({answerRow("2", "Bert"), answerRow("4", "Dan")}));
    drainPool();
    EXPECT_EQ(names(rows.shown()), (std::vector<std::string>{"Bert", "Dan"}));
    EXPECT_EQ(rows.rowOf("2")->imageCount, 1) << "a cleared model keeps no count";
}

}  // namespace
