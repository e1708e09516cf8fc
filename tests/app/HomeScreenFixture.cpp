/*
 * Sets up and drives the home screen over a study database of its own, for tests that run it in a
 * headless window. SetUp points the program at the fixture's storage, marks the run as not a first
 * run, gives the storage node and discovery free loopback ports and checks that the database is
 * ready. showScreen builds the patient list scene, finds the screen among its children and runs
 * it, then pumps frames so the first notifications arrive. restart ends the program and repeats
 * SetUp and showScreen over the same storage. loadRows and postReceived feed the screen as the
 * database would, and visibleNames reads the result back from the table.
 */
#include "tests/app/HomeScreenFixture.h"

#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dataService.h"
#include "studydb/dicomDB.h"
#include "studydb/sniffer.h"
#include "tests/app/AppFixture.h"
#include "tests/support/lib/FramePump.h"
#include "tests/support/lib/LoopbackPort.h"
#include "toolkit/core/NSDBUtil.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/UIJson.h"
#include "toolkit/core/UILocalConfig.h"
#include "toolkit/widgets/NSListView.h"

namespace hometest {

bool pumpUntil(const std::function<bool()>& condition, double seconds) {
    return bvtest::runFramesUntil(condition, seconds, 0.05f);
}

// The default six frames give the notification centre its first delivery pass, which showScreen
// relies on.
void pumpFrames(int frames) {
    bvtest::runFrames(frames, 0.1f);
}

void HomeScreenTest::SetUp() {
    // Makes sure the notification centre exists before the screen and the database register with
    // it or post to it.
    NSUI::NSNotificationCenter::getInstance();
    cocos2d::FileUtils::getInstance()->addSearchPath("res/pad");
    // The library lives under this fixture's temporary directory, so each test starts on empty
    // storage; restart keeps storage_, so the library reopens with its files.
    NSUI::setEncodedUserDefault("app_dicom_path", storage_.str() + "dicom/");
    // Not a first run, which would import the example study; kept across a restart.
    if (!notAFirstRun) {
        notAFirstRun.emplace();
    }
    // A fresh free port on each SetUp, so a restarted program or another test never finds the port
    // taken.
    dicomDB::setNodePort(std::to_string(bvtest::freeLoopbackPort()));
    const auto udp = static_cast<uint16_t>(bvtest::freeLoopbackPort());
    // Both discovery ports get the same free port.
    NSUI::sniffer::setDefaultPorts(udp, udp);
    // A failed assertion here ends the test before its body runs, so no test works against a
    // database that is not ready.
    ASSERT_TRUE(dataService::getInstance()->getDatabase()->ready());
}

void HomeScreenTest::TearDown() {
    // The screen is a child of the running scene, so the pointer is dropped before the program
    // ends.
    screen = nullptr;
    apptest::endProgram();
    notAFirstRun.reset();
}

void HomeScreenTest::showScreen(float width, float height) {
    cocos2d::Director* director = cocos2d::Director::getInstance();
    // The window size is set before the scene is made, so the layout is built for this size.
    director->setWinSize(cocos2d::Size(width, height));
    // Cleared first, so a scene without a patient list leaves nullptr and the assertion below
    // fails instead of a stale screen being kept.
    screen = nullptr;
    cocos2d::Scene* scene = patientList::createScene();
    ASSERT_NE(scene, nullptr);
    for (cocos2d::Node* child : scene->getChildren()) {
        if (auto* home = dynamic_cast<patientList*>(child)) {
            screen = home;
        }
    }
    ASSERT_NE(screen, nullptr);
    // The first show runs the scene; a later one, as in restart, replaces the scene still running.
    if (director->getRunningScene() == nullptr) {
        director->runWithScene(scene);
    } else {
        director->replaceScene(scene);
    }
    // The notification centre's first delivery pass comes half a second after it was made.
    pumpFrames(6);
    ASSERT_NE(screen->getTable(), nullptr) << "the layout did not load";
}

void HomeScreenTest::restart(float width, float height) {
    screen = nullptr;
    apptest::endProgram();
    // SetUp picks new ports but keeps storage_ and the not-a-first-run guard, so the shown screen
    // loads the reopened library.
    SetUp();
    showScreen(width, height);
}

void HomeScreenTest::loadRows(const std::vector<std::vector<std::string>>& rows,
                              long long filedUpTo) {
    // The model is local, so the screen has it only for the length of this call.
    NSUI::NSDBDataModel model = answerModel(rows);
    screen->onPatientsLoaded(&model, filedUpTo);
}

void HomeScreenTest::postReceived(const std::string& id, const std::string& name, int newStudy,
                                  int newSeries, long long filed, bool deliver) {
    std::string json;
    NSUI::UIJson::setString(json, "patientID", id);
    NSUI::UIJson::setString(json, "name", name);
    NSUI::UIJson::setString(json, "patientIDHospital", "H" + id);
    NSUI::UIJson::setString(json, "birthday", "1980.05.06");
    NSUI::UIJson::setString(json, "sex", "M");
    NSUI::UIJson::setString(json, "updateTime", "2024-03-04 05:06:07.890");
    NSUI::UIJson::setString(json, "studyDate", "2024-03-04 05:06:07.890");
    NSUI::UIJson::setString(json, "seriesDate", "2024-03-04 05:06:07.890");
    NSUI::UIJson::setString(json, "studyDesc", "HEAD");
    NSUI::UIJson::setInt(json, "studyNumber", newStudy);
    NSUI::UIJson::setInt(json, "seriesNumber", newSeries);
    NSUI::UIJson::setString(json, "dcmFolder", "P" + id + "/ST2/SE9");
    // The key is written only for a positive place, so 0 sends an announcement with no place in
    // the filing order.
    if (filed > 0) {
        NSUI::UIJson::setString(json, "filed", std::to_string(filed));
    }
    auto* data = NSUI::NSNotificationData::create();
    data->stringValue = json;
    NSUI::NSNotificationCenter::getInstance()->postNotification(
        nullptr, studydb::NOTIFY_DB_PATIENTS_READY, data, nullptr, true);
    if (deliver) {
        // Two frames let the centre's delivery pass hand the announcement to the screen; with
        // deliver false it waits for the caller's own frames.
        pumpFrames(2);
    }
}

std::vector<std::string> HomeScreenTest::visibleNames() const {
    std::vector<std::string> names;
    // Read from the table, which must show the rows as the screen's model holds them.
    NSUI::NSListView* table = screen->getTable();
    for (ssize_t i = 0; i < table->getItemCount(); ++i) {
        const auto* row = dynamic_cast<patientList::listObject*>(table->getItem(i));
        names.push_back(row != nullptr ? row->name : "<not a patient row>");
        // Compared by pointer, so a row that shows the right name but is not the model's object is
        // still marked.
        if (row != screen->getRow(i)) {
            names.back() += " <not the model's row>";
        }
    }
    return names;
}

}  // namespace hometest
