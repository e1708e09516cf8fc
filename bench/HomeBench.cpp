// The home screen over a library of 10,000 patients (one study, series and image each, written
// by the benchmark straight into the study database): the first paint (the screen takes the
// patient answer, fills its table and draws a headless frame) and one filter keystroke (Enter
// in the filter field, the table refilled and drawn), each next to a plain SQLite select of the
// same rows in the same run. The database's own patient request and the filter keystroke are
// measured at 10,000 and, with the library grown, at 50,000 and 100,000 patients; the request is
// printed at the end beside the plain select of the same rows, and the keystroke per patient at
// each size, which stays flat while the keystroke grows in step with the list.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/patientList.h"
#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/Button.h"
#include "studydb/StudyNotifications.h"
#include "studydb/SubnetSweeps.h"
#include "studydb/dataService.h"
#include "studydb/dicomDB.h"
#include "studydb/sniffer.h"
#include "tests/support/bench/MachineLoad.h"
#include "tests/support/bench/RowWait.h"
#include "tests/support/bench/SmokeRun.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/TempDir.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/NSDBUtil.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/UIJson.h"
#include "toolkit/core/UILocalConfig.h"
#include "toolkit/widgets/NSListView.h"
#include "toolkit/widgets/NSTextField.h"

namespace {

// The library of the paint rows; the request and filter rows also run at the larger sizes.
constexpr int kPatients = 10000;
constexpr int kLargeLibrary = 50000;
constexpr int kLargestLibrary = 100000;

std::string& workFolder() {
    static std::string folder;
    return folder;
}

const char* const kNames[] = {"ANDERSSON^ANNA", "BERG^BO",     "CHEN^LI",    "DUBOIS^CLAIRE",
                              "EVANS^TOM",      "FISCHER^JAN", "GARCIA^ANA", "HANSEN^ERIK"};

// Fills patients first..last, one study, series and image each.
void addPatients(NSUI::NSDBUtil& connection, int first, int last) {
    connection.beginTransaction();
    for (int i = first; i <= last; ++i) {
        const std::string id = std::to_string(i);
        const std::string time =
            "2024-01-01 " + std::to_string(10 + i % 10) + ":00:" + std::to_string(10 + i % 50);
        connection.executeSql("insert into patient values(" + id + ",'" + kNames[i % 8] + id +
                              "','F','19700102','H" + id + "','" + time + "')");
        connection.executeSql("insert into study values(" + id + "," + id + ",'1.2." + id + "','S" +
                              id + "','CHEST','20240101','101010','" + time + "')");
        connection.executeSql("insert into series values(" + id + "," + id + ",'1.3." + id +
                              "','20240101','101010','CHEST','AXIAL','" + time + "','P" + id +
                              "/ST/SE')");
        connection.executeSql("insert into image values(" + id + "," + id + ",'1.4." + id +
                              "','1','P" + id + "/ST/SE/1.dcm')");
    }
    connection.commit();
}

// The library: a study database in its own folder, holding at least `patients` patients; it
// only grows.
dicomDB* library(int patients = kPatients) {
    static int filled = 0;
    static dicomDB* database = [] {
        NSUI::setEncodedUserDefault("app_dicom_path", workFolder() + "dicom/");
        // The configuration marks a first run, whose home screen would import the example
        // study: the library measured holds only the patients written here.
        AppConfig::getInstance();
        NSUI::setEncodedUserDefault("app_init_db", "0");
        dicomDB::setNodePort(std::to_string(bvtest::freeLoopbackPort()));
        const auto udp = static_cast<uint16_t>(bvtest::freeLoopbackPort());
        NSUI::sniffer::setDefaultPorts(udp, udp);
        // The service's tick would sweep the machine's subnets.
        studydb::SubnetSweeps::setEnabled(false);
        return dataService::getInstance()->getDatabase();
    }();
    if (filled < patients) {
        std::lock_guard<std::recursive_mutex> guard(database->getLock());
        addPatients(database->getConnection(), filled + 1, patients);
        filled = patients;
    }
    return database;
}

// Seconds per iteration of the request and select rows, by library size, for the ratios
// printed at the end.
std::map<int, double>& requestSeconds() {
    static std::map<int, double> table;
    return table;
}

std::map<int, double>& selectSeconds() {
    static std::map<int, double> table;
    return table;
}

// Asks the library for its patients and waits on the main loop for the answer, handed to take.
template <typename Take> void requestPatients(dicomDB* db, Take&& take) {
    bool done = false;
    db->requestPatients([&](NSUI::NSDBDataModel* model) {
        take(*model);
        done = true;
    });
    // The answer refers to this frame: no return without it.
    if (!bvtest::waitUntil([&done] {
            cocos2d::Director::getInstance()->mainLoop(0.0f);
            return done;
        })) {
        bvtest::giveUpWaiting("the library's answer of its patients");
    }
}

// The answer of a library of `patients`, asked for once outside any timing.
NSUI::NSDBDataModel& answer(int patients = kPatients) {
    static std::map<int, NSUI::NSDBDataModel> answers;
    auto found = answers.find(patients);
    if (found == answers.end()) {
        NSUI::NSDBDataModel& kept = answers[patients];
        requestPatients(library(patients),
                        [&kept](const NSUI::NSDBDataModel& model) { kept = model; });
        return kept;
    }
    return found->second;
}

void pump(int frames) {
    for (int i = 0; i < frames; ++i) {
        cocos2d::Director::getInstance()->mainLoop(1.0f / 30.0f);
    }
}

patientList* showEmptyScreen() {
    cocos2d::Director* director = cocos2d::Director::getInstance();
    director->setWinSize(cocos2d::Size(1280.0f, 800.0f));
    cocos2d::Scene* scene = patientList::createScene();
    patientList* screen = nullptr;
    for (cocos2d::Node* child : scene->getChildren()) {
        if (auto* home = dynamic_cast<patientList*>(child)) {
            screen = home;
        }
    }
    if (director->getRunningScene() == nullptr) {
        director->runWithScene(scene);
    } else {
        director->replaceScene(scene);
    }
    // The screen asks the library for its patients as it enters; its answer is awaited and
    // dropped from the screen's rows, so that the measured paint starts from an empty table.
    for (int i = 0; i < 6000 && !screen->getRows().loaded(); ++i) {
        pump(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    screen->getRows().clear();
    screen->showRows();
    return screen;
}

// The reference: the same patient columns read by a plain select on a fresh connection.
void BM_PlainSelect(benchmark::State& state) {
    const int patients = int(state.range(0));
    library(patients);
    const std::string file = workFolder() + "dicom/dicomDB";
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db,
                           "select ID,patientIDHospital,name,birthday,sex,updateTime from patient "
                           "order by updateTime desc",
                           -1, &statement, nullptr);
        std::vector<std::string> values;
        values.reserve(std::size_t(patients) * 6);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < 6; ++c) {
                const auto* text = sqlite3_column_text(statement, c);
                values.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
            }
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        benchmark::DoNotOptimize(values.data());
        if (values.size() != static_cast<size_t>(patients) * 6) {
            state.SkipWithError("the select did not give every patient");
        }
    }
    selectSeconds()[patients] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        double(state.iterations());
}

