/*
 * Loads the chosen series on a background job and, when the result notification arrives, registers
 * the readers in the shared registry and gives their image data to the current region according to
 * protocolCode. reload replaces the series list, shows the busy overlay and calls startLoad, which
 * stamps each request with a new generation and a shared cancel flag so that onSeriesLoaded drops
 * results of superseded loads. onSeriesLoaded shows the data as it stands, possibly still partial;
 * onSeriesCached later applies the protocol to the fully read series, guarded by waitingForCache
 * so it acts once per load. Compare-4D merges several series into one phased volume, compare-2D
 * shows them side by side, and any other code shows a single series only.
 */
#include <algorithm>
#include <atomic>
#include <list>

#include "engine/ui/Layout.h"
#include "imagesdk/data/ProtocolList.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/data/isSharedObjects.h"
#include "imagesdk/io/isBinReader.h"
#include "imagesdk/viewers/appManager.h"
#include "imagesdk/viewers/isViewer.h"
#include "imagesdk/viewers/isViewerMulti.h"
#include "imagesdk/viewers/winManager.h"
#include "studydb/dataService.h"
#include "studydb/dicomDB.h"
#include "toolkit/core/NSLanguage.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/widgets/NSActivity.h"
#include "viewerscreen/SeriesText.h"
#include "viewerscreen/imageViewerPC.h"

namespace {

// Codes compared with protocolCode; protocolCode 0 means none was chosen, and onSeriesLoaded then
// takes kCodeVolume or kCode2dView from the data.
constexpr int kCompare2d = 7;
constexpr int kCompare4d = 8;
constexpr int kCodeVolume = 4;
constexpr int kCode2dView = 1;
// Seconds that the failure and "Not 4D Volume" messages stay on screen.
constexpr float kToastSeconds = 1.5f;
constexpr float kNot4DSeconds = 5.0f;
// The back arrow's rank while the busy overlay is up: above the overlay, which swallows every
// other touch, so that the user can always leave.
constexpr float kBackAboveOverlay = 1.0f;

// The phases a data set's chain holds, whether or not a region shows it phase by phase.
int phaseCountOf(isImageSDK::isImageData* data) {
    // Only the chain's first phase carries the count; a null first phase or one without multiPhase
    // counts as 1, so every "> 1" test below asks whether the data has more than one phase.
    const isImageSDK::isImageData* first = data->firstPhase;
    return first && first->multiPhase ? first->phaseCount : 1;
}

// Generations are never reused in the process, so a result can never pass for another screen's.
std::atomic<unsigned> nextGeneration{0};

}  // namespace

// Null when no region is current, so every caller checks the result before writing to the query.
ProtocolQuery* imageViewerPC::regionQuery() const {
    isImageSDK::appManager* region = currentRegion();
    return region ? &region->getProtocolQuery() : nullptr;
}

void imageViewerPC::setSeriesList(const std::string& text) {
    // The outgoing keys are appended, not merged, to previousSeriesList before the list is
    // replaced, and the region's query then counts the new keys.
    previousSeriesList.insert(previousSeriesList.end(), seriesList.begin(), seriesList.end());
    seriesList = parseSeriesText(text);
    if (ProtocolQuery* query = regionQuery()) {
        query->seriesCount = static_cast<int>(seriesList.size());
    }
}

void imageViewerPC::setProtocol(const std::string& name) {
    // Clamps the active region index into [0, size-1]: with 3 regions an index of 5 becomes 2 and
    // -1 becomes 0; with no regions the index is left alone.
    if (windowManager && !windowManager->regions.empty()) {
        const int last = static_cast<int>(windowManager->regions.size()) - 1;
        windowManager->activeIndex = std::max(0, std::min(windowManager->activeIndex, last));
    }
    protocolCode = protocolTypeCode(name);
}

bool imageViewerPC::showsSeries(const std::string& folder) const {
    // Trailing slashes are stripped on both sides, so "study/s1/" matches "study/s1"; an empty or
    // all-slash folder never matches.
    const auto bare = [](std::string path) {
        while (!path.empty() && path.back() == '/') {
            path.pop_back();
        }
        return path;
    };
    const std::string wanted = bare(folder);
    return !wanted.empty() &&
           std::any_of(seriesList.begin(), seriesList.end(),
                       [&](const std::string& seriesKey) { return bare(seriesKey) == wanted; });
}

