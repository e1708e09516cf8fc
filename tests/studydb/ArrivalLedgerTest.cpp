// The ledger's copy numbers on real folders: placings into one series folder from many threads
// take one number each, in order, from one listing of the folder; and an object keeps room for
// its later versions however high the number it was first filed under, and however long
// versions keep coming while others wait.
#include "studydb/ArrivalLedger.h"
#include "dcmsdk/SeriesFolderNames.h"
#include "studydb/LibraryFiles.h"
#include "studydb/SeriesCopies.h"
#include "tests/support/lib/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using dcmSDK::SeriesFolderNames;
using studydb::ArrivalLedger;
using studydb::LibraryFiles;

namespace {

const char* const kFolder = "p1/1.2.3/1.2.3.4";
const char* const kName = "1.2.3.4.5";

// A library root with an arrival folder: arrivals are written there whole, then placed.
class LedgerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = dir_.str() + "library/";
        fs::create_directories(root_ + ".incoming");
        ArrivalLedger::open(root_, nullptr);
    }
    void TearDown() override { ArrivalLedger::close(root_); }

    std::string folder() const { return root_ + kFolder + "/"; }
    // Writes an arrival holding `content` and places it; the name it took.
    std::string arrive(const std::string& content) {
        const std::string source = root_ + ".incoming/" + std::to_string(++arrivals_);
        std::ofstream(source) << content;
        std::error_code error;
        const std::string placed = ArrivalLedger::place(source, root_, kFolder, kName, error);
        EXPECT_FALSE(placed.empty()) << content << ": " << error.message();
        return placed;
    }
    std::string contentOf(const std::string& file) const {
        std::ifstream in(folder() + file);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Files the copy as the worker does over the image `image` ("" for a new object): the name
    // the object's image has afterwards, empty when the copy was not the newest.
    std::string file(const std::string& copy, const std::string& image) {
        if (image.empty()) {
            return ArrivalLedger::settle(folder(), copy, "") == ArrivalLedger::Standing::kNewest
                       ? copy
                       : std::string();
        }
        const LibraryFiles::Comparison compared =
            LibraryFiles::compareWithImage(root_, kFolder, copy);
        EXPECT_NE(LibraryFiles::fileOver(root_, kFolder, copy, image, compared),
                  LibraryFiles::FiledOver::kFailed);
        return image;
    }
    std::vector<std::string> objects() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    bvtest::TempDir dir_;
    std::string root_;
    int arrivals_ = 0;
};

}  // namespace

// Eight threads place 12 arrivals each into one folder: 96 names, each taken once, numbered
// 0 to 95, from one listing of the folder; the order of the numbers is the order of the
// placings (each thread's own arrivals come in rising numbers).
TEST_F(LedgerTest, PlacingsFromManyThreadsTakeOneNumberEachFromOneListing) {
    const int threads = 8;
    const int each = 12;
    const unsigned long listingsBefore = studydb::SeriesCopies::listings();
    std::vector<std::vector<std::string>> placed(threads);
    std::vector<std::thread> placers;
    for (int t = 0; t < threads; ++t) {
        placers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                const std::string source =
                    root_ + ".incoming/" + std::to_string(t) + "-" + std::to_string(i);
                std::ofstream(source) << t << "-" << i;
                std::error_code error;
                placed[t].push_back(ArrivalLedger::place(source, root_, kFolder, kName, error));
            }
        });
    }
    for (std::thread& placer : placers) {
        placer.join();
    }
    EXPECT_EQ(studydb::SeriesCopies::listings() - listingsBefore, 1u);
    std::set<std::string> names;
    for (int t = 0; t < threads; ++t) {
        int last = -1;
        for (int i = 0; i < each; ++i) {
            const std::string& name = placed[t][i];
            ASSERT_FALSE(name.empty());
            const int number =
                name == kName ? 0 : std::stoi(name.substr(std::string(kName).size() + 1));
            EXPECT_GT(number, last) << name;
            last = number;
            EXPECT_EQ(contentOf(name), std::to_string(t) + "-" + std::to_string(i)) << name;
            names.insert(name);
        }
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(threads * each));
    EXPECT_EQ(names.count(SeriesFolderNames::copyName(kName, threads * each - 1)), 1u);
}

// The copy numbers never run out while versions keep coming: an object first filed as copy 40
// has room for 99 versions waiting at once, and versions that keep arriving while an earlier
// one waits (the number of the waiting ones rising all along) are all placed; each time the
// newest is kept, and the folder lists the object's image alone.
TEST_F(LedgerTest, AnObjectKeepsRoomForItsVersionsWhateverItsNumbers) {
    for (int copy = 0; copy <= 40; ++copy) {
        ASSERT_EQ(arrive("first " + std::to_string(copy)),
                  SeriesFolderNames::copyName(kName, copy));
    }
    const std::string image = file(SeriesFolderNames::copyName(kName, 40), "");
    ASSERT_EQ(image, SeriesFolderNames::copyName(kName, 40));
    EXPECT_EQ(objects(), std::vector<std::string>{image});

    const struct {
        const char* what;
        int waiting;  // versions placed before the newest is filed
        int rounds;
    } cases[] = {
        {"99 waiting at once", SeriesFolderNames::kMaxCopies - 1, 1},
        {"two waiting at a time, 300 times", 2, 300},
    };
    int version = 0;
    for (const auto& test : cases) {
        std::string pending;
        for (int round = 0; round < test.rounds; ++round) {
            std::vector<std::string> placed;
            for (int i = 0; i < test.waiting; ++i) {
                placed.push_back(arrive("version " + std::to_string(++version)));
                ASSERT_FALSE(placed.back().empty()) << test.what << " " << round;
            }
            // The one left waiting last round is filed now: a newer one is beside it.
            if (!pending.empty()) {
                file(pending, image);
            }
            for (std::size_t i = 0; i + 1 < placed.size(); ++i) {
                file(placed[i], image);
            }
            pending = placed.back();
        }
        file(pending, image);
        EXPECT_EQ(objects(), std::vector<std::string>{image}) << test.what;
        EXPECT_EQ(contentOf(image), "version " + std::to_string(version)) << test.what;
        EXPECT_EQ(SeriesFolderNames::listImages(folder()),
                  std::vector<std::string>{folder() + image})
            << test.what;
    }
    // Past 99 waiting beside the image, the next is refused: no arrival waits in such numbers.
    for (int i = 1; i < SeriesFolderNames::kMaxCopies; ++i) {
        ASSERT_FALSE(arrive("more " + std::to_string(i)).empty());
    }
    const std::string source = root_ + ".incoming/refused";
    std::ofstream(source) << "refused";
    std::error_code error;
    EXPECT_TRUE(ArrivalLedger::place(source, root_, kFolder, kName, error).empty());
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_TRUE(fs::exists(source));
}
