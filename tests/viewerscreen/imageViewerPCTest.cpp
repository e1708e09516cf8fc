#include "viewerscreen/imageViewerPC.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "dcmsdk/dcmReadTag.h"
#include "engine/2d/Label.h"
#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "engine/base/IMEDelegate.h"
#include "engine/base/InputRouter.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "imagesdk/data/ProtocolList.h"
#include "imagesdk/data/ROIData.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/data/isSharedObjects.h"
#include "imagesdk/io/FolderBuffer.h"
#include "imagesdk/io/isBinReader.h"
#include "imagesdk/render/isActorImage.h"
#include "imagesdk/render/isActorManager.h"
#include "imagesdk/render/isActorROI.h"
#include "imagesdk/render/isActorROIBase.h"
#include "imagesdk/render/isNodeImage.h"
#include "imagesdk/viewers/KeyViewProperty.h"
#include "imagesdk/viewers/appManager.h"
#include "imagesdk/viewers/isViewer.h"
#include "imagesdk/viewers/isViewerBrowser.h"
#include "imagesdk/viewers/isViewerImage.h"
#include "imagesdk/viewers/isViewerMulti.h"
#include "imagesdk/viewers/winManager.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dataService.h"
#include "studydb/dicomDB.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/WaitLimit.h"
#include "tests/viewerscreen/ViewerScreenFixture.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/NSLanguage.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/widgets/NSListView.h"
#include "toolkit/widgets/NSMenu.h"
#include "toolkit/widgets/UIScrollViewBase.h"
#include "viewerscreen/editWW.h"
#include "viewerscreen/quickTool.h"

using cocos2d::Node;
using viewerscreentest::ViewerScreenTest;

namespace {

NSUI::NSNotificationData* dataFor(imageViewerPC* screen, const std::string& text, int value = 0) {
    auto* data = NSUI::NSNotificationData::create();
    data->setNotificationKey(screen->key, nullptr);
    data->stringValue = text;
    data->intValue = value;
    return data;
}

std::vector<NSUI::NSMenu::menuObject*> itemsOf(NSUI::NSMenu* menu) {
    std::vector<NSUI::NSMenu::menuObject*> items;
    for (ssize_t i = 0; menu && menu->listView && i < menu->listView->getItemCount(); ++i) {
        items.push_back(dynamic_cast<NSUI::NSMenu::menuObject*>(menu->listView->getItem(i)));
    }
    return items;
}

// Counts the posts of one key to one group.
class PostCounter {
public:
    PostCounter(int key, void* group) {
        NSUI::NSNotificationCenter::getInstance()->addObserver(
            this, group, [this](cocos2d::Ref*, unsigned, NSUI::NSNotificationData*) { ++count; },
            key);
    }
    ~PostCounter() { NSUI::NSNotificationCenter::getInstance()->removeObserver(this); }
    int count = 0;
};

}  // namespace

TEST_F(ViewerScreenTest, TheFrameLaysOutItsBarPanelsBadgeAndMessage) {
    imageViewerPC* screen = pushScreen("none");
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->getContentSize(), cocos2d::Size(kWidth, kHeight));
    EXPECT_EQ(screen->toolPanelWidth, 300);
    struct Expected {
        const char* name;
        float x;
    };
    for (const Expected& e : {Expected{"btnCmdProtocal", kWidth - 120},
                              {"btnCmdProtocalArrow", kWidth - 80},
                              {"btnCmdChoosePatient", 400},
                              {"btnCmdWindowArrow", 340},
                              {"btnCmdWindow", 300}}) {
        Node* button = screen->getChildByName(e.name);
        ASSERT_NE(button, nullptr) << e.name;
        EXPECT_FLOAT_EQ(button->getPositionX(), e.x) << e.name;
        EXPECT_FLOAT_EQ(button->getPositionY(), kHeight - 30) << e.name;
    }
    isImageSDK::appManager* region = screen->currentRegion();
    ASSERT_NE(region, nullptr);
    EXPECT_FALSE(screen->getChildByName("root")->getChildByName("tool")->isVisible());
    EXPECT_FALSE(screen->getChildByNameDeep("btnCmdFavorite")->isVisible());

    // The tool column: one panel per kind, built once.
    screen->showToolPanel(0);
    ASSERT_NE(screen->toolScrollView, nullptr);
    EXPECT_EQ(screen->toolScrollView->getContentSize(), cocos2d::Size(300, kHeight - 60));
    Node* tile = screen->toolScrollView->getChildByNameDeep("btnTile1x1");
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(screen->toolScrollView->getChildByNameDeep("btnCmdPlay")->getTag(),
              imageViewerPC::kNotPlaying);
    EXPECT_FALSE(screen->toolScrollView->getChildByNameDeep("roiList")->isVisible());
    EXPECT_FALSE(screen->getChildByNameDeep("btnCmdRemoveROI")->isVisible());
    screen->showToolPanel(0);
    EXPECT_EQ(screen->toolScrollView->getChildByNameDeep("btnTile1x1"), tile);
    screen->showToolPanel(2);
    EXPECT_EQ(screen->toolScrollView->getChildByNameDeep("btnTile1x1"), nullptr);
    EXPECT_NE(screen->toolScrollView->getChildByNameDeep("btnViewVR"), nullptr);

    // The badge: a negative count is one more, 0 hides it.
    screen->updateFavoriteBadge(-1);
    Node* favourite = screen->getChildByNameDeep("btnCmdFavorite");
    auto* count =
        dynamic_cast<cocos2d::Label*>(favourite->getParent()->getChildByName("favoriteNodes"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->getString(), "1");
    EXPECT_TRUE(count->isVisible());
    screen->updateFavoriteBadge(-1);
    EXPECT_EQ(count->getString(), "2");
    screen->updateFavoriteBadge(0);
    EXPECT_FALSE(count->isVisible());
    EXPECT_FALSE(favourite->getParent()->getChildByName("favoriteNodesBK")->isVisible());

    // The message panel: nothing for an empty text at first; a text hides the viewers, an empty
    // one gives them back.
    screen->showMessagePanel("");
    EXPECT_EQ(screen->getChildByName("imageViewerMsg"), nullptr);
    screen->showMessagePanel("Failed to load series");
    Node* panel = screen->getChildByName("imageViewerMsg");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(dynamic_cast<cocos2d::ui::Text*>(panel->getChildByNameDeep("intro"))->getString(),
              "Failed to load series");
    EXPECT_FLOAT_EQ(panel->getPositionX(),
                    (kWidth - 300 - panel->getContentSize().width) * 0.5f + 300);
    EXPECT_FALSE(screen->currentMultiViewer()->isVisible());
    screen->showMessagePanel("");
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(screen->currentMultiViewer()->isVisible());
}

