/*
 * Checks the functions the DICOM library calls back into. Events become notifications posted on
 * their keys, find answers become row objects, text is converted into a bounded buffer with a zero
 * byte, and files are read whole or written as PNG. Each test raises its events first, then pumps
 * frames, then checks what the recorders kept. KeyRecorder and RowRecorder observe one key for as
 * long as they live, and RowRecorder holds a reference on every object it is given.
 */
#include "studydb/LibraryCallbacks.h"

#include "StudyDbFixture.h"
#include "dcmsdk/DCM_MESSAGE.h"
#include "dcmsdk/DcmEvents.h"
#include "engine/platform/Image.h"
#include "studydb/StoredFileRecord.h"
#include "studydb/StudyNotifications.h"
#include "tests/support/lib/TempDir.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

using studydbtest::KeyRecorder;

namespace {

// Keeps the objects (find rows) of one key.
class RowRecorder {
public:
    // Registers with this as the observer, so the destructor's removeObserver(this) takes away
    // exactly this registration.
    explicit RowRecorder(int key) {
        NSUI::NSNotificationCenter::getInstance()->addObserver(
            this, nullptr,
            [this](cocos2d::Ref*, unsigned, NSUI::NSNotificationData* data) {
                if (data != nullptr && data->object != nullptr) {
                    // Takes a reference so the object outlives the notification data that carried
                    // it; the destructor gives back one reference per kept object.
                    data->object->retain();
                    rows.push_back(data->object);
                }
            },
            key);
    }
    // Stops observing first, so no later delivery can add an object after the releases below.
    ~RowRecorder() {
        NSUI::NSNotificationCenter::getInstance()->removeObserver(this);
        for (cocos2d::Ref* row : rows) {
            row->release();
        }
    }
    std::vector<cocos2d::Ref*> rows;
};

}  // namespace

TEST(LibraryCallbacks, EventsBecomeTheirNotifications) {
    KeyRecorder progress(studydb::NOTIFY_SEND_PROGRESS);
    KeyRecorder done(studydb::NOTIFY_SEND_DONE);
    KeyRecorder failed(studydb::NOTIFY_SEND_FAILED);
    KeyRecorder imported(studydb::NOTIFY_IMPORT_PATH);
    KeyRecorder reset(studydb::NOTIFY_FIND_RESET);
    // The JSON's taskID becomes the notification's id: 42 here, and 0 for the later "{}" that has
    // no taskID.
    onDcmMessage(dcmSDK::kEventSendProgress, "{\"taskID\":\"42\",\"value\":\"37.5\"}");
    onDcmMessage(dcmSDK::kEventSendDone, "{\"taskID\":\"42\"}");
    onDcmMessage(dcmSDK::kEventSendFailed,
                 "{\"taskID\":\"43\",\"reason\":\"association rejected: 'refused'\"}");
    // A bare path, not JSON, travels as the text; the import key's id is 1.
    onDcmMessage(dcmSDK::kEventFileToImport, "/data/a.dcm");
    onDcmMessage(dcmSDK::kEventFindReset, "cleared");
    // An event number with no mapping posts on none of the recorded keys.
    onDcmMessage(12, "ignored");
    onDcmMessage(dcmSDK::kEventSendProgress, "{}");
    studydbtest::pumpFrames(12);
    EXPECT_EQ(progress.ids, (std::vector<int>{42, 0}));
    EXPECT_EQ(done.ids, (std::vector<int>{42}));
    EXPECT_EQ(failed.ids, (std::vector<int>{43}));
    EXPECT_EQ(failed.texts, (std::vector<std::string>{"association rejected: 'refused'"}));
    EXPECT_EQ(imported.texts, (std::vector<std::string>{"/data/a.dcm"}));
    EXPECT_EQ(imported.ids, (std::vector<int>{1}));
    EXPECT_EQ(reset.texts, (std::vector<std::string>{"cleared"}));
}

// The node's record travels as an object: every observer may keep it, and it goes with the last
// reference (also when nobody listens, which the leak check sees).
TEST(LibraryCallbacks, StoredFileRecordsAreSharedByTheirObservers) {
    // Builds a message holding only its SOP instance UID and raises the stored-file event with
    // that message's event text.
    const auto raised = [](const char* uid) {
        auto* message = new dcmSDK::DCM_MESSAGE();
        dcmSDK::DCM_MESSAGE::setText(message->SOPInstanceUID, sizeof(message->SOPInstanceUID), uid);
        onDcmMessage(dcmSDK::kEventFileStored, message->asEventText());
    };
    raised("1.9.0");
    studydbtest::pumpFrames(4);
    {
        RowRecorder first(studydb::NOTIFY_DICOM_FILE_RECEIVED);
        RowRecorder second(studydb::NOTIFY_DICOM_FILE_RECEIVED);
        raised("1.9.1");
        studydbtest::pumpFrames(4);
        ASSERT_EQ(first.rows.size(), 1u);
        ASSERT_EQ(second.rows.size(), 1u);
        EXPECT_EQ(first.rows[0], second.rows[0]);
        auto* record = dynamic_cast<studydb::StoredFileRecord*>(first.rows[0]);
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->message().SOPInstanceUID, "1.9.1");
        // The two references are one per recorder; after the pumped frames the data that carried
        // the record holds none.
        EXPECT_EQ(record->getReferenceCount(), 2u);
    }
    // A stored-file event without a record posts nothing.
    RowRecorder none(studydb::NOTIFY_DICOM_FILE_RECEIVED);
    // Null event text means there is no record to carry.
    onDcmMessage(dcmSDK::kEventFileStored, nullptr);
    studydbtest::pumpFrames(4);
    EXPECT_TRUE(none.rows.empty());
}

