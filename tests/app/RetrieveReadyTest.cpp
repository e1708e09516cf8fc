// The message that a retrieval is ready, raised by the library as a retrieval ends, against what
// becomes of the files it brought: it comes once those that can be filed are in the home
// screen's list, whatever became of the others, and it comes once.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "dcmsdk/DcmEvents.h"
#include "studydb/LibraryCallbacks.h"
#include "studydb/dataService.h"
#include "studydb/dicomDB.h"
#include "tests/app/HomeScreenFixture.h"
#include "tests/studydb/StudyDbFixture.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/TempDir.h"
#include "toolkit/core/FileRoutines.h"
#include "toolkit/widgets/NSListView.h"

using hometest::pumpFrames;
using hometest::pumpUntil;

namespace {

// Each case appends its number and ".1" to make a series UID; the study UID drops that last
// component, and each file appends its 1-based index.
const char* const kUidRoot = "1.2.826.0.1.3680043.9.77.";

// What a retrieved file turns out to be.
enum class Arrival { kImage, kNotDicom, kRefusedByTheLibrary };

// Records each message the library shows, with the patient's listed and filed images at that
// moment, so a test can check what was ready when it came.
class RetrieveReadyTest : public hometest::HomeScreenTest {
protected:
    struct Shown {
        std::string text;
        int listed;
        int filed;
    };

    void SetUp() override {
        HomeScreenTest::SetUp();
        // The float argument is ignored; only the text and the counts at that moment are kept.
        dataService::setMessagePresenter([this](const std::string& text, float) {
            shown.push_back({text, listedImagesOf(patient_), filedImagesOf(patient_)});
        });
    }

    void TearDown() override {
        HomeScreenTest::TearDown();
        // The presenter is cleared only after the program has ended, so a message raised while it
        // ends still lands in this fixture's vector.
        dataService::setMessagePresenter(nullptr);
    }

    static dicomDB* db() { return dataService::getInstance()->getDatabase(); }

    // The retrieval of one series of the patient, as the library raises it: each file it stored
    // in the download folder, then the end.
    void retrieve(const std::string& patient, const std::string& seriesUid,
                  const std::vector<Arrival>& files) {
        // Set before any event, so the presenter counts images of this retrieval's patient.
        patient_ = patient;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string uid = seriesUid + "." + std::to_string(i + 1);
            const std::string path = downloads_.str() + uid + ".dcm";
            if (files[i] == Arrival::kNotDicom) {
                // Written with a .dcm name, though its content is plain text.
                ASSERT_TRUE(NSUI::writeStringToFile(path, "not a DICOM object"));
            } else {
                bvtest::DicomFixture fixture;
                fixture.patientName = patient;
                fixture.patientID = "ID-" + patient;
                fixture.studyInstanceUID = seriesUid.substr(0, seriesUid.rfind('.'));
                fixture.seriesInstanceUID = seriesUid;
                fixture.sopInstanceUID = uid;
                fixture.instanceNumber = static_cast<int>(i) + 1;
                ASSERT_TRUE(fixture.write(path));
            }
            // The file itself is a valid image; a trigger aborts the insert of its exact UID, so
            // only the database refuses it. The database's recursive lock is held while the
            // trigger is created.
            if (files[i] == Arrival::kRefusedByTheLibrary) {
                std::lock_guard<std::recursive_mutex> guard(db()->getLock());
                ASSERT_TRUE(db()->getConnection().executeSql(
                    "create trigger refused" + std::to_string(i) +
                    " before insert on image when new.imageUID='" + uid +
                    "' begin select raise(abort,'refused'); end;"));
            }
            // Each file is announced as soon as it is written, as the library does while a
            // retrieval runs.
            onDcmMessage(dcmSDK::kEventFileToImport, path.c_str());
        }
        // The end of the retrieval is raised after every file, named by the patient.
        onDcmMessage(dcmSDK::kEventRetrieveReady, patient.c_str());
    }

    int listedImagesOf(const std::string& patient) const {
        // Without a shown screen, as in the last test, the patient counts as having nothing
        // listed.
        if (screen == nullptr || screen->getTable() == nullptr) {
            return 0;
        }
        for (ssize_t i = 0; i < screen->getTable()->getItemCount(); ++i) {
            // Rows are matched by name, so each case needs a distinct patient name.
            if (screen->getRow(i)->name == patient) {
                return screen->getRow(i)->imageCount;
            }
        }
        return 0;
    }

    static int filedImagesOf(const std::string& patient) {
        // Counts the image rows joined through series and study to a patient of that name.
        return static_cast<int>(
            studydbtest::selectRows(db(), "select image.ID from image,series,study,patient where "
                                          "image.seriesID=series.ID and series.studyID=study.ID "
                                          "and study.patientID=patient.ID and patient.name='" +
                                              patient + "'")
                .size());
    }

    bvtest::TempDir downloads_;
    std::string patient_;
    std::vector<Shown> shown;
};

}  // namespace

TEST_F(RetrieveReadyTest, TheMessageComesOnceWithWhatCouldBeFiledListed) {
    showScreen();
    const struct {
        const char* what;
        std::vector<Arrival> files;
        int listed;
    } cases[] = {
        {"every file filed", {Arrival::kImage, Arrival::kImage, Arrival::kImage}, 3},
        {"nothing retrieved", {}, 0},
        {"a file that is no DICOM object",
         {Arrival::kImage, Arrival::kNotDicom, Arrival::kImage},
         2},
        {"a file the library refuses",
         {Arrival::kImage, Arrival::kRefusedByTheLibrary, Arrival::kImage},
         2},
    };
    // Each case gets its own patient and UIDs, so the cases never share a row or a study.
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        const std::string patient = "Case^" + std::to_string(++number);
        retrieve(patient, kUidRoot + std::to_string(number) + ".1", c.files);
        // Waits up to a minute for the first message; imports run beside the main loop.
        ASSERT_TRUE(pumpUntil([&] { return !shown.empty(); }, 60.0)) << "no message";
        // Time for a second message to show.
        pumpFrames(10);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, patient + " is ready");
        // Both counts are taken when the message is shown, so a message that comes before the
        // listing finishes fails here.
        EXPECT_EQ(shown[0].filed, c.listed);
        EXPECT_EQ(shown[0].listed, c.listed);
    }
}

// With no home screen nothing imports the retrieved files; the message is not lost for it.
TEST_F(RetrieveReadyTest, WithoutTheHomeScreenTheMessageStillComesOnce) {
    // No showScreen here, so listedImagesOf gives 0 and only the text and the single message are
    // checked.
    retrieve("Nobody^Home", std::string(kUidRoot) + "9.1", {Arrival::kImage});
    ASSERT_TRUE(pumpUntil([&] { return !shown.empty(); }, 60.0)) << "no message";
    pumpFrames(10);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Nobody^Home is ready");
}
