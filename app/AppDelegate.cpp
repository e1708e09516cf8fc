/*
 * Runs the application's lifecycle. At launch it holds the shared configuration, builds the window
 * through a factory a host may install, and sets the search paths and resolution. It then wires
 * the DICOM and discovery services to the message box, login and statistics, runs the first scene,
 * and starts ads, pinging, the peer echo and the launch statistic. Background stops the animation
 * loop. Foreground restarts it with the ping, ads and peer echo, and posts the same app-active
 * notification as launch. Exit ends the scenes and their leftover jobs before the services they
 * use are destroyed.
 */
#include "app/AppDelegate.h"

#include "app/OwnedJobs.h"

#include "app/HomeScene.h"
#include "app/WidgetDump.h"
#include "app/WindowRect.h"
#include "app/choosePath.h"
#include "dcmsdk/DcmLibrary.h"
#include "engine/2d/Scene.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/GLView.h"
#include "engine/ui/CSLoader.h"
#include "imagesdk/data/isSharedObjects.h"
#include "online/adsApplication.h"
#include "online/httpCenter.h"
#include "online/login.h"
#include "online/statApplication.h"
#include "online/updateService.h"
#include "platform/DesktopArea.h"
#include "studydb/LibraryCallbacks.h"
#include "studydb/StudyNotifications.h"
#include "studydb/SubnetSweeps.h"
#include "studydb/dataService.h"
#include "studydb/dcmSend.h"
#include "studydb/sniffer.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/NSDataManager.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/ToolkitGlobals.h"
#include "toolkit/core/UILocalConfig.h"
#include "toolkit/widgets/UIControlBase.h"

namespace {

// One factory for the process, kept in a function-local static so it exists before the first
// setWindowFactory call; it stays empty until one is set.
AppDelegate::WindowFactory& windowFactory() {
    static AppDelegate::WindowFactory factory;
    return factory;
}

// The delegate's reference to the configuration, taken at start-up and dropped at exit.
AppConfig* heldConfig = nullptr;

// Statistics events of the delegate.
enum : int { kStatLaunch = 0, kStatForeground = 1, kStatBackground = 2 };
// Occasions of the ad controller.
enum : int { kAdLaunch = 0, kAdForeground = 1 };

void postAppActive() {
    NSUI::NSNotificationCenter::getInstance()->postNotification(nullptr, studydb::NOTIFY_APP_ACTIVE,
                                                                nullptr, nullptr, true);
}

// Returns at once if the director already has a view. With no factory, or a factory that returns
// null, only the director's window size is set from the computed rectangle: later steps see a size
// but no view.
void makeWindow(AppConfig* config) {
    cocos2d::Director* director = cocos2d::Director::getInstance();
    if (director->getOpenGLView() != nullptr) {
        return;
    }
    const cocos2d::Rect rect = mainWindowRect(metricsOfDesktop(platform::getDesktopArea()));
    cocos2d::GLView* view = nullptr;
    if (windowFactory()) {
        view = windowFactory()(config->getText("appName"), rect);
    }
    if (view != nullptr) {
        director->setOpenGLView(view);
    } else {
        director->setWinSize(rect.size);
    }
}

// With a view, the design size becomes the frame size and FIXED_HEIGHT keeps that height. Without
// a view, the director's window size serves instead. The config's window size is read after the
// content scale is forced to 1.
void setUpResolution(AppConfig* config) {
    cocos2d::Director* director = cocos2d::Director::getInstance();
    cocos2d::GLView* view = director->getOpenGLView();
    if (view != nullptr) {
        config->getDesignSize() = view->getFrameSize();
        view->setDesignResolutionSize(config->getDesignSize().width, config->getDesignSize().height,
                                      cocos2d::ResolutionPolicy::FIXED_HEIGHT);
    } else {
        config->getDesignSize() = director->getWinSize();
    }
    director->setContentScaleFactor(1.0f);
    config->setWinSize(director->getWinSize());
}

void registerServiceHooks(AppConfig* config) {
    studydb::SubnetSweeps::setEnabled(
        studydb::SubnetSweeps::configured(cocos2d::FileUtils::getInstance()->getWritablePath()));
    // Messages of the DICOM services reach the user as the toolkit's message box.
    dataService::setMessagePresenter(
        [](const std::string& text, float seconds) { NSUI::showMessageBox(text, seconds); });
    // The discovery threads read these; both values are fixed for the run.
    const std::string identifier = config->getAppIdentifier();
    NSUI::sniffer::setAppIdentifierSource([identifier] { return identifier; });
    dcmSend::setStatisticRecorder([](int event, const std::string& value) {
        statApplication::getInstance()->addStat(event, value);
    });
    // Login counts only when the returned flag is exactly "1"; loginId is passed on as
    // getLoginInfo leaves it.
    NSUI::sniffer::setLoginSource([](std::string& loginId) {
        std::string loggedIn;
        login::getLoginInfo(loggedIn, loginId);
        return loggedIn == "1";
    });
}

}  // namespace

