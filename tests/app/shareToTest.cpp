/*
 * Tests the shareTo node on a running scene. Each test writes a source folder under a temporary
 * directory and sets the answer that the file-dialog provider (installed in SetUp) will return. It
 * then starts sharing from a Screen child and runs frames until the node has removed itself.
 * Results are judged from the archive (unzipped and compared with readTree), the shared activity
 * overlay and the message-box toast. Because the provider lambda reads answer and writes dialogs
 * and lastRequest, answer must be set before share is called.
 */
#include "app/shareTo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "platform/FileDialogs.h"
#include "tests/support/lib/TempDir.h"
#include "tests/support/lib/WidgetFixtures.h"
#include "toolkit/core/NSLanguage.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/ToolkitGlobals.h"
#include "toolkit/core/ZipRoutines.h"
#include "toolkit/widgets/NSActivity.h"
#include "toolkit/widgets/UIControlBase.h"

namespace fs = std::filesystem;
using cocos2d::Node;

namespace {

// A screen as the callers have one: a node with the toast mixin.
class Screen : public Node, public NSUI::UIControlBase {
public:
    // autorelease hands ownership to the parent the screen is added to. If no addChild followed,
    // the engine's autorelease pool would free it. The toast mixin's owner is the screen itself.
    static Screen* create() {
        auto* screen = new Screen();
        screen->init();
        screen->owner = screen;
        screen->autorelease();
        return screen;
    }
};

// Maps each regular file under root, keyed by its path relative to root with forward slashes, to
// its full byte content. Folders leave no entry of their own, so two trees compare equal when
// their files and bytes match.
std::map<std::string, std::string> readTree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[fs::relative(entry.path(), root).generic_string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

// Parent folders are created first, so a nested path such as sub/IM0003.dcm can be written in one
// call. Binary mode keeps the bytes exactly as given.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The output depends only on seed, so every run writes the same bytes. Each byte is the low byte
// of an mt19937 draw, which leaves the data nearly incompressible: archives of it stay about as
// large as the input.
std::string noise(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

class ShareToTest : public bvtest::RunningSceneTest {
protected:
    // The language table is loaded and installed before any widget asks for a text, and the
    // notification center exists before the first frame runs. Two frames run before the screen is
    // added.
    void SetUp() override {
        RunningSceneTest::SetUp();
        // The sharing texts come from the program's own language table.
        language.load();
        ASSERT_TRUE(language.isLoaded());
        NSUI::setSharedLanguage(&language);
        NSUI::NSNotificationCenter::getInstance();
        frame(0.0f);
        frame(0.5f);
        screen = Screen::create();
        scene->addChild(screen);
        // Each dialog is counted and its request kept for later checks, and the current answer is
        // returned. An empty optional acts as a cancelled dialog: the node then removes itself
        // without showing a toast.
        platform::setFileDialogProvider([this](const platform::FileDialogRequest& request) {
            ++dialogs;
            lastRequest = request;
            return answer;
        });
    }

    // The provider is cleared first, so no later dialog reaches a lambda that captures this
    // fixture. hideActivity removes any overlay that a failed test left behind.
    void TearDown() override {
        platform::setFileDialogProvider(nullptr);
        NSUI::NSActivity::hideActivity();
        NSUI::NSNotificationCenter::destroyInstance();
        NSUI::setSharedLanguage(nullptr);
        RunningSceneTest::TearDown();
    }

    // Starts sharing from the screen; the node is the screen's child until it removes itself.
    shareTo* share(const std::string& source) {
        // shareData asks the provider at once: when share returns, dialogs and lastRequest already
        // reflect this request.
        shareTo* node = shareTo::create();
        screen->addChild(node);
        node->shareData(source, "EXAMPLE^PHANTOM");
        return node;
    }

    // The node takes itself off the screen when it is done, so the presence of any shareTo child
    // is the sign that packing still runs.
    bool sharing() const {
        for (Node* child : screen->getChildren()) {
            if (dynamic_cast<shareTo*>(child) != nullptr) {
                return true;
            }
        }
        return false;
    }

    // Frames until the sharing node has gone (false after about 30 s).
    bool finish() {
        // The limit is wall-clock time, not a frame count, so a packing job that hangs fails the
        // test instead of blocking it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (sharing() && std::chrono::steady_clock::now() < end) {
            frame(1.0f / 60.0f);
        }
        return !sharing();
    }

    std::string toast() {
        // An empty result means the box is missing, has no text widget, or is hidden, so a test
        // can expect "" for "no toast".
        Node* box = scene->getChildByName("messageBox");
        auto* text =
            box != nullptr
                ? dynamic_cast<cocos2d::ui::Text*>(box->getChildByNameDeep("messageBox.text"))
                : nullptr;
        return text != nullptr && box->isVisible() ? text->getString() : std::string();
    }

    // The source folder of a small series.
    fs::path writeSeries() {
        // The folder name contains a space. The three files hold random bytes, highly compressible
        // bytes and a tiny text, and one sits in a sub-folder, so the archive must carry mixed
        // content and nesting.
        const fs::path source = temp / "patient" / "series 1";
        writeFile(source / "IM0001.dcm", noise(3000, 1));
        writeFile(source / "IM0002.dcm", std::string(5000, 'a'));
        writeFile(source / "sub" / "IM0003.dcm", "third");
        return source;
    }

    // Loaded in SetUp, and used both to install shared texts and to look up the expected overlay,
    // button and toast strings.
    NSUI::NSLanguage language;
    bvtest::TempDir temp{"share"};
    Screen* screen = nullptr;
    // Returned by the provider; nullopt acts as a cancelled dialog.
    std::optional<std::string> answer;
    int dialogs = 0;
    platform::FileDialogRequest lastRequest;
};

TEST_F(ShareToTest, SharedFolderReadsBackWholeFromTheArchive) {
    const fs::path source = writeSeries();
    // With and without the extension, the archive ends up with one ".zip".
    for (const std::string chosen : {"out/first", "out/second.zip"}) {
        SCOPED_TRACE(chosen);
        answer = (temp / chosen).string();
        shareTo* node = share(source.string());
        EXPECT_EQ(lastRequest.kind, platform::FileDialogKind::SaveFile);
        EXPECT_EQ(lastRequest.filterName, "All Files");
        const std::string archive = node->getArchivePath();
        EXPECT_EQ(archive,
                  (temp / "out" / (chosen == "out/first" ? "first.zip" : "second.zip")).string());
        // The overlay covers the screen while the archive is written.
        NSUI::NSActivity* activity = NSUI::getSharedActivity();
        ASSERT_NE(activity, nullptr);
        EXPECT_EQ(activity->message, language.getString(shareTo::kCompressingKey));
        EXPECT_EQ(activity->textColor, cocos2d::Color4B::WHITE);

        ASSERT_TRUE(finish());
        EXPECT_EQ(NSUI::getSharedActivity(), nullptr);
        EXPECT_EQ(toast(), "");
        // Each pass unpacks into its own folder named after the archive stem (unpacked-first,
        // unpacked-second), so the second pass never sees the first pass's files.
        const fs::path unpacked = temp / ("unpacked-" + fs::path(archive).stem().string());
        // The target is given with a trailing slash appended to the folder path.
        ASSERT_TRUE(NSUI::unzipFile(archive, unpacked.string() + "/", ""));
        // Entries are named from the shared folder's own name on.
        EXPECT_EQ(readTree(unpacked), readTree(source.parent_path()));
    }
    // Neither pass may add a second extension to a name that already ends in ".zip".
    EXPECT_FALSE(fs::exists(temp / "out" / "first.zip.zip"));
    EXPECT_FALSE(fs::exists(temp / "out" / "second.zip.zip"));
}

TEST_F(ShareToTest, APatientIsSharedAsItsDicomFilesWithoutTheThumbnails) {
    const fs::path series = writeSeries();
    // The map is taken before the extra files are written, so it holds only the three series
    // files.
    const std::map<std::string, std::string> dicom = readTree(series.parent_path());
    // These names are written into the series folder, and the archive must still match the map
    // taken before them. So none of the four, including the ".part" name and the dot-file, may be
    // packed.
    for (const char* name : {"thrumb0", "thrumb5", "thrumb1.part", ".marker"}) {
        writeFile(series / name, "\x89PNG thumbnail");
    }
    answer = (temp / "patient.zip").string();
    share((temp / "patient").string());
    ASSERT_TRUE(finish());
    EXPECT_EQ(toast(), "");
    const fs::path unpacked = temp / "unpacked-patient";
    ASSERT_TRUE(NSUI::unzipFile(*answer, unpacked.string() + "/", ""));
    EXPECT_EQ(readTree(unpacked / "patient"), dicom);
}

// A copy waiting beside its image to be filed over it is the same object: the archive holds
// the image once. A name like a copy's without its image beside it is an image of its own.
TEST_F(ShareToTest, ACopyWaitingBesideItsImageIsNotPackedTwice) {
    const fs::path patient = temp / "waiting";
    const fs::path series = patient / "series 1";
    writeFile(series / "1.2.3.1", "image 1");
    writeFile(series / "1.2.3.1-1", "image 1 again");
    writeFile(series / "1.2.3.1-2", "image 1 once more");
    writeFile(series / "1.2.3.2-1", "image 2");
    writeFile(patient / "series 2" / "1.2.4.1", "other series");
    answer = (temp / "waiting.zip").string();
    share(patient.string());
    ASSERT_TRUE(finish());
    EXPECT_EQ(toast(), "");
    const fs::path unpacked = temp / "unpacked-waiting";
    ASSERT_TRUE(NSUI::unzipFile(*answer, unpacked.string() + "/", ""));
    std::map<std::string, std::string> expected = readTree(temp / "waiting");
    expected.erase("series 1/1.2.3.1-1");
    expected.erase("series 1/1.2.3.1-2");
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(readTree(unpacked / "waiting"), expected);
}

TEST_F(ShareToTest, CancelStopsThePackingAndLeavesNoArchive) {
    // Enough incompressible data that the packing is still running when the cancel arrives.
    const fs::path source = temp / "large";
    // 200 files of 256 KiB is 50 MiB of random data.
    for (int i = 0; i < 200; ++i) {
        writeFile(source / ("IM" + std::to_string(i) + ".dcm"), noise(256 * 1024, i));
    }
    answer = (temp / "large.zip").string();
    share(source.string());
    NSUI::NSActivity* activity = NSUI::getSharedActivity();
    ASSERT_NE(activity, nullptr);
    cocos2d::ui::Button* cancel = nullptr;
    // The last Button among the overlay's children is taken as its cancel button.
    for (Node* child : activity->getChildren()) {
        if (auto* button = dynamic_cast<cocos2d::ui::Button*>(child)) {
            cancel = button;
        }
    }
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->getTitleText(), language.getString(shareTo::kCancelKey));
    // Cancelled once the archive is being written, so that a partial file exists to be removed.
    const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(temp / "large.zip") && std::chrono::steady_clock::now() < started) {
        frame(1.0f / 60.0f);
    }
    ASSERT_TRUE(sharing()) << "the packing ended before it could be cancelled";
    // Taps the button's position converted to world space, so the tap goes through the same touch
    // path a user's would.
    const cocos2d::Vec2 at = cancel->getParent()->convertToWorldSpace(cancel->getPosition());
    tap(at.x, at.y);

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(finish());
    // The cancel must take effect within 10 s, and the partial archive must be deleted. A
    // cancelled share ends with the failure toast.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(fs::exists(temp / "large.zip"));
    EXPECT_EQ(NSUI::getSharedActivity(), nullptr);
    EXPECT_EQ(toast(), language.getString(shareTo::kFailedKey));
}

