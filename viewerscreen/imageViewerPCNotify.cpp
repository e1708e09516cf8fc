/*
 * Routes the notifications this screen receives to its handlers, and builds the windows and
 * controls those handlers open. Several cases act only when the data's key equals the screen's
 * key; others act for any sender. The series chooser and the desktop window-level editor are added
 * as named children, so a second request finds the open one; on phones the editor and DICOM info
 * are pushed as scenes instead. The quick tool strip is created once, moved to whichever viewer
 * asks for it and hidden while a capture is read. Captures and favourite saves play the shutter
 * sound, and the favourite's DICOM file is written by a background job.
 */
#include <algorithm>
#include <cstdint>

#include "app/selectSeries.h"
#include "engine/2d/Label.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/Director.h"
#include "engine/base/RefPtr.h"
#include "engine/ui/Button.h"
#include "imagesdk/data/ProtocolList.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/data/isSliceInfo.h"
#include "imagesdk/viewers/KeyViewProperty.h"
#include "imagesdk/viewers/appManager.h"
#include "imagesdk/viewers/isViewer.h"
#include "imagesdk/viewers/isViewerBrowser.h"
#include "imagesdk/viewers/isViewerMulti.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dataService.h"
#include "studydb/dicomDB.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/CaptureRoutines.h"
#include "toolkit/core/NSLanguage.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/TextRoutines.h"
#include "toolkit/core/UIJson.h"
#include "toolkit/widgets/NSMenu.h"
#include "toolkit/widgets/NSResponseWindow.h"
#include "viewerscreen/FavoriteDicomWriter.h"
#include "viewerscreen/dcmInfoList.h"
#include "viewerscreen/editWW.h"
#include "viewerscreen/imageViewerPC.h"
#include "viewerscreen/quickTool.h"

using cocos2d::Node;

namespace {

// The chooser's local z order, above the reformat status label and its circle; it is capped at
// this size.
constexpr int kChooserZ = 100010;
constexpr float kChooserWidth = 500.0f;
constexpr float kChooserHeight = 700.0f;
// The status label sits one step above its red circle.
constexpr int kStatusZ = 10000;
constexpr int kStatusBackZ = 9999;
constexpr const char* kShutter = "res/dingdong.wav";
// The DICOM menu opens this far left of the strip's right end and this far above it.
constexpr float kDicomMenuLeft = 200.0f;
constexpr float kDicomMenuUp = 30.0f;
// Room kept between the DICOM menu and the screen's edges.
constexpr float kDicomMenuMargin = 10.0f;
constexpr float kReplacedHintSeconds = 5.0f;

}  // namespace