TEST(LibraryCallbacks, FindAnswersBecomeRowsOwnedByTheirData) {
    RowRecorder series(studydb::NOTIFY_FIND_SERIES_ROW);
    RowRecorder patients(studydb::NOTIFY_FIND_PATIENT_ROW);
    // Both tags: a series answer. A bare time stays as it is.
    parseFindResult("0008,0031 [101010]\n0008,0060 [CT]\n0010,0010 [Doe^Jane]\n"
                    "0020,000d [1.2.3]\n0020,000e [1.2.3.4]\n0020,0011 [5]\n0020,1209 [12]\n");
    // This answer has an empty series UID. It and the two broken answers after it add no row of
    // either kind, as the counts of one below show.
    parseFindResult("0008,0060 [MR]\n0020,000d [1.2.3]\n0020,000e []\n");
    parseFindResult("0008,0020 [20240102]\n0008,0030 [101010.5]\n0010,0010 [Doe^Jane]\n"
                    "0010,0020 [P1]\n0020,000d [1.2.3]\n0020,0010 [S1]\n0008,0080 [Ward, 3]\n");
    parseFindResult("0010,0010 [Doe^Jane]\n0020,000d [");
    parseFindResult("nothing here");
    studydbtest::pumpFrames(12);
    ASSERT_EQ(series.rows.size(), 1u);
    auto* seriesRow = dynamic_cast<findSeriesRow*>(series.rows[0]);
    ASSERT_NE(seriesRow, nullptr);
    EXPECT_EQ(seriesRow->dateTime, "101010");
    EXPECT_EQ(seriesRow->modality, "CT");
    EXPECT_EQ(seriesRow->seriesInstanceUID, "1.2.3.4");
    EXPECT_EQ(seriesRow->instanceCount, "12");
    ASSERT_EQ(patients.rows.size(), 1u);
    auto* patientRow = dynamic_cast<findPatientRow*>(patients.rows[0]);
    ASSERT_NE(patientRow, nullptr);
    // The patient row joins the date 20240102 and the time 101010.5 into 2024.01.02 10:10:10,
    // dropping the fraction.
    EXPECT_EQ(patientRow->dateTime, "2024.01.02 10:10:10");
    // The comma inside the brackets stays part of the value.
    EXPECT_EQ(patientRow->institution, "Ward, 3");
    EXPECT_EQ(patientRow->studyID, "S1");
}

TEST(LibraryCallbacks, TextConversionAlwaysEndsInAZeroByte) {
    // A one-byte buffer has room only for the terminator.
    char one[1] = {'x'};
    onDcmGb2Utf8("abc", one, 1);
    EXPECT_EQ(one[0], '\0');
    char target[4];
    // Six source bytes into a buffer of four: three are kept, plus the zero byte.
    onDcmGb2Utf8("abcdef", target, sizeof(target));
    EXPECT_STREQ(target, "abc");
    char chinese[16];
    onDcmGb2Utf8("\xd6\xd0", chinese, sizeof(chinese));
    EXPECT_STREQ(chinese, "\xe4\xb8\xad");
}

TEST(LibraryCallbacks, TextConversionNeverEndsInsideACharacter) {
    // "\xd6\xd0" is one character that takes three bytes in UTF-8.
    const struct {
        const char* source;
        int size;
        const char* expected;
    } cases[] = {
        {"\xd6\xd0\xd6\xd0", 5, "\xe4\xb8\xad"},
        {"\xd6\xd0\xd6\xd0", 6, "\xe4\xb8\xad"},
        {"\xd6\xd0\xd6\xd0", 7, "\xe4\xb8\xad\xe4\xb8\xad"},
        {"\xd6\xd0", 3, ""},
        {"a\xd6\xd0", 4, "a"},
    };
    for (const auto& item : cases) {
        char target[16];
        // Filling with 'x' first makes a missing terminator show up as extra bytes in the
        // comparison.
        std::memset(target, 'x', sizeof(target));
        onDcmGb2Utf8(item.source, target, item.size);
        EXPECT_STREQ(target, item.expected) << "buffer of " << item.size;
    }
}

TEST(LibraryCallbacks, FilesAreReadWholeAndPngsWrittenRowByRow) {
    bvtest::TempDir folder;
    const std::string text = folder.str() + "a.txt";
    std::ofstream(text) << "hello";
    int size = 0;
    // The whole file comes back in a new[] buffer with its length in size; the caller frees it
    // with delete[].
    char* bytes = onDcmReadFile(text.c_str(), size, false);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(std::string(bytes, 5), "hello");
    delete[] bytes;
    EXPECT_EQ(onDcmReadFile((folder.str() + "missing").c_str(), size, false), nullptr);

    const int width = 3;
    const int height = 2;
    std::vector<unsigned char> pixels(width * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Values 0, 13, …, 221 are all different, so a shifted or padded row would change the
        // comparison.
        pixels[i] = static_cast<unsigned char>(i * 13);
    }
    const std::string png = folder.str() + "a.png";
    // Three bytes per pixel, so each row is width*3 = 9 bytes.
    ASSERT_TRUE(onDcmSavePng(width, height, pixels.data(), png.c_str()));
    cocos2d::Image image;
    ASSERT_TRUE(image.initWithImageFile(png));
    EXPECT_EQ(image.getWidth(), width);
    EXPECT_EQ(image.getHeight(), height);
    ASSERT_FALSE(image.hasAlpha());
    // The second row starts right after the first: no padding between rows.
    EXPECT_EQ(std::vector<unsigned char>(image.getData(), image.getData() + image.getDataLen()),
              pixels);
    // A folder that does not exist makes the write fail.
    EXPECT_FALSE(onDcmSavePng(width, height, pixels.data(), (folder.str() + "no/a.png").c_str()));
}