void imageViewerPC::showBusyOverlay() {
    if (NSUI::NSActivity* busy = NSUI::NSActivity::show(this)) {
        busy->enableBKColor(true, cocos2d::Color3B::WHITE, 0.0f);
        busy->textColor = cocos2d::Color4B::WHITE;
    }
    // Raised so the back arrow still takes touches above the overlay.
    keepBackAboveOverlay(true);
}

void imageViewerPC::hideBusyOverlay() {
    NSUI::NSActivity::hideActivity();
    // Back in its place: a window laid over the screen takes the presses where the arrow is.
    keepBackAboveOverlay(false);
}

void imageViewerPC::keepBackAboveOverlay(bool above) {
    if (cocos2d::Node* back = getChildByNameDeep("goBack")) {
        back->setGlobalZOrder(above ? kBackAboveOverlay : 0.0f);
    }
}

// Sets the flag the running job shares, then drops this screen's handle, so a second call does
// nothing.
void imageViewerPC::cancelLoad() {
    if (loadCancelled) {
        loadCancelled->store(true);
        loadCancelled.reset();
    }
}

void imageViewerPC::startLoad() {
    // Any earlier load is cancelled first, so at most one job of this screen goes on unflagged.
    cancelLoad();
    SeriesLoadRequest request;
    request.keys = seriesList;
    request.dicomRoot = dataService::getInstance()->getDatabase()->getDicomRoot();
    request.notificationKey = key;
    request.group = this;
    // The counter is pre-incremented, so the first request gets 1 and a loadGeneration of 0
    // matches no result; if screen A gets 1 and screen B 2, A's next reload gets 3.
    request.generation = loadGeneration = ++nextGeneration;
    loadCancelled = request.cancelled;
    waitingForCache = true;
    // The request is copied into the job, which keeps its own reference to the cancel flag.
    jobs.start([request] { runSeriesLoad(request); });
}

// Adds the node only when it has no parent yet, so repeated calls after each load do not add it
// twice.
void imageViewerPC::attachViewerMulti(cocos2d::Node* node) {
    if (node && !node->getParent()) {
        addChild(node);
    }
}

void imageViewerPC::reload(const std::string& text) {
    hideQuickStrip();
    setSeriesList(text);
    // The volume code is set ahead of the load and replaced by the load's result handling.
    protocolCode = kCodeVolume;
    waitingForCache = true;
    showBusyOverlay();
    startLoad();
}

// Stops at the first series without a reader, an output or a first slice and returns false;
// outputs then holds only the series before it, in seriesList order.
bool imageViewerPC::collectOutputs(std::vector<isImageSDK::isImageData*>& outputs) {
    for (const std::string& seriesKey : seriesList) {
        isImageSDK::isBinReader* reader = readerOf(seriesKey);
        isImageSDK::isImageData* output = reader ? reader->getOutputImage() : nullptr;
        if (!output || !output->getSlice(0)) {
            return false;
        }
        outputs.push_back(output);
    }
    return true;
}

// An empty seriesList counts as complete, which is why onSeriesCached tests for emptiness itself.
bool imageViewerPC::allLoadsComplete() {
    for (const std::string& seriesKey : seriesList) {
        isImageSDK::isBinReader* reader = readerOf(seriesKey);
        if (!reader || !reader->isLoadComplete()) {
            return false;
        }
    }
    return true;
}

// VR and MIP give 2, a slice view 0, and any other type, VIEW_NONE included, 1.
int imageViewerPC::panelKindForViewType(int viewType) const {
    if (viewType == isImageSDK::VIEW_VR || viewType == isImageSDK::VIEW_MIP) {
        return 2;
    }
    return viewType == isImageSDK::VIEW_SLICE ? 0 : 1;
}

void imageViewerPC::showLoadedPanels(int kind) {
    if (isImageSDK::appManager* region = currentRegion()) {
        attachViewerMulti(region->getViewerMulti());
    }
    showToolPanel(kind);
    updateSliceSlider();
    setFavoriteToolsVisible(true);
    refreshWindowLevelPresets();
}