// data may be null: text then is empty, value 0 and forThisScreen false, so the cases that
// dereference data behind forThisScreen never see null.
void imageViewerPC::onNotification(cocos2d::Ref*, unsigned notificationKey,
                                   NSUI::NSNotificationData* data) {
    using namespace isImageSDK;
    const bool forThisScreen = data && data->key == key;
    const std::string text = data ? data->stringValue : std::string();
    const int value = data ? data->intValue : 0;
    switch (static_cast<int>(notificationKey)) {
    case NSUI::NOTIFY_CAPTURE_SAVED:
    case NOTIFY_FAVORITE_SAVED:
        updateFavoriteBadge(-1);
        break;
    case NOTIFY_SERIES_LOADED:
        onSeriesLoaded(data);
        break;
    case studydb::NOTIFY_QUICK_CAPTURE:
        if (forThisScreen) {
            captureArea(NOTIFY_CAPTURE_VIEW);
        }
        break;
    case studydb::NOTIFY_SERIES_CHOSEN:
        // Reloads for any sender, without the key test.
        reload(text);
        break;
    case studydb::NOTIFY_SERIES_IMAGE_REPLACED:
        // The screen keeps the pixels it loaded; the reader learns that the library now holds
        // other ones, which the series shows when it is opened again.
        if (showsSeries(text)) {
            showMessage(NSUI::getLocalizedString("seriesImageReplaced"), kReplacedHintSeconds);
        }
        break;
    case NOTIFY_CHOOSE_PATIENT:
        onChoosePatient();
        break;
    case NOTIFY_WW_APPLY:
        if (forThisScreen) {
            onWindowLevelApply(text);
        }
        break;
    case NOTIFY_CAPTURE_SCREEN:
    case NOTIFY_CAPTURE_ALL:
    case NOTIFY_CAPTURE_VIEW:
        // The notification key itself tells captureArea which area to read.
        captureArea(static_cast<int>(notificationKey));
        break;
    case NOTIFY_CINE_PLAYING:
        onCineState(value);
        break;
    case NOTIFY_ROI_COUNT_CHANGED:
        onRoiCountChanged();
        break;
    case NOTIFY_VIEW_ACTIVATED:
        refreshWindowLevelPresets();
        break;
    case NOTIFY_VIEW_CAPTURED:
        if (forThisScreen) {
            saveFavorite(data);
        }
        break;
    case NOTIFY_SERIES_CACHED:
        if (forThisScreen) {
            onSeriesCached();
        }
        break;
    case NOTIFY_ACTIVE_CELL_VOLUME:
        onCellMaximized(value);
        break;
    case NOTIFY_PROTOCOL_SELECTED:
        // The 4D panel is shown with true unless the selected protocol's code is 8, the value the
        // load code names kCompare4d.
        show4DPanel(protocolTypeCode(text) != 8);
        hideQuickStrip();
        break;
    case studydb::NOTIFY_DICOM_MENU_OPEN:
        if (forThisScreen && quickStrip) {
            if (NSUI::NSMenu* menu = showMenu("dcmMenu", true)) {
                // Its texts are wider than the strip's end leaves: at the screen's right edge the
                // menu moves left so that its texts keep clear of the edge.
                const float rightmost =
                    getContentSize().width - menu->getMenuSize().width - kDicomMenuMargin;
                const float x =
                    std::max(kDicomMenuMargin,
                             std::min(quickStrip->getPositionX() +
                                          quickStrip->getContentSize().width - kDicomMenuLeft,
                                      rightmost));
                menu->setPosition(cocos2d::Vec2(x, quickStrip->getPositionY() + kDicomMenuUp));
            }
        }
        break;
    case NOTIFY_EDIT_WW_OPEN:
        openWindowLevelEditor();
        break;
    case NOTIFY_DCM_INFO_OPEN:
        openDicomInfo();
        break;
    case NOTIFY_QUICK_TOOL_OPEN:
        if (forThisScreen) {
            onQuickToolOpen(data);
        }
        break;
    case NOTIFY_QUICK_TOOL_ANCHOR:
        if (forThisScreen && quickStrip) {
            onQuickToolAnchor(data);
        }
        break;
    case NOTIFY_VIEWER_REMOVED:
        // A view id of 0 means the strip is on no viewer; it is cleared only when the removed
        // viewer (intValue2) is the one it serves.
        if (forThisScreen && quickStrip && quickStrip->getViewId() != 0 &&
            static_cast<int>(quickStrip->getViewId()) == data->intValue2) {
            quickStrip->clearView();
        }
        break;
    case NOTIFY_PHASE_CHOSEN:
        onPhaseChosen(text);
        break;
    case NOTIFY_SAVE_REFORMAT:
        if (forThisScreen) {
            showReformatStatus(value);
        }
        break;
    default:
        break;
    }
}

