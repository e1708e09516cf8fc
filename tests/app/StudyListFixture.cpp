/*
 * Builds study-list test fixtures by writing DICOM images for a series into the library's folders
 * and filing each one through the database's received-file notification. It can then show a list
 * for a patient on the running scene and find the patient's database key and a row's series
 * folder. addTwoSeriesList chains these steps: it files two series of patient P1, shows a list for
 * that patient's key and runs frames until the rows and the first series' thumbnails have settled.
 * seriesRow and studyRow build detached rows without touching the database.
 */
#include "tests/app/StudyListFixture.h"

#include <filesystem>
#include <memory>

#include "dcmsdk/DCM_MESSAGE.h"
#include "dcmsdk/dcmServer.h"
#include "engine/2d/Scene.h"
#include "imagesdk/data/ProtocolList.h"
#include "studydb/StoredFileRecord.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dicomDB.h"
#include "tests/support/lib/DicomFixture.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/widgets/NSListView.h"

namespace apptest {

void StudyListTest::TearDown() {
    SceneServiceTest::TearDown();
    // The image library's shutdown frees the protocol list that the strip reads.
    releaseProtocols();
}

studyList* StudyListTest::addList(const std::string& patientId) {
    studyList* list = studyList::create();
    list->setContentSize(cocos2d::Size(kWidth, kHeight));
    EXPECT_TRUE(list->initWithPC(false));
    // An empty ID leaves the list without a patient, so setPatient is never called with "".
    if (!patientId.empty()) {
        list->setPatient(patientId);
    }
    // Content size, init and patient are all set before the list joins the scene, since entering
    // the scene makes its request.
    scene->addChild(list);
    return list;
}

std::string StudyListTest::addSeries(const std::string& patientId, const std::string& studyUid,
                                     const std::string& seriesUid, const std::string& seriesNumber,
                                     int count, const std::string& modality,
                                     const std::string& description, int firstInstance,
                                     bool waitForFiling) {
    char folder[1024];
    // The folder comes from the patient name, ID, study and series UIDs and is relative to root(),
    // so it matches SeriesFolder below.
    dcmSDK::dcmServer::getDicomFolder("Test^Patient", patientId.c_str(), studyUid.c_str(),
                                      seriesUid.c_str(), folder);
    const std::string relative = folder;
    std::filesystem::create_directories(root() + relative);
    bvtest::DicomFixture fixture;
    fixture.modality = modality;
    fixture.seriesNumber = seriesNumber;
    fixture.patientID = patientId;
    fixture.studyInstanceUID = studyUid;
    fixture.seriesInstanceUID = seriesUid;
    // Instance numbers run from firstInstance for count images; firstInstance 4 and count 2 write
    // SOP UIDs seriesUid.4 and seriesUid.5.
    for (int i = firstInstance; i < firstInstance + count; ++i) {
        const std::string sop = seriesUid + "." + std::to_string(i);
        fixture.instanceNumber = i;
        fixture.sopInstanceUID = sop;
        // The file is named by its SOP UID, the same name the message gives as FileName.
        EXPECT_TRUE(fixture.write(root() + relative + "/" + sop));
        auto message = std::make_unique<dcmSDK::DCM_MESSAGE>();
        const auto put = [](char* slot, std::size_t size, const std::string& value) {
            dcmSDK::DCM_MESSAGE::setText(slot, size, value.c_str());
        };
        put(message->Modality, 256, modality);
        put(message->PatientName, 256, "Test^Patient");
        put(message->PatientID, 256, patientId);
        put(message->StudyInstanceUID, 256, studyUid);
        put(message->SeriesInstanceUID, 256, seriesUid);
        put(message->SeriesDescription, 256, description);
        put(message->SOPInstanceUID, 256, sop);
        put(message->InstanceNumber, 256, std::to_string(i));
        put(message->StudyDate, 256, "20240102");
        put(message->StudyTime, 256, "101010");
        put(message->FileName, 1024, sop);
        put(message->SeriesFolder, 1024, relative + "/");
        auto* stored = new studydb::StoredFileRecord(std::move(message));
        auto* data = NSUI::NSNotificationData::create();
        data->setObject(stored);
        stored->release();
        // The database receives the notification a received file would raise, so filing takes its
        // usual path.
        db()->onNotification(nullptr, studydb::NOTIFY_DICOM_FILE_RECEIVED, data);
    }
    if (!waitForFiling) {
        // Without the wait the files may still be unfiled, and the caller must run frames itself.
        return relative;
    }
    // The worker runs requests in order: once a later request is answered, the files are filed.
    bool marker = false;
    db()->requestPatients([&marker](NSUI::NSDBDataModel*) { marker = true; });
    EXPECT_TRUE(studydbtest::pumpUntil([&] { return marker; }));
    return relative;
}

std::string StudyListTest::patientKey(const std::string& patientId) {
    const auto found = rows("select ID from patient where patientIDHospital='" + patientId + "'");
    // Only the first match is used; an empty string means no patient has that hospital ID.
    return found.empty() ? std::string() : found[0][0];
}

std::string StudyListTest::folderOf(const studyList::listObject* row) {
    // A folder "a/b" gives root + "a/b/", while "a/b/" gets no second slash.
    return root() + row->folder + (row->folder.back() == '/' ? "" : "/");
}

studyList* StudyListTest::addTwoSeriesList(const std::string& studyUid) {
    addSeries("P1", studyUid, studyUid + ".1", "1", 3);
    addSeries("P1", studyUid, studyUid + ".2", "2", 4);
    studyList* list = addList(patientKey("P1"));
    const bool shown = studydbtest::pumpUntil([&] {
        // Three rows are the study row and its two series; the thumbnails must belong to row 1,
        // the first series.
        return list->isRowsLoaded() && list->getRowTable()->getItemCount() == 3 &&
               !list->isThumbnailJobBusy() && !list->hasThumbnailWork() &&
               list->getThumbnailFolder() == folderOf(list->getRow(1));
    });
    return shown ? list : nullptr;
}

studyList::listObject* seriesRow(const std::string& number, int images, const std::string& modality,
                                 const std::string& description) {
    studyList::listObject* row = studyList::listObject::create();
    // Type 1 marks a series row and 0 a study row; number "2" gives seriesID "s2" and folder
    // "folder/2".
    row->type = 1;
    row->seriesID = "s" + number;
    row->seriesNumber = number;
    row->imageCount = images;
    row->modality = modality;
    row->seriesDesc = description;
    row->folder = "folder/" + number;
    return row;
}

studyList::listObject* studyRow(const std::string& id) {
    studyList::listObject* row = studyList::listObject::create();
    row->type = 0;
    row->studyID = id;
    return row;
}

}  // namespace apptest
