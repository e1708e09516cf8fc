// The command routing of the multi-viewer: which cells each viewer key reaches, the view
// switches that replace a cell's viewer, and what goes on to the parent node.

#include <cstdlib>

#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/render/isActorImage.h"
#include "imagesdk/render/isActorROIBase.h"
#include "imagesdk/render/isInteractorImage.h"
#include "imagesdk/viewers/isViewerBrowser.h"
#include "imagesdk/viewers/isViewerImage.h"
#include "imagesdk/viewers/isViewerMulti.h"
#include "imagesdk/viewers/isViewerVR.h"
#include "imagesdk/vr/isActorVR.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/widgets/UIControlBase.h"

namespace isImageSDK {

namespace {

// Keys outside the inclusive range from kFirstRoutedKey to kLastRoutedKey are dropped at the top
// of onNotification, whether they were posted or passed to runCommand.
constexpr int kFirstRoutedKey = 9001;
constexpr int kLastRoutedKey = 9127;
// How long showRefusal keeps its message box up when a view switch is refused on a maximized cell.
constexpr float kRefusalSeconds = 2.0f;

// registerObservers subscribes to each key here. NOTIFY_VIEW_CYCLE, NOTIFY_PHASE_SET,
// NOTIFY_TOOL_SELECT, NOTIFY_ROI_REMOVE, NOTIFY_CINE_PLAY/PRIOR/NEXT, NOTIFY_ORIENT_BUTTON and
// NOTIFY_FAVORITE_CMD are handled by onNotification but not observed here, so they reach the
// region through runCommand.
const int kObservedKeys[] = {
    NOTIFY_WHEEL_UP,
    NOTIFY_WHEEL_DOWN,
    NOTIFY_SLAB_MODE,
    NOTIFY_SLAB_ORIGINAL,
    NOTIFY_ROTATE_VIEW,
    NOTIFY_VIEW_AXIAL,
    NOTIFY_VIEW_SAGITTAL,
    NOTIFY_VIEW_CORONAL,
    NOTIFY_VIEW_MPR3D,
    NOTIFY_VIEW_VR,
    NOTIFY_VIEW_MIP,
    NOTIFY_BROWSER_PAGE,
    NOTIFY_VIEW_SYNC_9021,
    NOTIFY_GRID_1X1,
    NOTIFY_GRID_1X2,
    NOTIFY_GRID_2X1,
    NOTIFY_GRID_2X2,
    NOTIFY_GRID_AUTO,
    NOTIFY_WW_DEFAULT,
    NOTIFY_EDIT_WW_OPEN,
    NOTIFY_OPACITY_LINEAR,
    NOTIFY_OPACITY_LOG10,
    NOTIFY_OPACITY_LOG10_INVERSE,
    NOTIFY_WW_PRESET,
    NOTIFY_VIEW_CMD_9035,
    NOTIFY_CLUT_SET,
    NOTIFY_WW_BY_MOUSE,
    NOTIFY_TOOL_ZOOM,
    NOTIFY_TOOL_MOVE,
    NOTIFY_TOOL_ROTATE,
    NOTIFY_FLIP_X,
    NOTIFY_FLIP_Y,
    NOTIFY_FLIP_ROTATE,
    NOTIFY_DOCUMENT_BUTTON,
    NOTIFY_ROI_LINE,
    NOTIFY_ROI_POINT,
    NOTIFY_ROI_ANGLE,
    NOTIFY_ROI_CIRCLE,
    NOTIFY_ROI_POLYGON,
    NOTIFY_ROI_LABEL,
    NOTIFY_ROI_SELECT,
    NOTIFY_CINE_PLAYING,
    NOTIFY_INTERACT_9078,
    NOTIFY_SYNC_PAN,
    NOTIFY_SYNC_FOCAL_ZOOM,
    NOTIFY_INTERACT_9082,
    NOTIFY_VIEW_CMD_9100,
    NOTIFY_VIEW_ACTIVATED,
};

// Axial, sagittal and coronal as a range, which depends on those three view types being
// consecutive in that order.
bool isOrthogonalType(int viewType) {
    return viewType >= VIEW_AXIAL && viewType <= VIEW_CORONAL;
}

// Same range as isOrthogonalType but ending at VIEW_OBLIQUE, so oblique cells count as resliced
// while plain Slice cells do not.
bool isReslicedType(int viewType) {
    return viewType >= VIEW_AXIAL && viewType <= VIEW_OBLIQUE;
}

bool isVolumeType(int viewType) {
    return viewType == VIEW_VR || viewType == VIEW_MIP;
}

// A property without a viewer counts as unlinked, so callers need no null check of their own.
bool isLinked(KeyViewProperty* property) {
    return property->getViewer() != nullptr && property->getViewer()->linked;
}

// Whether the browser's first tile can page one slice further (down for the wheel up key).
bool canMove(isViewerBrowser* browser, int key) {
    // Only the first tile is consulted; a browser with no tiles, or whose first tile has no image
    // actor, never moves.
    if (browser->getTiles().empty()) {
        return false;
    }
    isActorImage* actor = browser->getTiles().at(0)->getImageActor();
    if (actor == nullptr) {
        return false;
    }
    const int index = actor->getSliceIndex();
    // With 10 slices, index 9 refuses NOTIFY_WHEEL_UP (9 < 9 fails) and index 0 refuses
    // NOTIFY_WHEEL_DOWN; any index from 1 to 8 allows both.
    return key == NOTIFY_WHEEL_UP ? index < browser->getSliceCount() - 1 : index > 0;
}

void showRefusal() {
    showMessageBox(isViewerBrowser::kMaximizedRefusal, kRefusalSeconds);
}

}  // namespace

// Every observer is registered with this object as both target and owner, and its lambda funnels
// into notificationCallback.
void isViewerMulti::registerObservers() {
    NSUI::NSNotificationCenter* center = NSUI::NSNotificationCenter::getInstance();
    for (int observed : kObservedKeys) {
        center->addObserver(
            this, this,
            [this](cocos2d::Ref* sender, unsigned posted, NSUI::NSNotificationData* data) {
                notificationCallback(sender, posted, data);
            },
            observed);
    }
}

void isViewerMulti::notificationCallback(cocos2d::Ref* sender, unsigned posted,
                                         NSUI::NSNotificationData* data) {
    // The centre's unsigned key becomes the int key that onNotification and its switch use.
    onNotification(static_cast<int>(posted), data, sender);
}

void isViewerMulti::runCommand(int command, NSUI::NSNotificationData* data) {
    // A null sender makes onNotification act on the active cell instead of looking up a cell by
    // viewer.
    onNotification(command, data, nullptr);
}

void isViewerMulti::runCommandInt(int command, int value) {
    // The data from new is released right after the synchronous runCommand, so a handler that
    // keeps it beyond the call must retain it.
    auto* data = new NSUI::NSNotificationData();
    data->intValue = value;
    runCommand(command, data);
    data->release();
}

void isViewerMulti::runCommandFloat(int command, float value) {
    auto* data = new NSUI::NSNotificationData();
    data->floatValue = value;
    runCommand(command, data);
    data->release();
}

void isViewerMulti::browserHandler(KeyViewProperty* property, int command,
                                   NSUI::NSNotificationData* data) {
    // Does nothing when the cell holds a volume viewer or no viewer, so callers may call both
    // handlers on any cell.
    if (isViewerBrowser* browser = browserOf(property)) {
        browser->onNotification(command, data, this);
    }
}

void isViewerMulti::volumeHandler(KeyViewProperty* property, int command,
                                  NSUI::NSNotificationData* data) {
    // Counterpart of browserHandler; a no-op for browser cells and empty cells.
    if (isViewerVR* volume = volumeViewerOf(property)) {
        volume->onNotification(command, data, this);
    }
}

// Without a parent (the viewer screen), a report is silently dropped. Otherwise it is posted with
// this multi-viewer as sender, the parent as group, and nextPass passed through.
void isViewerMulti::repostToParent(int command, NSUI::NSNotificationData* data, bool nextPass) {
    if (getParent() == nullptr) {
        return;
    }
    NSUI::NSNotificationCenter::getInstance()->postNotification(this, command, data, getParent(),
                                                                nextPass);
}

// Tells the parent whether the active cell is a volume viewer: 1 for volume, 0 for plane.
void isViewerMulti::postActiveCellVolume(int value, bool nextPass) {
    if (getParent() == nullptr) {
        return;
    }
    NSUI::NSNotificationCenter::getInstance()->postInt(this, NOTIFY_ACTIVE_CELL_VOLUME, value,
                                                       getParent(), nextPass);
}

// The focal point goes into stringValue as three float fields named x, y and z, written by
// setFloat.
NSUI::NSNotificationData* isViewerMulti::focalData(isViewerBrowser* browser) {
    NSUI::NSNotificationData* data = NSUI::NSNotificationData::create();
    const cocos2d::Vec3 focus = browser->getFocalPoint();
    setFloat(data->stringValue, "x", focus.x);
    setFloat(data->stringValue, "y", focus.y);
    setFloat(data->stringValue, "z", focus.z);
    return data;
}

void isViewerMulti::broadcastFocus(KeyViewProperty* target) {
    // Only axial, sagittal and coronal cells share a focus; for other types nothing is sent.
    if (!isOrthogonalType(target->getViewType())) {
        return;
    }
    NSUI::NSNotificationData* data = focalData(browserOf(target));
    for (KeyViewProperty* property : collectLinkedOrthogonalViewers(target)) {
        // Cells of the target's own plane are skipped: they follow by slice sync, while the other
        // planes take the focal point through NOTIFY_VIEW_CMD_9100.
        if (property->getViewType() != target->getViewType()) {
            browserHandler(property, NOTIFY_VIEW_CMD_9100, data);
        }
    }
}

void isViewerMulti::followSlice(KeyViewProperty* target) {
    // Every other cell of the same type copies the target's slice position, then the other planes
    // take its focus.
    for (KeyViewProperty* property : collectSameTypeViewers(target)) {
        if (property != target) {
            syncWithPartner(property, target, SYNC_SLICE);
        }
    }
    broadcastFocus(target);
}

void isViewerMulti::routeWheel(int command, KeyViewProperty* target) {
    // The parent hears of every wheel step on the next pass, even when no cell can move.
    repostToParent(command, nullptr, true);
    isViewerBrowser* browser = browserOf(target);
    const int viewType = target->getViewType();
    // Only Slice through Coronal cells page. A cell already at its first or last slice stops the
    // step for the target and for every partner alike.
    if (browser == nullptr || viewType < VIEW_SLICE || viewType > VIEW_CORONAL ||
        !canMove(browser, command)) {
        return;
    }
    // An unlinked cell pages alone; none of its neighbours follow.
    if (!isLinked(target)) {
        browserHandler(target, command, nullptr);
        return;
    }
    // Partners are collected, the target is paged, and only then does each partner copy the
    // target's new slice.
    const Properties same = collectSameTypeViewers(target);
    browserHandler(target, command, nullptr);
    for (KeyViewProperty* property : same) {
        if (property != target) {
            syncWithPartner(property, target, SYNC_SLICE);
        }
    }
    broadcastFocus(target);
}

void isViewerMulti::switchToPlane(KeyViewProperty* target, int wanted) {
    const int viewType = target->getViewType();
    // Plane to plane: the same browser is kept and only its view type changes.
    if (isOrthogonalType(viewType)) {
        if (viewType == wanted) {
            return;
        }
        isViewerBrowser* browser = browserOf(target);
        const Properties synced = collectSyncedViewersOfType(wanted);
        // With no synced cell of the wanted type to copy, the focal point and zoom are read before
        // setViewType and reapplied after it, and the camera is centred on the old focus.
        if (synced.empty()) {
            const cocos2d::Vec3 focus = browser->getFocalPoint();
            const float zoom = browser->getZoom();
            browser->setViewType(wanted);
            browser->setFocalPoint(focus);
            browser->setZoom(zoom);
            browser->setCameraCenter(focus);
        } else {
            browser->setViewType(wanted);
            // Otherwise the cell takes slice, zoom and centre from the first synced cell of the
            // wanted type.
            syncWithPartner(target, synced.front(), SYNC_ALL);
        }
    } else if (isVolumeType(viewType)) {
        isViewerVR* volume = volumeViewerOf(target);
        // A maximized volume viewer is left alone and the user sees the refusal message.
        if (volume->isMaximized()) {
            showRefusal();
            return;
        }
        const Properties synced = collectSyncedViewersOfType(wanted);
        // Everything needed from the volume viewer is read before removeFromParentAndCleanup,
        // because the container drops its reference to it there and it is not touched afterwards.
        const cocos2d::Vec3 center = volume->getCameraCenter();
        const float zoom = volume->getPixelScale();
        const cocos2d::Vec2 position = volume->getPosition();
        const cocos2d::Size size = volume->getContentSize();
        const bool linked = volume->linked;
        float width = 0.0f;
        float level = 0.0f;
        const bool hasWindow = volume->getVRActor() != nullptr;
        if (hasWindow) {
            volume->getVRActor()->getWindowLevel(&width, &level);
        }
        // The volume viewer is replaced by a new browser at the same position and size, with the
        // same linked flag.
        volume->removeFromParentAndCleanup(true);
        isViewerBrowser* browser = isViewerBrowser::create();
        // The new browser takes the notification key and group named key and group in this
        // multi-viewer.
        browser->setNotificationKey(key, group);
        browser->setContentSize(size);
        browser->setPosition(position);
        addChild(browser);
        browser->setOwner(this);
        browser->linked = linked;
        // Rebinding the property to the new browser is what lets browserOf and the collect methods
        // find it from here on.
        target->setViewer(browser);
        browser->setImageData(target->getSeries());
        if (hasWindow) {
            // The window width and level are carried over only when the volume viewer had a VR
            // actor to read them from.
            browser->setWindowLevel(width, level);
        }
        browser->layoutTiles();
        browser->setViewType(wanted);
        // Camera placement comes after layoutTiles and setViewType: from a synced cell of the
        // wanted type if any, otherwise from the volume's camera centre and pixel scale.
        if (!synced.empty()) {
            syncWithPartner(target, synced.front(), SYNC_ALL);
        } else {
            browser->setFocalPoint(center);
            browser->setZoom(zoom);
            browser->setCameraCenter(center);
        }
    }
    // Reached after any switch that did not return early, including for a Slice or oblique cell
    // that this method leaves unchanged; the parent is told the active cell is not a volume.
    postActiveCellVolume(0, false);
}

void isViewerMulti::switchToVolume(KeyViewProperty* target, int command) {
    const int viewType = target->getViewType();
    // Slice cells are not resliced, so they fall through to the final post without changing
    // viewer.
    if (isReslicedType(viewType)) {
        isViewerBrowser* browser = browserOf(target);
        // A browser with any maximized tile keeps its view and the user sees the refusal message.
        if (browser->isAnyTileMaximized()) {
            showRefusal();
            return;
        }
        // Window width and level come from the first tile's actor; with no actor they stay 0 and
        // are not applied to the volume.
        isActorImage* actor =
            browser->getTiles().empty() ? nullptr : browser->getTiles().at(0)->getImageActor();
        const float width = actor != nullptr ? actor->getWindowWidth() : 0.0f;
        const float level = actor != nullptr ? actor->getWindowCentre() : 0.0f;
        // The colour table starts as a 256-entry grey ramp, entry i being (i, i, i), before
        // getClut runs on it.
        unsigned char table[768];
        for (int i = 0; i < 256; ++i) {
            table[3 * i] = table[3 * i + 1] = table[3 * i + 2] = static_cast<unsigned char>(i);
        }
        browser->getClut(table);
        const cocos2d::Vec2 position = browser->getPosition();
        const cocos2d::Size size = browser->getContentSize();
        const bool linked = browser->linked;
        // The browser is removed only after its position, size, linked flag, window and colour
        // table have been read.
        browser->removeFromParentAndCleanup(true);
        isViewerVR* volume = isViewerVR::create();
        volume->setNotificationKey(key, group);
        volume->setContentSize(size);
        volume->setPosition(position);
        addChild(volume);
        volume->setController(this);
        // NOTIFY_VIEW_VR gives VR; the only other key that reaches here, NOTIFY_VIEW_MIP, gives
        // MIP.
        const int volumeType = command == NOTIFY_VIEW_VR ? VIEW_VR : VIEW_MIP;
        if (volumeType == VIEW_VR) {
            volume->setVRMode();
        } else {
            volume->setMIPMode();
        }
        volume->linked = linked;
        target->setViewer(volume);
        // The cast makes the call go to the isViewer version of setImageData.
        static_cast<isViewer*>(volume)->setImageData(target->getSeries());
        volume->setViewType(volumeType);
        if (actor != nullptr) {
            volume->setWindowLevel(width, level);
        }
        volume->setClut(table);
    } else if (isVolumeType(viewType)) {
        isViewerVR* volume = volumeViewerOf(target);
        if (viewType == VIEW_VR && command == NOTIFY_VIEW_MIP) {
            volume->setMIPMode();
        } else if (viewType == VIEW_MIP && command == NOTIFY_VIEW_VR) {
            volume->setVRMode();
        }
    }
    // Past the refusal return, the parent is always told the active cell is a volume.
    postActiveCellVolume(1, false);
}

void isViewerMulti::onNotification(int command, NSUI::NSNotificationData* data,
                                   cocos2d::Ref* sender) {
    if (command < kFirstRoutedKey || command > kLastRoutedKey) {
        return;
    }
    KeyViewProperty* target = _active;
    // A post from one of the cells acts on that cell, not on the active one. A sender that is not
    // a cell viewer, or no sender, means the active cell.
    if (auto* viewer = dynamic_cast<isViewer*>(sender)) {
        target = findPropertyOfViewer(viewer);
    }
    // An unknown sending viewer, or no active cell, drops the command.
    if (target == nullptr) {
        return;
    }
    const int viewType = target->getViewType();
    const bool browserFamily = browserOf(target) != nullptr;
    const bool volumeCell = volumeViewerOf(target) != nullptr;

    switch (command) {
    case NOTIFY_WHEEL_UP:
    case NOTIFY_WHEEL_DOWN:
        routeWheel(command, target);
        break;
    case NOTIFY_FLIP_ROTATE:
        // A rotation that arrives as text is parsed into floatValue. Text that is not a number
        // gives 0.
        if (data != nullptr && !data->stringValue.empty()) {
            data->floatValue = static_cast<float>(std::atof(data->stringValue.c_str()));
        }
        if (browserFamily) {
            browserHandler(target, command, data);
        }
        break;
    case NOTIFY_PHASE_SET:
    case NOTIFY_GRID_1X1:
    case NOTIFY_GRID_1X2:
    case NOTIFY_GRID_2X1:
    case NOTIFY_GRID_2X2:
    case NOTIFY_GRID_AUTO:
    case NOTIFY_OPACITY_LINEAR:
    case NOTIFY_OPACITY_LOG10:
    case NOTIFY_OPACITY_LOG10_INVERSE:
    case NOTIFY_FLIP_X:
    case NOTIFY_FLIP_Y:
    case NOTIFY_VIEW_MPR3D:
        if (browserFamily) {
            browserHandler(target, command, data);
        }
        break;
    case NOTIFY_SLAB_MODE:
    case NOTIFY_SLAB_ORIGINAL:
        if (data != nullptr && !data->stringValue.empty()) {
            // Slab text fills both fields: "2.5" gives intValue 2, because atoi stops at the dot,
            // and floatValue 2.5.
            data->intValue = std::atoi(data->stringValue.c_str());
            data->floatValue = static_cast<float>(std::atof(data->stringValue.c_str()));
        }
        if (isReslicedType(viewType)) {
            browserHandler(target, command, data);
        }
        break;
    case NOTIFY_ROTATE_VIEW:
        if (isReslicedType(viewType)) {
            browserHandler(target, command, data);
        } else if (isVolumeType(viewType)) {
            volumeHandler(target, command, data);
        }
        break;
    case NOTIFY_VIEW_AXIAL:
    case NOTIFY_VIEW_SAGITTAL:
    case NOTIFY_VIEW_CORONAL:
        // The offset relies on the three NOTIFY_VIEW keys and the three view types being in the
        // same order, so NOTIFY_VIEW_SAGITTAL maps to VIEW_SAGITTAL.
        switchToPlane(target, VIEW_AXIAL + (command - NOTIFY_VIEW_AXIAL));
        break;
    case NOTIFY_VIEW_VR:
    case NOTIFY_VIEW_MIP:
        switchToVolume(target, command);
        break;
    // The cycle runs axial, sagittal, coronal and back to axial; other view types ignore it. The
    // re-entry has no sender, so the switch lands on the active cell.
    case NOTIFY_VIEW_CYCLE:
        if (viewType == VIEW_AXIAL) {
            runCommand(NOTIFY_VIEW_SAGITTAL, nullptr);
        } else if (viewType == VIEW_SAGITTAL) {
            runCommand(NOTIFY_VIEW_CORONAL, nullptr);
        } else if (viewType == VIEW_CORONAL) {
            runCommand(NOTIFY_VIEW_AXIAL, nullptr);
        }
        break;
    case NOTIFY_BROWSER_PAGE:
        // After a linked plane cell has paged, cells of its type follow its slice and the other
        // planes take its focus.
        if (isLinked(target) && isOrthogonalType(viewType)) {
            followSlice(target);
        }
        break;
    case NOTIFY_VIEW_SYNC_9021:
        if (browserFamily) {
            for (KeyViewProperty* property : collectLinkedViewers(target)) {
                browserHandler(property, command, data);
            }
        } else if (volumeCell) {
            volumeHandler(target, command, data);
        }
        break;
    case NOTIFY_WW_DEFAULT:
    case NOTIFY_WW_PRESET:
        // A volume cell handles window presets alone; a plane cell's preset reaches every cell
        // showing the same series.
        if (volumeCell) {
            volumeHandler(target, command, data);
            break;
        }
        for (KeyViewProperty* property : collectSameSeriesViewers(target, target->getSeries())) {
            browserHandler(property, command, data);
        }
        // A default window also resets cells that show this series as second data, under
        // NOTIFY_WW_BY_TOUCH_TILE.
        if (command == NOTIFY_WW_DEFAULT) {
            for (KeyViewProperty* property :
                 collectSecondDataViewers(target, target->getSeries())) {
                browserHandler(property, NOTIFY_WW_BY_TOUCH_TILE, data);
            }
        }
        break;
    case NOTIFY_EDIT_WW_OPEN:
    case NOTIFY_CINE_PLAYING:
    case NOTIFY_INTERACT_9078:
        // These keys concern the screen rather than the cells and go on to the parent on the next
        // pass.
        repostToParent(command, data, true);
        break;
    case NOTIFY_VIEW_CMD_9035:
        if (volumeCell) {
            volumeHandler(target, command, data);
        } else {
            browserHandler(target, command, data);
        }
        break;
    case NOTIFY_CLUT_SET:
        if (browserFamily) {
            for (KeyViewProperty* property :
                 collectSameSeriesViewers(target, target->getSeries())) {
                browserHandler(property, command, data);
            }
        } else if (volumeCell) {
            volumeHandler(target, command, data);
        }
        break;
    case NOTIFY_TOOL_SELECT:
        if (browserFamily) {
            for (KeyViewProperty* property : collectLinkedViewers(target)) {
                browserHandler(property, command, data);
            }
        }
        break;
    case NOTIFY_WW_BY_MOUSE:
        if (volumeCell) {
            volumeHandler(target, command, data);
        } else {
            for (KeyViewProperty* property : collectLinkedViewers(target)) {
                browserHandler(property, command, data);
            }
        }
        break;
    case NOTIFY_TOOL_ZOOM:
    case NOTIFY_TOOL_MOVE:
        // Both handlers run for each linked cell; only the one matching the cell's kind acts.
        for (KeyViewProperty* property : collectLinkedViewers(target)) {
            browserHandler(property, command, data);
            volumeHandler(property, command, data);
        }
        break;
    case NOTIFY_TOOL_ROTATE:
        if (volumeCell) {
            // Rotation always goes out without data, whatever was posted.
            volumeHandler(target, command, nullptr);
        } else {
            for (KeyViewProperty* property : collectLinkedViewers(target)) {
                browserHandler(property, command, nullptr);
            }
        }
        break;
    case NOTIFY_DOCUMENT_BUTTON:
        if (isReslicedType(viewType)) {
            for (KeyViewProperty* property : collectLinkedViewers(target)) {
                browserHandler(property, command, data);
            }
        }
        break;
    case NOTIFY_ROI_LINE:
    case NOTIFY_ROI_POINT:
    case NOTIFY_ROI_ANGLE:
    case NOTIFY_ROI_CIRCLE:
    case NOTIFY_ROI_POLYGON:
    case NOTIFY_ROI_LABEL:
    case NOTIFY_ROI_SELECT:
        // Like the other mouse tools, a measuring tool is the tool of every linked cell: a drag
        // in any of them measures there.
        if (browserFamily) {
            for (KeyViewProperty* property : collectLinkedViewers(target)) {
                browserHandler(property, command, data);
            }
        }
        // The parent hears of the tool change without data, whether or not any browser took it.
        repostToParent(command, nullptr, true);
        break;
    case NOTIFY_ROI_REMOVE: {
        isViewerBrowser* browser = browserOf(target);
        if (browser == nullptr) {
            break;
        }
        // The shape's reference id goes out in intValue2; an id of 0 leaves every tile untouched.
        NSUI::NSNotificationData* removal = NSUI::NSNotificationData::create();
        isViewerImage* tile = browser->getCurrentTile();
        auto* interactor =
            tile != nullptr ? dynamic_cast<isInteractorImage*>(tile->getInteractor()) : nullptr;
        // The tiles look the ROI up by its data's id: each tile has shapes of its own for it.
        const isActorROIBase* shape =
            interactor != nullptr ? interactor->getSelectedROI() : nullptr;
        if (shape != nullptr && shape->getROIData() != nullptr) {
            removal->intValue2 = static_cast<int>(shape->getROIData()->getRefID());
        }
        if (removal->intValue2 != 0) {
            for (KeyViewProperty* property :
                 collectSameSeriesViewers(target, target->getSeries())) {
                browserHandler(property, command, removal);
            }
        }
        break;
    }
    case NOTIFY_CINE_PLAY:
    case NOTIFY_CINE_PRIOR:
    case NOTIFY_CINE_NEXT:
        // Cine keys go to whichever kind of viewer the active cell holds; the other handler does
        // nothing.
        browserHandler(target, command, data);
        volumeHandler(target, command, data);
        break;
    case NOTIFY_ORIENT_BUTTON:
        volumeHandler(target, command, data);
        break;
    case NOTIFY_SYNC_PAN:
        // A pan is mirrored only to linked cells of the same plane, never to the target itself.
        if (isLinked(target) && isOrthogonalType(viewType)) {
            for (KeyViewProperty* property : collectSameTypeViewers(target)) {
                if (property != target) {
                    browserHandler(property, command, data);
                }
            }
        }
        break;
    case NOTIFY_SYNC_FOCAL_ZOOM:
        // A focal zoom reaches every other linked plane cell, whatever its plane.
        if (isLinked(target) && isOrthogonalType(viewType)) {
            for (KeyViewProperty* property : collectLinkedOrthogonalViewers(target)) {
                if (property != target) {
                    browserHandler(property, command, data);
                }
            }
        }
        break;
    case NOTIFY_INTERACT_9082:
        // Linked cells pass this on to other cells of the same series and to cells that show it as
        // second data.
        if (isLinked(target)) {
            for (KeyViewProperty* property :
                 collectSameSeriesViewers(target, target->getSeries())) {
                if (property != target) {
                    browserHandler(property, command, data);
                }
            }
            for (KeyViewProperty* property :
                 collectSecondDataViewers(target, target->getSeries())) {
                if (property != target) {
                    browserHandler(property, command, data);
                }
            }
        }
        break;
    case NOTIFY_VIEW_CMD_9100:
        if (isReslicedType(viewType)) {
            for (KeyViewProperty* property : collectLinkedViewers(target)) {
                if (property != target) {
                    browserHandler(property, command, data);
                }
            }
        }
        break;
    case NOTIFY_VIEW_ACTIVATED:
        // The active cell changes before anything is posted, so getActiveProperty already returns
        // the new cell when linked cells and the parent hear of it.
        _active = target;
        for (KeyViewProperty* property : collectLinkedViewers(target)) {
            if (property != target) {
                browserHandler(property, command, nullptr);
                volumeHandler(property, command, nullptr);
            }
        }
        // Both posts wait for the next pass; the volume flag is 1 for a volume viewer and 0
        // otherwise.
        postActiveCellVolume(volumeViewerOf(target) != nullptr ? 1 : 0, true);
        repostToParent(command, nullptr, true);
        break;
    case NOTIFY_FAVORITE_CMD:
        // Refreshes the page buttons of a browser cell; a volume cell ignores this key.
        if (isViewerBrowser* browser = browserOf(target)) {
            browser->updatePageButtons();
        }
        break;
    default:
        break;
    }
}

}  // namespace isImageSDK