void imageViewerPC::onChoosePatient() {
    // Phones get no chooser from this path.
    if (AppConfig::getInstance()->isPhone) {
        return;
    }
    // The chooser is a single window: asking again while it is open changes nothing.
    if (getChildByName("selectSeries")) {
        return;
    }
    selectSeries* chooser = selectSeries::create();
    if (!chooser) {
        return;
    }
    const float w = getContentSize().width;
    const float h = getContentSize().height;
    // Capped at 500 by 700 and hung from the screen's top centre by its top edge.
    chooser->setContentSize(cocos2d::Size(std::min(w, kChooserWidth), std::min(h, kChooserHeight)));
    chooser->setAnchorPoint(cocos2d::Vec2(0.5f, 1.0f));
    chooser->setPosition(cocos2d::Vec2(w * 0.5f, h));
    chooser->setName("selectSeries");
    addChild(chooser, kChooserZ);
    // The mode and owner are set after the chooser joins the screen.
    chooser->initWithMode(0);
    chooser->setOwner(this);
}

void imageViewerPC::hideQuickStrip() {
    if (quickStrip) {
        quickStrip->setVisible(false);
    }
}

void imageViewerPC::onQuickToolOpen(NSUI::NSNotificationData* data) {
    // The request is delivered a frame after the touch: a viewer that a new layout took off the
    // screen meanwhile (itself or the cell holding it) would leave a strip whose buttons reach
    // no viewer.
    auto* view = dynamic_cast<Node*>(data->object);
    // A node no longer running is off the scene.
    if (!view || !view->isRunning()) {
        return;
    }
    // Created on first use with image buttons and no region, then rebuilt below for the viewer
    // that asked.
    if (!quickStrip) {
        quickStrip = quickTool::create();
        if (!quickStrip) {
            return;
        }
        quickStrip->setNotificationKey(key, nullptr);
        quickStrip->buildButtons(quickTool::kKindImage);
        addChild(quickStrip);
    }
    auto* viewer = dynamic_cast<isImageSDK::isViewer*>(data->object);
    isImageSDK::appManager* region = currentRegion();
    if (region) {
        quickStrip->regionRect = region->getRect();
    }
    // VR and MIP viewers get the volume button set; any other viewer, or a node that is no viewer,
    // gets the image set.
    const bool volume =
        viewer && (viewer->type == isImageSDK::VIEW_VR || viewer->type == isImageSDK::VIEW_MIP);
    quickStrip->buildButtons(volume ? quickTool::kKindVolume : quickTool::kKindImage);
    quickStrip->attachToView(view, !viewer || viewer->linked);
    // Re-keyed with the current region now that one may be known.
    quickStrip->setNotificationKey(key, region);
}

void imageViewerPC::onQuickToolAnchor(NSUI::NSNotificationData* data) {
    auto* view = dynamic_cast<Node*>(data->object);
    // Follows only a node still in the tree that is the very view the strip serves.
    if (!view || !view->getParent() || quickStrip->getViewId() != view->getRefID()) {
        return;
    }
    auto* viewer = dynamic_cast<isImageSDK::isViewer*>(data->object);
    quickStrip->attachToView(view, !viewer || viewer->linked);
}

void imageViewerPC::openWindowLevelEditor() {
    if (getChildByName("editWW")) {
        return;
    }
    // On phones the editor is pushed as a scene and is not named, so the guard above covers the
    // desktop window only.
    const bool phone = AppConfig::getInstance()->isPhone;
    cocos2d::Node* form = nullptr;
    if (phone) {
        form = editWWScene::create();
    } else {
        form = editWW::createWindow();
    }
    if (!form) {
        return;
    }
    auto* editor = dynamic_cast<editWW*>(form->getChildByNameDeep("editWW_view"));
    isImageSDK::isViewerMulti* multi = currentMultiViewer();
    if (editor && multi) {
        float width = 0.0f;
        float level = 0.0f;
        // Without an active view the editor starts at width and level 0.
        if (multi->getActiveProperty() != nullptr) {
            multi->getWindowLevel(width, level);
        }
        editor->setValueRangeSource(
            [multi = cocos2d::RefPtr<isImageSDK::isViewerMulti>::retained(multi)](
                float& lowest, float& highest) { return multi->getValueRange(lowest, highest); });
        editor->setValues(width, level);
        editor->setNotificationKey(key, nullptr);
    }
    if (phone) {
        cocos2d::Director::getInstance()->pushScene(static_cast<cocos2d::Scene*>(form));
        return;
    }
    form->setName("editWW");
    addChild(form);
}

