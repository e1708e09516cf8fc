// The image viewer showing series and images read from DICOM files, as the viewer screen and the
// favourite viewer open them: what the overlay and the measurements say must be true of the
// files on screen.
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "engine/base/RefPtr.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/data/isROIManager.h"
#include "imagesdk/io/isBinReader.h"
#include "imagesdk/io/isDcmReader.h"
#include "imagesdk/io/isDcmScan.h"
#include "imagesdk/render/isActorImage.h"
#include "imagesdk/render/isActorManager.h"
#include "imagesdk/render/isActorOverlay.h"
#include "imagesdk/render/isActorROI.h"
#include "imagesdk/render/isNodeOverlayText.h"
#include "imagesdk/render/isNodeText.h"
#include "imagesdk/viewers/isViewerImage.h"
#include "tests/imagesdk/SeriesFolder.h"
#include "tests/imagesdk/render/WindowFixture.h"
#include "tests/support/lib/DicomFixture.h"

using cocos2d::RefPtr;
using cocos2d::Vec3;
using namespace isImageSDK;

namespace {

// A CT slice of 40 × 30 pixels, 0.5 mm each, of one patient; study "1", series "2" as so many
// scanners number them.
bvtest::DicomFixture ctSlice(const std::string& patient) {
    bvtest::DicomFixture f;
    f.rows = 30;
    f.columns = 40;
    f.pixels = bvtest::DicomFixture::Pixels::S16;
    f.pixelSpacing = {0.5, 0.5};
    f.studyID = "1";
    f.seriesNumber = "2";
    f.patientName = patient;
    f.patientID = patient + "-ID";
    return f;
}

// An enhanced MR of two sagittal frames: position, orientation and pixel spacing only inside
// the shared and per-frame functional groups, none at the top level.
bvtest::DicomFixture enhancedMr() {
    bvtest::DicomFixture f = ctSlice("Enhanced");
    f.modality = "MR";
    f.frames = 2;
    f.imagePosition.clear();
    f.imageOrientation.clear();
    f.pixelSpacing.clear();
    f.customise = [](DcmDataset& set) {
        DcmItem* shared = nullptr;
        DcmItem* group = nullptr;
        set.findOrCreateSequenceItem(DCM_SharedFunctionalGroupsSequence, shared, 0);
        shared->findOrCreateSequenceItem(DCM_PixelMeasuresSequence, group, 0);
        group->putAndInsertString(DCM_PixelSpacing, "0.9\\0.9");
        shared->findOrCreateSequenceItem(DCM_PlaneOrientationSequence, group, 0);
        group->putAndInsertString(DCM_ImageOrientationPatient, "0\\1\\0\\0\\0\\-1");
        for (int frame = 0; frame < 2; ++frame) {
            DcmItem* perFrame = nullptr;
            set.findOrCreateSequenceItem(DCM_PerFrameFunctionalGroupsSequence, perFrame, frame);
            perFrame->findOrCreateSequenceItem(DCM_PlanePositionSequence, group, 0);
            group->putAndInsertString(DCM_ImagePositionPatient,
                                      frame == 0 ? "-10\\-100\\80" : "-5\\-100\\80");
        }
    };
    return f;
}

// An ultrasound image: no patient position, image position, orientation or pixel spacing.
bvtest::DicomFixture ultrasound() {
    bvtest::DicomFixture f = ctSlice("Sono");
    f.modality = "US";
    f.pixels = bvtest::DicomFixture::Pixels::U8;
    f.patientPosition.clear();
    f.imagePosition.clear();
    f.imageOrientation.clear();
    f.pixelSpacing.clear();
    return f;
}

// Files in a series folder of the library, opened as the viewer screen opens them: scanned
// into the folder's cache and read by a series loader until every slice is loaded; or, one
// file at a time, as the favourite viewer opens a favourite.
class SeriesOnDisk {
public:
    void add(bvtest::DicomFixture slice, double z = 0.0) {
        slice.instanceNumber = int(paths.size()) + 1;
        if (slice.imagePosition.size() == 3) {
            slice.imagePosition[2] = z;
        }
        const std::string path = folder.path + "i" + std::to_string(paths.size()) + ".dcm";
        std::string error;
        ASSERT_TRUE(slice.write(path, &error)) << error;
        paths.push_back(path);
    }

    isImageData* openSeries() {
        isDcmScan().createBuffer(folder.path);
        loader = RefPtr<isBinReader>(isBinReader::create(&cocos2d::Director::frameCount));
        EXPECT_TRUE(loader->setSource(folder.path, folder.prebinPath()));
        auto* data = static_cast<isImageData*>(loader->getOutput());
        data->update();
        EXPECT_TRUE(imagesdktest::stepUntil([this] { return loader->isLoadComplete(); }));
        return data;
    }

