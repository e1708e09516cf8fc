#include "tests/app/AppFixture.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "studydb/dataService.h"
#include "studydb/sniffer.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/ToolkitGlobals.h"
#include "toolkit/core/UILocalConfig.h"

namespace apptest {

NotAFirstRun::NotAFirstRun() : config(AppConfig::getInstance()) {
    config->retain();
    NSUI::setEncodedUserDefault("app_init_db", "0");
}

NotAFirstRun::~NotAFirstRun() {
    // What the frames left to the pool goes first: the release below is then the last one, and
    // the next use makes a configuration afresh on its own user defaults.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    config->release();
}

void endProgram() {
    cocos2d::Director::getInstance()->endScenes();
    dataService::destroyInstance();
    NSUI::sniffer::stop();
    cocos2d::Director::getInstance()->purgeDirector();
    // The next test's director needs a centre that schedules its delivery pass on it.
    NSUI::purgeToolkitSingletons();
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    NSUI::setEncodedUserDefault("app_dicom_path", "");
}

}  // namespace apptest