void imageViewerPC::openDicomInfo() {
    isImageSDK::isViewerMulti* multi = currentMultiViewer();
    const std::string path = multi ? multi->getCurrentImageFile() : std::string();
    // Paths of at most two characters, including the empty one when no multi-viewer exists, open
    // nothing.
    if (path.size() <= 2) {
        return;
    }
    const bool phone = AppConfig::getInstance()->isPhone;
    cocos2d::Node* form = phone ? static_cast<cocos2d::Node*>(dcmInfoList::createScene())
                                : static_cast<cocos2d::Node*>(dcmInfoList::createWindow());
    if (!form) {
        return;
    }
    if (auto* list = dynamic_cast<dcmInfoList*>(form->getChildByNameDeep("dcmInfo"))) {
        list->setFilePath(path);
    }
    if (phone) {
        cocos2d::Director::getInstance()->pushScene(static_cast<cocos2d::Scene*>(form));
        return;
    }
    addChild(form);
}

void imageViewerPC::onWindowLevelApply(const std::string& text) {
    isImageSDK::isViewerMulti* multi = currentMultiViewer();
    if (!multi) {
        return;
    }
    // Missing "ww" or "wl" keys read as 0.
    multi->setWindowLevel(NSUI::UIJson::getFloat(text, "ww", 0.0f),
                          NSUI::UIJson::getFloat(text, "wl", 0.0f));
    multi->runCommand(isImageSDK::NOTIFY_VIEW_CMD_9035, nullptr);
}

void imageViewerPC::onCineState(int value) {
    auto* play = dynamic_cast<cocos2d::ui::Button*>(getChildByNameDeep("btnCmdPlay"));
    if (!play) {
        return;
    }
    // Values below 1 mean stopped: the play image and kNotPlaying tag; anything else shows pause.
    const char* image = value < 1 ? "imgs/play.png" : "imgs/pause.png";
    play->loadTextures(image, image, image);
    play->setTag(value < 1 ? kNotPlaying : kPlaying);
}

void imageViewerPC::onRoiCountChanged() {
    Node* remove = getChildByNameDeep("btnCmdRemoveROI");
    if (!remove) {
        return;
    }
    isImageSDK::isViewerMulti* multi = currentMultiViewer();
    isImageSDK::KeyViewProperty* active = multi ? multi->getActiveProperty() : nullptr;
    bool selected = false;
    // Only views up to VIEW_OBLIQUE in type order are asked; any other view hides the remove
    // button.
    if (active && active->getViewType() <= isImageSDK::VIEW_OBLIQUE) {
        isImageSDK::isViewerBrowser* browser = isImageSDK::isViewerMulti::browserOf(active);
        selected = browser && browser->hasSelectedROI();
    }
    remove->setVisible(selected);
}

void imageViewerPC::onCellMaximized(int value) {
    // A maximized cell (value of 1 or more) gets panel 2; otherwise 0 for a slice view and 1 for
    // anything else, no multi-viewer included.
    int kind = 2;
    if (value < 1) {
        isImageSDK::isViewerMulti* multi = currentMultiViewer();
        kind = multi && multi->getCurrentViewType() == isImageSDK::VIEW_SLICE ? 0 : 1;
    }
    showToolPanel(kind);
    updateSliceSlider();
}

void imageViewerPC::playShutter() {
    CocosDenshion::SimpleAudioEngine::getInstance()->playEffect(kShutter);
}