void imageViewerPC::onSeriesLoaded(NSUI::NSNotificationData* data) {
    // Results carrying another generation, from a cancelled load or another screen, are ignored.
    auto* loaded = data ? dynamic_cast<LoadedSeries*>(data->object) : nullptr;
    if (!loaded || loaded->generation != loadGeneration) {
        return;
    }
    // The job has finished, so its cancel flag is no longer needed; failure (a negative intValue)
    // only shows a message, leaving waitingForCache cleared.
    loadCancelled.reset();
    hideBusyOverlay();
    waitingForCache = false;
    if (data->intValue < 0) {
        showMessage(NSUI::getLocalizedString("failed_loadSeries"), kToastSeconds);
        return;
    }
    isImageSDK::isSharedObjects* registry = isImageSDK::isSharedObjects::getInstance();
    for (auto& [seriesKey, reader] : loaded->readers) {
        // The key names the reader of the series on show: an earlier reader of the same folder
        // gives way.
        while (registry->getObject(seriesKey)) {
            // Every object under the key is removed, not just one, before the new reader is added.
            registry->removeObject(seriesKey);
        }
        registry->addObject(reader);
    }

    std::vector<isImageSDK::isImageData*> outputs;
    // On failure the series are unregistered and the list emptied, so a later onSeriesCached
    // returns at once.
    if (!collectOutputs(outputs)) {
        showMessagePanel("Failed to load series");
        unregisterSeries(seriesList);
        seriesList.clear();
        return;
    }
    showMessagePanel("");
    // Slices are summed over all series and allVolumes holds only if each output is a volume:
    // series of 120 and 80 slices give 200.
    int imageCount = 0;
    bool allVolumes = true;
    for (isImageSDK::isImageData* output : outputs) {
        imageCount += output->getNumberOfSlices();
        allVolumes = allVolumes && output->isVolume();
    }
    isImageSDK::appManager* region = currentRegion();
    ProtocolQuery* query = regionQuery();
    if (query) {
        query->imageCount = imageCount;
        query->isVolume = allVolumes;
    }
    isImageSDK::isViewerMulti* multi = currentMultiViewer();
    const cocos2d::Rect rect = region ? region->getRect() : cocos2d::Rect::ZERO;

    // Compare-4D merges only once every reader is complete; until then the outputs are shown as
    // separate series and waitingForCache makes onSeriesCached try the merge.
    if (protocolCode == kCompare4d) {
        if (allLoadsComplete()) {
            std::list<isImageSDK::isImageData*> phases(outputs.begin(), outputs.end());
            isImageSDK::isImageData* merged = isImageSDK::mergeImageDataPhases(phases);
            if (merged) {
                // A merged volume counts as one series in the query.
                if (query) {
                    *query = ProtocolQuery{1, merged->getNumberOfSlices(), merged->isVolume(),
                                           phaseCountOf(merged) > 1};
                }
                // The region is handed data only when a multi-viewer exists.
                if (multi) {
                    region->setImageDataWithProtocol(merged, rect, kCompare4d);
                }
                if (phaseCountOf(merged) > 1) {
                    show4DPanel(false);
                }
            } else {
                showMessage("Not 4D Volume", kNot4DSeconds);
                if (multi) {
                    region->setSeriesList(outputs, rect);
                }
            }
        } else {
            waitingForCache = true;
            if (multi) {
                region->setSeriesList(outputs, rect);
            }
        }
        showLoadedPanels(
            panelKindForViewType(multi ? multi->getCurrentViewType() : isImageSDK::VIEW_NONE));
        return;
    }
    if (protocolCode == kCompare2d) {
        if (multi) {
            region->setSeriesList(outputs, rect);
        }
        showLoadedPanels(
            panelKindForViewType(multi ? multi->getCurrentViewType() : isImageSDK::VIEW_NONE));
        return;
    }
    // Every other code shows exactly one series; with more, the panels are left as they are.
    if (seriesList.size() != 1) {
        return;
    }
    isImageSDK::isBinReader* reader = readerOf(seriesList.front());
    isImageSDK::isImageData* output = outputs.front();
    // A complete series has its phases split at once and protocol 0 resolved from the data; an
    // incomplete one is shown as a 2D view until onSeriesCached applies the protocol.
    if (reader->isLoadComplete()) {
        output->splitPhases();
        if (query) {
            *query = ProtocolQuery{query->seriesCount, output->getNumberOfSlices(),
                                   output->isVolume(), phaseCountOf(output) > 1};
        }
        if (protocolCode == 0) {
            protocolCode = output->isVolume() ? kCodeVolume : kCode2dView;
        }
        if (multi) {
            region->setImageDataWithProtocol(output, rect, protocolCode);
        }
        if (phaseCountOf(output) > 1) {
            show4DPanel(true);
        }
    } else {
        waitingForCache = true;
        if (multi) {
            region->setImageDataWithProtocol(output, rect, kCode2dView);
        }
    }
    showLoadedPanels(panelKindForSeries(output));
}

