/*
 * Helpers that both favourite viewer screens call for each file. readFile loads the image data and
 * retains it for the caller, showImage puts that data in the host's region viewer, and
 * showWhatItShows writes a slab label over it. The message panel and the tool disk are looked up
 * on the host by a fixed name, made on first use and reused afterwards. A window/level entry
 * opened here answers with the key it was given, and applyWindowLevel compares that key before it
 * touches the viewer.
 */
#include "favourites/FavoriteViewerTools.h"

#include "dcmsdk/dcmReadTag.h"
#include "engine/2d/Label.h"
#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "engine/base/RefPtr.h"
#include "engine/ui/CSLoader.h"
#include "engine/ui/Text.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/data/isSliceInfo.h"
#include "imagesdk/io/isDcmReader.h"
#include "imagesdk/viewers/SlabDescription.h"
#include "imagesdk/viewers/appManager.h"
#include "imagesdk/viewers/isViewerMulti.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/UIJson.h"
#include "toolkit/widgets/NSResponseWindow.h"
#include "viewerscreen/dcmInfoList.h"
#include "viewerscreen/editWW.h"
#include "viewerscreen/toolDisk.h"

namespace favouriteViewer {

namespace {

// Child names: the disk on the host, the desktop entry window checked before opening another, the
// editWW view inside an entry, and the list inside a tag scene or window.
const char* const kToolDisk = "toolDisk";
const char* const kEntryWindow = "editWW";
const char* const kEntryView = "editWW_view";
const char* const kTagList = "dcmInfo";
// Protocol code of one Slice viewer.
const int kSingleSliceProtocol = 6;
// The message is centred in the space above the tool rows.
const float kMessageBottom = 100.0f;
// The slab's words stand this far below the top of the viewer area, clear of the edge letter,
// in the colour of the overlay's slice text, above the viewer and below the message.
const float kShowsBelowTop = 34.0f;
const float kShowsFontSize = 20.0f;
const int kShowsZOrder = 900;

}  // namespace

// The output image is updated before its slice count is checked. On failure the reader is released
// and the data is not retained. On success the caller owns one reference and must release it.
// `kind` becomes -1 when slice 0 is null.
isImageSDK::isImageData* readFile(const std::string& path, int* kind) {
    isImageSDK::isDcmReader* reader = isImageSDK::isDcmReader::create();
    if (reader == nullptr) {
        return nullptr;
    }
    reader->setFileName(path);
    reader->update();
    isImageSDK::isImageData* data = reader->getOutputImage();
    if (data != nullptr) {
        data->update();
    }
    if (data == nullptr || data->getNumberOfSlices() < 1) {
        reader->release();
        return nullptr;
    }
    // The caller's own reference is taken here, before the reader is released at the end.
    data->retain();
    data->update();
    isImageSDK::isSliceInfo* first = data->getSlice(0);
    if (kind != nullptr) {
        *kind = first != nullptr ? first->modality : -1;
    }
    reader->release();
    return data;
}

void showWhatItShows(cocos2d::Node* host, const std::string& path, const cocos2d::Rect& rect) {
    std::string shows;
    dcmSDK::dcmReadTag tags;
    if (tags.setFile(path.c_str())) {
        // If the file cannot be read, `shows` stays empty and the same isSlabDescription check
        // below decides. Example of the trim: "ABC " followed by a zero byte becomes "ABC".
        shows = tags.getTagValue(0x0008, 0x103E);
        // Trailing padding of the even-length value.
        while (!shows.empty() && (shows.back() == ' ' || shows.back() == '\0')) {
            shows.pop_back();
        }
    }
    // The lookup happens before the check, so a label left by an earlier slab file is hidden when
    // the new file is not a slab.
    auto* label = dynamic_cast<cocos2d::Label*>(host->getChildByName(kShowsLabel));
    if (!isImageSDK::isSlabDescription(shows)) {
        if (label != nullptr) {
            label->setVisible(false);
        }
        return;
    }
    if (label == nullptr) {
        label = cocos2d::Label::createWithSystemFont("", "", kShowsFontSize);
        label->setName(kShowsLabel);
        // A top-centre anchor makes the position below hang the text down from the viewer's top
        // edge.
        label->setAnchorPoint(cocos2d::Vec2(0.5f, 1.0f));
        label->setTextColor(cocos2d::Color4B::ORANGE);
        host->addChild(label, kShowsZOrder);
    }
    label->setString(shows);
    // Example: a rect 0,0 to 944x600 puts the text's top at y 566, centred at x 472.
    label->setPosition(cocos2d::Vec2(rect.getMidX(), rect.getMaxY() - kShowsBelowTop));
    label->setVisible(true);
}

isImageSDK::isViewerMulti* showImage(cocos2d::Node* host, void* observer,
                                     isImageSDK::appManager* region,
                                     isImageSDK::isViewerMulti* viewer,
                                     isImageSDK::isImageData* data, const cocos2d::Rect& rect,
                                     const NSUI::NSNotificationCallback& onEditOpen) {
    // A later file only swaps the data and makes the viewer visible again, undoing
    // showMessagePanel's hide. The observer is registered only on the creating path, so it is
    // added once per viewer.
    if (viewer != nullptr) {
        viewer->setVisible(true);
        region->setImageData(data);
        return viewer;
    }
    region->setImageDataWithProtocol(data, rect, kSingleSliceProtocol);
    viewer = region->getViewerMulti();
    if (viewer != nullptr) {
        // The viewer is added to the host only when the region has not already parented it.
        if (viewer->getParent() == nullptr) {
            host->addChild(viewer);
        }
        NSUI::NSNotificationCenter::getInstance()->addObserver(observer, viewer, onEditOpen,
                                                               isImageSDK::NOTIFY_EDIT_WW_OPEN);
    }
    return viewer;
}

bool showMessage(cocos2d::Node* host, const char* name, int zOrder, const std::string& text) {
    cocos2d::Node* message = host->getChildByName(name);
    // An empty text with no panel yet creates nothing and returns false.
    if (message == nullptr) {
        if (text.empty()) {
            return false;
        }
        message = cocos2d::CSLoader::createNode(kMessageLayout);
        if (message == nullptr) {
            return false;
        }
        const cocos2d::Size& size = host->getContentSize();
        const cocos2d::Size& own = message->getContentSize();
        // The panel is placed only once, at creation. Example: host 1000x700 and panel 400x200
        // give x 300 and y (700-100-200)/2+100 = 300.
        message->setPosition(
            cocos2d::Vec2((size.width - own.width) / 2.0f,
                          (size.height - kMessageBottom - own.height) / 2.0f + kMessageBottom));
        host->addChild(message, zOrder, name);
    }
    if (auto* intro = dynamic_cast<cocos2d::ui::Text*>(message->getChildByNameDeep("intro"))) {
        intro->setString(text);
    }
    // Visibility follows the text, and true is returned for a hide as well as a show.
    message->setVisible(!text.empty());
    return true;
}

toolDisk* toolDiskOf(cocos2d::Node* host, isImageSDK::isViewerMulti* viewer,
                     const std::list<isImageSDK::WindowLevelPreset>& presets) {
    auto* disk = dynamic_cast<toolDisk*>(host->getChildByNameDeep(kToolDisk));
    if (disk == nullptr) {
        disk = toolDisk::create();
        host->addChild(disk);
        disk->setName(kToolDisk);
        disk->setVisible(false);
        disk->setPosition(cocos2d::Vec2::ZERO);
    }
    // The target is reassigned on every call, so a reused disk follows the current viewer.
    disk->target = viewer;
    if (disk->getPresets().empty()) {
        for (const isImageSDK::WindowLevelPreset& preset : presets) {
            disk->addWindowLevelPreset(preset.name, preset.width, preset.level);
        }
    }
    return disk;
}

void openTagList(cocos2d::Node* host, isImageSDK::isViewerMulti* viewer) {
    const std::string path = viewer != nullptr ? viewer->getCurrentImageFile() : std::string();
    if (path.size() <= 2) {
        return;
    }
    if (AppConfig::getInstance()->isPhone) {
        cocos2d::Scene* scene = dcmInfoList::createScene();
        // If no list is found, the scene is still pushed without a path.
        if (auto* list = dynamic_cast<dcmInfoList*>(scene->getChildByNameDeep(kTagList))) {
            list->setFilePath(path);
        }
        cocos2d::Director::getInstance()->pushScene(scene);
    } else if (NSUI::NSResponseWindow* window = dcmInfoList::createWindow()) {
        if (auto* list = dynamic_cast<dcmInfoList*>(window->getChildByNameDeep(kTagList))) {
            list->setFilePath(path);
        }
        host->addChild(window);
    }
}

void openWindowLevelEntry(cocos2d::Node* host, isImageSDK::isViewerMulti* viewer, unsigned key) {
    // Only the desktop window carries this name and lives on the host, so this check guards
    // against a second window. The phone scene is never found here.
    if (host->getChildByName(kEntryWindow) != nullptr) {
        return;
    }
    const bool phone = AppConfig::getInstance()->isPhone;
    cocos2d::Node* entry = nullptr;
    if (phone) {
        entry = editWWScene::create();
    } else {
        NSUI::NSResponseWindow* window = editWW::createWindow();
        if (window != nullptr) {
            window->setName(kEntryWindow);
            host->addChild(window);
        }
        entry = window;
    }
    if (entry == nullptr) {
        return;
    }
    if (auto* values = dynamic_cast<editWW*>(entry->getChildByNameDeep(kEntryView))) {
        float width = 0.0f;
        float level = 0.0f;
        // The current values are filled in only when the viewer reports them. Otherwise the entry
        // keeps its own values.
        if (viewer != nullptr && viewer->getWindowLevel(width, level)) {
            values->setValues(width, level);
        }
        if (viewer != nullptr) {
            // The RefPtr holds the viewer for as long as the entry keeps the range callback.
            values->setValueRangeSource(
                [viewer = cocos2d::RefPtr<isImageSDK::isViewerMulti>::retained(viewer)](
                    float& lowest, float& highest) {
                    return viewer->getValueRange(lowest, highest);
                });
        }
        // The entry's answer carries this key, and applyWindowLevel matches it.
        values->setNotificationKey(key, nullptr);
    }
    if (phone) {
        // The cast holds because `entry` came from editWWScene::create on the phone path.
        cocos2d::Director::getInstance()->pushScene(static_cast<cocos2d::Scene*>(entry));
    }
}

bool applyWindowLevel(isImageSDK::isViewerMulti* viewer, NSUI::NSNotificationData* data,
                      unsigned key) {
    if (data == nullptr || data->key != key || viewer == nullptr) {
        return false;
    }
    // The answer is JSON in stringValue, with a missing field read as 0. Example: "ww" 400 and
    // "wl" 40 give setWindowLevel(400, 40), and then the viewer command runs.
    viewer->setWindowLevel(NSUI::UIJson::getFloat(data->stringValue, "ww", 0.0f),
                           NSUI::UIJson::getFloat(data->stringValue, "wl", 0.0f));
    viewer->runCommand(isImageSDK::NOTIFY_VIEW_CMD_9035, nullptr);
    return true;
}

}  // namespace favouriteViewer
