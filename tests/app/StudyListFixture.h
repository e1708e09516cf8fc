#pragma once

#include <string>

#include "app/studyList.h"
#include "tests/studydb/ServiceFixture.h"

namespace apptest {

// The task service with a library of its own, a running 1280 x 800 scene and the layouts on the
// search path.
class StudyListTest : public studydbtest::SceneServiceTest {
protected:
    static constexpr float kWidth = 1280.0f;
    static constexpr float kHeight = 800.0f;

    StudyListTest() : SceneServiceTest(kWidth, kHeight) {}
    void TearDown() override;

    // A list of the pushed form on the running scene; entering it makes its request.
    studyList* addList(const std::string& patientId = "");

    // Writes `count` images of a series (instance numbers 1..count) into its folder and files
    // them, running frames until they are filed unless `waitForFiling` is false; returns the
    // series folder relative to the DICOM root.
    std::string addSeries(const std::string& patientId, const std::string& studyUid,
                          const std::string& seriesUid, const std::string& seriesNumber, int count,
                          const std::string& modality = "CT", const std::string& description = "",
                          int firstInstance = 1, bool waitForFiling = true);
    // The database ID of the patient with that DICOM Patient ID.
    std::string patientKey(const std::string& patientId);
    // The folder of a series row as the list names it: the DICOM root, the key and one "/".
    std::string folderOf(const studyList::listObject* row);
    // A list of patient P1 with the two series of one study (3 and 4 images), its rows loaded
    // and the first series' thumbnails on show; null when that fails.
    studyList* addTwoSeriesList(const std::string& studyUid);
};

// A series row of the given number, images, modality and description.
studyList::listObject* seriesRow(const std::string& number, int images = 10,
                                 const std::string& modality = "CT",
                                 const std::string& description = "");
studyList::listObject* studyRow(const std::string& id);

}  // namespace apptest
