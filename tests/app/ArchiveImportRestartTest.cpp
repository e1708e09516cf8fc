#include "app/patientList.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "studydb/dataService.h"
#include "studydb/dicomDB.h"
#include "studydb/sniffer.h"
#include "tests/app/AppFixture.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/WaitLimit.h"
#include "toolkit/core/UILocalConfig.h"
#include "toolkit/core/ZipRoutines.h"
#include "toolkit/widgets/NSListView.h"

namespace fs = std::filesystem;

namespace {

// The program's services on loopback ports of their own and its home screen as the running
// scene; null when the screen could not be made.
patientList* startHomeScreen() {
    dicomDB::setNodePort(std::to_string(bvtest::freeLoopbackPort()));
    const auto udp = static_cast<uint16_t>(bvtest::freeLoopbackPort());
    NSUI::sniffer::setDefaultPorts(udp, udp);
    cocos2d::FileUtils::getInstance()->addSearchPath("res/pad");
    if (!dataService::getInstance()->getDatabase()->ready()) {
        return nullptr;
    }
    cocos2d::Director* director = cocos2d::Director::getInstance();
    director->setWinSize(cocos2d::Size(1280, 800));
    cocos2d::Scene* scene = patientList::createScene();
    patientList* screen = nullptr;
    for (cocos2d::Node* child : scene->getChildren()) {
        screen = screen != nullptr ? screen : dynamic_cast<patientList*>(child);
    }
    director->runWithScene(scene);
    // The notification centre's first delivery pass comes half a second after it was made.
    apptest::pumpFrames(6);
    return screen;
}

std::size_t filesIn(const std::string& folder) {
    std::error_code error;
    std::size_t count = 0;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        ++count;
    }
    return count;
}

// What the home screen's table shows: each row's patient, name and image count.
std::string rowsOf(patientList* screen) {
    const ssize_t rows = screen->getTable()->getItemCount();
    std::string text = std::to_string(rows) + " rows:";
    for (ssize_t i = 0; i < rows; ++i) {
        const patientList::listObject* row = screen->getRow(i);
        text += " [" + row->patientID + " " + row->name + ", " + std::to_string(row->imageCount) +
                " images]";
    }
    return text;
}

}  // namespace

// A program killed while the files of an unpacked archive go into its library leaves them in
// the unpack folder; the next start imports them and removes the folder. A folder whose
// unpacking was cut off, and a mark without its folder, are removed.
TEST(ArchiveImportRestartTest, AStartFinishesWhatAKilledImportLeftInTheUnpackFolders) {
    const apptest::FreshWritable writable;
    const bvtest::TempDir storage("leftimport");
    const apptest::LoopbackOnly network;
    NSUI::setEncodedUserDefault("app_dicom_path", storage.str() + "dicom/");
    // Not a first run, which would import the example study.
    const apptest::NotAFirstRun notAFirstRun;
    const std::string unzip =
        cocos2d::FileUtils::getInstance()->getWritablePath() + "qn/tmp/unzip/";
    const int count = 400;
    bvtest::DicomFixture fixture;
    fixture.patientID = "LEFT-1";
    fixture.patientName = "Left^Behind";
    fixture.rows = 8;
    fixture.columns = 8;
    const std::string source = storage.str() + "source/Series1/";
    fs::create_directories(source);
    ASSERT_EQ(fixture.writeSeries(source, count, 1.0).size(), static_cast<std::size_t>(count));
    const std::string archive = storage.str() + "left.zip";
    ASSERT_TRUE(NSUI::zipFolder(archive, source, ""));

    // The whole program side of the first run lives in the child, which no destructor follows.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        patientList* screen = startHomeScreen();
        if (screen == nullptr) {
            _exit(2);
        }
        screen->importPath(archive, false);
        if (!apptest::pumpUntil([&] { return !screen->isArchiveImportRunning(); })) {
            _exit(3);
        }
        for (;;) {
            apptest::pumpFrames(1);
        }
    }
    // Killed once the archive is unpacked whole and the import has taken some of its files, before
    // it took them all.
    const std::string unpacked = unzip + "1/Series1/";
    bool killed = false;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + bvtest::kWaitLimit;
    while (!killed && waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the child did not unpack the archive and import part of it within "
                   << bvtest::kWaitLimit.count() << " s";
        }
        const std::size_t left = filesIn(unpacked);
        if (fs::exists(unzip + "1.unpacked") && left > 0 &&
            left < static_cast<std::size_t>(count)) {
            kill(child, SIGKILL);
            ASSERT_EQ(waitpid(child, &status, 0), child);
            killed = true;
        }
    }
    ASSERT_TRUE(killed) << "the child ended by itself with "
                        << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    ASSERT_GT(filesIn(unpacked), 0u) << "cut off too late";
    // What other runs left: an unpacking cut off (no mark) and a mark whose folder went.
    fs::create_directories(unzip + "7/Series1/");
    std::ofstream(unzip + "7/Series1/partial.dcm") << "DICM";
    std::ofstream(unzip + "9.unpacked").close();

    patientList* screen = startHomeScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(apptest::pumpUntil(
        [&] {
            return screen->getTable()->getItemCount() == 1 &&
                   screen->getRow(0)->imageCount == count;
        },
        60.0))
        << "the table holds " << rowsOf(screen);
    EXPECT_TRUE(apptest::pumpUntil([&] { return filesIn(unzip) == 0; }, 60.0))
        << filesIn(unzip) << " entries left in the unpack folder";

    apptest::endProgram();
}