// Unlike panelKindForViewType, a non-volume always gives 0 and a volume in slice view gives 1.
int imageViewerPC::panelKindForSeries(isImageSDK::isImageData* output) const {
    if (!output->isVolume()) {
        return 0;
    }
    isImageSDK::isViewerMulti* multi = currentMultiViewer();
    const int viewType = multi ? multi->getCurrentViewType() : isImageSDK::VIEW_NONE;
    return viewType == isImageSDK::VIEW_VR || viewType == isImageSDK::VIEW_MIP ? 2 : 1;
}

void imageViewerPC::onSeriesCached() {
    // Acts only while a load still waits, and clears the wait before any work, so a failed
    // collectOutputs below is not retried.
    if (seriesList.empty() || !allLoadsComplete() || !waitingForCache) {
        return;
    }
    waitingForCache = false;
    std::vector<isImageSDK::isImageData*> outputs;
    if (!collectOutputs(outputs)) {
        return;
    }
    bool allVolumes = true;
    for (isImageSDK::isImageData* output : outputs) {
        // Phases are split and the data updated on every output before the volume test, since a
        // multi-phase series becomes a volume only after the split.
        output->splitPhases();
        output->update();
        allVolumes = allVolumes && output->isVolume();
    }
    isImageSDK::appManager* region = currentRegion();
    isImageSDK::isViewerMulti* multi = currentMultiViewer();
    ProtocolQuery* query = regionQuery();
    if (!region || !multi || !query) {
        return;
    }
    const cocos2d::Rect rect = region->getRect();
    // Compare-2D already shows the series side by side from onSeriesLoaded.
    if (protocolCode == kCompare2d) {
        return;
    }
    if (protocolCode == kCompare4d) {
        std::list<isImageSDK::isImageData*> phases(outputs.begin(), outputs.end());
        // A merge is tried only when every output is a volume.
        isImageSDK::isImageData* merged =
            allVolumes ? isImageSDK::mergeImageDataPhases(phases) : nullptr;
        if (!merged) {
            showMessage("Not 4D Volume", kNot4DSeconds);
            return;
        }
        *query = ProtocolQuery{1, merged->getNumberOfSlices(), merged->isVolume(),
                               phaseCountOf(merged) > 1};
        // The merged data is applied with the volume code here, whereas onSeriesLoaded applied
        // kCompare4d.
        region->setImageDataWithProtocol(merged, rect, kCodeVolume);
        if (phaseCountOf(merged) > 1) {
            show4DPanel(true);
        }
        showToolPanel(panelKindForViewType(multi->getCurrentViewType()));
        return;
    }
    if (seriesList.size() != 1) {
        return;
    }
    isImageSDK::isImageData* output = outputs.front();
    *query = ProtocolQuery{query->seriesCount, output->getNumberOfSlices(), output->isVolume(),
                           phaseCountOf(output) > 1};
    if (output->isVolume()) {
        // Only volumes get a protocol; code 0 falls back to the volume code.
        region->applyProtocol(protocolCode == 0 ? kCodeVolume : protocolCode);
    }
    if (phaseCountOf(output) > 1) {
        show4DPanel(true);
    }
    // The column was chosen for the series as first shown: a multi-phase series is no volume
    // until its phases are split here.
    showToolPanel(panelKindForSeries(output));
    updateSliceSlider();
}