    isImageData* openFile(std::size_t index) {
        file = RefPtr<isDcmReader>(isDcmReader::create());
        file->setFileName(paths.at(index));
        file->update();
        auto* data = static_cast<isImageData*>(file->getOutput());
        data->update();
        return data;
    }

    imagesdktest::SeriesFolder folder;
    std::vector<std::string> paths;
    // The readers' creates hand out their first reference, which these hold.
    RefPtr<isBinReader> loader;
    RefPtr<isDcmReader> file;
};

class ViewerFilesTest : public rendertest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        NSUI::NSNotificationCenter::getInstance();
        isROIManager::destroyInstance();
        viewer = isViewerImage::create();
        viewer->setContentSize(cocos2d::Size(500, 500));
        scene->addChild(viewer);
    }
    void TearDown() override {
        scene->removeAllChildren();
        drain(2);
        isROIManager::destroyInstance();
        WindowTest::TearDown();
    }

    void show(isImageData* data) {
        viewer->setImageData(data);
        drain();
    }

    isActorROI* rois() { return viewer->getActorManager()->getROIActor(); }

    // The letters at the top, right, bottom and left edges; "-" for an edge without a text.
    std::string letters() {
        const isActorOverlay* overlay = viewer->getActorManager()->getOverlayActor();
        std::string shown;
        for (const int edge : {2, 6, 8, 4}) {
            const isNodeOverlayText* text = overlay->getEdgeText(edge);
            shown += text != nullptr ? "[" + text->getString() + "]" : "-";
        }
        return shown;
    }

    // What the overlay's slice-location line shows; "(none)" without such a line.
    std::string location() {
        for (isNodeOverlay* node : viewer->getActorManager()->getOverlayActor()->getOverlays()) {
            auto* text = dynamic_cast<isNodeOverlayText*>(node);
            if (text != nullptr && text->getOverlayId() == NOTIFY_OVERLAY_SLICE) {
                return text->getString();
            }
        }
        return "(none)";
    }

    // The world point of a pixel of the shown slice.
    Vec3 pixel(float column, float row) {
        const isSliceInfo* slice = viewer->getShownSlice();
        Vec3 world;
        slice->matrix.transformPoint(
            Vec3(column * slice->pixelSpacingX, row * slice->pixelSpacingY, 0.0f), &world);
        return world;
    }

    isViewerImage* viewer = nullptr;
};

struct SourceCase {
    const char* name;
    bool series;  // opened by the series loader; else each file by itself
};

class ViewerMeasurementsTest : public ViewerFilesTest,
                               public ::testing::WithParamInterface<SourceCase> {};

// Two patients' series numbered alike (study "1", series "2"): a shape drawn on one is not
// shown on the other, and deleting a shape there leaves the first patient's.
TEST_P(ViewerMeasurementsTest, AShapeIsShownOnlyOnTheSeriesItWasDrawnOn) {
    SeriesOnDisk first;
    SeriesOnDisk second;
    for (int s = 0; s < 2; ++s) {
        first.add(ctSlice("Doe^Jane"), 2.0 * s);
        second.add(ctSlice("Roe^Rick"), 2.0 * s);
    }
    const auto open = [](SeriesOnDisk& on) {
        return GetParam().series ? on.openSeries() : on.openFile(0);
    };
    isImageData* jane = open(first);
    isImageData* rick = open(second);
    ASSERT_GT(jane->getNumberOfSlices(), 0);
    ASSERT_GT(rick->getNumberOfSlices(), 0);

    show(jane);
    ASSERT_TRUE(rois()->addLine(pixel(2, 3), pixel(32, 3)) != nullptr);
    ASSERT_EQ(rois()->getShapes().size(), 1u);

    show(rick);
    EXPECT_TRUE(rois()->getShapes().empty()) << "Jane's line on Rick's image";
    isActorROIBase* circle = rois()->addCircle(pixel(20, 15), pixel(25, 15));
    ASSERT_TRUE(circle != nullptr);
    rois()->removeROI(circle);
    drain();
    EXPECT_TRUE(rois()->getShapes().empty());

    show(jane);
    ASSERT_EQ(rois()->getShapes().size(), 1u) << "deleting on Rick's image took Jane's line";
    EXPECT_EQ(rois()->getShapes()[0]->getROIData()->getType(), ROIData::LINE);
}

INSTANTIATE_TEST_SUITE_P(Sources, ViewerMeasurementsTest,
                         ::testing::Values(SourceCase{"LoadedSeries", true},
                                           SourceCase{"SingleFiles", false}),
                         [](const ::testing::TestParamInfo<SourceCase>& info) {
                             return std::string(info.param.name);
                         });

