/*
 * Tests studyList against the study database that the StudyListTest fixture sets up. Series are
 * filed with addSeries, a list is opened for a patient key, and frames are pumped with pumpUntil
 * until loads, notifications and background jobs have settled. Rows come as a study title row
 * (type 0) followed by that study's series rows; rowNames and stripTypes flatten the row table and
 * the protocol strip into strings for comparison. The tests cover row ordering, patient switching
 * with one queued request, files arriving while the list is open, deletion through swipe-menu
 * buttons, protocol choice, and the SeriesThumbnails job with its waits. Deletions and jobs run
 * beside the frame loop, so tests call joinJobs before reading the database or files.
 */
#include "app/studyList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/DeleteGuard.h"
#include "app/ViewerScreenLink.h"
#include "engine/2d/Sprite.h"
#include "engine/base/Director.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dcmSend.h"
#include "studydb/dicomDB.h"
#include "studydb/dicomDBThread.h"
#include "tests/app/StudyListFixture.h"
#include "tests/support/lib/FramePump.h"
#include "tests/support/lib/WaitLimit.h"
#include "tests/support/studydb/FilingHold.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/widgets/NSListView.h"
#include "toolkit/widgets/NSResponseWindow.h"
#include "toolkit/widgets/NSTableViewCell.h"
#include "toolkit/widgets/NSTableViewMenu.h"