void imageViewerPC::saveFavorite(NSUI::NSNotificationData* data) {
    auto* record = static_cast<isImageSDK::isSliceInfo*>(data->buffer);
    if (!record) {
        return;
    }
    // The record is the favourite job's from here on: the data no longer frees it.
    data->buffer = nullptr;
    playShutter();
    const std::string dataRoot = dataService::getInstance()->getDatabase()->getDataRoot();
    // What the viewer showed beyond one slice, in words (a slab's mode and thickness).
    const std::string shows = data->stringValue;
    // The root and text are copied into the job.
    jobs.start([record, dataRoot, shows] { saveFavoriteDicom(record, dataRoot, shows); });
}

void imageViewerPC::captureArea(int captureKey) {
    playShutter();
    const cocos2d::Size window = AppConfig::getInstance()->getWinSize();
    cocos2d::Rect rect(0, 0, 0, 0);
    // Worked case: a 1920 by 1080 window with a 300-wide tool panel and 80-high top bar gives
    // (300, 0, 1620, 1000).
    if (captureKey == isImageSDK::NOTIFY_CAPTURE_ALL) {
        rect = cocos2d::Rect(toolPanelWidth, 0, window.width - toolPanelWidth,
                             window.height - topBarHeight);
    } else if (captureKey == isImageSDK::NOTIFY_CAPTURE_VIEW) {
        isImageSDK::isViewerMulti* multi = currentMultiViewer();
        if (!multi || !multi->getActiveProperty() || !multi->getCurrentViewerRect(rect)) {
            // With no active view or viewer rect the whole window is read.
            rect = cocos2d::Rect(0, 0, window.width, window.height);
        }
    }
    // A capture holds the image and its overlay only: the quick strip over the viewer is left
    // out of the frame that is read, and comes back once it has been read.
    cocos2d::RefPtr<quickTool> strip;
    std::uint64_t stripView = 0;
    if (quickStrip && quickStrip->isVisible()) {
        // Retained so that the callback can still reach the strip after the screen lets it go.
        strip = cocos2d::RefPtr<quickTool>::retained(quickStrip);
        stripView = quickStrip->getViewId();
        quickStrip->setVisible(false);
    }
    NSUI::captureScreenToJpeg(static_cast<int>(rect.origin.x), static_cast<int>(rect.origin.y),
                              static_cast<int>(rect.size.width), static_cast<int>(rect.size.height),
                              [strip, stripView] {
                                  // Unless it was moved off that viewer meanwhile.
                                  if (strip && stripView != 0 && strip->getViewId() == stripView) {
                                      strip->setVisible(true);
                                  }
                              });
}

void imageViewerPC::showReformatStatus(int count) {
    // The label and its red circle are created on the first call, 300 units from the right edge
    // and 30 from the top.
    auto* label = dynamic_cast<cocos2d::Label*>(getChildByName("reformatStatus"));
    if (!label) {
        const cocos2d::Vec2 at(getContentSize().width - 300.0f, getContentSize().height - 30.0f);
        label = cocos2d::Label::createWithSystemFont("", "", 20.0f);
        label->setName("reformatStatus");
        label->setPosition(at);
        label->setAnchorPoint(cocos2d::Vec2(0.5f, 0.5f));
        addChild(label, kStatusZ);
        if (cocos2d::Sprite* back = cocos2d::Sprite::create("res/redCircle.png")) {
            back->setName("reformatStatusBK");
            back->setPosition(at);
            back->setAnchorPoint(cocos2d::Vec2(0.5f, 0.5f));
            back->setScale(0.6f);
            addChild(back, kStatusBackZ);
        }
    }
    // A count of zero or less removes both nodes; a later positive count creates them again.
    if (count <= 0) {
        label->removeFromParent();
        if (Node* back = getChildByName("reformatStatusBK")) {
            back->removeFromParent();
        }
        return;
    }
    label->setString(NSUI::formatString("%i", count));
    label->setVisible(true);
}