struct PlaceCase {
    const char* name;
    bvtest::DicomFixture (*file)();
    const char* letters;
    const char* location;
};

class ViewerPlaceTest : public ViewerFilesTest, public ::testing::WithParamInterface<PlaceCase> {};

// Orientation letters and a location are drawn only over an image whose file places it in the
// patient, whether it is opened as a series or by itself (a favourite).
TEST_P(ViewerPlaceTest, LettersAndLocationOnlyWhereTheFilePlacesTheImage) {
    SeriesOnDisk files;
    files.add(GetParam().file());
    for (const bool series : {true, false}) {
        SCOPED_TRACE(series ? "series" : "single file");
        isImageData* data = series ? files.openSeries() : files.openFile(0);
        ASSERT_EQ(data->getNumberOfSlices(), 1);
        show(data);
        EXPECT_EQ(letters(), GetParam().letters);
        EXPECT_EQ(location(), GetParam().location);
        viewer->setImageData(nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ViewerPlaceTest,
    ::testing::Values(PlaceCase{"AxialCt", [] { return ctSlice("Doe^Jane"); }, "[A][L][P][R]",
                                " I:0.0"},
                      PlaceCase{"EnhancedMr", enhancedMr, "[][][][]", " "},
                      PlaceCase{"Ultrasound", ultrasound, "[][][][]", "(none)"}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// In a series whose middle file has no usable position the letters and the location go while
// that slice is shown, and come back with the next one.
TEST_F(ViewerFilesTest, LettersFollowTheShownSliceOfASeries) {
    SeriesOnDisk files;
    bvtest::DicomFixture unplaced = ctSlice("Doe^Jane");
    unplaced.customise = [](DcmDataset& set) {
        set.putAndInsertString(DCM_ImagePositionPatient, "0\\inf\\0");
    };
    files.add(ctSlice("Doe^Jane"), 0.0);
    files.add(unplaced);
    files.add(ctSlice("Doe^Jane"), 4.0);
    isImageData* data = files.openSeries();
    ASSERT_EQ(data->getNumberOfSlices(), 3);
    show(data);
    int unplacedIndex = -1;
    int index = 0;
    for (const isSliceInfo* slice : data->slices) {
        if (slice->path == files.paths[1]) {
            unplacedIndex = index;
        }
        ++index;
    }
    ASSERT_GE(unplacedIndex, 0);
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        viewer->setSliceIndex(s, false);
        drain();
        if (s == unplacedIndex) {
            EXPECT_EQ(letters(), "[][][][]");
            EXPECT_EQ(location(), " ");
        } else {
            EXPECT_EQ(letters(), "[A][L][P][R]");
            EXPECT_NE(location().find(":"), std::string::npos) << location();
        }
    }
}

struct UnitCase {
    const char* name;
    bvtest::DicomFixture (*file)();
    const char* line;
    const char* area;
};

class ViewerUnitTest : public ViewerFilesTest, public ::testing::WithParamInterface<UnitCase> {};

// A line 30 pixels long and a circle of radius 5 pixels: millimetres and centimetres on an
// image with pixel spacing, pixels on one without.
TEST_P(ViewerUnitTest, LengthsAndAreasReadInTheUnitTheFileGives) {
    SeriesOnDisk files;
    files.add(GetParam().file());
    show(files.openSeries());
    isActorROIBase* line = rois()->addLine(pixel(2, 3), pixel(32, 3));
    isActorROIBase* circle = rois()->addCircle(pixel(20, 15), pixel(25, 15));
    ASSERT_TRUE(line != nullptr && circle != nullptr);
    line->updateDisplay();
    EXPECT_EQ(line->getLabelNode()->getString(), GetParam().line);
    // The circle asks the slice for its statistics and shows the answer.
    const auto circleData = RefPtr<ROIData>::retained(circle->getROIData());
    circle->updateDisplay();
    drain();
    const std::string statistics = circleData->getLabelText();
    EXPECT_EQ(statistics.substr(0, statistics.find('\n')), GetParam().area);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ViewerUnitTest,
    ::testing::Values(UnitCase{"Measured", [] { return ctSlice("Doe^Jane"); }, "15.0mm",
                               "Area:0.2,W:0.5 H:0.5 Unit:cm"},
                      UnitCase{"Ultrasound", ultrasound, "30.0px", "Area:78.54,W:10 H:10 Unit:px"},
                      UnitCase{"EnhancedMr", enhancedMr, "30.0px", "Area:78.54,W:10 H:10 Unit:px"}),
    [](const ::testing::TestParamInfo<UnitCase>& info) { return std::string(info.param.name); });

}  // namespace