namespace apptest {
namespace {

using studydbtest::pumpFrames;
using studydbtest::pumpUntil;

// Title rows read as "study <studyID>", and series rows as their seriesNumber, which may be empty.
std::vector<std::string> rowNames(studyList* list) {
    std::vector<std::string> names;
    for (ssize_t i = 0; i < list->getRowTable()->getItemCount(); ++i) {
        const studyList::listObject* row = list->getRow(i);
        // Because type 0 marks a title row, an ordering mistake between titles and series shows up
        // as a changed name list.
        names.push_back(row->type == 0 ? "study " + row->studyID : row->seriesNumber);
    }
    return names;
}

// The protocol strip's items are cast to protocalObject, and their type strings are returned in
// strip order.
std::vector<std::string> stripTypes(studyList* list) {
    std::vector<std::string> types;
    for (cocos2d::Ref* item : list->getProtocolStrip()->items) {
        types.push_back(static_cast<studyList::protocalObject*>(item)->type);
    }
    return types;
}

TEST_F(StudyListTest, InsertRowOrdersSeriesByNumberWithinTheirStudy) {
    struct Case {
        std::vector<std::string> arrival;
        std::vector<std::string> shown;
    };
    // Series numbers sort by value within their study, and an empty number comes first. "1a" sorts
    // after the plain numbers. "007" and "7" show in arrival order. The 21-digit number, too large
    // for 64 bits, still sorts after 99.
    const std::vector<Case> cases = {
        {{"10", "", "9"}, {"", "9", "10"}},
        {{"9", "10", ""}, {"", "9", "10"}},
        {{"1a", "10"}, {"10", "1a"}},
        {{"10", "1a", "2"}, {"2", "10", "1a"}},
        {{"007", "7", "6"}, {"6", "007", "7"}},
        {{"123456789012345678901", "99"}, {"99", "123456789012345678901"}},
    };
    for (const Case& c : cases) {
        studyList* list = addList();
        list->insertRow("A", studyRow("A"));
        list->insertRow("B", studyRow("B"));
        for (const std::string& number : c.arrival) {
            list->insertRow("A", seriesRow(number));
        }
        // B's series must land under B's title and stay out of A's sorted block. A series given an
        // empty study key is not shown at all.
        list->insertRow("B", seriesRow("1"));
        list->insertRow("", seriesRow("lost"));
        std::vector<std::string> expected = {"study A"};
        expected.insert(expected.end(), c.shown.begin(), c.shown.end());
        expected.push_back("study B");
        expected.push_back("1");
        EXPECT_EQ(rowNames(list), expected) << c.arrival.front();
        list->removeFromParent();
    }
}

TEST_F(StudyListTest, ShowsTheStudiesOfThePatientAndAnswersAnEmptyPatient) {
    // Series "2" is filed before "1", yet the loaded rows list 1 then 2.
    addSeries("P1", "1.2.1", "1.2.1.1", "2", 2);
    addSeries("P1", "1.2.1", "1.2.1.2", "1", 3);
    studyList* list = addList(patientKey("P1"));
    ASSERT_TRUE(pumpUntil([&] { return list->isRowsLoaded(); }));
    EXPECT_EQ(rowNames(list),
              (std::vector<std::string>{"study " + list->getRow(0)->studyID, "1", "2"}));
    EXPECT_EQ(list->getRow(1)->imageCount, 3);
    EXPECT_EQ(list->getRow(1)->modality, "CT");
    EXPECT_FALSE(list->isLoading());

    // A patient without rows is answered too: the list is free for the next patient.
    list->setPatient("424242");
    EXPECT_TRUE(list->isLoading());
    ASSERT_TRUE(pumpUntil([&] { return !list->isLoading(); }));
    EXPECT_TRUE(list->isRowsLoaded());
    EXPECT_EQ(list->getRowTable()->getItemCount(), 0);
    list->setPatient(patientKey("P1"));
    ASSERT_TRUE(pumpUntil([&] { return !list->isLoading(); }));
    EXPECT_EQ(list->getRowTable()->getItemCount(), 3);
}

TEST_F(StudyListTest, ThePatientAskedForLastIsShownAfterTheRunningRequest) {
    addSeries("P1", "1.3.1", "1.3.1.1", "1", 1);
    addSeries("P2", "1.3.2", "1.3.2.1", "1", 1);
    addSeries("P3", "1.3.3", "1.3.3.1", "1", 1);
    studyList* list = addList(patientKey("P1"));
    pumpFrames(1);
    ASSERT_TRUE(pumpUntil([&] { return !list->isLoading(); }));

    // While P2 loads, three further requests collapse into one queued id, the last asked for (P3).
    // Earlier queued ids are overwritten, not appended.
    list->setPatient(patientKey("P2"));
    ASSERT_TRUE(list->isLoading());
    list->setPatient(patientKey("P3"));
    list->setPatient(patientKey("P1"));
    list->setPatient(patientKey("P3"));
    EXPECT_EQ(list->getQueuedPatientId(), patientKey("P3"));
    ASSERT_TRUE(
        pumpUntil([&] { return !list->isLoading() && list->getPatientId() == patientKey("P3"); }));
    EXPECT_TRUE(list->getQueuedPatientId().empty());
    // A title row plus P3's one series gives two rows.
    ASSERT_EQ(list->getRowTable()->getItemCount(), 2);
    EXPECT_EQ(list->getRow(1)->patientID, patientKey("P3"));
}

TEST_F(StudyListTest, FollowsFilesThatArriveWhileItIsOpen) {
    addSeries("P1", "1.4.1", "1.4.1.1", "3", 2);
    addSeries("P9", "1.4.9", "1.4.9.1", "1", 1);
    studyList* list = addList(patientKey("P1"));
    ASSERT_TRUE(pumpUntil([&] { return list->isRowsLoaded(); }));
    const std::string study = list->getRow(0)->studyID;

    // A further image of a series on show raises its count only.
    addSeries("P1", "1.4.1", "1.4.1.1", "3", 1, "CT", "", 3);
    ASSERT_TRUE(pumpUntil([&] { return list->getRow(1)->imageCount == 3; }));
    EXPECT_EQ(list->getRowTable()->getItemCount(), 2);

    // A new series of the study goes right under its title row, filled from the database.
    addSeries("P1", "1.4.1", "1.4.1.2", "8", 1, "MR", "T1 Loc");
    // The new series is placed at row 1, above series 3, even though its number is higher.
    ASSERT_TRUE(pumpUntil([&] { return list->getRowTable()->getItemCount() == 3; }));
    pumpFrames(2);
    EXPECT_EQ(list->getRow(1)->seriesNumber, "8");
    EXPECT_EQ(list->getRow(1)->modality, "MR");
    EXPECT_EQ(list->getRow(1)->seriesDesc, "T1 Loc");
    EXPECT_FALSE(list->getRow(1)->folder.empty());
    EXPECT_EQ(studyList::sendLabel(*list->getRow(1)),
              "Test^Patient (P1), " + AppConfig::getInstance()->getTextOrKey("Series") +
                  " 8 MR (T1 Loc)")
        << "the arrived series names its patient";

    // A new study comes at the top with its title row.
    addSeries("P1", "1.4.2", "1.4.2.1", "1", 1);
    // Title plus three series rows of the first study plus the new study's title and series gives
    // five rows; the new study takes the top two.
    ASSERT_TRUE(pumpUntil([&] { return list->getRowTable()->getItemCount() == 5; }));
    EXPECT_EQ(list->getRow(0)->type, 0);
    EXPECT_NE(list->getRow(0)->studyID, study);
    EXPECT_EQ(list->getRow(2)->studyID, study);

    // Another patient's files never enter the list.
    addSeries("P9", "1.4.9", "1.4.9.2", "2", 1);
    pumpFrames(6);
    EXPECT_EQ(list->getRowTable()->getItemCount(), 5);
}

TEST_F(StudyListTest, FilesOfAnEmptyListWaitForTheFirstRowsAndKeepToTheirPatient) {
    addSeries("P1", "1.5.1", "1.5.1.1", "1", 1);
    studyList* list = addList(patientKey("P1"));
    ASSERT_TRUE(pumpUntil([&] { return list->isRowsLoaded(); }));

    // The patient's rows are gone (deleted from the home screen): later files wait until the
    // next request has built the rows again.
    NSUI::NSNotificationCenter::getInstance()->postString(nullptr, studydb::NOTIFY_PATIENT_DELETED,
                                                          patientKey("P1"), nullptr, false);
    ASSERT_TRUE(pumpUntil([&] { return !list->isRowsLoaded(); }));
    EXPECT_EQ(list->getRowTable()->getItemCount(), 0);
    addSeries("P1", "1.5.1", "1.5.1.2", "2", 1);
    ASSERT_TRUE(pumpUntil([&] { return list->getPendingCount() == 1; }));
    EXPECT_EQ(list->getRowTable()->getItemCount(), 0);
}

// Files filed while no frame ran, more than the database keeps announcements of: the list on show
// reads its patient's rows anew and shows every series with each of its images once, also the
// series whose announcements were all let go.
TEST_F(StudyListTest, AListReadAnewShowsEachFileFiledWhileNoFrameRanOnce) {
    addSeries("P1", "1.6.9", "1.6.9.1", "1", 3);
    studyList* list = addList(patientKey("P1"));
    ASSERT_TRUE(pumpUntil(
        [&] { return list->isRowsLoaded() && list->getRowTable()->getItemCount() == 2; }));

    // more is 20 above the number of announcements the database thread keeps. At least 20 of them
    // are therefore let go, and the list has to read the rows again to catch up.
    bvtest::FilingHold filing;
    filing.release();
    const int more = static_cast<int>(dicomDBThread::kMaxWaitingAnnouncements) + 20;
    addSeries("P1", "1.6.9", "1.6.9.1", "1", more, "CT", "", 4, false);
    addSeries("P1", "1.6.9", "1.6.9.2", "2", 5, "CT", "", 1, false);
    // Waits for every filing of both series (more + 5) before pumping any frame.
    if (!bvtest::waitUntil([&] { return filing.filings() == more + 5; })) {
        bvtest::giveUpWaiting("the filing of the images queued while no frame ran");
    }
    // Series 1 must show its 3 first images plus the more new ones exactly once, and series 2 its
    // 5, across three rows.
    const auto shown = [&] {
        return list->isRowsLoaded() && list->getRowTable()->getItemCount() == 3 &&
               list->getRow(1)->imageCount == 3 + more && list->getRow(2)->imageCount == 5;
    };
    EXPECT_TRUE(pumpUntil(shown)) << list->getRowTable()->getItemCount() << " rows, "
                                  << list->getRow(1)->imageCount << " images";
    // Further frames must not count any image a second time.
    pumpFrames();
    EXPECT_TRUE(shown());
    EXPECT_EQ(list->getRow(2)->seriesNumber, "2");
}

TEST_F(StudyListTest, DeletingTheLastSeriesOfAStudyTakesItsTitleRowAlong) {
    const std::string first = addSeries("P1", "1.8.1", "1.8.1.1", "1", 1);
    addSeries("P1", "1.8.1", "1.8.1.2", "2", 1);
    const std::string patient = patientKey("P1");
    studyList* list = addList(patient);
    ASSERT_TRUE(pumpUntil([&] { return list->isRowsLoaded(); }));
    ASSERT_EQ(list->getRowTable()->getItemCount(), 3);
    studydbtest::KeyRecorder changed(studydb::NOTIFY_PATIENT_CHANGED);

    // Deleting series 1 leaves the title and series 2. Deleting series 2 then takes the title row
    // too, which empties the table.
    list->deleteRow(1);
    EXPECT_EQ(rowNames(list), (std::vector<std::string>{"study " + list->getRow(0)->studyID, "2"}));
    list->deleteRow(1);
    EXPECT_EQ(list->getRowTable()->getItemCount(), 0);
    // A title row is no series: nothing happens.
    list->insertRow("A", studyRow("A"));
    list->deleteRow(0);
    EXPECT_EQ(list->getRowTable()->getItemCount(), 1);

    // Each deletion posts one patient-changed notice for the patient. Only after joinJobs are the
    // database and the files checked.
    ASSERT_TRUE(pumpUntil([&] { return changed.texts.size() == 2; }));
    list->joinJobs();
    EXPECT_EQ(changed.texts, (std::vector<std::string>{patient, patient}));
    EXPECT_TRUE(rows("select ID from series").empty());
    // The first series' folder is gone from disk as well as from the series table.
    EXPECT_FALSE(std::filesystem::exists(root() + first));
}

// A study's title row shows its ID and description whole or ended with "…".
TEST_F(StudyListTest, TitleRowTextsTooLongForTheirFieldsEndInAnEllipsis) {
    studyList* list = addList("");
    ASSERT_NE(list->getRowTable(), nullptr);
    studyList::listObject* title = studyRow("A");
    title->studyIDHospital = "ST-2024";
    title->studyDesc = "CHEST";
    list->insertRow("A", title);
    studyList::listObject* longTitle = studyRow("B");
    // "STUDY-" plus 40 nines and "Thorax " plus 60 x's are both longer than the fields can show.
    longTitle->studyIDHospital = "STUDY-" + std::string(40, '9');
    longTitle->studyDesc = "Thorax " + std::string(60, 'x');
    list->insertRow("B", longTitle);
    pumpFrames(2);
    auto text = [&](ssize_t index, const char* name) {
        NSUI::NSTableViewCell* cell = list->getRowTable()->cellAtIndex(index);
        auto* widget = cell != nullptr
                           ? dynamic_cast<cocos2d::ui::Text*>(cell->getChildByNameDeep(name))
                           : nullptr;
        return widget != nullptr ? widget->getString() : std::string("<none>");
    };
    EXPECT_EQ(text(0, "id"), "ST-2024");
    EXPECT_EQ(text(0, "desc"), "CHEST");
    for (const char* name : {"id", "desc"}) {
        const std::string shown = text(1, name);
        ASSERT_GE(shown.size(), 3u) << name;
        // The ellipsis is three bytes in UTF-8, so the last three bytes of the shown text are
        // compared with it.
        EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026") << name << ": " << shown;
    }
}

// A double click on a series' delete deletes that series, not the one that takes its row.
TEST_F(StudyListTest, ADoubleClickOnASeriesDeleteDeletesOneSeries) {
    addSeries("P1", "1.7.1", "1.7.1.1", "1", 1);
    addSeries("P1", "1.7.1", "1.7.1.2", "2", 1);
    addSeries("P1", "1.7.1", "1.7.1.3", "3", 1);
    studyList* list = addList(patientKey("P1"));
    ASSERT_TRUE(pumpUntil([&] { return list->isRowsLoaded(); }));
    ASSERT_EQ(list->getRowTable()->getItemCount(), 4);
    auto* menu = NSUI::NSTableViewMenu::create();
    menu->setContentSize(cocos2d::Size(100.0f, 100.0f));
    menu->cell = list->getRowTable()->cellAtIndex(1);
    ASSERT_NE(menu->cell, nullptr);
    menu->index = 1;
    list->tableCellLeftMenu(list->getRowTable(), menu);
    auto* del = dynamic_cast<cocos2d::ui::Button*>(menu->getChildByNameDeep("del"));
    ASSERT_NE(del, nullptr);

    // Two press-and-click pairs on the same button must delete only series 1, leaving series 2 and
    // 3 in the table and two series in the database.
    for (int i = 0; i < 2; ++i) {
        list->onDeletePress(del, cocos2d::ui::Widget::TouchEventType::BEGAN);
        list->onButtonClick(del);
    }
    EXPECT_EQ(rowNames(list),
              (std::vector<std::string>{"study " + list->getRow(0)->studyID, "2", "3"}));
    list->joinJobs();
    EXPECT_EQ(rows("select ID from series").size(), 2u);
}

TEST_F(StudyListTest, TheStripOffersTheProtocolsThatSuitTheSelection) {
    studyList* list = addList();
    list->insertRow("A", studyRow("A"));
    for (studyList::listObject* row : {seriesRow("1", 51), seriesRow("2", 120, "MR", "Loc T2"),
                                       seriesRow("3", 120, "MR", "T2 Loc"), seriesRow("4", 5),
                                       seriesRow("5", 50, "MRI", "loc Loc")}) {
        list->insertRow("A", row);
    }
    list->getRowTable()->reloadData();
    const std::vector<std::string> volume = {"2dview", "browser2d", "mpr3d", "mpr", "mpr2"};
    const std::vector<std::string> flat = {"2dslice", "compare2d"};
    struct Case {
        std::vector<int> selected;  // the first one is focused
        std::vector<std::string> types;
    };
    // Each case lists the strip expected for the selected rows. A title row in the selection,
    // alone or with a series, empties the strip. {1, 5} and {5, 1} give different strips, so the
    // order of selection counts.
    const std::vector<Case> cases = {
        {{1}, volume},
        {{2}, flat},
        {{3}, flat},
        {{4}, flat},
        {{5}, volume},
        {{1, 5}, {"compare2d", "compare4d"}},
        {{5, 1}, {"compare2d"}},
        {{0}, {}},
        {{0, 1}, {}},
        {{3, 1, 4}, {"compare2d", "compare4d"}},
    };
    NSUI::NSListView* rows = list->getRowTable();
    for (const Case& c : cases) {
        // Selecting the first index focuses it, and the selection is then rewritten to exactly the
        // case's rows in the case's order.
        rows->selectCellAtIndex(c.selected.front());
        rows->selection.clear();
        for (int index : c.selected) {
            rows->selection.pushBack(rows->getItem(index));
        }
        list->updateProtocols();
        EXPECT_EQ(stripTypes(list), c.types) << "row " << c.selected.front();
    }

    // The last case: three series open the viewer with the series text in selection order.
    const int before = lastViewerRequest().count;
    NSUI::NSTableViewCell* stripCell = list->getProtocolStrip()->cellAtIndex(0);
    ASSERT_NE(stripCell, nullptr);
    // The strip's first entry is compare2d here, and touching it sends the three folders as JSON
    // in selection order (3, 1, 4) with num 3.
    list->tableCellTouched(list->getProtocolStrip(), stripCell, cocos2d::Vec2(50, 50));
    EXPECT_EQ(lastViewerRequest().count, before + 1);
    EXPECT_EQ(lastViewerRequest().protocol, "compare2d");
    EXPECT_EQ(lastViewerRequest().seriesText,
              "{\"series1\":\"folder/3\",\"series2\":\"folder/1\",\"series3\":\"folder/4\","
              "\"num\":\"3\"}");

    // The right end of a series row opens it at once, without a protocol; of a title row not.
    const float width = rows->getContentSize().width;
    // A touch 10 points from the row's right end opens series 2 alone: its folder is sent as plain
    // text with an empty protocol.
    list->tableCellTouched(rows, rows->cellAtIndex(2), cocos2d::Vec2(width - 10, 50));
    EXPECT_EQ(lastViewerRequest().count, before + 2);
    EXPECT_EQ(lastViewerRequest().seriesText, "folder/2");
    EXPECT_EQ(lastViewerRequest().protocol, "");
    // The same spot on the title row sends no request, so the count stays at before + 2.
    list->tableCellTouched(rows, rows->cellAtIndex(0), cocos2d::Vec2(width - 10, 25));
    EXPECT_EQ(lastViewerRequest().count, before + 2);
}

TEST_F(StudyListTest, ThumbnailRowsAreEvenlySpaced) {
    // Up to six rows are shown whole. Above six, six evenly spaced rows are picked, index i being
    // i*n/6 rounded down; for n = 100 that is 0, 16, 33, 50, 66, 83, and for n = 7 it is 0 to 5.
    const std::vector<std::pair<int, std::vector<int>>> cases = {
        {0, {}},
        {1, {0}},
        {3, {0, 1, 2}},
        {6, {0, 1, 2, 3, 4, 5}},
        {7, {0, 1, 2, 3, 4, 5}},
        {12, {0, 2, 4, 6, 8, 10}},
        {100, {0, 16, 33, 50, 66, 83}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SeriesThumbnails::thumbnailRows(c.first), c.second) << c.first;
    }
}

TEST_F(StudyListTest, ThumbnailsAreMadeOnceAndAgainAfterANewImage) {
    const std::string folder = addSeries("P1", "1.6.1", "1.6.1.1", "1", 3);
    // The expected folder always ends in exactly one slash, whether or not the stored folder has
    // one.
    const std::string path = root() + folder + (folder.back() == '/' ? "" : "/");
    studyList* list = addList(patientKey("P1"));
    // The first rows show the first series' thumbnails: made by the job, then shown.
    ASSERT_TRUE(pumpUntil([&] { return list->getThumbnailFolder() == path; }));
    EXPECT_FALSE(list->isThumbnailJobBusy());
    // Three images give thrumb0 to thrumb2 on disk with no leftover ".part" files. Six sprites
    // exist, and only the first three are visible.
    for (int i = 0; i < 6; ++i) {
        const std::string name = "thrumb" + std::to_string(i);
        EXPECT_EQ(std::filesystem::exists(path + name), i < 3) << name;
        EXPECT_FALSE(std::filesystem::exists(path + name + ".part")) << name;
        cocos2d::Node* sprite = list->getChildByNameDeep(name);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->isVisible(), i < 3) << name;
    }
    auto* first = dynamic_cast<cocos2d::Sprite*>(list->getChildByNameDeep("thrumb0"));
    cocos2d::Texture2D* oldTexture = first->getTexture();
    ASSERT_NE(oldTexture, nullptr);
    // Retained so the pointer stays valid for the later comparison; a freed texture's address
    // could be reused by the new one.
    oldTexture->retain();

