/*
 * Supports the viewer screen tests. It writes small synthetic DICOM series into folders below
 * root(), pushes a viewer screen for them, and runs engine frames until the screen reaches a
 * wanted state. It can also hand the screen a finished load whose readers call a test's callback
 * before each slice. SetUp sizes the shared configuration to the fixture's window, and TearDown
 * releases it after the scene service has been torn down. The load helpers read the screen's
 * series list and load generation, so a screen must have been pushed first.
 */
#include "tests/viewerscreen/ViewerScreenFixture.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include "app/OwnedJobs.h"
#include "engine/2d/Scene.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/Director.h"
#include "imagesdk/data/ProtocolList.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/data/isROIManager.h"
#include "imagesdk/data/isSharedObjects.h"
#include "imagesdk/io/FolderBuffer.h"
#include "imagesdk/io/isBinReader.h"
#include "imagesdk/io/isDcmScan.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/FramePump.h"
#include "tests/support/lib/Latch.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "viewerscreen/SeriesLoadJob.h"
#include "viewerscreen/imageViewerPC.h"

namespace viewerscreentest {

void ViewerScreenTest::SetUp() {
    // A capture's shutter goes to SDL's output that needs no sound card, never to the machine's
    // sound server.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SceneServiceTest::SetUp();
    // Held for the test, as the application delegate holds it for the program's run.
    config = AppConfig::getInstance();
    config->retain();
    config->setWinSize(cocos2d::Size(kWidth, kHeight));
    // Window and design size are both 1280 x 800, so the drag tests can turn cell coordinates into
    // router pixels by flipping y against kHeight alone.
    config->getDesignSize() = cocos2d::Size(kWidth, kHeight);
}

void ViewerScreenTest::TearDown() {
    // Teardown runs in the reverse order of SetUp: the base teardown first, then the retained
    // configuration, then the audio engine and the driver variable.
    SceneServiceTest::TearDown();
    releaseProtocols();
    config->release();
    CocosDenshion::SimpleAudioEngine::end();
    unsetenv("SDL_AUDIODRIVER");
}

void ViewerScreenTest::releaseAfterScene() {
    // Loads of screens that have gone end before the services they read go, as at the
    // program's end.
    OwnedJobs::leftBehind().joinAll();
    isImageSDK::releaseSharedObjects();
    // The program keeps the measurements for its run; a test keeps them for itself.
    isImageSDK::isROIManager::destroyInstance();
}

void ViewerScreenTest::writeVolume(const std::string& key, int count, int side,
                                   double pixelSpacing) {
    // The folder is named by the key below root(). pushScreen's series text and
    // deliverLoadHeldBy's series list use the same key to find it.
    std::filesystem::create_directories(root() + key);
    bvtest::DicomFixture fixture;
    fixture.pixels = bvtest::DicomFixture::Pixels::S16;
    fixture.rows = static_cast<std::uint16_t>(side);
    fixture.columns = static_cast<std::uint16_t>(side);
    fixture.pixelSpacing = {pixelSpacing, pixelSpacing};
    // Slices are 2.0 mm apart. The side is cast to 16 bits, so a side above 65535 wraps.
    fixture.writeSeries(root() + key + "/", count, 2.0);
}

void ViewerScreenTest::writePhases(const std::string& key, int phases, int perPhase) {
    std::filesystem::create_directories(root() + key);
    bvtest::DicomFixture fixture;
    fixture.pixels = bvtest::DicomFixture::Pixels::S16;
    fixture.rows = 16;
    fixture.columns = 16;
    // The UIDs are fixed so that every file written by the loop below carries the same study and
    // series UIDs across all phases.
    fixture.studyInstanceUID = "1.2.826.0.1.3680043.9.7134.1";
    fixture.seriesInstanceUID = "1.2.826.0.1.3680043.9.7134.1.1";
    fixture.customise = [phases, perPhase](DcmDataset& set) {
        set.putAndInsertUint16(DCM_NumberOfSlices, static_cast<Uint16>(perPhase));
        set.putAndInsertUint16(DCM_NumberOfTimeSlices, static_cast<Uint16>(phases));
    };
    for (int phase = 0; phase < phases; ++phase) {
        for (int slice = 0; slice < perPhase; ++slice) {
            // Instance numbers run on across phases. With 2 phases of 6, phase 1's slice 0 is
            // instance 7, and its position repeats phase 0's slice 0 at z = 0.
            fixture.instanceNumber = phase * perPhase + slice + 1;
            // The SOP instance UID is cleared before each write so the previous file's value is
            // not carried over.
            fixture.sopInstanceUID.clear();
            fixture.imagePosition = {0.0, 0.0, 2.0 * slice};
            fixture.write(root() + key + "/IM" + std::to_string(fixture.instanceNumber) + ".dcm");
        }
    }
}

void ViewerScreenTest::writeFlat(const std::string& key, int count) {
    std::filesystem::create_directories(root() + key);
    bvtest::DicomFixture fixture;
    fixture.pixels = bvtest::DicomFixture::Pixels::S16;
    fixture.rows = 16;
    fixture.columns = 16;
    fixture.imagePosition.clear();
    for (int i = 1; i <= count; ++i) {
        fixture.instanceNumber = i;
        fixture.sopInstanceUID.clear();
        fixture.write(root() + key + "/f" + std::to_string(i) + ".dcm");
    }
}

imageViewerPC* ViewerScreenTest::pushScreen(const std::string& seriesText,
                                            const std::string& protocol) {
    cocos2d::Scene* made = imageViewerPC::createScene(seriesText);
    auto* screen = dynamic_cast<imageViewerPC*>(made->getChildByName("imageViewPC"));
    // If the scene has no child of that name, the protocol is not set and null is returned, but
    // the scene is still pushed.
    if (screen) {
        screen->setProtocol(protocol);
    }
    cocos2d::Director::getInstance()->pushScene(made);
    return screen;
}

bool ViewerScreenTest::pumpUntil(const std::function<bool()>& condition) {
    return bvtest::runFramesUntil(condition, 60.0, 0.05f);
}

void ViewerScreenTest::pumpFrames(int frames) {
    bvtest::runFrames(frames, 0.6f);
}

bool ViewerScreenTest::pumpUntilLoaded(imageViewerPC* screen,
                                       const std::function<void()>& atLoaded) {
    bool loaded = false;
    // The address of this local serves only as the observer's identity. It stays valid because the
    // observer is removed before the function returns.
    int observer = 0;
    NSUI::NSNotificationCenter::getInstance()->addObserver(
        &observer, screen,
        [&](cocos2d::Ref*, unsigned, NSUI::NSNotificationData*) {
            loaded = true;
            atLoaded();
        },
        isImageSDK::NOTIFY_SERIES_LOADED);
    // Both must hold, because the notification can come before every reader has all its slices.
    const bool done = pumpUntil([&] { return loaded && settled(screen); });
    // The callback captures locals by reference, so it must be removed before they go out of
    // scope.
    NSUI::NSNotificationCenter::getInstance()->removeObserver(&observer);
    return done;
}

void ViewerScreenTest::deliverBeforeAnySliceIsLoaded(imageViewerPC* screen,
                                                     const std::function<void()>& whileHeld) {
    // The loaders wait before storing any slice until the screen has been looked at, so no
    // schedule can complete the load first.
    const auto gate = std::make_shared<bvtest::Latch>();
    // The latch is shared so that the readers' callbacks keep it alive after this function
    // returns.
    deliverLoadHeldBy(screen, [gate] { gate->wait(); });
    whileHeld();
    // The latch opens only once whileHeld has returned, which releases every loader waiting on it.
    gate->open();
}

void ViewerScreenTest::deliverLoadHeldBy(imageViewerPC* screen,
                                         const std::function<void()>& beforeEachSlice) {
    auto* loaded = new LoadedSeries(screen->loadGeneration);
    for (const std::string& key : screen->seriesList) {
        const std::string folder = root() + key;
        // The cache folder is made on first use of its path.
        isImageSDK::getFolderBufferPath(folder);
        isImageSDK::isDcmScan().createBuffer(folder);
        isImageSDK::isBinReader* reader =
            isImageSDK::isBinReader::create(&cocos2d::Director::frameCount);
        reader->setNotificationKey(screen->key, nullptr);
        reader->setName(key);
        reader->setBeforeEachSlice([beforeEachSlice](int) { beforeEachSlice(); });
        loaded->readers.emplace_back(key, reader);
        // A failure ends the test, and FAIL returns from this function. The release first drops
        // the load the screen will never get.
        if (!reader->setSource(folder, isImageSDK::getFolderBufferPath(folder))) {
            loaded->release();
            FAIL() << "no series cache for " << key;
        }
        reader->getOutput();
    }
    // Every reader is set up before any of them is executed.
    for (const auto& entry : loaded->readers) {
        entry.second->execute();
    }
    auto* data = NSUI::NSNotificationData::create();
    data->setObject(loaded);
    loaded->release();
    // The load is delivered straight to the screen under the key a finished load is announced
    // with.
    screen->onNotification(nullptr, isImageSDK::NOTIFY_SERIES_LOADED, data);
}

bool ViewerScreenTest::settled(imageViewerPC* screen) {
    // A screen with an empty series list never settles, so pumpUntil runs to its bound.
    if (screen->waitingForCache || screen->seriesList.empty()) {
        return false;
    }
    for (const std::string& key : screen->seriesList) {
        // Readers are looked up by series key through the class, not through this screen.
        isImageSDK::isBinReader* reader = imageViewerPC::readerOf(key);
        if (!reader || !reader->isLoadComplete()) {
            return false;
        }
    }
    return true;
}

}  // namespace viewerscreentest
