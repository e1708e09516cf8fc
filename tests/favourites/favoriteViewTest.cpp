/*
 * Tests for favoriteView, the viewer for a favourite's DICOM file, set 300 to the right in a 660 ×
 * 640 box. The fixture writes the message panel's layout into a temporary folder that is searched
 * first, then creates the view, sets up its tools and lets a frame pass. The tests open files
 * through openFile() and read back the message text, the tool bar, the window-level menu and
 * presets, the viewer node, the window level, and the label that says what a slab shows.
 * writeFile() makes 8 × 8 DICOM files of a given modality and, optionally, series description.
 */
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/2d/Label.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "favourites/FavoriteViewerTools.h"
#include "favourites/favoriteView.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/viewers/appManager.h"
#include "imagesdk/viewers/isViewerMulti.h"
#include "tests/favourites/FavouritesFixture.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/TempDir.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/UIJson.h"

namespace fs = std::filesystem;
using cocos2d::Size;
using cocos2d::Vec2;

namespace {

// The message panel's layout as the viewer screen ships it: a box with its "intro" text.
const char* const kMessageLayout = R"({ "version": 1, "root": {
  "type": "Layout", "name": "noSupport", "size": [420, 120], "anchor": [0, 0],
  "children": [ { "type": "Text", "name": "intro", "text": "", "fontSize": 22 } ] } })";

class FavoriteViewTest : public favtest::FavouritesTest {
protected:
    void SetUp() override {
        favtest::FavouritesTest::SetUp();
        // The layout must exist and its folder be searched first (true puts it at the front)
        // before the view is created.
        std::ofstream(layouts.str() + "noSupport.csb") << kMessageLayout;
        cocos2d::FileUtils::getInstance()->addSearchPath(layouts.str(), true);
        view = favoriteView::create();
        view->setPosition(Vec2(300.0f, 0.0f));
        view->setContentSize(Size(660.0f, 640.0f));
        scene->addChild(view);
        // Tools are set up only after the view has its size and parent, and a frame lets the
        // layout settle.
        view->setupTools();
        frames();
    }

    std::string writeFile(const std::string& name, const std::string& modality,
                          const std::string& seriesDescription = "") {
        bvtest::DicomFixture fixture;
        fixture.columns = 8;
        fixture.rows = 8;
        fixture.modality = modality;
        if (!seriesDescription.empty()) {
            // Captures the description by value because the hook runs later, when the file is
            // written.
            fixture.customise = [seriesDescription](DcmDataset& dataset) {
                dataset.putAndInsertString(DCM_SeriesDescription, seriesDescription.c_str());
            };
        }
        const std::string path = layouts.str() + name;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function.
        EXPECT_TRUE(fixture.write(path));
        return path;
    }

    // Returns "(hidden)" when the panel is absent or hidden, otherwise its intro text.
    std::string message() {
        cocos2d::Node* panel = view->getChildByName(favoriteView::kMessageName);
        if (panel == nullptr || !panel->isVisible()) {
            return "(hidden)";
        }
        return dynamic_cast<cocos2d::ui::Text*>(panel->getChildByNameDeep("intro"))->getString();
    }

    // Null when no node has that name or the node is not a Button.
    cocos2d::ui::Button* tool(const char* name) {
        return dynamic_cast<cocos2d::ui::Button*>(view->getChildByNameDeep(name));
    }

    bvtest::TempDir layouts;
    favoriteView* view = nullptr;
};

}  // namespace

TEST_F(FavoriteViewTest, TheToolBarRunsDownTheRightEdge) {
    cocos2d::Node* bar = view->getToolPanel();
    ASSERT_NE(bar, nullptr);
    // The bar sits at 660 − 80 = 580 and takes the view's full height.
    EXPECT_EQ(bar->getPosition(), Vec2(580.0f, 0.0f));
    EXPECT_EQ(bar->getContentSize(), Size(80.0f, 640.0f));
    for (const char* name : {"btnCmdSelection", "btnCmdFlipX", "btnCmdWL", "btnCmdCapture"}) {
        ASSERT_NE(tool(name), nullptr) << name;
        // Each listed tool sits at z-order 100 and is visible, while remove-ROI starts hidden.
        EXPECT_EQ(tool(name)->getLocalZOrder(), 100) << name;
        EXPECT_TRUE(tool(name)->isVisible()) << name;
    }
    EXPECT_FALSE(tool("btnCmdRemoveROI")->isVisible());
}

TEST_F(FavoriteViewTest, FilesThatCannotBeShownSaySoAndAValidOneHidesTheMessage) {
    // An empty path asks for a file, and a file that is not DICOM says so and leaves no file path.
    view->openFile("");
    EXPECT_EQ(message(), favoriteView::kSelectFile);
    const std::string broken = layouts.str() + "broken.dcm";
    std::ofstream(broken) << "not DICOM";
    view->openFile(broken);
    EXPECT_EQ(message(), favoriteView::kNotValid);
    EXPECT_EQ(view->getFilePath(), "");

    const std::string ct = writeFile("ct.dcm", "CT");
    view->openFile(ct);
    // A valid CT hides the message and keeps its path. Its window-level presets start with
    // "Abdomen".
    EXPECT_EQ(message(), "(hidden)");
    EXPECT_EQ(view->getFilePath(), ct);
    ASSERT_FALSE(view->getPresets().empty());
    EXPECT_EQ(view->getPresets().front().name, "Abdomen");
}