TEST_F(ViewerScreenTest, SeriesTextsAndProtocolNames) {
    imageViewerPC* screen = pushScreen(R"({"series1":"a","series2":"b","num":"2"})", "compare4d");
    EXPECT_EQ(screen->seriesList, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(screen->currentRegion()->getProtocolQuery().seriesCount, 2);
    EXPECT_EQ(screen->protocolCode, 8);
    screen->setSeriesList("c");
    EXPECT_EQ(screen->seriesList, (std::vector<std::string>{"c"}));
    EXPECT_EQ(screen->previousSeriesList, (std::vector<std::string>{"a", "b"}));
    screen->setProtocol("unknown");
    EXPECT_EQ(screen->protocolCode, 0);
}

// What the screen did with a load, seen right after it handled the load's result: it waits for
// the cache exactly when the load was not complete.
struct Display {
    bool waiting = false;
    int screenCode = -1;
    int regionCode = -1;
};

Display displayOf(imageViewerPC* screen) {
    return Display{screen->waitingForCache, screen->protocolCode,
                   screen->currentRegion()->getProtocolCode()};
}

TEST_F(ViewerScreenTest, AVolumeOpensAsMprAndAFlatSeriesAsOneImage) {
    writeVolume("ct", 8);
    writeFlat("flat", 3);
    struct Case {
        const char* key;
        bool volume;
        int kind;
    };
    // Opened twice: first shown before any slice is loaded, then again with the voxel cache in
    // place, which the loaders read slice by slice as they read the files: either way the
    // screen ends in the series' own layout.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : {Case{"ct", true, 1}, Case{"flat", false, 0}}) {
            imageViewerPC* screen = pushScreen(c.key);
            Display shown;
            if (round == 0) {
                screen->firstEntry = false;
                pumpFrames(2);
                deliverBeforeAnySliceIsLoaded(screen, [&] { shown = displayOf(screen); });
                ASSERT_TRUE(pumpUntil([&] { return settled(screen); })) << c.key;
                // Shown at once with 1, the stored code untouched until the cache is complete;
                // then laid out again with the volume's 4.
                EXPECT_TRUE(shown.waiting) << c.key;
                EXPECT_EQ(shown.screenCode, 0) << c.key;
                EXPECT_EQ(shown.regionCode, c.volume ? 1 : 6) << c.key;
                // The voxel cache follows the load on a thread of its own: the second round
                // opens from it.
                const std::string cache =
                    isImageSDK::getRawBufferPath(isImageSDK::getFolderPrebinPath(root() + c.key));
                ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(cache); })) << c.key;
            } else {
                ASSERT_TRUE(pumpUntilLoaded(screen, [] {})) << c.key;
            }
            isImageSDK::appManager* region = screen->currentRegion();
            EXPECT_EQ(region->getProtocolCode(), c.volume ? 4 : 6) << c.key;
            const ProtocolQuery& query = region->getProtocolQuery();
            EXPECT_EQ(query.isVolume, c.volume) << c.key;
            EXPECT_EQ(query.seriesCount, 1) << c.key;
            EXPECT_EQ(query.imageCount, c.volume ? 8 : 3) << c.key;
            EXPECT_EQ(screen->toolPanelKind, c.kind) << c.key;
            EXPECT_TRUE(screen->getChildByNameDeep("btnCmdFavorite")->isVisible()) << c.key;
            EXPECT_EQ(screen->windowLevelPresets.front().name, "Abdomen") << c.key;
            EXPECT_EQ(screen->getChildByName("4DPlayUI"), nullptr) << c.key;
            // One phase: one item, "Phase 1", of value "0".
            const std::vector<NSUI::NSMenu::menuObject*> phases =
                itemsOf(screen->showMenu("phaseMenu", true));
            ASSERT_EQ(phases.size(), 1u) << c.key;
            EXPECT_EQ(phases[0]->title, "Phase 1");
            EXPECT_EQ(phases[0]->value, "0");
            cocos2d::Director::getInstance()->popScene();
            pumpFrames(3);
        }
    }
}

TEST_F(ViewerScreenTest, AFailedLoadShowsItsMessageAndTheNextLoadClearsIt) {
    writeVolume("ct", 4);
    imageViewerPC* screen = pushScreen("missing/folder");
    ASSERT_TRUE(pumpUntil([&] { return !screen->waitingForCache; }));
    pumpFrames(2);
    EXPECT_EQ(imageViewerPC::readerOf("missing/folder"), nullptr);

    // A reader without slices is a failed display: the panel says so and the list empties.
    screen->seriesList = {"nothing"};
    auto* loaded = new LoadedSeries(screen->loadGeneration);
    auto* data = NSUI::NSNotificationData::create();
    data->setObject(loaded);
    loaded->release();
    screen->onNotification(nullptr, isImageSDK::NOTIFY_SERIES_LOADED, data);
    Node* panel = screen->getChildByName("imageViewerMsg");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(screen->seriesList.empty());

    screen->onNotification(nullptr, studydb::NOTIFY_SERIES_CHOSEN, dataFor(screen, "ct"));
    ASSERT_TRUE(pumpUntil([&] { return settled(screen); }));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(screen->currentMultiViewer()->isVisible());
}

TEST_F(ViewerScreenTest, AReloadMidLoadShowsOnlyTheLastChoice) {
    writeVolume("first", 6);
    writeVolume("second", 5);
    imageViewerPC* screen = pushScreen("first");
    // The first load runs when the second choice arrives: its result can only come later.
    screen->firstEntry = false;
    screen->startLoad();
    screen->onNotification(nullptr, studydb::NOTIFY_SERIES_CHOSEN, dataFor(screen, "second"));
    ASSERT_TRUE(pumpUntil([&] {
        return screen->seriesList == std::vector<std::string>{"second"} && settled(screen);
    }));
    pumpFrames(5);
    EXPECT_EQ(screen->currentRegion()->getProtocolQuery().imageCount, 5);
    // The first load's result was dropped: it registered nothing.
    EXPECT_EQ(imageViewerPC::readerOf("first"), nullptr);
    EXPECT_EQ(screen->protocolCode, 4);
}

// The library tells which series had an image's file replaced by other content. A screen
// showing that series keeps the pixels it loaded and says the series changed; a replacement in
// any other folder, one whose name only begins the same among them, says nothing.
TEST_F(ViewerScreenTest, AnImageReplacedInTheSeriesOnShowIsSaid) {
    writeVolume("p/s/ct", 4);
    imageViewerPC* screen = pushScreen("p/s/ct");
    ASSERT_TRUE(pumpUntil([&] { return settled(screen); }));
    const std::string hint = NSUI::getLocalizedString("seriesImageReplaced");
    ASSERT_NE(hint, "seriesImageReplaced");
    auto toastText = [] {
        Node* box =
            cocos2d::Director::getInstance()->getRunningScene()->getChildByName("messageBox");
        return box != nullptr
                   ? dynamic_cast<cocos2d::ui::Text*>(box->getChildByNameDeep("messageBox.text"))
                   : nullptr;
    };
    const struct {
        const char* folder;
        bool said;
    } cases[] = {
        {"p/s/other/", false}, {"p/s/c/", false}, {"p/s/ct2/", false}, {"p/s/", false},
        {"", false},           {"p/s/ct/", true}, {"p/s/ct", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.folder + "\"");
        if (cocos2d::ui::Text* text = toastText()) {
            text->setString("");
        }
        NSUI::NSNotificationCenter::getInstance()->postString(
            nullptr, studydb::NOTIFY_SERIES_IMAGE_REPLACED, c.folder, nullptr, true);
        if (c.said) {
            EXPECT_TRUE(pumpUntil([&] {
                cocos2d::ui::Text* text = toastText();
                return text != nullptr && text->getString() == hint;
            }));
        } else {
            pumpFrames(4);
            cocos2d::ui::Text* text = toastText();
            EXPECT_TRUE(text == nullptr || text->getString().empty()) << text->getString();
        }
    }
    // The screen still shows the series it loaded.
    EXPECT_EQ(screen->seriesList, std::vector<std::string>{"p/s/ct"});
    EXPECT_NE(imageViewerPC::readerOf("p/s/ct"), nullptr);
}

TEST_F(ViewerScreenTest, GoingBackMidLoadLeavesNothingBehind) {
    writeVolume("ct", 40);
    for (int frames : {0, 1, 3}) {
        pushScreen("ct");
        pumpFrames(frames);
        cocos2d::Director::getInstance()->popScene();
        pumpFrames(4);
        EXPECT_EQ(imageViewerPC::readerOf("ct"), nullptr) << frames;
    }
}

