#include "dcmsdk/SeriesFolderNames.h"

#include "tests/support/lib/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(SeriesFolderFilesTest, ThumbnailsAndHiddenFilesAreCompanionsOfTheDicomFiles) {
    for (const char* name : {"thrumb0", "thrumb5", "thrumb2.part", ".running", ".DS_Store", ""}) {
        EXPECT_TRUE(dcmSDK::SeriesFolderNames::isCompanion(name)) << name;
    }
    // Names a stored or imported DICOM file may have.
    for (const char* name : {"1.2.840.113619.2.1", "IM0001.dcm", "thrumb6", "thrumb10",
                             "thrumbnail.dcm", "thrumb", "thrumb0.dcm", "a.part", "thrumb0x"}) {
        EXPECT_FALSE(dcmSDK::SeriesFolderNames::isCompanion(name)) << name;
    }
}

// A copy's name is its image's name with "-1" to "-999999"; other dashes are part of a name.
TEST(SeriesFolderNamesTest, ACopysNameLeadsBackToItsImage) {
    using dcmSDK::SeriesFolderNames;
    const struct {
        const char* name;
        const char* image;
    } cases[] = {{"1.2.3-1", "1.2.3"},
                 {"1.2.3-99", "1.2.3"},
                 {"1.2.3-100", "1.2.3"},
                 {"1.2.3-999999", "1.2.3"},
                 {"a-b-7", "a-b"},
                 {"1.2.3", ""},
                 {"1.2.3-", ""},
                 {"1.2.3-0", ""},
                 {"1.2.3-1000000", ""},
                 {"1.2.3-0100", ""},
                 {"-1", ""},
                 {"1.2.3-1a", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(SeriesFolderNames::copiedName(c.name), c.image) << c.name;
    }
    for (int copy = 1; copy < SeriesFolderNames::kMaxCopies; ++copy) {
        EXPECT_EQ(SeriesFolderNames::copiedName(SeriesFolderNames::copyName("1.2", copy)), "1.2");
    }
    EXPECT_TRUE(SeriesFolderNames::isCompanion(SeriesFolderNames::setAsideName("1.2")));
    EXPECT_TRUE(SeriesFolderNames::isCutOffWrite(SeriesFolderNames::setAsideName("1.2")));
    EXPECT_TRUE(SeriesFolderNames::isCutOffWrite(".1.2.4711-3.tmp"));
    EXPECT_TRUE(SeriesFolderNames::isCutOffWrite("thrumb1.part"));
    EXPECT_FALSE(SeriesFolderNames::isCutOffWrite(".running"));
    EXPECT_FALSE(SeriesFolderNames::isCutOffWrite("1.2.tmp"));
}

// The listing of a series folder: its images, in order, without companions, hidden folders or a
// copy waiting beside its image; the earliest copy left of an object is its image, the later
// ones wait.
TEST(SeriesFolderNamesTest, ListsAFoldersImagesOnly) {
    bvtest::TempDir dir;
    const std::filesystem::path series = dir / "series";
    std::filesystem::create_directories(series / ".hidden");
    std::filesystem::create_directories(series / "nested");
    for (const char* name :
         {"1.2.2", "1.2.1", "1.2.1-1", "1.2.3-2", "1.2.3-5", "1.2.8-1", "1.2.8-12", "1.2.9-1200",
          "1.2.9-150", "thrumb0", "thrumb0.part", ".1.2.4.removed.tmp", ".hidden/1.2.5",
          "nested/1.2.6", "nested/1.2.2-1"}) {
        std::ofstream(series / name) << "x";
    }
    // A FIFO is no image: reading one can wait for good.
    ASSERT_EQ(::mkfifo((series / "nested" / "1.2.7").c_str(), 0600), 0);
    const std::string base = series.string() + "/";
    EXPECT_EQ(dcmSDK::SeriesFolderNames::listImages(series.string()),
              (std::vector<std::string>{base + "1.2.1", base + "1.2.2", base + "1.2.3-2",
                                        base + "1.2.8-1", base + "1.2.9-150",
                                        base + "nested/1.2.2-1", base + "nested/1.2.6"}));
    EXPECT_EQ(dcmSDK::SeriesFolderNames::listImages(base + "1.2.1-1"),
              std::vector<std::string>{base + "1.2.1-1"});
    EXPECT_TRUE(dcmSDK::SeriesFolderNames::listImages(base + "thrumb0").empty());
}

}  // namespace
