/*
 * Builds the corner texts that one image viewer's overlay actor shows, and keeps the full-info
 * switch and the last view label. update clears the overlay's corners and adds texts to corners 1,
 * 7 and 3, plus three cine buttons. Each text is grouped with the viewer and bound to a
 * notification key, so posts for that viewer fill it in. switchFullInfo only stores the setting
 * and clears the corners; the rebuild waits for rebuildIfAsked at the viewer's next frame.
 * postViewLabel stores the label that update reuses while the viewer has no view type yet.
 */
#include "imagesdk/viewers/isViewerImageOverlay.h"

#include <string>

#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/data/isSliceInfo.h"
#include "imagesdk/render/isActorImage.h"
#include "imagesdk/render/isActorManager.h"
#include "imagesdk/render/isActorOverlay.h"
#include "imagesdk/render/isNodeOverlaySprite.h"
#include "imagesdk/render/isNodeOverlayText.h"
#include "imagesdk/viewers/isSeriesInfoReader.h"
#include "imagesdk/viewers/isViewerImage.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/UILocalConfig.h"

namespace isImageSDK {

namespace {

// Below this width or height the window shows only the slice location.
constexpr float kSmallOverlay = 250.0f;
// Key that switchFullInfo writes as "1" or "0".
constexpr const char* kFullInfoSetting = "sdk_show_dcmFullInfo";
// Name given to the view label text so that postViewLabel can find it again with findText.
constexpr const char* kViewLabelName = "viewLabel";

// Modality codes whose overlay shows the slice location.
bool showsLocation(int modality) {
    return modality == 0 || modality == 1 || modality == 3;
}

}  // namespace

isViewerImageOverlay::isViewerImageOverlay(isViewerImage& viewer) : viewer(viewer) {}

void isViewerImageOverlay::init() {
    // A rebuild asked before init is dropped; the first update builds the texts anyway.
    rebuildAsked = false;
    NSUI::UILocalConfig config;
    showFullInfo = config.isDcmFullInfoShown();
}

void isViewerImageOverlay::update(bool showButtons) {
    isImageData* data = viewer.getImageData();
    isActorManager* actors = viewer.getActorManager();
    if (data == nullptr || actors == nullptr) {
        return;
    }
    isActorOverlay* overlay = actors->getOverlayActor();
    if (overlay == nullptr) {
        return;
    }
    overlay->clearCorners();
    const isSliceInfo* first = data->getSlice(0);
    // With no first slice the modality is 7, which showsLocation rejects, so no slice location
    // text is added.
    const int modality = first != nullptr ? first->modality : 7;
    // Adds a text to a corner with its initial value and binds it to the key with the prefix and
    // suffix; the last bind argument is true only for the ww/wl key. It returns null when the
    // overlay gives no text, so callers that name or reorder the text check for that first.
    const auto addText = [this, overlay](int corner, unsigned key, const std::string& initial,
                                         const std::string& prefix, const std::string& suffix,
                                         const cocos2d::Color4B* colour) {
        isNodeOverlayText* text = overlay->addCornerText(corner, initial);
        if (text == nullptr) {
            return text;
        }
        text->setGroup(&viewer);
        text->bindNotification(initial, prefix, suffix, key, key == NOTIFY_WWWL_TEXT);
        if (colour != nullptr) {
            text->setTextColor(*colour);
        }
        return text;
    };
    const cocos2d::Color4B orange = cocos2d::Color4B::ORANGE;
    const cocos2d::Color4B yellow = cocos2d::Color4B::YELLOW;
    const cocos2d::Size size = viewer.getContentSize();
    isActorImage* imageActor = viewer.getImageActor();
    // Example: a 240 x 600 cell has a width under 250, so it gets at most the slice location text
    // and none of the study, ww/wl or button items.
    if (size.width < kSmallOverlay || size.height < kSmallOverlay) {
        if (showsLocation(modality)) {
            addText(1, NOTIFY_OVERLAY_SLICE, "", " ", "", &orange);
        }
        // The small layout still falls through to the study label and postViewInfo below.
        overlay->relayout();
    } else {
        // Built while the viewer takes new data, before it has chosen its plane: the label it
        // gave last stands until it gives the new one.
        const std::string label =
            viewer.type == VIEW_NONE && !viewLabel.empty() ? viewLabel : viewTypeLabel(viewer.type);
        if (isNodeOverlayText* text = addText(1, NOTIFY_ORIENT_LABEL, label, " ", "", &orange)) {
            text->setName(kViewLabelName);
        }
        addText(1, NOTIFY_OVERLAY_LOAD_PERCENT, "", "", "", nullptr);
        // Each further text in corner 1 is preceded by createCornerPanels(1); the load percent
        // text needs none, so it follows the view label directly.
        if (showFullInfo) {
            overlay->createCornerPanels(1);
            addText(1, NOTIFY_OVERLAY_STUDY_ID, "", " Ex:", "", nullptr);
            overlay->createCornerPanels(1);
            addText(1, NOTIFY_OVERLAY_SERIES_ID, "", " Se:", "", nullptr);
        }
        if (showsLocation(modality)) {
            overlay->createCornerPanels(1);
            addText(1, NOTIFY_OVERLAY_SLICE, "", " ", "", &orange);
        }
        // Only a volume adds the thickness pair, and only then does the ww/wl pair get a panel of
        // its own.
        bool bottomStarted = false;
        if (data->isVolume()) {
            addText(7, NOTIFY_OVERLAY_FIXED_LABEL, " Thk:", "", "", nullptr);
            addText(7, NOTIFY_OVERLAY_LINE_9093, "", "", "", &orange);
            bottomStarted = true;
        }
        if (bottomStarted) {
            overlay->createCornerPanels(7);
        }
        addText(7, NOTIFY_OVERLAY_FIXED_LABEL, " ww/wl:", "", "", nullptr);
        if (isNodeOverlayText* level = addText(7, NOTIFY_WWWL_TEXT, " ", "", "", &yellow)) {
            // The ww/wl value is drawn one step above its siblings in z order.
            level->setLocalZOrder(level->getLocalZOrder() + 1);
        }
        bool topRightStarted = false;
        const auto topRight = [&](unsigned key, bool shown) {
            if (!shown) {
                return;
            }
            if (topRightStarted) {
                overlay->createCornerPanels(3);
            }
            topRightStarted = true;
            addText(3, key, "", "", " ", nullptr);
        };
        topRight(NOTIFY_OVERLAY_HOSPITAL, showFullInfo);
        topRight(NOTIFY_OVERLAY_SERIES_TIME, true);
        topRight(NOTIFY_OVERLAY_PATIENT, showFullInfo);
        topRight(NOTIFY_OVERLAY_PATIENT_INFO, true);
        topRight(NOTIFY_OVERLAY_IMAGE_DESC, showFullInfo);
        overlay->createCornerPanels(3);
        struct Button {
            const char* image;
            unsigned key;
            const char* name;
        };
        const Button buttons[] = {{"imageSDK/leftArrow.png", NOTIFY_OVERLAY_PRIOR, "multi_prior"},
                                  {"imageSDK/play.png", NOTIFY_CINE_BUTTON, "multi_status"},
                                  {"imageSDK/rightArrow.png", NOTIFY_OVERLAY_NEXT, "multi_next"}};
        for (const Button& button : buttons) {
            if (isNodeOverlaySprite* sprite = overlay->addPlayButton()) {
                // The image path is passed for both image arguments and as the last argument.
                sprite->bindNotification(button.image, button.image, button.key, button.image);
                sprite->setName(button.name);
            }
        }
        overlay->relayout();
        // With showButtons false the buttons keep whatever visibility they were created with.
        // Otherwise the three are shown only when the shown slice has more than one frame.
        if (showButtons) {
            const isSliceInfo* shown = viewer.getShownSlice();
            const bool multiFrame = shown != nullptr && shown->frames > 1;
            for (const Button& button : buttons) {
                overlay->setTextVisible(button.name, multiFrame);
            }
        }
    }
    const std::string& label = data->getFirstPhase()->getLabel();
    // An empty label starts the series info reader for this data and viewer instead.
    if (!label.empty()) {
        overlay->setStudyInfo(label);
    } else {
        isSeriesInfoReader::instance().start(data, &viewer);
    }
    // New texts start empty: the actor that shows this data fills them with what it shows now.
    if (imageActor != nullptr && imageActor->getImageData() == data) {
        imageActor->postViewInfo();
    }
}

void isViewerImageOverlay::switchFullInfo(bool show) {
    if (showFullInfo == show) {
        return;
    }
    // The setting is written before anything else, so it holds even if the viewer has no overlay
    // actor.
    NSUI::UILocalConfig().setStringForKey(kFullInfoSetting, show ? "1" : "0");
    showFullInfo = show;
    if (viewer.getActorManager() != nullptr) {
        if (isActorOverlay* overlay = viewer.getActorManager()->getOverlayActor()) {
            // The old texts go at once; the new ones are built at the next rebuildIfAsked, not
            // here.
            overlay->clearCorners();
        }
    }
    rebuildAsked = true;
}

void isViewerImageOverlay::rebuildIfAsked() {
    if (rebuildAsked) {
        // The flag is cleared before update, so a rebuild runs once per switch.
        rebuildAsked = false;
        update(true);
    }
}

void isViewerImageOverlay::postViewLabel(const char* label) {
    // Stored first, so an update that runs while the viewer's type is VIEW_NONE keeps showing this
    // label.
    viewLabel = label;
    NSUI::NSNotificationCenter* centre = NSUI::NSNotificationCenter::getInstance();
    // Posts wait their turn in the centre's queue, one a frame: the cell's own text changes now,
    // and a label the viewer gave before and is still waiting can no longer overwrite it.
    centre->cancelPending(nullptr, NOTIFY_ORIENT_LABEL, &viewer);
    if (isActorManager* actors = viewer.getActorManager()) {
        if (isActorOverlay* overlay = actors->getOverlayActor()) {
            // findText may return a node of another kind; only a text node gets the value.
            if (auto* text = dynamic_cast<isNodeOverlayText*>(overlay->findText(kViewLabelName))) {
                text->setValue(label);
            }
        }
    }
    centre->postString(nullptr, NOTIFY_ORIENT_LABEL, label, &viewer, false);
}

}  // namespace isImageSDK