TEST_F(ViewerScreenTest, NotificationsForTheScreenAndForOthers) {
    writeVolume("ct", 6);
    imageViewerPC* screen = pushScreen("ct");
    ASSERT_TRUE(pumpUntil([&] { return settled(screen); }));
    isImageSDK::isViewerMulti* multi = screen->currentMultiViewer();

    // Window/level typed in the editor comes back for this screen only.
    NSUI::NSNotificationData* foreign = dataFor(screen, R"({"ww":"10","wl":"5"})");
    foreign->key = screen->key + 1;
    screen->onNotification(nullptr, isImageSDK::NOTIFY_WW_APPLY, foreign);
    screen->onNotification(nullptr, isImageSDK::NOTIFY_WW_APPLY,
                           dataFor(screen, R"({"ww":"400","wl":"40"})"));
    float width = 0.0f;
    float level = 0.0f;
    ASSERT_TRUE(multi->getWindowLevel(width, level));
    EXPECT_FLOAT_EQ(width, 400.0f);
    EXPECT_FLOAT_EQ(level, 40.0f);

    // Cine state switches the play button and its gate.
    screen->onNotification(nullptr, isImageSDK::NOTIFY_CINE_PLAYING, dataFor(screen, "", 1));
    EXPECT_EQ(screen->getChildByNameDeep("btnCmdPlay")->getTag(), imageViewerPC::kPlaying);
    screen->onNotification(nullptr, isImageSDK::NOTIFY_CINE_PLAYING, dataFor(screen, "", 0));
    EXPECT_EQ(screen->getChildByNameDeep("btnCmdPlay")->getTag(), imageViewerPC::kNotPlaying);

    // The reformat counter shows, then goes with its circle.
    for (int count : {5, 0}) {
        screen->onNotification(nullptr, isImageSDK::NOTIFY_SAVE_REFORMAT,
                               dataFor(screen, "", count));
    }
    EXPECT_EQ(screen->getChildByName("reformatStatus"), nullptr);
    EXPECT_EQ(screen->getChildByName("reformatStatusBK"), nullptr);
    screen->onNotification(nullptr, isImageSDK::NOTIFY_SAVE_REFORMAT, dataFor(screen, "", 5));
    auto* status = dynamic_cast<cocos2d::Label*>(screen->getChildByName("reformatStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->getString(), "5");
    auto* otherScreen = dataFor(screen, "", 9);
    otherScreen->key = screen->key + 1;
    screen->onNotification(nullptr, isImageSDK::NOTIFY_SAVE_REFORMAT, otherScreen);
    EXPECT_EQ(status->getString(), "5");

    // The series chooser opens once, 500 x 700, hanging from the top centre.
    screen->onNotification(nullptr, isImageSDK::NOTIFY_CHOOSE_PATIENT, nullptr);
    screen->onNotification(nullptr, isImageSDK::NOTIFY_CHOOSE_PATIENT, nullptr);
    int choosers = 0;
    for (Node* child : screen->getChildren()) {
        choosers += child->getName() == "selectSeries" ? 1 : 0;
    }
    EXPECT_EQ(choosers, 1);
    Node* chooser = screen->getChildByName("selectSeries");
    EXPECT_EQ(chooser->getContentSize(), cocos2d::Size(500, 700));
    EXPECT_EQ(chooser->getPosition(), cocos2d::Vec2(kWidth / 2, kHeight));

    // The editor opens once.
    screen->onNotification(nullptr, isImageSDK::NOTIFY_EDIT_WW_OPEN, dataFor(screen, ""));
    screen->onNotification(nullptr, isImageSDK::NOTIFY_EDIT_WW_OPEN, dataFor(screen, ""));
    int editors = 0;
    for (Node* child : screen->getChildren()) {
        editors += child->getName() == "editWW" ? 1 : 0;
    }
    EXPECT_EQ(editors, 1);
}

// The window entry opened on a CT allows what the series' own values can fill: a width up to
// twice their span, a level inside it; a refusal names the field and its range, and leaves the
// viewer's window as it was.
TEST_F(ViewerScreenTest, TheWindowEntryAllowsWhatTheSeriesValuesCanFill) {
    config->loadLanguage();
    std::filesystem::create_directories(root() + "ct");
    bvtest::DicomFixture fixture;
    fixture.pixels = bvtest::DicomFixture::Pixels::S16;
    fixture.rows = 16;
    fixture.columns = 16;
    // Values -1024 .. 3071, a span of 4095, as a CT holds them.
    for (int i = 0; i < 256; ++i) {
        fixture.samples.push_back(i == 255 ? 3071 : -1024 + i * 16);
    }
    ASSERT_EQ(fixture.writeSeries(root() + "ct/", 6, 2.0).size(), 6u);
    imageViewerPC* screen = pushScreen("ct");
    ASSERT_TRUE(pumpUntilLoaded(screen, [] {}));
    isImageSDK::isViewerMulti* multi = screen->currentMultiViewer();
    ASSERT_NE(multi, nullptr);
    float width0 = 0.0f;
    float level0 = 0.0f;
    ASSERT_TRUE(multi->getWindowLevel(width0, level0));

    screen->onNotification(nullptr, isImageSDK::NOTIFY_EDIT_WW_OPEN, dataFor(screen, ""));
    Node* form = screen->getChildByName("editWW");
    ASSERT_NE(form, nullptr);
    auto* entry = dynamic_cast<editWW*>(form->getChildByNameDeep("editWW_view"));
    ASSERT_NE(entry, nullptr);
    auto toast = [] {
        Node* box =
            cocos2d::Director::getInstance()->getRunningScene()->getChildByName("messageBox");
        auto* text =
            box != nullptr
                ? dynamic_cast<cocos2d::ui::Text*>(box->getChildByNameDeep("messageBox.text"))
                : nullptr;
        return text != nullptr ? text->getString() : std::string("<no message box>");
    };
    const char* width = "The window width must be greater than 0 and at most 8190.";
    const char* level = "The window level must be from -1024 to 3071.";
    const struct {
        const char* ww;
        const char* wl;
        const char* refusal;  // null: applied
    } cases[] = {
        {"70000", "40", width},  {"8191", "40", width},     {"400", "5000", level},
        {"400", "-1025", level}, {"8190", "3071", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ww) + "/" + c.wl);
        for (const auto& [name, text] : {std::pair{"editWW", c.ww}, std::pair{"editWL", c.wl}}) {
            NSUI::NSTextField* field = entry->getField(name);
            ASSERT_NE(field, nullptr);
            field->setString("");
            field->startEditing();
            for (const char* p = text; *p != '\0'; ++p) {
                cocos2d::IMEDispatcher::sharedDispatcher()->dispatchInsertText(p, 1);
            }
            field->detachWithIME();
        }
        const bool applied = entry->apply();
        float shownWidth = 0.0f;
        float shownLevel = 0.0f;
        if (c.refusal != nullptr) {
            EXPECT_FALSE(applied);
            EXPECT_EQ(toast(), c.refusal);
            pumpFrames(3);
            ASSERT_TRUE(multi->getWindowLevel(shownWidth, shownLevel));
            EXPECT_FLOAT_EQ(shownWidth, width0);
            EXPECT_FLOAT_EQ(shownLevel, level0);
        } else {
            EXPECT_TRUE(applied);
            EXPECT_TRUE(pumpUntil([&] {
                return multi->getWindowLevel(shownWidth, shownLevel) && shownWidth == 8190.0f &&
                       shownLevel == 3071.0f;
            })) << shownWidth
                << "/" << shownLevel;
        }
    }
}

// Lets loaders past their hook one slice per permit, and every one once opened.
class SlicePermits {
public:
    void grant(int count) {
        std::lock_guard<std::mutex> guard(mutex);
        permits += count;
        condition.notify_all();
    }
    void open() { grant(1 << 20); }
    void take() {
        std::unique_lock<std::mutex> guard(mutex);
        bvtest::waitOn(
            condition, guard, [this] { return permits > 0; }, "a permit to go on");
        --permits;
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    int permits = 0;
};

// The entry judges a window by the series as it is when confirmed. Each slice holds values of
// its own band, so the slice loaded when the entry opens justifies none of the others: a level in
// another slice's band is taken during the load and after it, and only a level outside every band
// is refused once the load is complete.
TEST_F(ViewerScreenTest, TheWindowEntryJudgesTheSeriesAsLoadedWhenConfirmed) {
    config->loadLanguage();
    std::filesystem::create_directories(root() + "bands");
    constexpr int kSlices = 4;
    auto bandOf = [](int slice) { return slice * 1000 - 1024; };
    bvtest::DicomFixture fixture;
    fixture.pixels = bvtest::DicomFixture::Pixels::S16;
    fixture.rows = 16;
    fixture.columns = 16;
    fixture.studyInstanceUID = "1.2.826.0.1.3680043.9.7777.1";
    fixture.seriesInstanceUID = "1.2.826.0.1.3680043.9.7777.2";
    for (int s = 0; s < kSlices; ++s) {
        fixture.instanceNumber = s + 1;
        fixture.sopInstanceUID.clear();
        fixture.imagePosition = {0.0, 0.0, 2.0 * s};
        fixture.samples.clear();
        for (int k = 0; k < 256; ++k) {
            fixture.samples.push_back(bandOf(s) + k % 101);
        }
        ASSERT_TRUE(fixture.write(root() + "bands/s" + std::to_string(s) + ".dcm"));
    }
    imageViewerPC* screen = pushScreen("bands");
    screen->firstEntry = false;
    pumpFrames(2);
    const auto permits = std::make_shared<SlicePermits>();
    struct OpenAtExit {
        std::shared_ptr<SlicePermits> permits;
        ~OpenAtExit() { permits->open(); }
    } openAtExit{permits};
    deliverLoadHeldBy(screen, [permits] { permits->take(); });
    isImageSDK::isViewerMulti* multi = screen->currentMultiViewer();
    ASSERT_NE(multi, nullptr);
    ASSERT_NE(multi->getActiveProperty(), nullptr);
    isImageSDK::isImageData* series = multi->getActiveProperty()->getSeries();
    ASSERT_NE(series, nullptr);
    auto loadedSlices = [series] {
        std::vector<int> loaded;
        int s = 0;
        for (const isImageSDK::isSliceInfo* slice : series->slices) {
            if (slice->loaded) {
                loaded.push_back(s);
            }
            ++s;
        }
        return loaded;
    };
    permits->grant(1);
    ASSERT_TRUE(pumpUntil([&] { return loadedSlices().size() == 1; }));
    const int first = loadedSlices().front();

    screen->onNotification(nullptr, isImageSDK::NOTIFY_EDIT_WW_OPEN, dataFor(screen, ""));
    Node* form = screen->getChildByName("editWW");
    ASSERT_NE(form, nullptr);
    auto* entry = dynamic_cast<editWW*>(form->getChildByNameDeep("editWW_view"));
    ASSERT_NE(entry, nullptr);
    auto confirm = [&](int level) {
        for (const auto& [name, text] : {std::pair{"editWW", std::string("100")},
                                         std::pair{"editWL", std::to_string(level)}}) {
            NSUI::NSTextField* field = entry->getField(name);
            if (field == nullptr) {
                return false;
            }
            field->setString("");
            field->startEditing();
            for (const char c : text) {
                cocos2d::IMEDispatcher::sharedDispatcher()->dispatchInsertText(&c, 1);
            }
            field->detachWithIME();
        }
        return entry->apply();
    };
    // Another slice's band: the lowest one, or the highest when the lowest came first.
    const int elsewhere = first == 0 ? bandOf(kSlices - 1) + 100 : bandOf(0);
    EXPECT_TRUE(confirm(elsewhere)) << "during the load, slice " << first << " loaded";

    permits->open();
    ASSERT_TRUE(pumpUntil([&] { return settled(screen); }));
    EXPECT_TRUE(confirm(elsewhere)) << "after the load";
    EXPECT_FALSE(confirm(bandOf(kSlices - 1) + 101));
    auto* box = cocos2d::Director::getInstance()->getRunningScene()->getChildByName("messageBox");
    auto* text = box != nullptr
                     ? dynamic_cast<cocos2d::ui::Text*>(box->getChildByNameDeep("messageBox.text"))
                     : nullptr;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getString(), "The window level must be from -1024 to 2076.");
}

TEST_F(ViewerScreenTest, CinePlayGatesTheGridButtons) {
    writeFlat("flat", 3);
    imageViewerPC* screen = pushScreen("flat");
    ASSERT_TRUE(pumpUntil([&] { return settled(screen); }));
    isImageSDK::isViewerMulti* multi = screen->currentMultiViewer();
    PostCounter grid(isImageSDK::NOTIFY_GRID_1X1, multi);
    auto* tile = dynamic_cast<cocos2d::ui::Button*>(screen->getChildByNameDeep("btnTile1x1"));
    ASSERT_NE(tile, nullptr);
    // Posts go one per frame behind the loaders' progress: a gated click would arrive first.
    screen->getChildByNameDeep("btnCmdPlay")->setTag(imageViewerPC::kPlaying);
    screen->onClick(tile);
    screen->getChildByNameDeep("btnCmdPlay")->setTag(imageViewerPC::kNotPlaying);
    screen->onClick(tile);
    ASSERT_TRUE(pumpUntil([&] { return grid.count > 0; }));
    pumpFrames(20);
    EXPECT_EQ(grid.count, 1);

    // A click while a menu is open only closes the menu.
    screen->showMenu("windowMenu", true);
    screen->onClick(tile);
    pumpFrames(20);
    EXPECT_EQ(grid.count, 1);
    EXPECT_EQ(screen->openMenuName(), "");
}

namespace {

// What one MPR cell shows: its slice, whether that slice is drawn with the point the cells share
// on screen, and that point.
struct CellState {
    int slice = -1;
    bool drawn = false;
    bool focusShown = false;
    cocos2d::Vec3 focus;
};

CellState cellState(isImageSDK::isViewerMulti* multi, int viewType) {
    CellState state;
    const isImageSDK::isViewerMulti::Properties cells = multi->collectSyncedViewersOfType(viewType);
    isImageSDK::isViewerBrowser* browser =
        cells.empty() ? nullptr : isImageSDK::isViewerMulti::browserOf(cells.front());
    if (browser == nullptr || browser->getTiles().empty()) {
        return state;
    }
    isImageSDK::isViewerImage* tile = browser->getTiles().at(0);
    isImageSDK::isActorImage* actor = tile->getImageActor();
    if (actor == nullptr) {
        return state;
    }
    state.slice = actor->getSliceIndex();
    state.drawn = tile->isVisible() && actor->isActive() && actor->getImageNode()->isVisible();
    state.focusShown = tile->isFocusVisible();
    state.focus = browser->getFocalPoint();
    return state;
}

}  // namespace

// A CT of the size a reader opens (120 slices of 512 x 512 pixels of 0.7 mm) in MPR: the cine plays
// in the axial cell up to the top of the stack and is stopped with the play button. The other cells
// follow the axial slice with the shared point in view all the way, and once the cine stops no cell
// moves or goes dark.
TEST_F(ViewerScreenTest, ACineInAnMprCellKeepsEveryCellOnThePointAndStopsWhereItIs) {
    constexpr int kSlices = 120;
    writeVolume("ct", kSlices, 512, 0.7);
    imageViewerPC* screen = pushScreen("ct", "mpr");
    ASSERT_TRUE(pumpUntil([&] { return settled(screen); }));
    isImageSDK::isViewerMulti* multi = screen->currentMultiViewer();
    ASSERT_NE(multi, nullptr);
    const int planes[] = {isImageSDK::VIEW_AXIAL, isImageSDK::VIEW_SAGITTAL,
                          isImageSDK::VIEW_CORONAL};
    isImageSDK::KeyViewProperty* axial =
        multi->collectSyncedViewersOfType(isImageSDK::VIEW_AXIAL).front();
    isImageSDK::isViewerBrowser* browser = isImageSDK::isViewerMulti::browserOf(axial);
    multi->onNotification(isImageSDK::NOTIFY_VIEW_ACTIVATED, nullptr, browser);
    ASSERT_EQ(multi->getActiveProperty(), axial);
    auto* play = dynamic_cast<cocos2d::ui::Button*>(screen->getChildByNameDeep("btnCmdPlay"));
    auto* next = dynamic_cast<cocos2d::ui::Button*>(screen->getChildByNameDeep("btnCmdNext"));
    ASSERT_NE(play, nullptr);
    ASSERT_NE(next, nullptr);

    screen->onClick(play);
    ASSERT_TRUE(browser->isPlaying());
    // Faster while playing: a page every 20 ticks.
    screen->onClick(next);
    screen->onClick(next);
    const auto axialSlice = [&] { return cellState(multi, isImageSDK::VIEW_AXIAL).slice; };
    int shown = axialSlice();
    while (shown < kSlices - 2) {
        ASSERT_TRUE(pumpUntil([&] { return axialSlice() != shown; }));
        shown = axialSlice();
        for (int plane : planes) {
            const CellState cell = cellState(multi, plane);
            ASSERT_TRUE(cell.drawn && cell.focusShown) << plane << " at axial slice " << shown;
        }
    }
    ASSERT_EQ(play->getTag(), imageViewerPC::kPlaying);
    screen->onClick(play);
    EXPECT_FALSE(browser->isPlaying());
    // The last page's follow reaches the other cells; from then on nothing moves.
    pumpFrames(4);
    CellState stopped[3];
    for (int i = 0; i < 3; ++i) {
        stopped[i] = cellState(multi, planes[i]);
    }
    pumpFrames(6);
    EXPECT_EQ(play->getTag(), imageViewerPC::kNotPlaying);
    for (int i = 0; i < 3; ++i) {
        const CellState now = cellState(multi, planes[i]);
        EXPECT_EQ(now.slice, stopped[i].slice) << planes[i];
        EXPECT_TRUE(now.drawn && now.focusShown) << planes[i];
        EXPECT_LT(now.focus.distance(stopped[i].focus), 0.01f) << planes[i];
    }
}

// A measuring tool chosen while the axial cell is active measures in whichever MPR cell a drag
// is in: a drag across the sagittal cell draws the tool's shape there and leaves its picture
// where it was.
TEST_F(ViewerScreenTest, AMeasuringToolDrawsInTheMprCellTheDragIsIn) {
    struct Case {
        const char* key;
        const char* button;
        int shape;
    };
    for (const Case& c : {Case{"lined", "btnCmdLine", isImageSDK::ROIData::LINE},
                          Case{"circled", "btnCmdCircle", isImageSDK::ROIData::CIRCLE}}) {
        // A series of its own: the measurements of a series stay for the program's run.
        writeVolume(c.key, 24, 64);
        imageViewerPC* screen = pushScreen(c.key, "mpr");
        ASSERT_TRUE(pumpUntil([&] { return settled(screen); })) << c.button;
        isImageSDK::isViewerMulti* multi = screen->currentMultiViewer();
        isImageSDK::KeyViewProperty* axialCell =
            multi->collectSyncedViewersOfType(isImageSDK::VIEW_AXIAL).front();
        isImageSDK::KeyViewProperty* sagittalCell =
            multi->collectSyncedViewersOfType(isImageSDK::VIEW_SAGITTAL).front();
        isImageSDK::isViewerBrowser* axialBrowser = isImageSDK::isViewerMulti::browserOf(axialCell);
        isImageSDK::isViewerImage* axial = axialBrowser->getTiles().at(0);
        isImageSDK::isViewerImage* sagittal =
            isImageSDK::isViewerMulti::browserOf(sagittalCell)->getTiles().at(0);
        multi->onNotification(isImageSDK::NOTIFY_VIEW_ACTIVATED, nullptr, axialBrowser);
        screen->onClick(screen->getChildByNameDeep(c.button));
        pumpFrames(3);

        const cocos2d::Vec3 centreBefore = sagittal->getCameraCenter();
        const cocos2d::Vec2 corner = sagittal->convertToWorldSpace(cocos2d::Vec2::ZERO);
        const cocos2d::Size size = sagittal->getContentSize();
        // The router counts from the top of the window.
        const float x = corner.x + size.width * 0.4f;
        const float y = kHeight - (corner.y + size.height * 0.5f);
        cocos2d::InputRouter router;
        router.mouseDown(x, y, cocos2d::EventMouse::MouseButton::BUTTON_LEFT);
        pumpFrames(1);
        for (int step = 1; step <= 8; ++step) {
            router.mouseMove(x + 5.0f * step, y + 3.0f * step);
            pumpFrames(1);
        }
        router.mouseUp(x + 40.0f, y + 24.0f, cocos2d::EventMouse::MouseButton::BUTTON_LEFT);
        pumpFrames(3);

        EXPECT_EQ(multi->getActiveProperty(), sagittalCell) << c.button;
        const std::vector<isImageSDK::isActorROIBase*>& drawn =
            sagittal->getActorManager()->getROIActor()->getShapes();
        ASSERT_EQ(drawn.size(), 1u) << c.button;
        EXPECT_EQ(drawn[0]->getROIData()->getType(), c.shape) << c.button;
        EXPECT_TRUE(axial->getActorManager()->getROIActor()->getShapes().empty()) << c.button;
        EXPECT_LT(sagittal->getCameraCenter().distance(centreBefore), 0.001f) << c.button;
        cocos2d::Director::getInstance()->popScene();
        pumpFrames(3);
    }
}

TEST_F(ViewerScreenTest, MenusFollowTheActiveRegionAndThePhaseCount) {
    writeVolume("ct", 6);
    imageViewerPC* screen = pushScreen("ct");
    ASSERT_TRUE(pumpUntil([&] { return settled(screen); }));
    isImageSDK::winManager* windows = screen->getWindowManager();
    auto* layout = NSUI::NSNotificationData::create();
    layout->stringValue = "1x2";
    NSUI::NSNotificationCenter::getInstance()->postNotification(
        nullptr, isImageSDK::NOTIFY_WINDOW_LAYOUT, layout, windows, false);
    ASSERT_TRUE(pumpUntil([&] { return windows->regions.size() == 2; }));

    windows->activeIndex = 0;
    void* first = screen->currentMultiViewer();
    for (NSUI::NSMenu::menuObject* item : itemsOf(screen->showMenu("clutMenu", true))) {
        EXPECT_EQ(item->target, first);
    }
    screen->showMenu("clutMenu", false);
    windows->activeIndex = 1;
    void* second = screen->currentMultiViewer();
    ASSERT_NE(first, second);
    for (NSUI::NSMenu::menuObject* item : itemsOf(screen->showMenu("clutMenu", true))) {
        EXPECT_EQ(item->target, second);
    }
    screen->closeMenus();
    EXPECT_EQ(screen->openMenuName(), "");

    // Each region offers its own phases: a series without phases has one, an empty region none.
    windows->activeIndex = 0;
    EXPECT_EQ(itemsOf(screen->showMenu("phaseMenu", true)).size(), 1u);
    screen->showMenu("phaseMenu", false);
    windows->activeIndex = 1;
    EXPECT_TRUE(itemsOf(screen->showMenu("phaseMenu", true)).empty());
    screen->showMenu("phaseMenu", false);
    windows->activeIndex = 0;
    EXPECT_EQ(itemsOf(screen->showMenu("phaseMenu", true)).size(), 1u);
}

TEST_F(ViewerScreenTest, ACompare4dLoadIsMergedIntoPhases) {
    writeVolume("phase1", 6);
    writeVolume("phase2", 6);
    const char* const series = R"({"series1":"phase1","series2":"phase2","num":"2"})";
    // Shown before any slice is loaded: side by side at once, then merged with 4 once the cache
    // is complete.
    imageViewerPC* screen = nullptr;
    const auto openMerged = [&] {
        screen = pushScreen(series, "compare4d");
        screen->firstEntry = false;
        pumpFrames(2);
        deliverBeforeAnySliceIsLoaded(screen, [&] {
            EXPECT_TRUE(screen->waitingForCache);
            EXPECT_EQ(screen->currentRegion()->getProtocolCode(), 7);
        });
        ASSERT_TRUE(pumpUntil([&] { return settled(screen); }));
        EXPECT_EQ(screen->currentRegion()->getProtocolCode(), 4);
    };
    ASSERT_NO_FATAL_FAILURE(openMerged());
    // The voxel caches follow the loads at idle priority, on threads of their own: the second
    // open reads both from them, so it waits until both are there.
    for (const char* key : {"phase1", "phase2"}) {
        const std::string cache =
            isImageSDK::getRawBufferPath(isImageSDK::getFolderPrebinPath(root() + key));
        ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(cache); })) << key;
    }
    cocos2d::Director::getInstance()->popScene();
    pumpFrames(3);

    // With both voxel caches in place, which the loaders read slice by slice: shown before any
    // slice is in, as at the first open, and merged with 4 once both loads are.
    ASSERT_NO_FATAL_FAILURE(openMerged());
    isImageSDK::appManager* region = screen->currentRegion();
    const ProtocolQuery& query = region->getProtocolQuery();
    EXPECT_EQ(query.seriesCount, 1);
    EXPECT_EQ(query.imageCount, 6);
    EXPECT_TRUE(query.isVolume);
    EXPECT_TRUE(query.is4D);
    EXPECT_EQ(region->getPhaseCount(), 2);
    EXPECT_EQ(itemsOf(screen->showMenu("phaseMenu", true)).size(), 2u);
    screen->closeMenus();

    // The phase choice goes to the region and titles the 4D panel's menu button.
    screen->show4DPanel(true);
    auto* title = dynamic_cast<cocos2d::ui::Button*>(screen->getChildByNameDeep("btn4DMenu"));
    ASSERT_NE(title, nullptr);
    screen->onNotification(nullptr, isImageSDK::NOTIFY_PHASE_CHOSEN, dataFor(screen, "1"));
    EXPECT_EQ(title->getTitleText(), "Phase 2");
    EXPECT_EQ(region->getCurrentPhase(), 1);
    screen->onClick(screen->getChildByNameDeep("btn4DPrior"));
    EXPECT_EQ(region->getCurrentPhase(), 0);
    EXPECT_EQ(title->getTitleText(), "Phase 1");
    screen->onClick(screen->getChildByNameDeep("btn4DPrior"));
    EXPECT_EQ(region->getCurrentPhase(), 0);
    // Choosing compare4d hides the panel, any other protocol shows it for a 4D region.
    screen->onNotification(nullptr, isImageSDK::NOTIFY_PROTOCOL_SELECTED,
                           dataFor(screen, "compare4d"));
    EXPECT_FALSE(screen->getChildByName("4DPlayUI")->isVisible());
    screen->onNotification(nullptr, isImageSDK::NOTIFY_PROTOCOL_SELECTED, dataFor(screen, "mpr"));
    EXPECT_TRUE(screen->getChildByName("4DPlayUI")->isVisible());
}