TEST_F(ShareToTest, NothingToPackEndsWithTheFailureToastAndNoArchive) {
    // The empty folder exists but holds no file. The missing one is never created. Both must fail
    // without writing an archive.
    fs::create_directories(temp / "empty");
    const struct {
        const char* name;
        std::string source;
    } cases[] = {
        {"empty folder", (temp / "empty").string()},
        {"missing folder", (temp / "missing").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own archive name, so one case's result cannot pass the next case's
        // check.
        answer = (temp / (std::string(c.name) + ".zip")).string();
        share(c.source);
        ASSERT_TRUE(finish());
        EXPECT_FALSE(fs::exists(*answer));
        EXPECT_EQ(toast(), language.getString(shareTo::kFailedKey));
    }
}

TEST_F(ShareToTest, ArchiveInsideTheSharedFolderIsRefusedAndTheFolderKeptAsItWas) {
    const fs::path source = writeSeries();
    // The link gives a second path into the same folder. A check on the chosen path that does not
    // resolve links would miss that it points inside the source.
    fs::create_symlink(source, temp / "link");
    const auto before = readTree(source);
    // Straight into the folder, and into a sub-folder of it reached through a link.
    for (const fs::path& chosen : {source / "all.zip", temp / "link" / "sub" / "all.zip"}) {
        SCOPED_TRACE(chosen.string());
        answer = chosen.string();
        share(source.string());
        ASSERT_TRUE(finish());
        EXPECT_EQ(toast(), language.getString(shareTo::kFailedKey));
        // readTree(source) would list all.zip if any archive had been written inside the folder,
        // so equality also shows that nothing was left behind.
        EXPECT_EQ(readTree(source), before);
    }
}

TEST_F(ShareToTest, EmptySourceStaysIdleAndCancelledDialogRemovesTheNode) {
    // An empty source returns before any dialog: the node stays on the screen with no overlay and
    // must be removed by hand.
    shareTo* idle = share("");
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(idle->getParent(), screen);
    EXPECT_EQ(NSUI::getSharedActivity(), nullptr);
    idle->removeFromParent();

    // A cancelled dialog removes the node within shareData itself, before any frame runs, and a
    // frame later still no toast has appeared.
    answer.reset();
    share(writeSeries().string());
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(sharing());
    EXPECT_EQ(NSUI::getSharedActivity(), nullptr);
    frame(1.0f / 60.0f);
    EXPECT_EQ(toast(), "");
}

TEST_F(ShareToTest, ScreenClosedWhilePackingStopsAndJoinsTheWorker) {
    const fs::path source = temp / "large";
    // 100 files of 256 KiB, so the packing is still running when the screen is removed.
    for (int i = 0; i < 100; ++i) {
        writeFile(source / ("IM" + std::to_string(i) + ".dcm"), noise(256 * 1024, i));
    }
    answer = (temp / "closed.zip").string();
    share(source.string());
    // The screen goes with the node on it: its cleanup ends the packing before returning.
    screen->removeFromParent();
    // The archive must not exist as soon as removeFromParent returns, so the worker has been
    // stopped and joined inside that call.
    EXPECT_FALSE(fs::exists(temp / "closed.zip"));
    for (int i = 0; i < 5; ++i) {
        frame(1.0f / 60.0f);
    }
    EXPECT_EQ(toast(), "");
}

}  // namespace