// The database's patient request, from queueing to the answer on the main thread.
void BM_LibraryPatientRequest(benchmark::State& state) {
    const int patients = int(state.range(0));
    dicomDB* db = library(patients);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        int rows = 0;
        requestPatients(db,
                        [&rows](const NSUI::NSDBDataModel& model) { rows = model.getRowCount(); });
        if (rows != patients) {
            state.SkipWithError("the request did not answer every patient");
        }
    }
    requestSeconds()[patients] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        double(state.iterations());
}

// First paint: a fresh screen takes the answer and draws its first frame.
void BM_HomeFirstPaint(benchmark::State& state) {
    NSUI::NSDBDataModel& rows = answer();
    for (auto _ : state) {
        state.PauseTiming();
        patientList* screen = showEmptyScreen();
        state.ResumeTiming();
        screen->onPatientsLoaded(&rows);
        cocos2d::Director::getInstance()->mainLoop(1.0f / 30.0f);
        if (screen->getTable()->getItemCount() != kPatients) {
            state.SkipWithError("the table is not full");
            break;
        }
    }
}

// A filter keystroke: Enter in the filter field, then the next frame; the filter is cleared
// between iterations, outside the timing.
void BM_HomeFilterKeystroke(benchmark::State& state) {
    const int patients = int(state.range(0));
    NSUI::NSDBDataModel& rows = answer(patients);
    patientList* screen = showEmptyScreen();
    screen->onPatientsLoaded(&rows);
    pump(1);
    NSUI::NSTextField* field = screen->getFilterField();
    auto* filter = dynamic_cast<cocos2d::ui::Button*>(screen->getChildByNameDeep("filter"));
    for (auto _ : state) {
        field->setString("an");
        screen->onFilterFieldEvent(field, 4);
        cocos2d::Director::getInstance()->mainLoop(1.0f / 30.0f);
        state.PauseTiming();
        if (screen->getHiddenRows().empty()) {
            state.SkipWithError("the filter hid nothing");
            break;
        }
        screen->applyFilter(filter, "");
        state.ResumeTiming();
    }
    state.counters["time_per_patient"] = benchmark::Counter(
        patients, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Images of patients the list does not hold are filed: 100 arrivals, delivered in the next frame;
// each looks for its patient's row before it adds one at the top.
void BM_HomeArrivalsOfNewPatients(benchmark::State& state) {
    const int patients = int(state.range(0));
    NSUI::NSDBDataModel& rows = answer(patients);
    patientList* screen = showEmptyScreen();
    screen->onPatientsLoaded(&rows);
    const auto arrive = [](int number) {
        std::string json;
        NSUI::UIJson::setString(json, "patientID", "arrival-" + std::to_string(number));
        NSUI::UIJson::setString(json, "patientName", "Arrival^" + std::to_string(number));
        NSUI::UIJson::setInt(json, "studyNumber", 1);
        NSUI::UIJson::setInt(json, "seriesNumber", 1);
        NSUI::NSNotificationCenter::getInstance()->postString(
            nullptr, studydb::NOTIFY_DB_PATIENTS_READY, json, nullptr, true);
    };
    // Until the screen takes arrivals: the first one is untimed.
    int next = 0;
    arrive(next++);
    for (int i = 0; i < 600 && screen->getTable()->getItemCount() <= patients; ++i) {
        pump(1);
    }
    const ssize_t before = screen->getTable()->getItemCount();
    const int arrivals = 100;
    for (auto _ : state) {
        for (int i = 0; i < arrivals; ++i) {
            arrive(next++);
        }
        cocos2d::Director::getInstance()->mainLoop(1.0f / 30.0f);
    }
    state.counters["time_per_arrival"] = benchmark::Counter(
        arrivals, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (screen->getTable()->getItemCount() != before + next - 1) {
        state.SkipWithError("an arrival did not add its row");
    }
}

// The paint rows need the answer of the 10,000-patient library, so its rows come first and the
// library grows to 50,000 only after them.
BENCHMARK(BM_PlainSelect)->Arg(kPatients)->ArgName("patients")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryPatientRequest)
    ->Arg(kPatients)
    ->ArgName("patients")
    ->Iterations(benchsupport::iterations(20))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeFilterKeystroke)
    ->Arg(kPatients)
    ->ArgName("patients")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeArrivalsOfNewPatients)
    ->Arg(kPatients)
    ->ArgName("patients")
    ->Unit(benchmark::kMillisecond);