// A multi-phase series is no volume until its phases are split, which happens once every slice
// is in. Opened first, it is shown before that and laid out as MPR when its cache is complete;
// reopened, it is complete at once. Either way it ends with the volume tool column: the views,
// VR, slab and look-from buttons, no grids.
TEST_F(ViewerScreenTest, AMultiPhaseSeriesEndsWithTheVolumeToolColumn) {
    writePhases("dynamic", 2, 6);
    for (const bool cached : {false, true}) {
        const char* const open = cached ? "reopened from its cache" : "first open";
        imageViewerPC* screen = pushScreen("dynamic");
        if (cached) {
            ASSERT_TRUE(pumpUntilLoaded(screen, [] {})) << open;
        } else {
            screen->firstEntry = false;
            pumpFrames(2);
            deliverBeforeAnySliceIsLoaded(
                screen, [&] { EXPECT_EQ(screen->toolPanelKind, 0) << "before the split"; });
            ASSERT_TRUE(pumpUntil([&] { return settled(screen); })) << open;
        }
        isImageSDK::appManager* region = screen->currentRegion();
        EXPECT_EQ(region->getPhaseCount(), 2) << open;
        EXPECT_EQ(region->getProtocolCode(), isImageSDK::PROTOCOL_MPR) << open;
        EXPECT_EQ(screen->toolPanelKind, 1) << open;
        for (const char* name : {"btnViewAxial", "btnViewSagittal", "btnViewCoronal", "btnViewVR",
                                 "btnCmdSlab", "btnCmdOriS", "btnCmdOriL", "sliderSlice"}) {
            EXPECT_NE(screen->toolScrollView->getChildByNameDeep(name), nullptr)
                << open << ": " << name;
        }
        for (const char* name : {"btnTile1x1", "btnTile1x2", "btnTile2x1", "btnTile2x2"}) {
            EXPECT_EQ(screen->toolScrollView->getChildByNameDeep(name), nullptr)
                << open << ": " << name;
        }
        cocos2d::Director::getInstance()->popScene();
        pumpFrames(3);
    }
}

