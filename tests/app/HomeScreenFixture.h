#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/patientList.h"
#include "tests/app/AppFixture.h"
#include "tests/app/PatientAnswer.h"
#include "tests/support/lib/TempDir.h"

namespace hometest {

// Runs main-loop frames until the condition holds or about `seconds` of wall time have passed.
bool pumpUntil(const std::function<bool()>& condition, double seconds = 30.0);
void pumpFrames(int frames = 6);

// The home screen as the running scene of a headless window, over a study database of its own
// (storage node on a free loopback port, discovery on free ports) and the program's resources.
class HomeScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes and runs the screen in a window of the given size; waits for its first enter.
    void showScreen(float width = 1280.0f, float height = 800.0f);
    // Ends the program as it ends and starts it again over the same library: the screen is shown
    // anew and loads its rows from the reopened library.
    void restart(float width = 1280.0f, float height = 800.0f);
    // Hands the rows to the screen as the database's list read after `filedUpTo` images.
    void loadRows(const std::vector<std::vector<std::string>>& rows, long long filedUpTo = 0);
    // Posts the announcement of a filed file for the patient, as the database does (`filed`: its
    // place in the filing order, 0 for none), and runs the pass that delivers it unless told
    // not to.
    static void postReceived(const std::string& id, const std::string& name, int newStudy,
                             int newSeries, long long filed = 0, bool deliver = true);
    std::vector<std::string> visibleNames() const;

    bvtest::TempDir storage_;
    std::optional<apptest::NotAFirstRun> notAFirstRun;
    patientList* screen = nullptr;
};

}  // namespace hometest