void AppDelegate::setWindowFactory(const WindowFactory& factory) {
    windowFactory() = factory;
}

void AppDelegate::initGLContextAttrs() {
    cocos2d::GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
    cocos2d::GLView::setGLContextAttrs(attrs);
}

// The chooser appears once. The flag is stored as "1" as soon as its scene is created, so every
// later launch goes to the home scene even if the chooser was left without a choice.
cocos2d::Scene* AppDelegate::createFirstScene() {
    if (NSUI::getEncodedUserDefault("win32_choose_dicom_path", "0") == "0") {
        cocos2d::Scene* scene = choosePath::createScene();
        NSUI::setEncodedUserDefault("win32_choose_dicom_path", "1");
        return scene;
    }
    return createHomeScene();
}

bool AppDelegate::applicationDidFinishLaunching() {
    AppConfig* config = AppConfig::getInstance();
    // The null check keeps a repeated launch call from retaining twice; the one reference is
    // released in applicationWillExit.
    if (heldConfig == nullptr) {
        heldConfig = config;
        heldConfig->retain();
    }
    config->loadLanguage();
    makeWindow(config);

    cocos2d::FileUtils::getInstance()->setSearchPaths(
        {"res/pad", "imageSDK", "dcmtk", "UIRes", "test"});
    // Reads the view that makeWindow may have set, so it must follow it.
    setUpResolution(config);

    registerDcmCallbacks();
    registerServiceHooks(config);

    NSUI::NSDataManager::getInstance()->setUpdateEnabled(true);
    // create may return null, and then no HTTP centre starts.
    if (httpCenter* centre = httpCenter::create()) {
        centre->start();
    }
    statApplication::getInstance()->requestStatUrl();

    cocos2d::Director* director = cocos2d::Director::getInstance();
    director->setDisplayStats(false);
    // 30 frames per second.
    director->setAnimationInterval(1.0f / 30.0f);
    director->runWithScene(createFirstScene());
    WidgetDump::install();

    ADS::adsApplication* ads = ADS::adsApplication::getInstance();
    ads->reloadConfig();
    ads->showNewVersionAd();
    ads->showAd(kAdLaunch);

    NSUI::sniffer::getInstance()->startPing();
    dataService::getInstance()->echoPeers(2);
    statApplication::getInstance()->addStat(kStatLaunch, "");

    CocosDenshion::SimpleAudioEngine* audio = CocosDenshion::SimpleAudioEngine::getInstance();
    audio->preloadEffect("res/dingdong.wav");
    audio->preloadEffect("res/waterfall.wav");

    postAppActive();
    return true;
}

void AppDelegate::applicationDidEnterBackground() {
    // The main loop idles; arrivals still reach the database's worker, which files them.
    cocos2d::Director::getInstance()->stopAnimation();
    statApplication::getInstance()->addStat(kStatBackground, "");
}

void AppDelegate::applicationWillEnterForeground() {
    cocos2d::Director::getInstance()->startAnimation();
    NSUI::sniffer::getInstance()->startPing();

    ADS::adsApplication* ads = ADS::adsApplication::getInstance();
    updateService* update = ads->getUpdateService();
    // A new update service replaces the held one unless that one is busy, so an update in progress
    // survives a return to the foreground.
    if (update == nullptr || !update->isBusy()) {
        ads->setUpdateService(updateService::create());
    }
    ads->reloadConfig();
    ads->showNewVersionAd();
    ads->showAd(kAdForeground);

    dataService::getInstance()->echoPeers(1);
    statApplication::getInstance()->addStat(kStatForeground, "");
    postAppActive();
}

void AppDelegate::applicationWillExit() {
    CocosDenshion::SimpleAudioEngine::end();
    NSUI::sniffer::stop();
    // The screens end their own workers in their cleanup, while every service they use lives.
    cocos2d::Director::getInstance()->endScenes();
    // Jobs the screens left behind are joined here, after the scenes end and before any service
    // below is destroyed.
    OwnedJobs::leftBehind().joinAll();
    isImageSDK::releaseSharedObjects();
    dataService::destroyInstance();
    ADS::adsApplication::destroyInstance();
    dcmSDK::dcmsdk_destroy();
    cocos2d::CSLoader::destroyInstance();
    // The pointer is cleared before release, so a repeated exit or a later launch finds nothing
    // held.
    if (heldConfig != nullptr) {
        AppConfig* config = heldConfig;
        heldConfig = nullptr;
        config->release();
    }
    statApplication::destroyInstance();
    NSUI::purgeToolkitSingletons();
}

void AppDelegate::openFile(const char* path) {
    // std::string cannot be built from a null pointer, so null and "" both post an empty path.
    postOpenFile(path == nullptr || path[0] == '\0' ? std::string() : std::string(path));
}

void AppDelegate::postOpenFile(const std::string& path) {
    NSUI::NSNotificationCenter::getInstance()->postString(nullptr, studydb::NOTIFY_IMPORT_PATH,
                                                          path, nullptr, false);
}