TEST_F(ViewerScreenTest, TheCentreDeliversOnlyTheScreensOwnPosts) {
    imageViewerPC* screen = pushScreen("none");
    pumpFrames(2);
    NSUI::NSNotificationCenter* centre = NSUI::NSNotificationCenter::getInstance();
    // Cine state is the screen's group only; reformat progress has no group and names the screen.
    struct Post {
        int key;
        void* group;
        bool foreignKey;
        bool acts;
    };
    const Post posts[] = {
        {isImageSDK::NOTIFY_SAVE_REFORMAT, nullptr, true, false},
        {isImageSDK::NOTIFY_SAVE_REFORMAT, screen, false, false},
        {isImageSDK::NOTIFY_SAVE_REFORMAT, nullptr, false, true},
    };
    for (const Post& post : posts) {
        NSUI::NSNotificationData* data = dataFor(screen, "", 3);
        if (post.foreignKey) {
            data->key = screen->key + 7;
        }
        centre->postNotification(nullptr, post.key, data, post.group, true);
        pumpFrames(2);
        EXPECT_EQ(screen->getChildByName("reformatStatus") != nullptr, post.acts)
            << post.key << " group " << post.group << " foreign " << post.foreignKey;
    }
    screen->showToolPanel(0);
    Node* play = screen->getChildByNameDeep("btnCmdPlay");
    centre->postNotification(nullptr, isImageSDK::NOTIFY_CINE_PLAYING, dataFor(screen, "", 1),
                             nullptr, true);
    pumpFrames(2);
    EXPECT_EQ(play->getTag(), imageViewerPC::kNotPlaying);
    centre->postNotification(nullptr, isImageSDK::NOTIFY_CINE_PLAYING, dataFor(screen, "", 1),
                             screen, true);
    pumpFrames(2);
    EXPECT_EQ(play->getTag(), imageViewerPC::kPlaying);
    // New favourites raise the badge whoever posts them.
    centre->postNotification(nullptr, NSUI::NOTIFY_CAPTURE_SAVED, nullptr, nullptr, true);
    centre->postNotification(nullptr, isImageSDK::NOTIFY_FAVORITE_SAVED, nullptr, nullptr, true);
    pumpFrames(3);
    EXPECT_EQ(screen->getChildByNameDeep("btnCmdFavorite")->getUserString(), "2");
}

