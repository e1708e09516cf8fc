// Start-up after an unclean exit: the study library compares its storage folder with its image
// rows before the node takes new files. Measured with 10,000 stored files that all have their
// rows, beside a plain walk of the same folder tree in the same run.
#include "dcmsdk/dcmServer.h"
#include "studydb/StoreReconciler.h"
#include "studydb/dicomDB.h"
#include "tests/support/bench/MachineLoad.h"
#include "tests/support/bench/NodeSenders.h"
#include "tests/support/bench/SmokeRun.h"
#include "tests/support/lib/DicomFixture.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/UILocalConfig.h"

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const int kPatients = 20;
const int kSeriesPerPatient = 5;
const int kFilesPerSeries = 100;
// 20 patients x 5 series x 100 files gives 10,000 files, the count the fixture writes and both
// rows report.
const int kFiles = kPatients * kSeriesPerPatient * kFilesPerSeries;

// Set once by main before any row runs, ending in '/', so every path below is built by plain
// concatenation.
std::string& workFolder() {
    static std::string folder;
    return folder;
}

// Binding to port 0 on loopback lets the kernel choose an unused port, which getsockname reads
// back before the socket is closed; a failed bind leaves the result 0.
int freePort() {
    const int socketId = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    if (bind(socketId, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        socklen_t length = sizeof(address);
        getsockname(socketId, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    close(socketId);
    return port;
}

// A library whose storage folder holds kFiles small CT slices, every one filed.
dicomDB* library() {
    // Built on the first call only, so the 10,000 files are written and filed before either row's
    // timed loop, and both rows and main share the one library.
    static dicomDB* db = [] {
        benchsupport::useOfflineNetwork();
        NSUI::NSNotificationCenter::getInstance();
        const std::string root = workFolder() + "dicom/";
        // The library takes its storage root from this user default, so it is set before init();
        // main clears it again at exit.
        NSUI::setEncodedUserDefault("app_dicom_path", root);
        dicomDB::setNodePort(std::to_string(freePort()));
        for (int patient = 0; patient < kPatients; ++patient) {
            bvtest::DicomFixture fixture;
            fixture.rows = 8;
            fixture.columns = 8;
            fixture.patientName = "Bench^" + std::to_string(patient);
            fixture.patientID = "B" + std::to_string(patient);
            fixture.studyInstanceUID = "1.2.826.0.1.3680043.9.80." + std::to_string(patient);
            for (int series = 0; series < kSeriesPerPatient; ++series) {
                fixture.seriesInstanceUID =
                    fixture.studyInstanceUID + "." + std::to_string(series + 1);
                char folder[1024];
                // Fills `folder` with the relative series folder for these four values, and the
                // slices are written below root plus that folder.
                dcmSDK::dcmServer::getDicomFolder(
                    fixture.patientName.c_str(), fixture.patientID.c_str(),
                    fixture.studyInstanceUID.c_str(), fixture.seriesInstanceUID.c_str(), folder);
                fs::create_directories(root + folder);
                for (int file = 0; file < kFilesPerSeries; ++file) {
                    fixture.sopInstanceUID =
                        fixture.seriesInstanceUID + "." + std::to_string(file + 1);
                    fixture.instanceNumber = file + 1;
                    // Each file is named by its SOP instance UID: patient 3, series index 1, file
                    // index 6 gives the study UID ending .80.3, then .2, then .7.
                    fixture.write(root + folder + "/" + fixture.sopInstanceUID);
                }
            }
        }
        auto* opened = new dicomDB();
        opened->init();
        // Files them all: from here on nothing is missing.
        studydb::StoreReconciler::reconcile(*opened, dcmSDK::LanguageType::ENGLISH);
        return opened;
    }();
    return db;
}

void BM_DirectoryWalk(benchmark::State& state) {
    const std::string root = library()->getDicomRoot();
    for (auto _ : state) {
        int files = 0;
        std::error_code error;
        // The error_code overloads make a failing entry end the walk rather than throw; only
        // regular files are counted.
        for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
             it.increment(error)) {
            files += it->is_regular_file(error) ? 1 : 0;
        }
        benchmark::DoNotOptimize(files);
    }
    state.counters["files"] = kFiles;
}

void BM_ReconcileNothingMissing(benchmark::State& state) {
    dicomDB* db = library();
    for (auto _ : state) {
        const auto outcome =
            studydb::StoreReconciler::reconcile(*db, dcmSDK::LanguageType::ENGLISH);
        // A nonzero count means the setup reconcile left work behind, and the row would time
        // filing instead of a pure comparison.
        if (outcome.filed != 0 || outcome.unreadable != 0) {
            state.SkipWithError("the library was not complete");
            return;
        }
    }
    state.counters["files"] = kFiles;
}

BENCHMARK(BM_DirectoryWalk)->Iterations(benchsupport::iterations(5))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReconcileNothingMissing)
    ->Iterations(benchsupport::iterations(5))
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::string pattern = (fs::temp_directory_path() / "bvbench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place through data(); without a folder there is nowhere to
    // write, so the run ends with status 2.
    if (mkdtemp(pattern.data()) == nullptr) {
        return 2;
    }
    workFolder() = pattern + "/";
    // Set before runRows, so the library built during the first row already sees this writable
    // path.
    setenv("BRIMVALE_WRITABLE_PATH", (workFolder() + "writable/").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchsupport::addLoadContext();
    const int status = benchsupport::runRows();
    benchsupport::printLoadAtEnd();
    benchmark::Shutdown();
    // Shut down and then released, only after the benchmark library has finished with every row.
    library()->shutdown();
    library()->release();
    // Cleared so the stored setting does not keep pointing into the folder removed next.
    NSUI::setEncodedUserDefault("app_dicom_path", "");
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    return status;
}
