/*
 * Sets up and tears down the process-wide task service for tests. SetUp points storage at the
 * fixture's temporary folder, takes free loopback ports for the node and for discovery, collects
 * presented messages in messages_, registers callbacks, then creates the service and requires its
 * database to be ready. TearDown stops the service and the sniffer between frame pumps, then
 * clears the presenter and the storage path. SceneServiceTest runs a scene over this and ends it
 * before the service stops.
 */
#include "ServiceFixture.h"

#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "studydb/LibraryCallbacks.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dicomDB.h"
#include "studydb/sniffer.h"
#include "tests/support/lib/LoopbackPort.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/UILocalConfig.h"

namespace studydbtest {

void ServiceTest::SetUp() {
    NSUI::NSNotificationCenter::getInstance();
    NSUI::setEncodedUserDefault("app_dicom_path", storage_.str() + "dicom/");
    port_ = bvtest::freeLoopbackPort();
    dicomDB::setNodePort(std::to_string(port_));
    // One free UDP port serves as both sniffer defaults.
    const auto udp = static_cast<uint16_t>(bvtest::freeLoopbackPort(true));
    NSUI::sniffer::setDefaultPorts(udp, udp);
    dataService::setMessagePresenter(
        [this](const std::string& text, float) { messages_.push_back(text); });
    registerDcmCallbacks();
    service_ = dataService::getInstance();
    ASSERT_TRUE(db()->ready());
}

void ServiceTest::TearDown() {
    pumpFrames();
    dataService::destroyInstance();
    NSUI::sniffer::stop();
    pumpFrames();
    // The presenter captures this, so it is cleared only after the service, which could still call
    // it, is destroyed.
    dataService::setMessagePresenter(nullptr);
    NSUI::setEncodedUserDefault("app_dicom_path", "");
}

std::vector<std::vector<std::string>> ServiceTest::rows(const std::string& sql) {
    return selectRows(db(), sql);
}

void ServiceTest::settleNeighbours() {
    KeyRecorder counts(studydb::NOTIFY_PEER_COUNT);
    service_->postNeighborCount();
    ASSERT_TRUE(pumpUntil([&] { return !counts.ints.empty(); }));
}

void SceneServiceTest::SetUp() {
    ServiceTest::SetUp();
    cocos2d::FileUtils::getInstance()->addSearchPath("res/pad");
    cocos2d::Director* director = cocos2d::Director::getInstance();
    director->setWinSize(cocos2d::Size(width_, height_));
    scene = cocos2d::Scene::create();
    director->runWithScene(scene);
    // One pass with zero delta makes the scene the running one before a test starts.
    director->mainLoop(0.0f);
}

void SceneServiceTest::TearDown() {
    // As the program ends: the screens first, then the services, whose threads hand their
    // results to the director's scheduler, and the director last.
    cocos2d::Director::getInstance()->endScenes();
    // Frees objects the ended scenes autoreleased, before releaseAfterScene and the service stop.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    releaseAfterScene();
    ServiceTest::TearDown();
    cocos2d::Director::getInstance()->purgeDirector();
    NSUI::NSNotificationCenter::destroyInstance();
}

}  // namespace studydbtest