TEST_F(ViewerScreenTest, EditorAndTagListForms) {
    imageViewerPC* screen = pushScreen("none");
    pumpFrames(2);
    // Without an image in the active viewer there is nothing to list.
    const size_t children = screen->getChildrenCount();
    screen->onNotification(nullptr, isImageSDK::NOTIFY_DCM_INFO_OPEN, dataFor(screen, ""));
    EXPECT_EQ(screen->getChildrenCount(), children);

    // On a phone the editor is a scene of its own.
    config->isPhone = true;
    screen->onNotification(nullptr, isImageSDK::NOTIFY_EDIT_WW_OPEN, dataFor(screen, ""));
    pumpFrames(2);
    EXPECT_NE(dynamic_cast<editWWScene*>(cocos2d::Director::getInstance()->getRunningScene()),
              nullptr);
    EXPECT_EQ(screen->getChildByName("editWW"), nullptr);
    config->isPhone = false;
}

TEST_F(ViewerScreenTest, TheSliderPicksSlicesOrTurnsTheVolume) {
    writeFlat("flat", 10);
    imageViewerPC* screen = pushScreen("flat");
    ASSERT_TRUE(pumpUntil([&] { return settled(screen); }));
    ASSERT_EQ(screen->toolPanelKind, 0);
    auto* slider = dynamic_cast<cocos2d::ui::Slider*>(
        screen->toolScrollView->getChildByNameDeep("sliderSlice"));
    ASSERT_NE(slider, nullptr);
    int position[2] = {0, 0};
    ASSERT_TRUE(screen->currentMultiViewer()->getSliceIndex(position));
    ASSERT_EQ(position[1], 10);
    // The ends of the slider are the ends of the stack, its left end where the wheel pages down
    // from (the highest index); the step waits for the next frame.
    for (const auto& [percent, index] : {std::pair<int, int>{100, 0}, {0, 9}, {55, 4}}) {
        screen->pendingSliceIndex = -1;
        slider->setPercent(percent);
        screen->onSliceSlider(slider, cocos2d::ui::Slider::EventType::ON_PERCENTAGE_CHANGED);
        if (index != position[0]) {
            EXPECT_EQ(screen->pendingSliceIndex, index) << percent;
            pumpFrames(3);
            EXPECT_EQ(screen->pendingSliceIndex, -1) << percent;
            ASSERT_TRUE(screen->currentMultiViewer()->getSliceIndex(position));
            EXPECT_EQ(position[0], index) << percent;
        }
    }
    // A wheel step down moves the ball to the right, the way the slider pages.
    screen->updateSliceSlider();
    const int before = slider->getPercent();
    screen->currentMultiViewer()->runCommand(isImageSDK::NOTIFY_WHEEL_DOWN, nullptr);
    pumpFrames(3);
    ASSERT_TRUE(screen->currentMultiViewer()->getSliceIndex(position));
    EXPECT_EQ(position[0], 3);
    screen->updateSliceSlider();
    EXPECT_GT(slider->getPercent(), before);

    // The volume panel's slider turns: a tenth of its length is 0.6 pi, and it springs back.
    screen->showToolPanel(2);
    slider = dynamic_cast<cocos2d::ui::Slider*>(
        screen->toolScrollView->getChildByNameDeep("sliderSlice"));
    ASSERT_NE(slider, nullptr);
    slider->setPercent(50);
    screen->onSliceSlider(slider, cocos2d::ui::Slider::EventType::ON_SLIDEBALL_DOWN);
    slider->setPercent(60);
    screen->onSliceSlider(slider, cocos2d::ui::Slider::EventType::ON_PERCENTAGE_CHANGED);
    EXPECT_NEAR(screen->pendingRotation, 1.885f, 0.001f);
    screen->onSliceSlider(slider, cocos2d::ui::Slider::EventType::ON_SLIDEBALL_UP);
    EXPECT_EQ(slider->getPercent(), 50);
}

