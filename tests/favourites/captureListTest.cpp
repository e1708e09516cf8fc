/*
 * Tests for captureList, the favourites list, built on rows the fixture stores in the favourite
 * table and loads with loadedList(). The rows are loading, the placeholder, notifications that add
 * rows, row heights, voice-bubble widths, reloads of one row, and the thumbnail workers for DICOM
 * favourites. Many changes reach the list only as notifications delivered over later frames, so
 * the tests pump frames with studydbtest::pumpUntil until the list shows the result. CountingList
 * counts how many times each row's cell is built, which shows rebuilds that leave the rows
 * unchanged. Paths are stored relative and resolve against the writable folder.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/OwnedJobs.h"
#include "engine/2d/Sprite.h"
#include "engine/base/Base64.h"
#include "engine/base/Director.h"
#include "engine/base/InputRouter.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Image.h"
#include "engine/renderer/TextureCache.h"
#include "engine/ui/CheckBox.h"
#include "engine/ui/Scale9Sprite.h"
#include "platform/FileDialogs.h"
#include "studydb/StudyNotifications.h"
#include "tests/favourites/FavouritesFixture.h"
#include "tests/studydb/StudyDbFixture.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/TempDir.h"
#include "tests/support/lib/WaitLimit.h"
#include "tests/support/lib/WidgetFixtures.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/widgets/NSListView.h"
#include "toolkit/widgets/NSTableViewCell.h"

namespace fs = std::filesystem;
using cocos2d::Size;
using cocos2d::Vec2;
using favtest::FavouritesTest;

namespace {

// Stored times in ascending order; kT2 comes one second after kT1 and kT3 comes last, and the
// loading test lays its rows out by that order.
const char* const kT0 = "2024-05-01 10:00:00";
const char* const kT1 = "2024-05-01 10:05:00";
const char* const kT2 = "2024-05-01 10:05:01";
const char* const kT3 = "2024-05-01 10:09:00";

// Stored relative paths such as "qn/favorite/..." resolve against this folder, as the voice test's
// expected image path shows.
std::string writable() {
    return cocos2d::FileUtils::getInstance()->getWritablePath();
}

// Creates the parent folders first so the stream can open. The stream is a temporary, so it closes
// and flushes at the end of the statement, before the caller reads the file.
void touchFile(const std::string& path, const std::string& content = "x") {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Counts the cells it builds per row ID.
class CountingList : public captureList {
public:
    // Gives CountingList the same create() factory that cocos2d nodes use.
    CREATE_FUNC(CountingList);
    NSUI::NSTableViewCell* tableCellAtIndex(NSUI::NSTableView* table, ssize_t index,
                                            const Size& size) override {
        // Counts first and then builds exactly as the base does, so counting never changes the
        // cell. An index with no row is not counted.
        if (listObject* row = rowAt(index)) {
            ++built[row->ID];
        }
        return captureList::tableCellAtIndex(table, index, size);
    }
    // Row ID to number of cells built. operator[] inserts 0 for an unseen ID, so reading a row
    // that was never built gives 0.
    std::map<int, int> built;
};

// ID goes in intValue, text in stringValue and seconds in intValue2. The notification is posted
// with no sender and no group.
void post(int key, int ID, const std::string& text, int seconds = 0) {
    auto* data = NSUI::NSNotificationData::create();
    data->intValue = ID;
    data->stringValue = text;
    data->intValue2 = seconds;
    NSUI::NSNotificationCenter::getInstance()->postNotification(nullptr, key, data, nullptr, false);
}

}  // namespace

// Stored rows [time, time, text, time] load as [time of the second row, text]. The earlier of two
// adjacent time rows is hidden but kept, and the trailing time row has nothing after it and is
// deleted.
TEST_F(FavouritesTest, LoadingDropsTheEarlierOfTwoTimeRowsAndTidyingDeletesTheTrailingOne) {
    const int first = storeRow(kFavoriteTime, "", "", kT0);
    const int second = storeRow(kFavoriteTime, "", "", kT1);
    const int note = storeRow(kFavoriteText, cocos2d::safeBase64EncodeString("hello"), "", kT2);
    const int trailing = storeRow(kFavoriteTime, "", "", kT3);
    captureList* list = loadedList();
    EXPECT_EQ(kinds(list), (std::vector<int>{kFavoriteTime, kFavoriteText}));
    EXPECT_EQ(list->rowAt(0)->ID, second);
    // The note is stored Base64-encoded and comes back decoded, with no image.
    EXPECT_EQ(list->rowAt(1)->message, "hello");
    EXPECT_EQ(list->rowAt(1)->image, "");
    // The dropped row stays stored; the trailing one is gone from the database too.
    EXPECT_EQ(storedIds(), (std::vector<int>{first, second, note}));
    (void)trailing;
}

// An empty list shows one placeholder row 28 high with the placeholder text.
TEST_F(FavouritesTest, ThePlaceholderShowsOnlyInAnEmptyListAndNotesReplaceIt) {
    captureList* list = loadedList();
    ASSERT_EQ(kinds(list), (std::vector<int>{kFavoritePlaceholder}));
    EXPECT_FLOAT_EQ(list->tableCellSizeForIndex(list->getTableView(), 0, list->rowAt(0)).height,
                    28.0f);
    EXPECT_TRUE(showsText(captureList::kPlaceholderText));

    // A capture added on the phone keeps the placeholder; a stored note takes its place.
    list->addImageRow(writable() + "shot.jpg", 1.5f, 40);
    // The capture is appended after the placeholder rather than replacing it.
    EXPECT_EQ(kinds(list), (std::vector<int>{kFavoritePlaceholder, kFavoriteCapture}));

    // A second list, untouched by the capture, receives the two notifications.
    captureList* fresh = loadedList();
    // The list-changed post brings the time row and the added post brings text row 8, whose
    // surrounding spaces are kept as they are. The placeholder is gone.
    post(studydb::NOTIFY_FAVORITE_LIST_CHANGED, 7, "");
    post(studydb::NOTIFY_FAVORITE_ADDED, 8, "  two spaces  ");
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return fresh->rowCount() == 2; }));
    EXPECT_EQ(kinds(fresh), (std::vector<int>{kFavoriteTime, kFavoriteText}));
    EXPECT_EQ(fresh->rowAt(1)->message, "  two spaces  ");
    EXPECT_EQ(fresh->rowAt(1)->ID, 8);
}

// The seconds travel in intValue (12) and become the row's message "12". The relative path becomes
// the row's image under the writable folder.
TEST_F(FavouritesTest, AVoiceNoteStoredByTheDatabaseArrivesWithItsSeconds) {
    captureList* list = loadedList();
    auto* note = NSUI::NSNotificationData::create();
    note->stringValue = "qn/favorite/voice/5.aac";
    note->intValue = 12;
    NSUI::NSNotificationCenter::getInstance()->postNotification(
        nullptr, studydb::NOTIFY_FAVORITE_VOICE_NOTE, note, nullptr, false);
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return list->rowCount() == 2; }));
    EXPECT_EQ(kinds(list), (std::vector<int>{kFavoriteTime, kFavoriteVoice}));
    EXPECT_EQ(list->rowAt(1)->message, "12");
    EXPECT_EQ(list->rowAt(1)->image, writable() + "qn/favorite/voice/5.aac");
    // The row the database stored carries the same "12" as its message.
    EXPECT_EQ(rows("select message from favorite where type=6"),
              (std::vector<std::vector<std::string>>{{"12"}}));
}

// Each case is a stored row kind with a picture scale and the height its row should get. Captures
// at scale 1.0 and 0.99 are 90 high but 0.98 is 170, so the step lies between those two scales.
TEST_F(FavouritesTest, RowHeightsFollowTheKindAndPictureShape) {
    struct Case {
        int type;
        float scale;
        float height;
    } cases[] = {
        {kFavoriteCapture, 1.0f, 90.0f},   {kFavoriteCapture, 0.99f, 90.0f},
        {kFavoriteCapture, 0.98f, 170.0f}, {kFavoriteDicom, 1.33f, 120.0f},
        {kFavoriteDicom, 0.5f, 200.0f},    {kFavoriteVoice, 1.0f, 40.0f},
    };
    for (const Case& c : cases) {
        // Each case gets its own time row before it, so no two time rows are adjacent and none is
        // hidden at load.
        storeRow(kFavoriteTime, "", "", kT0);
        // Voice rows carry "3" as their seconds. Every row points at qn/x.dcm, which this test
        // never creates, and the scale is passed last.
        storeRow(c.type, c.type == kFavoriteVoice ? "3" : "", "qn/x.dcm", kT0, c.scale);
    }
    storeRow(kFavoriteTime, "", "", kT1);
    storeRow(kFavoriteText, cocos2d::safeBase64EncodeString("ok"), "", kT1);
    // Two runs of 60 characters cannot fit in 70 % of the 300-wide list (210), so this note must
    // wrap.
    const std::string longNote(60, 'w');
    storeRow(kFavoriteText, cocos2d::safeBase64EncodeString("word " + longNote + " " + longNote),
             "", kT1);
    captureList* list = loadedList();
    NSUI::NSListView* table = list->getTableView();
    size_t next = 0;
    // Time rows are checked against the time label and text rows are skipped here. Every other row
    // is matched to the cases in stored order through next.
    for (ssize_t i = 0; i < list->rowCount(); ++i) {
        captureList::listObject* row = list->rowAt(i);
        const Size size = list->tableCellSizeForIndex(table, i, row);
        EXPECT_FLOAT_EQ(size.width, 300.0f);
        if (row->type == kFavoriteTime) {
            EXPECT_FLOAT_EQ(size.height, list->timeLabelSize.height + 20.0f);
        } else if (row->type != kFavoriteText) {
            ASSERT_LT(next, std::size(cases));
            EXPECT_FLOAT_EQ(size.height, cases[next].height) << "case " << next;
            ++next;
        }
    }
    // Every case was met exactly once, so no row was lost or added.
    EXPECT_EQ(next, std::size(cases));
    // A short note keeps its natural width and the row the icon height; a long one wraps at 70 %
    // of the list and grows.
    captureList::listObject* shortNote = list->rowAt(list->rowCount() - 2);
    captureList::listObject* longRow = list->rowAt(list->rowCount() - 1);
    EXPECT_LT(shortNote->labelSize.width, 210.0f);
    EXPECT_FLOAT_EQ(shortNote->cellSize.height, 40.0f);
    EXPECT_FLOAT_EQ(longRow->labelSize.width, 210.0f);
    EXPECT_GT(longRow->cellSize.height, 60.0f);
    EXPECT_FLOAT_EQ(longRow->cellSize.height, longRow->labelSize.height + 20.0f);
}

// Width = ln(seconds + 1) × 40, held between 70 and 200. 0 and 1 give 0 and about 27.7, raised to
// 70. 20 gives ln 21 × 40 ≈ 121.8. 1000 gives about 276.4, cut to 200.
TEST_F(FavouritesTest, AVoiceBubbleGrowsWithTheLogOfItsLengthBetween70And200) {
    struct Case {
        const char* seconds;
        float width;
    } cases[] = {{"0", 70.0f}, {"1", 70.0f}, {"20", std::log(21.0f) * 40.0f}, {"1000", 200.0f}};
    storeRow(kFavoriteTime, "", "", kT0);
    for (const Case& c : cases) {
        storeRow(kFavoriteVoice, c.seconds, "qn/favorite/voice/1.aac", kT0);
    }
    captureList* list = loadedList();
    NSUI::NSListView* table = list->getTableView();
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Row 0 is the one time row, so voice case i sits at row i + 1.
        const ssize_t index = static_cast<ssize_t>(i) + 1;
        NSUI::NSTableViewCell* cell =
            list->tableCellAtIndex(table, index, Size(300.0f, list->iconSize));
        auto* bubble = cell->getChildByTag(captureList::kBubbleTag);
        ASSERT_NE(bubble, nullptr);
        // The bubble node in the cell and the size kept on the row must both agree.
        EXPECT_NEAR(bubble->getContentSize().width, cases[i].width, 0.01f) << cases[i].seconds;
        EXPECT_NEAR(list->rowAt(index)->voiceBubble.size.width, cases[i].width, 0.01f);
    }
}

// 30 notes in a 480-high list cannot all fit. A reload rebuilds the named row's cell once if that
// row is in view, and does nothing for a row out of view or for a post to another group.
TEST_F(FavouritesTest, AReloadRebuildsTheRowOnlyWhileItIsInView) {
    std::vector<int> ids;
    storeRow(kFavoriteTime, "", "", kT0);
    for (int i = 0; i < 30; ++i) {
        ids.push_back(storeRow(kFavoriteText, cocos2d::safeBase64EncodeString("n"), "", kT0));
    }
    CountingList* list = CountingList::create();
    list->setContentSize(Size(300.0f, 480.0f));
    list->loadFavorites();
    scene->addChild(list);
    // Loading is asynchronous. The frames after it let the table lay out and build its visible
    // cells.
    ASSERT_TRUE(studydbtest::pumpUntil([list] { return list->rowCount() > 0; }));
    frames();
    // The list shows its end: the last row is in view, the first is not.
    const int inView = ids.back();
    const int outOfView = ids.front();
    // Counts before the posts, so the checks below measure only the rebuilds the posts cause.
    const int before = list->built[inView];
    const int beforeOut = list->built[outOfView];
    auto* centre = NSUI::NSNotificationCenter::getInstance();
    centre->postString(nullptr, studydb::NOTIFY_CAPTURE_LIST_RELOAD, std::to_string(outOfView),
                       list, false);
    centre->postString(nullptr, studydb::NOTIFY_CAPTURE_LIST_RELOAD, std::to_string(inView), list,
                       false);
    // Posted to another group: not this list's.
    centre->postString(nullptr, studydb::NOTIFY_CAPTURE_LIST_RELOAD, std::to_string(inView),
                       nullptr, false);
    // Deliveries of this kind go one per frame, behind whatever the database posted meanwhile:
    // wait for the row in view, then give the other posts their frames too.
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return list->built[inView] > before; }));
    frames(6);
    // The out-of-view reload built nothing. The in-view row was built once, not twice, so the post
    // to the other group did not rebuild it.
    EXPECT_EQ(list->built[outOfView], beforeOut);
    EXPECT_EQ(list->built[inView], before + 1);
}

// A favourite whose file is a pipe nobody writes gets no thumbnail, and the list neither waits
// for it nor holds its leave: a worker waiting in the pipe's open would hold the leave, until
// the test lets it go.
TEST_F(FavouritesTest, LeavingTheListDoesNotWaitForAThumbnailBeingMade) {
    // A reader's open of a FIFO blocks until some writer opens it, so a worker that opens this
    // file stays stuck inside open.
    fs::create_directories(writable() + "qn/favorite");
    const std::string pipe = writable() + "qn/favorite/slow.dcm";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    storeRow(kFavoriteTime, "", "", kT0);
    const int ID = storeRow(kFavoriteDicom, "", "qn/favorite/slow.dcm", kT0, 2.0f);
    CountingList* list = CountingList::create();
    list->setContentSize(Size(300.0f, 480.0f));
    list->loadFavorites();
    scene->addChild(list);
    // The row's cell has been built, which is where the thumbnail work for it starts.
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return list->built[ID] >= 1; }));

    // Should the leave wait for the worker, this lets the worker go after a while, so that the
    // test ends and fails instead of hanging; so too for a worker that waits in the pipe's open
    // after the leave, until the jobs are joined.
    std::atomic<bool> left{false};
    std::atomic<bool> rescued{false};
    std::atomic<bool> joined{false};
    std::thread guard([&] {
        // Gives the leave up to 2000 × 10 ms = 20 s. If the leave has not happened by then, the
        // guard records a rescue and starts releasing the pipe anyway.
        for (int i = 0; i < 2000 && !left; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        rescued = !left;
        while (!joined) {
            // Opens only beside a reader waiting in the pipe's open, and lets it go.
            const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                close(writer);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // Leaving the list. The test fails if this waits for the stuck worker.
    list->removeFromParent();
    left = true;
    {
        // Bounds the join, so a job that never ends stops the test with a message instead of
        // hanging.
        const bvtest::WaitLimit limit("the thumbnail jobs left behind to end");
        OwnedJobs::leftBehind().joinAll();
    }
    // Set only after the join, so the guard keeps releasing readers that reach the pipe after the
    // leave.
    joined = true;
    guard.join();
    EXPECT_FALSE(rescued) << "leaving the list waited for the thumbnail worker";
    // The thumbnail would sit beside the file as slow.png, and the pipe gives the worker nothing
    // to make it from.
    EXPECT_FALSE(fs::exists(writable() + "qn/favorite/slow.png"));
}

// A DICOM favourite stored with no thumbnail gets one from a worker. The worker then posts a
// reload, which builds the row again with the new picture.
TEST_F(FavouritesTest, AFavouriteWithoutThumbnailGetsOneFromTheWorker) {
    bvtest::DicomFixture fixture;
    fixture.columns = 16;
    fixture.rows = 8;
    const std::string dicom = writable() + "qn/favorite/a.dcm";
    fs::create_directories(writable() + "qn/favorite");
    ASSERT_TRUE(fixture.write(dicom));
    storeRow(kFavoriteTime, "", "", kT0);
    const int ID = storeRow(kFavoriteDicom, "", "qn/favorite/a.dcm", kT0, 2.0f);
    CountingList* list = CountingList::create();
    list->setContentSize(Size(300.0f, 480.0f));
    list->loadFavorites();
    scene->addChild(list);
    const std::string png = writable() + "qn/favorite/a.png";
    // The thumbnail goes beside the DICOM file with .png in place of .dcm.
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return fs::exists(png); }));
    // The reload the worker posts builds the row again, now with its thumbnail.
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return list->built[ID] >= 2; }));
    // Joins the workers before the file checks, so none is still writing.
    list->joinThumbnailJobs();
    // No file is left under the temporary .part.png name.
    EXPECT_FALSE(fs::exists(png + ".part.png"));
    cocos2d::Image image;
    ASSERT_TRUE(image.initWithImageFile(png));
    // The thumbnail keeps the fixture's 16 columns.
    EXPECT_EQ(image.getWidth(), 16);
    // Looked up on every check: the row's cell may be built again meanwhile.
    const auto picture = [list]() -> cocos2d::Sprite* {
        // Row 1 is the DICOM row; row 0 is its time row.
        NSUI::NSTableViewCell* cell = list->getTableView()->cellAtIndex(1);
        return cell != nullptr
                   ? dynamic_cast<cocos2d::Sprite*>(cell->getChildByTag(captureList::kPictureTag))
                   : nullptr;
    };
    // The texture a picture shows before its thumbnail exists.
    cocos2d::Texture2D* fallback =
        cocos2d::Director::getInstance()->getTextureCache()->addImage("res/sprite.png");
    ASSERT_TRUE(studydbtest::pumpUntil(
        [&] { return picture() != nullptr && picture()->getTexture() != fallback; }));
    // The badge on the picture is visible once the thumbnail shows.
    EXPECT_TRUE(
        list->getTableView()->cellAtIndex(1)->getChildByTag(captureList::kBadgeTag)->isVisible());
}

// begin() is true only when no worker holds the path. It turns false while the path is taken and
// true again after end(), and each path is tracked on its own.
TEST_F(FavouritesTest, OneThumbnailWorkerPerFileAndNothingWrittenForAnUnreadableFile) {
    ThumbnailsInProgress& progress = ThumbnailsInProgress::instance();
    EXPECT_TRUE(progress.begin("/f/a.dcm"));
    EXPECT_FALSE(progress.begin("/f/a.dcm"));
    EXPECT_TRUE(progress.begin("/f/b.dcm"));
    progress.end("/f/a.dcm");
    EXPECT_TRUE(progress.begin("/f/a.dcm"));
    progress.end("/f/a.dcm");
    progress.end("/f/b.dcm");

    const std::string broken = writable() + "broken.dcm";
    touchFile(broken, "not a DICOM file");
    std::string job;
    // A job is JSON text with the file to read and the row ID.
    NSUI::UIJson::setString(job, "file", broken);
    NSUI::UIJson::setString(job, "id", "3");
    // An unreadable file makes no thumbnail and writes neither the PNG nor its temporary file.
    EXPECT_FALSE(captureList::makeThumbnail(job, nullptr));
    EXPECT_FALSE(fs::exists(writable() + "broken.png"));
    EXPECT_FALSE(fs::exists(writable() + "broken.png.part.png"));
    // The failed job left no mark on the file, so a later worker can take it.
    EXPECT_TRUE(progress.begin(broken));
    progress.end(broken);
}