TEST_F(FavoriteViewTest, AnotherModalityRebuildsTheWindowLevelMenuWithItsPresets) {
    view->openFile(writeFile("ct.dcm", "CT"));
    view->onButtonClick(tool("btnCmdWL"));
    cocos2d::Node* menu = view->getChildByNameDeep("windowLevelMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    // The menu opens 100 left of and 250 below the window-level button.
    EXPECT_EQ(menu->getPosition(), tool("btnCmdWL")->getPosition() + Vec2(-100.0f, -250.0f));

    // While a menu is open any tool button only closes it.
    view->onButtonClick(tool("btnCmdClut"));
    EXPECT_FALSE(menu->isVisible());
    // The click on the colour-table tool closed the open menu and built no colour-table menu.
    EXPECT_EQ(view->getChildByNameDeep("clutMenu"), nullptr);

    view->openFile(writeFile("mr.dcm", "MR"));
    // A file of another modality drops the old menu. Its presets now start with "20/40".
    EXPECT_EQ(view->getChildByNameDeep("windowLevelMenu"), nullptr);
    EXPECT_EQ(view->getPresets().front().name, "20/40");
}

TEST_F(FavoriteViewTest, TheFirstValidFileMakesTheViewerAndLaterOnesReuseIt) {
    view->openFile(writeFile("ct.dcm", "CT"));
    isImageSDK::isViewerMulti* viewer = view->getViewerMulti();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->getParent(), view);
    EXPECT_TRUE(viewer->isVisible());
    // The image region is the view less the 80-wide tool bar: 580 × 640.
    EXPECT_EQ(view->getRegion()->getRect(), cocos2d::Rect(0.0f, 0.0f, 580.0f, 640.0f));

    // A message hides the image; the next valid file shows it again in the same viewer.
    view->openFile(layouts.str() + "missing.dcm");
    EXPECT_EQ(message(), favoriteView::kNotValid);
    EXPECT_FALSE(viewer->isVisible());
    view->openFile(writeFile("mr.dcm", "MR"));
    EXPECT_EQ(view->getViewerMulti(), viewer);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(message(), "(hidden)");
    frames();
}

TEST_F(FavoriteViewTest, AWindowLevelEntryChangesTheImageOnlyUnderThePanelsOwnKey) {
    view->openFile(writeFile("ct.dcm", "CT"));
    frames();
    isImageSDK::isViewerMulti* viewer = view->getViewerMulti();
    ASSERT_NE(viewer, nullptr);
    float width = 0.0f;
    float level = 0.0f;
    ASSERT_TRUE(viewer->getWindowLevel(width, level));
    // Posts a window-level apply carrying key and JSON "ww"/"wl" text, then lets 3 frames pass for
    // delivery.
    const auto apply = [&](unsigned key, float w, float l) {
        auto* data = NSUI::NSNotificationData::create();
        data->setNotificationKey(key, nullptr);
        std::string text;
        NSUI::UIJson::setString(text, "ww", std::to_string(w));
        NSUI::UIJson::setString(text, "wl", std::to_string(l));
        data->stringValue = text;
        NSUI::NSNotificationCenter::getInstance()->postNotification(
            nullptr, isImageSDK::NOTIFY_WW_APPLY, data, nullptr, true);
        frames(3);
    };
    // A key other than the view's own leaves the image's width and level as they were.
    apply(view->key + 1, 123.0f, 45.0f);
    float afterOther = 0.0f;
    float levelOther = 0.0f;
    ASSERT_TRUE(viewer->getWindowLevel(afterOther, levelOther));
    EXPECT_FLOAT_EQ(afterOther, width);
    EXPECT_FLOAT_EQ(levelOther, level);
    // Under the view's own key the image takes width 123 and level 45.
    apply(view->key, 123.0f, 45.0f);
    float afterOwn = 0.0f;
    float levelOwn = 0.0f;
    ASSERT_TRUE(viewer->getWindowLevel(afterOwn, levelOwn));
    EXPECT_FLOAT_EQ(afterOwn, 123.0f);
    EXPECT_FLOAT_EQ(levelOwn, 45.0f);
}

// A favourite of a slab says so over its image; a slice, a favourite kept before favourites said
// what they show ("1") and a file that cannot be shown say nothing.
TEST_F(FavoriteViewTest, AFavouriteOfASlabSaysWhatItShows) {
    // The label's text while it is shown, "(none)" otherwise.
    const auto shows = [this]() -> std::string {
        auto* label =
            dynamic_cast<cocos2d::Label*>(view->getChildByName(favouriteViewer::kShowsLabel));
        return label != nullptr && label->isVisible() ? label->getString() : "(none)";
    };
    view->openFile(writeFile("slab.dcm", "CT", "MIP 20 mm"));
    EXPECT_EQ(shows(), "MIP 20 mm");
    auto* label = view->getChildByName(favouriteViewer::kShowsLabel);
    ASSERT_NE(label, nullptr);
    // Over the top middle of the viewer area, left of the tool bar.
    EXPECT_FLOAT_EQ(label->getPositionX(), 290.0f);
    EXPECT_GT(label->getPositionY(), 560.0f);
    EXPECT_LT(label->getPositionY(), 640.0f);
    // A series description of "1" shows no label.
    view->openFile(writeFile("old.dcm", "CT", "1"));
    EXPECT_EQ(shows(), "(none)");
    view->openFile(writeFile("thick.dcm", "CT", "AverageIP 5 mm"));
    EXPECT_EQ(shows(), "AverageIP 5 mm");
    view->openFile(writeFile("slice.dcm", "CT"));
    EXPECT_EQ(shows(), "(none)");
    view->openFile(writeFile("slab2.dcm", "CT", "MIP 10 mm"));
    const std::string broken = layouts.str() + "broken.dcm";
    std::ofstream(broken) << "not DICOM";
    // A file that cannot be shown, opened after a slab, takes the slab's label away.
    view->openFile(broken);
    EXPECT_EQ(shows(), "(none)");
}