TEST_F(ViewerScreenTest, TheSliceSliderFollowsTheWheel) {
    writeFlat("flat", 100);
    imageViewerPC* screen = pushScreen("flat");
    ASSERT_TRUE(pumpUntil([&] { return settled(screen); }));
    auto* slider = dynamic_cast<cocos2d::ui::Slider*>(
        screen->toolScrollView->getChildByNameDeep("sliderSlice"));
    ASSERT_NE(slider, nullptr);
    isImageSDK::isViewerMulti* multi = screen->currentMultiViewer();
    cocos2d::Rect cell;
    ASSERT_TRUE(multi->getCurrentViewerRect(cell));
    // The router counts from the top of the window.
    const float x = cell.getMidX();
    const float y = kHeight - cell.getMidY();
    cocos2d::InputRouter router;
    int position[2] = {0, 0};
    ASSERT_TRUE(multi->getSliceIndex(position));
    ASSERT_EQ(position[1], 100);
    const int start = position[0];
    int notches = 0;
    for (const int total : {10, 40, 80}) {
        for (; notches < total; ++notches) {
            router.mouseScroll(x, y, 0.0f, -1.0f);
            pumpFrames(1);
        }
        pumpFrames(2);
        ASSERT_TRUE(multi->getSliceIndex(position));
        ASSERT_NE(position[0], start) << total << " notches page the cell";
        // The ball stands for the slice on show, the way the slider picks slices.
        EXPECT_EQ(slider->getPercent(), (99 - position[0]) * 100 / 99) << total << " notches";
    }
}

// A favourite kept of a slab is written saying what it shows; one of a slice as before.
TEST_F(ViewerScreenTest, AFavouriteOfASlabIsWrittenSayingWhatItShows) {
    writeVolume("ct", 24);
    imageViewerPC* screen = pushScreen("ct");
    ASSERT_TRUE(pumpUntil([&] { return settled(screen); }));
    isImageSDK::isViewerMulti* multi = screen->currentMultiViewer();
    ASSERT_NE(multi->getActiveProperty(), nullptr);
    const std::string folder =
        dataService::getInstance()->getDatabase()->getDataRoot() + "favorite";
    const auto keep = [&] {
        std::set<std::string> before;
        if (std::filesystem::exists(folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                before.insert(entry.path().string());
            }
        }
        NSUI::NSNotificationCenter::getInstance()->postNotification(
            nullptr, isImageSDK::NOTIFY_QUICK_FAVORITE, dataFor(screen, ""), nullptr, true);
        std::string made;
        const bool written = pumpUntil([&] {
            if (!std::filesystem::exists(folder)) {
                return false;
            }
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                if (entry.path().extension() == ".dcm" && !before.count(entry.path().string())) {
                    made = entry.path().string();
                }
            }
            return !made.empty();
        });
        dcmSDK::dcmReadTag tags;
        return written && tags.setFile(made.c_str()) ? tags.getTagValue(0x0008, 0x103E)
                                                     : std::string("(no file)");
    };
    EXPECT_EQ(keep(), "1") << "a slice";
    auto* mode = NSUI::NSNotificationData::create();
    mode->intValue = 1;
    multi->runCommand(isImageSDK::NOTIFY_SLAB_MODE, mode);
    auto* thickness = NSUI::NSNotificationData::create();
    thickness->floatValue = 20.0f;
    multi->runCommand(isImageSDK::NOTIFY_SLAB_ORIGINAL, thickness);
    pumpFrames(2);
    EXPECT_EQ(keep(), "MIP 20 mm");
}

// A favourite keeps its image the way its cell shows it, rows down and columns across the screen:
// its file, and so the thumbnail made from the file, is not turned for a coronal or sagittal
// cell whose slice is made along the volume's own axes. The volume's voxels carry a mark for the
// patient's right, front and head halves; each favourite's top left corner holds the marks of the
// cell's left and top sides, its bottom right corner none.
TEST_F(ViewerScreenTest, AFavouriteKeepsItsImageTheWayItsCellShowsIt) {
    constexpr int kSide = 16;
    constexpr int kSlices = 24;
    constexpr int kRight = 100;
    constexpr int kFront = 200;
    constexpr int kHead = 400;
    std::filesystem::create_directories(root() + "marked");
    bvtest::DicomFixture fixture;
    fixture.pixels = bvtest::DicomFixture::Pixels::S16;
    fixture.rows = kSide;
    fixture.columns = kSide;
    fixture.studyInstanceUID = "1.2.826.0.1.3680043.9.7134.2";
    fixture.seriesInstanceUID = "1.2.826.0.1.3680043.9.7134.2.1";
    for (int slice = 0; slice < kSlices; ++slice) {
        fixture.samples.clear();
        for (int row = 0; row < kSide; ++row) {
            for (int col = 0; col < kSide; ++col) {
                // x grows towards the patient's left, y towards the back, z towards the head.
                fixture.samples.push_back((col < kSide / 2 ? kRight : 0) +
                                          (row < kSide / 2 ? kFront : 0) +
                                          (slice >= kSlices / 2 ? kHead : 0));
            }
        }
        fixture.instanceNumber = slice + 1;
        fixture.sopInstanceUID.clear();
        fixture.imagePosition = {0.0, 0.0, 2.0 * slice};
        ASSERT_TRUE(fixture.write(root() + "marked/IM" + std::to_string(slice + 1) + ".dcm"));
    }
    imageViewerPC* screen = pushScreen("marked");
    ASSERT_TRUE(pumpUntil([&] { return settled(screen); }));
    ASSERT_EQ(screen->currentRegion()->getProtocolCode(), isImageSDK::PROTOCOL_MPR);
    const std::string folder =
        dataService::getInstance()->getDatabase()->getDataRoot() + "favorite";
    // Favourites of earlier screens in the same library are not this one's.
    std::set<std::string> kept;
    std::error_code listed;
    for (const auto& entry : std::filesystem::directory_iterator(folder, listed)) {
        kept.insert(entry.path().string());
    }
    for (const int viewType :
         {isImageSDK::VIEW_AXIAL, isImageSDK::VIEW_SAGITTAL, isImageSDK::VIEW_CORONAL}) {
        const char* const name = isImageSDK::viewTypeLabel(viewType);
        isImageSDK::isViewerImage* cell = nullptr;
        std::vector<Node*> nodes = {screen};
        while (!nodes.empty() && cell == nullptr) {
            Node* node = nodes.back();
            nodes.pop_back();
            auto* image = dynamic_cast<isImageSDK::isViewerImage*>(node);
            cell = image != nullptr && image->type == viewType ? image : nullptr;
            nodes.insert(nodes.end(), node->getChildren().begin(), node->getChildren().end());
        }
        ASSERT_NE(cell, nullptr) << name;
        auto* ask = dataFor(screen, "");
        ask->intValue2 = static_cast<int>(cell->getRefID());
        NSUI::NSNotificationCenter::getInstance()->postNotification(
            nullptr, isImageSDK::NOTIFY_QUICK_FAVORITE, ask, nullptr, true);
        std::string made;
        ASSERT_TRUE(pumpUntil([&] {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
                if (entry.path().extension() == ".dcm" &&
                    kept.insert(entry.path().string()).second) {
                    made = entry.path().string();
                }
            }
            return !made.empty();
        })) << name
            << ": no favourite written";
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(made.c_str()).good()) << name;
        DcmDataset* set = file.getDataset();
        Uint16 rows = 0;
        Uint16 columns = 0;
        Uint16 representation = 0;
        const Uint16* words = nullptr;
        ASSERT_TRUE(set->findAndGetUint16(DCM_Rows, rows).good());
        ASSERT_TRUE(set->findAndGetUint16(DCM_Columns, columns).good());
        set->findAndGetUint16(DCM_PixelRepresentation, representation);
        ASSERT_TRUE(set->findAndGetUint16Array(DCM_PixelData, words).good()) << name;
        const auto at = [&](int row, int column) {
            const Uint16 word = words[row * columns + column];
            return representation == 1 ? static_cast<int>(static_cast<Sint16>(word))
                                       : static_cast<int>(word);
        };
        const int topLeft = at(0, 0);
        const int topRight = at(0, columns - 1);
        const int bottomLeft = at(rows - 1, 0);
        const int bottomRight = at(rows - 1, columns - 1);
        // The top side's mark weighs more than the left side's in every cell.
        EXPECT_GT(topLeft, topRight) << name;
        EXPECT_GT(topRight, bottomLeft) << name;
        EXPECT_GT(bottomLeft, bottomRight) << name;
    }
}