    // A new image deletes them; touching the series makes them again, loaded afresh.
    addSeries("P1", "1.6.1", "1.6.1.1", "1", 1, "CT", "", 4);
    ASSERT_TRUE(pumpUntil([&] { return !std::filesystem::exists(path + "thrumb0"); }));
    list->showSeriesThumbnails(list->getRow(1));
    ASSERT_TRUE(pumpUntil(
        [&] { return !list->isThumbnailJobBusy() && list->getThumbnailFolder() == path; }));
    EXPECT_TRUE(std::filesystem::exists(path + "thrumb3"));
    EXPECT_TRUE(list->getChildByNameDeep("thrumb3")->isVisible());
    // The sprite must carry a new texture, and the texture cache must hold that same texture under
    // thrumb0's path, so the old picture is not served from the cache.
    EXPECT_NE(first->getTexture(), oldTexture);
    EXPECT_EQ(
        cocos2d::Director::getInstance()->getTextureCache()->getTextureForKey(path + "thrumb0"),
        first->getTexture());
    oldTexture->release();
}

namespace {

// Counts the visible sprites among thrumb0 to thrumb5; a missing sprite counts as hidden.
int visibleThumbnails(studyList* list) {
    int shown = 0;
    for (int i = 0; i < 6; ++i) {
        cocos2d::Node* sprite = list->getChildByNameDeep("thrumb" + std::to_string(i));
        shown += sprite != nullptr && sprite->isVisible() ? 1 : 0;
    }
    return shown;
}

// The list is done with thumbnails: no job, nothing waiting, the folder on show.
bool thumbnailsSettledOn(studyList* list, const std::string& path) {
    return !list->isThumbnailJobBusy() && !list->hasThumbnailWork() &&
           list->getThumbnailFolder() == path;
}

}  // namespace

TEST_F(StudyListTest, TheThumbnailsFollowASeriesThatGrowsWhileItIsShown) {
    const std::string folder = addSeries("P1", "1.6.2", "1.6.2.1", "1", 2);
    const std::string path = root() + folder + (folder.back() == '/' ? "" : "/");
    studyList* list = addList(patientKey("P1"));
    ASSERT_TRUE(pumpUntil([&] { return list->isRowsLoaded(); }));

    // Images that come while the first job may still run, and images that come after the first
    // two thumbnails are shown: each time the list ends with the thumbnails of the whole series.
    addSeries("P1", "1.6.2", "1.6.2.1", "1", 4, "CT", "", 3);
    ASSERT_TRUE(pumpUntil([&] { return list->getRow(1)->imageCount == 6; }));
    ASSERT_TRUE(
        pumpUntil([&] { return thumbnailsSettledOn(list, path) && visibleThumbnails(list) == 6; }));
    // Six more make twelve. Still only six thumbnails are shown, all six files exist, and they are
    // spread over the larger series.
    addSeries("P1", "1.6.2", "1.6.2.1", "1", 6, "CT", "", 7);
    ASSERT_TRUE(pumpUntil([&] { return list->getRow(1)->imageCount == 12; }));
    ASSERT_TRUE(pumpUntil([&] { return thumbnailsSettledOn(list, path); }));
    EXPECT_EQ(visibleThumbnails(list), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(std::filesystem::exists(path + "thrumb" + std::to_string(i))) << i;
    }
}

TEST_F(StudyListTest, AThumbnailRequestThatComesWhileTheJobRunsIsServedAfterIt) {
    studyList* list = addTwoSeriesList("1.6.3");
    ASSERT_NE(list, nullptr);
    const std::string first = folderOf(list->getRow(1));
    const std::string second = folderOf(list->getRow(2));
    ASSERT_TRUE(pumpUntil([&] { return thumbnailsSettledOn(list, first); }));

    // The second series is touched while the first one's thumbnails are being made again.
    std::filesystem::remove(first + "thrumb0");
    list->showSeriesThumbnails(list->getRow(1));
    ASSERT_TRUE(list->isThumbnailJobBusy());
    // A request that arrives while the job runs is only held as pending work. It is served after
    // the job ends, and the list settles on the second series.
    list->showSeriesThumbnails(list->getRow(2));
    EXPECT_TRUE(list->hasThumbnailWork());
    ASSERT_TRUE(pumpUntil([&] { return thumbnailsSettledOn(list, second); }));
    EXPECT_EQ(visibleThumbnails(list), 4);
    EXPECT_TRUE(std::filesystem::exists(first + "thrumb0"));
}

namespace {

// A new image of a series row as the study database reports it while the list is open.
void reportNewImage(studyList* list, const studyList::listObject& study,
                    const studyList::listObject& series) {
    // The JSON is built by concatenation without escaping, which works because these ids hold no
    // quotes. The notice is handed straight to onNotification, without going through the
    // notification center.
    NSUI::NSNotificationData* data = NSUI::NSNotificationData::create();
    data->stringValue = "{\"patientID\":\"" + series.patientID + "\",\"studyID\":\"" +
                        study.studyID + "\",\"seriesID\":\"" + series.seriesID + "\"}";
    list->onNotification(nullptr, studydb::NOTIFY_DB_STUDIES_READY, data);
}

}  // namespace

TEST_F(StudyListTest, ASeriesWhoseImagesNeverPauseIsStillFollowedWithinTheLongestWait) {
    addSeries("P1", "1.6.4", "1.6.4.1", "1", 3);
    studyList* list = addList(patientKey("P1"));
    ASSERT_TRUE(pumpUntil([&] { return list->isRowsLoaded(); }));
    const studyList::listObject* study = list->getRow(0);
    const studyList::listObject* series = list->getRow(1);
    const std::string path = folderOf(series);
    ASSERT_TRUE(pumpUntil([&] { return thumbnailsSettledOn(list, path); }));
    const SeriesThumbnails& thumbnails = list->getThumbnails();
    const int before = thumbnails.jobsStarted();

    // An image every 0.3 s never leaves the settle time of 0.5 s; the longest wait still ends.
    constexpr float kFrame = 0.05f;
    constexpr int kFramesApart = 6;
    // The bound is the number of 0.3 s gaps within kLongestWait, plus one. The loop stops at the
    // first new job or after that many reports.
    const int bound =
        static_cast<int>(SeriesThumbnails::kLongestWait / (kFrame * kFramesApart)) + 1;
    int images = 0;
    while (thumbnails.jobsStarted() == before && images <= bound) {
        reportNewImage(list, *study, *series);
        ++images;
        // Each report leaves remaking work pending, since images keep coming.
        EXPECT_TRUE(list->hasThumbnailWork());
        bvtest::runFrames(kFramesApart, kFrame);
    }
    EXPECT_GT(thumbnails.jobsStarted(), before) << "made again while the images still come";
    EXPECT_LE(images, bound);
    // When they stop, the series' thumbnails are on show again.
    ASSERT_TRUE(pumpUntil([&] { return thumbnailsSettledOn(list, path); }));
    EXPECT_EQ(visibleThumbnails(list), 3);
}

// New images of the series on show wait for their pause; touching another series meanwhile
// ends that wait, so the first series' pictures never replace the second's.
TEST_F(StudyListTest, TouchingAnotherSeriesEndsTheWaitOfTheOneOnShow) {
    studyList* list = addTwoSeriesList("1.6.5");
    ASSERT_NE(list, nullptr);
    const std::string first = folderOf(list->getRow(1));
    const std::string second = folderOf(list->getRow(2));
    ASSERT_TRUE(pumpUntil([&] { return thumbnailsSettledOn(list, first); }));

    reportNewImage(list, *list->getRow(0), *list->getRow(1));
    // A new image of the series on show only marks a remake as pending; nothing runs yet.
    EXPECT_EQ(list->getThumbnails().state(), SeriesThumbnails::State::RemakePending);
    list->showSeriesThumbnails(list->getRow(2));
    ASSERT_TRUE(pumpUntil([&] { return thumbnailsSettledOn(list, second); }));
    // Well past both waits: the second series stays on show.
    const int frames = static_cast<int>(SeriesThumbnails::kLongestWait / 0.05f) + 10;
    bvtest::runFrames(frames, 0.05f);
    EXPECT_TRUE(thumbnailsSettledOn(list, second));
    EXPECT_EQ(visibleThumbnails(list), 4);
}

TEST_F(StudyListTest, AListThatGoesAwayWhileItsJobRunsIsNotReached) {
    addSeries("P1", "1.7.1", "1.7.1.1", "1", 6);
    studyList* list = addList(patientKey("P1"));
    ASSERT_TRUE(pumpUntil([&] { return list->isRowsLoaded(); }));
    // The folder of the series whose thumbnails the job is making when the list goes away.
    const std::string folder = root() + list->getRow(1)->folder + "/";
    // Taken off the scene (and freed) while its thumbnail job runs: cleanup waits for the job,
    // whose answer then reaches nobody.
    list->removeFromParent();
    // Frames run so that any answer from the job would be delivered. The job's file still appears,
    // and nothing may touch the freed list.
    pumpFrames(8);
    EXPECT_TRUE(std::filesystem::exists(folder + "thrumb0"));
}

TEST_F(StudyListTest, TheSendButtonOfASeriesOpensTheNodeScreenWithThatSeries) {
    const std::string folder = addSeries("P1", "1.9.1", "1.9.1.1", "1", 2);
    studyList* list = addList(patientKey("P1"));
    ASSERT_TRUE(pumpUntil([&] { return list->isRowsLoaded(); }));
    // The list stands where the home screen's side panel does.
    list->setPositionX(640.0f);
    NSUI::NSTableViewCell* seriesCell = list->getRowTable()->cellAtIndex(1);
    ASSERT_NE(seriesCell, nullptr);
    auto* menu = NSUI::NSTableViewMenu::create();
    menu->setContentSize(cocos2d::Size(100.0f, 100.0f));
    menu->cell = seriesCell;
    menu->index = 1;
    list->tableCellLeftMenu(list->getRowTable(), menu);
    auto* send = dynamic_cast<cocos2d::ui::Button*>(menu->getChildByNameDeep("send"));
    ASSERT_NE(send, nullptr);

    list->onButtonClick(send);
    auto* window = dynamic_cast<NSUI::NSResponseWindow*>(list->getChildren().back());
    ASSERT_NE(window, nullptr) << "the node screen opens over the list";
    // The window's left edge must sit at world x 0 even though the list is moved 640 points right,
    // so the window cancels the list's offset.
    EXPECT_FLOAT_EQ(window->convertToWorldSpace(cocos2d::Vec2::ZERO).x, 0.0f);
    auto* nodes = dynamic_cast<dcmSend*>(window->getChildByName("dcmSend"));
    ASSERT_NE(nodes, nullptr);
    // The path is the series folder under the database root, with a trailing slash.
    EXPECT_EQ(nodes->getSendPath(), root() + folder + "/");
    EXPECT_EQ(nodes->getSendLabel(),
              "Test^Patient (P1), " + AppConfig::getInstance()->getTextOrKey("Series") + " 1 CT")
        << "the series as the reader knows it, and its patient";
    pumpFrames(2);
    // Two frames later the node screen's send control is visible.
    EXPECT_TRUE(nodes->getChildByNameDeep("dcmNode_send")->isVisible());
}

namespace {

// The delete button of a swipe menu built for row `menuRow` whose buttons act on the row of
// `cellRow`'s cell.
cocos2d::ui::Button* deleteButton(studyList* list, ssize_t menuRow, ssize_t cellRow) {
    // Index and cell may name different rows, which lets a test act through a menu whose cell now
    // shows another row.
    auto* menu = NSUI::NSTableViewMenu::create();
    menu->setContentSize(cocos2d::Size(100.0f, 100.0f));
    menu->cell = list->getRowTable()->cellAtIndex(cellRow);
    menu->index = menuRow;
    list->tableCellLeftMenu(list->getRowTable(), menu);
    // The menu is added to the list, so the buttons sit in the node tree while pressed.
    list->addChild(menu);
    return dynamic_cast<cocos2d::ui::Button*>(menu->getChildByNameDeep("del"));
}

std::string toast() {
    auto* text = dynamic_cast<cocos2d::ui::Text*>(
        cocos2d::Director::getInstance()->getRunningScene()->getChildByNameDeep("messageBox.text"));
    // The text's own visibility decides here; the box is not looked up.
    return text != nullptr && text->isVisible() ? text->getString() : std::string();
}

void press(studyList* list, cocos2d::ui::Button* del) {
    // Each press is a touch BEGAN followed by a click on the same button, the pair the tests use
    // for one tap.
    list->onDeletePress(del, cocos2d::ui::Widget::TouchEventType::BEGAN);
    list->onButtonClick(del);
}

}  // namespace

// A deleted series leaves nothing selected: its thumbnails and protocols go, and no row takes
// its place. A press with no series to act on says so; one the list refuses before the
// deletion starts leaves no deletion running, so the next series can still be deleted.
TEST_F(StudyListTest, ADeletedSeriesLeavesNothingSelectedAndARefusedPressNothingRunning) {
    auto now = std::chrono::steady_clock::now();
    // The deletion guard reads this clock until the struct below resets it, which also happens
    // when an ASSERT leaves the test early.
    DeleteGuard::setClock([&now] { return now; });
    struct RestoreClock {
        ~RestoreClock() { DeleteGuard::setClock({}); }
    } restore;
    addSeries("P1", "1.5.1", "1.5.1.1", "1", 6);
    addSeries("P1", "1.5.1", "1.5.1.2", "2", 6);
    studyList* list = addList(patientKey("P1"));
    ASSERT_TRUE(pumpUntil([&] { return list->isRowsLoaded(); }));
    NSUI::NSListView* table = list->getRowTable();
    ASSERT_EQ(table->getItemCount(), 3);
    const std::string study = "study " + list->getRow(0)->studyID;
    // Series 2 is selected and touched, so its six thumbnails and its protocols are on show before
    // the delete.
    table->selectCellAtIndex(2);
    list->tableCellTouched(table, table->cellAtIndex(2), cocos2d::Vec2(50.0f, 50.0f));
    ASSERT_TRUE(pumpUntil([&] { return visibleThumbnails(list) == 6; }));
    ASSERT_FALSE(stripTypes(list).empty());

    cocos2d::ui::Button* del = deleteButton(list, 2, 2);
    ASSERT_NE(del, nullptr);
    press(list, del);
    // Deleting the selected series clears the selection, the selected cell, the thumbnails and the
    // strip, and no row moves up into its place.
    EXPECT_EQ(rowNames(list), (std::vector<std::string>{study, "1"}));
    EXPECT_TRUE(table->selection.empty());
    EXPECT_EQ(table->getSelectedCell(), nullptr);
    EXPECT_EQ(visibleThumbnails(list), 0);
    EXPECT_TRUE(stripTypes(list).empty());
    ASSERT_TRUE(pumpUntil([&] { return !list->isDeletionRunning(); }));

    const std::string noSeries = AppConfig::getInstance()->getTextOrKey("selectSeriesFirst");
    now += std::chrono::seconds(2);
    // The button's menu was built for row 2, which no longer exists, so the press ends in the
    // select-a-series toast.
    press(list, del);
    EXPECT_EQ(toast(), noSeries) << "the menu's row is gone";
    // A menu whose cell now shows a title row.
    cocos2d::ui::Button* onTitle = deleteButton(list, 1, 0);
    ASSERT_NE(onTitle, nullptr);
    press(list, onTitle);
    EXPECT_EQ(toast(), noSeries);
    EXPECT_EQ(rowNames(list), (std::vector<std::string>{study, "1"}));
    EXPECT_FALSE(list->isDeletionRunning());

    // Series 1 can still be deleted, and its title row goes with it, which empties the table.
    press(list, deleteButton(list, 1, 1));
    EXPECT_EQ(table->getItemCount(), 0);
    list->joinJobs();
    EXPECT_TRUE(rows("select ID from series").empty());
}

}  // namespace
}  // namespace apptest