// The rows of the larger libraries, registered after those above; the smoke run leaves them out.
void registerLargerLibraries() {
    for (const int patients : {kLargeLibrary, kLargestLibrary}) {
        benchmark::RegisterBenchmark("BM_PlainSelect", BM_PlainSelect)
            ->Arg(patients)
            ->ArgName("patients")
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_LibraryPatientRequest", BM_LibraryPatientRequest)
            ->Arg(patients)
            ->ArgName("patients")
            ->Iterations(benchsupport::iterations(20))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_HomeFilterKeystroke", BM_HomeFilterKeystroke)
            ->Arg(patients)
            ->ArgName("patients")
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_HomeArrivalsOfNewPatients", BM_HomeArrivalsOfNewPatients)
            ->Arg(patients)
            ->ArgName("patients")
            ->Unit(benchmark::kMillisecond);
    }
}

// The request against the plain select of the same rows, from the rows of this run.
void printRatios() {
    for (const auto& request : requestSeconds()) {
        const auto select = selectSeconds().find(request.first);
        if (select == selectSeconds().end()) {
            continue;
        }
        std::printf("%6d patients: patient request %8.2f ms  plain select %7.2f ms  request / "
                    "select %.1f\n",
                    request.first, request.second * 1e3, select->second * 1e3,
                    request.second / select->second);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bvtest::TempDir work("bvbench");
    workFolder() = work.str();
    work.useAsWritablePath("writable");
    cocos2d::FileUtils::getInstance()->addSearchPath("res/pad");
    NSUI::NSNotificationCenter::getInstance();
    if (!benchsupport::smokeRun()) {
        registerLargerLibraries();
    }
    benchmark::Initialize(&argc, argv);
    benchsupport::addLoadContext();
    const int status = benchsupport::runRows();
    printRatios();
    benchsupport::printLoadAtEnd();
    benchmark::Shutdown();
    cocos2d::Director::getInstance()->purgeDirector();
    dataService::destroyInstance();
    NSUI::sniffer::stop();
    return status;
}
