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
    // Still in the pool when no frame ran since it was made: the pool's release comes first.
    config->autorelease();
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