TEST_F(ViewerScreenTest, CellAndViewEventsSetTheToolColumnAndPresets) {
    writeVolume("ct", 6);
    imageViewerPC* screen = pushScreen("ct");
    ASSERT_TRUE(pumpUntil([&] { return settled(screen); }));
    screen->onNotification(nullptr, isImageSDK::NOTIFY_ACTIVE_CELL_VOLUME, dataFor(screen, "", 1));
    EXPECT_EQ(screen->toolPanelKind, 2);
    screen->onNotification(nullptr, isImageSDK::NOTIFY_ACTIVE_CELL_VOLUME, dataFor(screen, "", 0));
    EXPECT_EQ(screen->toolPanelKind, 1);

    // A view activated again refreshes the presets: the built menu goes and is made anew.
    ASSERT_NE(screen->showMenu("windowLevelMenu", true), nullptr);
    screen->showMenu("windowLevelMenu", false);
    screen->onNotification(nullptr, isImageSDK::NOTIFY_VIEW_ACTIVATED, dataFor(screen, ""));
    EXPECT_EQ(screen->getChildByNameDeep("windowLevelMenu"), nullptr);
    EXPECT_EQ(screen->windowLevelPresets.front().name, "Abdomen");
    const std::vector<NSUI::NSMenu::menuObject*> items =
        itemsOf(screen->showMenu("windowLevelMenu", true));
    ASSERT_EQ(items.size(), 3u + screen->windowLevelPresets.size());
    EXPECT_EQ(items[3]->title, "Abdomen");
    EXPECT_EQ(items[3]->target, screen->currentMultiViewer());
}

TEST_F(ViewerScreenTest, TheQuickStripFollowsItsViewerOnly) {
    writeVolume("ct", 6);
    imageViewerPC* screen = pushScreen("ct");
    ASSERT_TRUE(pumpUntil([&] { return settled(screen); }));
    isImageSDK::KeyViewProperty* active = screen->currentMultiViewer()->getActiveProperty();
    ASSERT_NE(active, nullptr);
    auto* viewer = dynamic_cast<Node*>(active->getViewer());
    ASSERT_NE(viewer, nullptr);

    // Another screen's viewer asks nothing of this one.
    NSUI::NSNotificationData* foreign = dataFor(screen, "");
    foreign->key = screen->key + 1;
    foreign->setObject(viewer);
    screen->onNotification(nullptr, isImageSDK::NOTIFY_QUICK_TOOL_OPEN, foreign);
    EXPECT_EQ(screen->quickStrip, nullptr);

    NSUI::NSNotificationData* ask = dataFor(screen, "");
    ask->setObject(viewer);
    screen->onNotification(nullptr, isImageSDK::NOTIFY_QUICK_TOOL_OPEN, ask);
    ASSERT_NE(screen->quickStrip, nullptr);
    EXPECT_EQ(screen->quickStrip->getViewId(), viewer->getRefID());
    EXPECT_TRUE(screen->quickStrip->isVisible());
    EXPECT_EQ(screen->quickStrip->regionRect, screen->currentRegion()->getRect());

    // A removed viewer that is not the strip's leaves it; its own viewer's removal clears it.
    NSUI::NSNotificationData* other = dataFor(screen, "");
    other->intValue2 = static_cast<int>(viewer->getRefID()) + 1;
    screen->onNotification(nullptr, isImageSDK::NOTIFY_VIEWER_REMOVED, other);
    EXPECT_EQ(screen->quickStrip->getViewId(), viewer->getRefID());
    NSUI::NSNotificationData* gone = dataFor(screen, "");
    gone->intValue2 = static_cast<int>(viewer->getRefID());
    screen->onNotification(nullptr, isImageSDK::NOTIFY_VIEWER_REMOVED, gone);
    EXPECT_EQ(screen->quickStrip->getViewId(), 0u);
    EXPECT_FALSE(screen->quickStrip->isVisible());

    // A protocol choice hides the strip.
    screen->onNotification(nullptr, isImageSDK::NOTIFY_QUICK_TOOL_OPEN, ask);
    EXPECT_TRUE(screen->quickStrip->isVisible());
    screen->onNotification(nullptr, isImageSDK::NOTIFY_PROTOCOL_SELECTED, dataFor(screen, "mpr"));
    EXPECT_FALSE(screen->quickStrip->isVisible());
}

TEST_F(ViewerScreenTest, TheStripsInformationMenuKeepsClearOfTheScreensEdges) {
    writeVolume("ct", 6);
    imageViewerPC* screen = pushScreen("ct");
    ASSERT_TRUE(pumpUntil([&] { return settled(screen); }));
    isImageSDK::KeyViewProperty* active = screen->currentMultiViewer()->getActiveProperty();
    ASSERT_NE(active, nullptr);
    NSUI::NSNotificationData* ask = dataFor(screen, "");
    ask->setObject(dynamic_cast<Node*>(active->getViewer()));
    screen->onNotification(nullptr, isImageSDK::NOTIFY_QUICK_TOOL_OPEN, ask);
    ASSERT_NE(screen->quickStrip, nullptr);
    const float width = screen->getContentSize().width;
    const float strip = screen->quickStrip->getContentSize().width;
    // The strip at the right edge, in the middle, and wider to the left than the screen allows.
    for (const float stripX : {width - strip, (width - strip) * 0.5f, -strip}) {
        SCOPED_TRACE(stripX);
        screen->quickStrip->setPositionX(stripX);
        screen->onNotification(nullptr, studydb::NOTIFY_DICOM_MENU_OPEN, dataFor(screen, ""));
        auto* menu = dynamic_cast<NSUI::NSMenu*>(screen->getChildByNameDeep("dcmMenu"));
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->isVisible());
        const float left = menu->getPositionX();
        const float right = left + menu->getMenuSize().width;
        EXPECT_GE(left, 10.0f);
        EXPECT_LE(right, width - 10.0f);
        if (stripX + strip - 200.0f + menu->getMenuSize().width <= width - 10.0f &&
            stripX + strip - 200.0f >= 10.0f) {
            EXPECT_EQ(left, stripX + strip - 200.0f) << "where it fits it opens by the strip";
        }
        screen->showMenu("dcmMenu", false);
    }
}

// A touch asks for the strip a frame later. A layout applied in between (the protocol applied
// again once the series is cached) removes the viewer that asked: no strip may open for it, as
// its buttons would reach no viewer.
TEST_F(ViewerScreenTest, AStripAskedForByAViewerALayoutRemovedStaysClosed) {
    writeVolume("ct", 6);
    imageViewerPC* screen = pushScreen("ct");
    ASSERT_TRUE(pumpUntil([&] { return settled(screen); }));
    isImageSDK::appManager* region = screen->currentRegion();
    ASSERT_EQ(region->getProtocolCode(), isImageSDK::PROTOCOL_MPR);
    const auto askForStrip = [&] {
        auto* viewer =
            dynamic_cast<Node*>(screen->currentMultiViewer()->getActiveProperty()->getViewer());
        NSUI::NSNotificationData* ask = dataFor(screen, "");
        ask->setObject(viewer);
        NSUI::NSNotificationCenter::getInstance()->postNotification(
            viewer, isImageSDK::NOTIFY_QUICK_TOOL_OPEN, ask, nullptr, true);
        return viewer->getRefID();
    };

    askForStrip();
    region->applyProtocol(isImageSDK::PROTOCOL_MPR2);
    pumpFrames(3);
    EXPECT_TRUE(screen->quickStrip == nullptr || !screen->quickStrip->isVisible());

    // A viewer of the new layout gets its strip.
    const unsigned int asking = askForStrip();
    pumpFrames(3);
    ASSERT_NE(screen->quickStrip, nullptr);
    EXPECT_TRUE(screen->quickStrip->isVisible());
    EXPECT_EQ(screen->quickStrip->getViewId(), asking);
}
