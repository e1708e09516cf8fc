#include "toolkit/core/ZipRoutines.h"

#include "engine/base/Director.h"
#include "tests/support/lib/PipeRescue.h"
#include "tests/support/lib/SmallDisk.h"
#include "tests/support/lib/TempDir.h"
#include "tests/support/lib/WaitLimit.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/ZipEntryPipeline.h"
#include "toolkit/core/ZipFileCallbacks.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A short stand-in for a content, so that failures print readably.
std::string digest(const std::string& content) {
    if (content.size() <= 32) {
        return content;
    }
    return std::to_string(content.size()) + " bytes, crc " +
           std::to_string(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                static_cast<uInt>(content.size())));
}

// Every file below the folder by its path relative to the folder, with its content's digest.
Tree snapshot(const fs::path& folder) {
    Tree tree;
    if (!fs::exists(folder)) {
        return tree;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            tree[fs::relative(entry.path(), folder).string()] = digest(readFile(entry.path()));
        }
    }
    return tree;
}

// Every path below the folder, files and folders.
std::set<std::string> pathsBelow(const fs::path& folder) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        paths.insert(fs::relative(entry.path(), folder).string());
    }
    return paths;
}

std::string randomBytes(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

std::time_t localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

void setModified(const fs::path& path, std::time_t seconds) {
    timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = seconds;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::time_t modified(const fs::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mtime;
}

struct EntryInfo {
    std::string name;
    bool encrypted;
    bool utf8Name;
    unsigned long dosDate;
};

std::vector<EntryInfo> entriesOf(const fs::path& archive) {
    std::vector<EntryInfo> entries;
    unzFile handle = unzOpen(archive.c_str());
    if (handle == nullptr) {
        return entries;
    }
    for (int found = unzGoToFirstFile(handle); found == UNZ_OK; found = unzGoToNextFile(handle)) {
        char name[1024];
        unz_file_info info;
        unzGetCurrentFileInfo(handle, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
        entries.push_back({name, (info.flag & 1) != 0, (info.flag & 0x800) != 0, info.dosDate});
    }
    unzClose(handle);
    return entries;
}

std::set<std::string> entryNames(const fs::path& archive) {
    std::set<std::string> names;
    for (const EntryInfo& entry : entriesOf(archive)) {
        names.insert(entry.name);
    }
    return names;
}

// Writes an archive with exactly these entries (a name ending in "/" is a folder entry).
void writeArchive(const fs::path& archive,
                  const std::vector<std::pair<std::string, std::string>>& entries) {
    zipFile handle = zipOpen(archive.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(handle, nullptr);
    for (const auto& [name, content] : entries) {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip(handle, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      Z_DEFLATED, Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        zipWriteInFileInZip(handle, content.data(), static_cast<unsigned>(content.size()));
        zipCloseFileInZip(handle);
    }
    ASSERT_EQ(zipClose(handle, nullptr), ZIP_OK);
}

// Rewrites the uncompressed size that the archive's local and central headers declare for the
// entry, as a zip bomb that lies about its size does.
void declareSize(const fs::path& archive, const std::string& name, std::uint32_t size) {
    std::string bytes = readFile(archive);
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    const auto get16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                        (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    int patched = 0;
    for (std::size_t at = 0; at + 46 < bytes.size(); ++at) {
        if (bytes.compare(at, 4, "PK\x03\x04") == 0 &&
            bytes.compare(at + 30, get16(at + 26), name) == 0) {
            put32(at + 22, size);
            ++patched;
        } else if (bytes.compare(at, 4, "PK\x01\x02") == 0 &&
                   bytes.compare(at + 46, get16(at + 28), name) == 0) {
            put32(at + 24, size);
            ++patched;
        }
    }
    ASSERT_EQ(patched, 2);
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
}

int runCommand(const std::string& command) {
    const int status = std::system(("{ " + command + "; } >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// The threads of the process. A sanitizer's runtime starts a thread of its own with the first
// thread the process makes, so one is made and joined before the first count.
size_t threadCount() {
    std::thread([] {}).join();
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// Whether the process is back to `count` threads: a thread just joined may still be listed for a
// moment while the kernel ends it, so the count is awaited (bounded), not sampled; a thread left
// running stays listed and fails.
bool threadsBackTo(size_t count) {
    return bvtest::waitUntil([count] { return threadCount() == count; });
}

// Runs a command routine on a vector given as texts (element 0 added here); packing deflates on
// `workers` threads (0: one per core).
int runZip(const std::vector<std::string>& arguments, bool unzip, unsigned workers = 0) {
    std::vector<std::string> texts = {"."};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    const int count = static_cast<int>(pointers.size());
    return unzip ? NSUI::unzipCommand(count, pointers.data())
                 : NSUI::zipCommand(count, pointers.data(), workers);
}

// The progress values the routines post, in the order the main loop's frames deliver them,
// from its making until stop() or its end.
class ProgressLog {
public:
    ProgressLog() {
        NSUI::NSNotificationCenter::getInstance()->addObserver(
            this, nullptr,
            [this](cocos2d::Ref*, unsigned, NSUI::NSNotificationData* data) {
                values.push_back(data->intValue);
            },
            NSUI::NOTIFY_ACTIVITY_PROGRESS);
    }
    ~ProgressLog() { stop(); }
    ProgressLog(const ProgressLog&) = delete;
    ProgressLog& operator=(const ProgressLog&) = delete;

    void stop() { NSUI::NSNotificationCenter::getInstance()->removeObserver(this); }

    std::vector<int> values;
};

class ZipRoutinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Progress posts need the centre; it is made on the main thread.
        NSUI::NSNotificationCenter::getInstance();
        frame(0.0f);
        frame(0.5f);
    }

    void TearDown() override {
        NSUI::NSNotificationCenter::destroyInstance();
        frame(0.0f);
    }

    static void frame(float dt = 1.0f / 60.0f) { cocos2d::Director::getInstance()->mainLoop(dt); }

    // A folder "share" with nested files, an empty file, a file larger than the copy buffers
    // and a name outside ASCII.
    static fs::path makeShare(const fs::path& base) {
        const fs::path share = base / "src" / "share";
        writeFile(share / "a.dcm", "first file");
        writeFile(share / "sub" / "b.dcm", randomBytes(100000, 1));
        writeFile(share / "sub" / "deeper" / "empty.txt", "");
        writeFile(share / "Zhāng 张.txt", "name outside ASCII");
        return share;
    }

    bvtest::TempDir temp;
};

TEST_F(ZipRoutinesTest, FolderRoundTripKeepsNamesContentAndModificationTime) {
    for (const std::string password : {"", "secret"}) {
        SCOPED_TRACE(password);
        bvtest::TempDir work;
        const fs::path share = makeShare(work.path());
        const std::time_t stamp = localTime(2021, 3, 4, 5, 6, 8);
        setModified(share / "a.dcm", stamp);

        const fs::path archive = work / "out" / "nested" / "pack.zip";
        ASSERT_TRUE(NSUI::zipFolder(archive.string(), share.string() + "/", password));

        const std::vector<EntryInfo> entries = entriesOf(archive);
        std::set<std::string> names;
        for (const EntryInfo& entry : entries) {
            names.insert(entry.name);
            EXPECT_EQ(entry.encrypted, !password.empty()) << entry.name;
            // Names outside ASCII are marked as UTF-8 for other tools.
            EXPECT_EQ(entry.utf8Name, entry.name == "share/Zhāng 张.txt") << entry.name;
            if (entry.name == "share/a.dcm") {
                // 2021-03-04 05:06:08 as DOS date and time.
                EXPECT_EQ(entry.dosDate, (41ul << 9 | 3 << 5 | 4) << 16 | (5 << 11 | 6 << 5 | 4));
            }
        }
        EXPECT_EQ(names,
                  (std::set<std::string>{"share/a.dcm", "share/sub/b.dcm",
                                         "share/sub/deeper/empty.txt", "share/Zhāng 张.txt"}));

        const fs::path destination = work / "dest";
        ASSERT_TRUE(NSUI::unzipFile(archive.string(), destination.string(), password));
        EXPECT_EQ(snapshot(destination / "share"), snapshot(share));
        EXPECT_EQ(modified(destination / "share" / "a.dcm"), stamp);
    }
}

TEST_F(ZipRoutinesTest, SingleFileIsOneEntryNamedAsTheFile) {
    for (const std::string password : {"", "pw"}) {
        SCOPED_TRACE(password);
        bvtest::TempDir work;
        const std::string content = randomBytes(40000, 3);
        writeFile(work / "folder" / "image.dcm", content);
        const fs::path archive = work / "one.zip";
        ASSERT_TRUE(
            NSUI::zipFolder(archive.string(), (work / "folder" / "image.dcm").string(), password));
        EXPECT_EQ(entryNames(archive), std::set<std::string>{"image.dcm"});
        ASSERT_TRUE(NSUI::unzipFile(archive.string(), work.str() + "dest", password));
        EXPECT_TRUE(readFile(work / "dest" / "image.dcm") == content);
    }
}

TEST_F(ZipRoutinesTest, WrongOrMissingPasswordFailsAndLeavesNoFile) {
    const fs::path share = makeShare(temp.path());
    const fs::path archive = temp / "locked.zip";
    ASSERT_TRUE(NSUI::zipFolder(archive.string(), share.string(), "right"));
    for (const std::string password : {"wrong", "", "righT"}) {
        SCOPED_TRACE(password);
        const fs::path destination = temp / ("dest-" + password);
        EXPECT_FALSE(NSUI::unzipFile(archive.string(), destination.string(), password));
        EXPECT_TRUE(snapshot(destination).empty());
    }
}

// An archive path that is a FIFO nobody writes is refused, not waited on, by the unpacking and
// by the unzip command alike; nothing is unpacked.
TEST_F(ZipRoutinesTest, AnArchiveThatIsAPipeIsRefusedWithoutWaiting) {
    const fs::path pipe = temp / "pipe.zip";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    bool unpacked = true;
    int command = 0;
    EXPECT_TRUE(bvtest::returnsWithoutWriter(pipe.string(), [&] {
        unpacked = NSUI::unzipFile(pipe.string(), (temp / "dest").string(), "");
        command = runZip({"-e", pipe.string(), "-d", (temp / "dest").string()}, true);
    }));
    EXPECT_FALSE(unpacked);
    EXPECT_EQ(command, NSUI::kUnzipNoArchive);
    EXPECT_TRUE(snapshot(temp / "dest").empty());
}

// 16 MiB of zeros in an entry that claims 64 KiB: the unpacking stops at the claimed size
// instead of filling the disk and leaves nothing behind. minizip itself inflates a plain entry no
// further, then finds the CRC wrong; an encrypted one is inflated here.
TEST_F(ZipRoutinesTest, EntryThatOutgrowsItsDeclaredSizeIsStopped) {
    const fs::path bomb = temp / "bomb.bin";
    writeFile(bomb, std::string(16u << 20, '\0'));
    const struct {
        std::string password;
        int result;
    } cases[] = {{"", UNZ_CRCERROR}, {"secret", NSUI::kUnzipEntryTooLarge}};
    for (const auto& [password, result] : cases) {
        SCOPED_TRACE(password.empty() ? "plain" : "encrypted");
        const fs::path archive = temp / ("bomb-" + password + ".zip");
        ASSERT_TRUE(NSUI::zipFolder(archive.string(), bomb.string(), password));
        declareSize(archive, "bomb.bin", 64u << 10);
        const fs::path destination = temp / ("dest-" + password);
        fs::create_directories(destination);
        std::vector<std::string> arguments = {"-x", "-o", "-d", destination.string() + "/"};
        if (!password.empty()) {
            arguments.insert(arguments.end(), {"-p", password});
        }
        arguments.push_back(archive.string());
        EXPECT_EQ(runZip(arguments, true), result);
        EXPECT_TRUE(pathsBelow(destination).empty());
        int reason = 0;
        EXPECT_FALSE(NSUI::unzipFile(archive.string(), destination.string(), password, &reason));
        EXPECT_EQ(reason, result);
        EXPECT_TRUE(pathsBelow(destination).empty());
    }
}

// On a disk of 1 MiB, an archive whose entries declare more than is free is refused before its
// first entry is written; one that fits is unpacked.
TEST_F(ZipRoutinesTest, ArchiveLargerThanTheFreeSpaceIsRefusedBeforeUnpacking) {
    const fs::path disk = temp / "disk";
    fs::create_directories(disk);
    const bvtest::SmallDisk small(disk.string(), "1m");
    if (!small.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const fs::path tooLarge = temp / "large.zip";
    writeArchive(tooLarge, {{"a.txt", "first"}, {"sub/b.bin", std::string(4u << 20, '\0')}});
    int reason = 0;
    EXPECT_FALSE(NSUI::unzipFile(tooLarge.string(), (disk / "dest").string(), "", &reason));
    EXPECT_EQ(reason, NSUI::kUnzipNoRoom);
    EXPECT_TRUE(pathsBelow(disk).empty());

    const fs::path fits = temp / "fits.zip";
    writeArchive(fits, {{"a.txt", "first"}, {"sub/b.bin", std::string(256u << 10, '\0')}});
    EXPECT_TRUE(NSUI::unzipFile(fits.string(), (disk / "dest").string(), "", &reason));
    EXPECT_EQ(reason, 0);
    EXPECT_EQ(fs::file_size(disk / "dest" / "sub" / "b.bin"), 256u << 10);
}

// Files unpacked for an import are copied into the library next: an archive that fits the unpack
// folder's disk but not the library's is refused before anything is written, and one whose
// library shares the unpack folder's disk needs the room there once.
TEST_F(ZipRoutinesTest, ArchiveLargerThanTheLibrarysFreeSpaceIsRefusedBeforeUnpacking) {
    const fs::path disk = temp / "library";
    fs::create_directories(disk);
    const bvtest::SmallDisk small(disk.string(), "1m");
    if (!small.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const fs::path archive = temp / "large.zip";
    writeArchive(archive, {{"a.txt", "first"}, {"sub/b.bin", std::string(4u << 20, '\0')}});
    int reason = 0;
    EXPECT_FALSE(NSUI::unzipFile(archive.string(), (temp / "unpack").string(), "", &reason,
                                 (disk / "dicom").string()));
    EXPECT_EQ(reason, NSUI::kUnzipNoRoom);
    EXPECT_FALSE(fs::exists(temp / "unpack"));

    EXPECT_TRUE(NSUI::unzipFile(archive.string(), (temp / "unpack").string(), "", &reason,
                                (temp / "dicom").string()));
    EXPECT_EQ(reason, 0);
    EXPECT_EQ(fs::file_size(temp / "unpack" / "sub" / "b.bin"), 4u << 20);
}

TEST_F(ZipRoutinesTest, ExtractionReplacesExistingFiles) {
    const fs::path share = makeShare(temp.path());
    const fs::path archive = temp / "pack.zip";
    ASSERT_TRUE(NSUI::zipFolder(archive.string(), share.string(), ""));
    writeFile(temp / "dest" / "share" / "a.dcm", "an older and longer content");
    ASSERT_TRUE(NSUI::unzipFile(archive.string(), (temp / "dest").string(), ""));
    EXPECT_EQ(readFile(temp / "dest" / "share" / "a.dcm"), "first file");
}

TEST_F(ZipRoutinesTest, ProgressCountsTheFilesBegun) {
    struct Case {
        int files;
        std::vector<int> expected;
    };
    // Twenty files deflated side by side, the first the slowest, still count in order.
    std::vector<int> twenty;
    for (int k = 0; k < 20; ++k) {
        twenty.push_back(5 * k);
    }
    const std::vector<Case> cases = {
        {4, {0, 25, 50, 75}}, {3, {0, 33, 66}}, {1, {0}}, {20, twenty}};
    ProgressLog progress;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.files);
        bvtest::TempDir work;
        for (int i = 0; i < test.files; ++i) {
            const size_t bytes = i == 0 && test.files > 1 ? 400000 : 1;
            writeFile(work / "share" / ("f" + std::to_string(100 + i)), randomBytes(bytes, i));
        }
        progress.values.clear();
        ASSERT_TRUE(NSUI::zipFolder(work.str() + "p.zip", work.str() + "share", ""));
        frame();
        EXPECT_EQ(progress.values, test.expected);
    }
}

// A FIFO nobody writes among the files to pack is refused without waiting, with and without a
// password: the packing fails, the workers that deflated the files after it are joined, and the
// archive is closed with the entries finished before it. The next run starts with the cancel
// flag cleared.
TEST_F(ZipRoutinesTest, APipeAmongTheFilesFailsThePackingWithoutWaitingAndJoinsTheWorkers) {
    const fs::path root = temp / "src";
    writeFile(root / "a.txt", "before");
    const fs::path pipe = root / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::vector<std::string> files = {(root / "a.txt").string(), pipe.string()};
    for (int i = 0; i < 12; ++i) {
        const fs::path after = root / ("after" + std::to_string(i));
        writeFile(after, randomBytes(200000, 10 + i));
        files.push_back(after.string());
    }
    const size_t threadsBefore = threadCount();
    for (const std::string password : {"", "secret"}) {
        SCOPED_TRACE(password.empty() ? "plain" : "encrypted");
        const fs::path archive = temp / ("failed-" + password + ".zip");
        std::vector<std::string> arguments = {"-o", "-9"};
        if (!password.empty()) {
            arguments.insert(arguments.end(), {"-p", password});
        }
        arguments.insert(arguments.end(), {archive.string(), root.string()});
        arguments.insert(arguments.end(), files.begin(), files.end());
        int result = 0;
        EXPECT_TRUE(bvtest::returnsWithoutWriter(pipe.string(),
                                                 [&] { result = runZip(arguments, false, 4); }));
        EXPECT_EQ(result, -1);
        // Every worker has been joined by the time the routine returns.
        EXPECT_TRUE(threadsBackTo(threadsBefore))
            << threadCount() << " threads, " << threadsBefore << " before";
        // The failed entry is closed empty with the archive; nothing after it was written.
        EXPECT_EQ(entryNames(archive), (std::set<std::string>{"a.txt", "pipe"}));
        const fs::path unpacked = temp / ("dest-" + password);
        NSUI::unzipFile(archive.string(), unpacked.string(), password);
        EXPECT_EQ(readFile(unpacked / "a.txt"), "before");
    }
    NSUI::zipCancelFlag = 1;
    EXPECT_TRUE(NSUI::zipFolder((temp / "again.zip").string(), (root / "after0").string(), ""));
    EXPECT_EQ(NSUI::zipCancelFlag, 0);
}

// A file listed small that grows before a worker reads it is counted at the size it has when
// opened and read no further: one grown past a worker's bound, or past the room the window has
// left, is left to the writer, so that the entries deflated ahead of the writer never hold more
// than the window. Four workers read eight grown files ahead while nothing is taken; each file's
// last close tells that its worker has decided on it.
TEST(ZipEntryPipelineTest, FilesThatGrowAfterTheListingAreNotHeldPastTheBounds) {
    using Pipeline = NSUI::ZipEntryPipeline;
    bvtest::TempDir temp;
    constexpr std::uint64_t kGrown = 15u << 20;
    constexpr std::uint64_t kTooLarge = 40u << 20;
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        paths.push_back((temp / ("small" + std::to_string(i))).string());
        writeFile(paths.back(), randomBytes(1024, i));
    }
    for (int i = 0; i < 8; ++i) {
        paths.push_back((temp / ("grows" + std::to_string(i))).string());
        writeFile(paths.back(), "");
    }
    Pipeline pipeline(paths, 0, "", 4);
    // The window of four workers is eight entries: none of the growing files is claimed before
    // the first entry is taken.
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    std::set<int> undecided;
    for (int i = 8; i < 16; ++i) {
        ASSERT_EQ(truncate(paths[i].c_str(), static_cast<off_t>(i == 8 ? kTooLarge : kGrown)), 0);
        undecided.insert(inotify_add_watch(watcher, paths[i].c_str(), IN_CLOSE_NOWRITE));
    }
    for (std::size_t i = 0; i < 8; ++i) {
        const std::unique_ptr<NSUI::ZipEntryData> data = pipeline.take(i);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->error, 0);
        EXPECT_EQ(data->size, 1024u);
    }
    const auto deadline = std::chrono::steady_clock::now() + bvtest::kWaitLimit;
    while (!undecided.empty() && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{watcher, POLLIN, 0};
        poll(&ready, 1, 100);
        alignas(inotify_event) char events[4096];
        const ssize_t length = read(watcher, events, sizeof(events));
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            undecided.erase(event->wd);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watcher);
    ASSERT_TRUE(undecided.empty()) << undecided.size() << " growing files never read";

    std::uint64_t held = 0;
    int leftToTheWriter = 0;
    for (std::size_t i = 8; i < 16; ++i) {
        SCOPED_TRACE(paths[i]);
        const std::unique_ptr<NSUI::ZipEntryData> data = pipeline.take(i);
        if (i == 8) {
            EXPECT_EQ(data, nullptr) << "a file grown past a worker's bound";
        }
        if (!data) {
            ++leftToTheWriter;
            continue;
        }
        EXPECT_EQ(data->error, 0);
        EXPECT_LE(data->bytes.size(), Pipeline::kWriterEntryBytes);
        EXPECT_EQ(data->size, kGrown);
        held += data->bytes.size();
    }
    EXPECT_LE(held, Pipeline::kWindowBytes);
    EXPECT_GE(leftToTheWriter, 1);
}

// Stopping the pipeline after a few entries, as a cancel does, returns at once with every worker
// joined, even with a FIFO nobody writes among the entries ahead: the entries taken before it are
// whole, and one taken after it is an error at once.
TEST(ZipEntryPipelineTest, ACancelInTheMiddleEndsPromptlyWithTheWorkersJoined) {
    bvtest::TempDir temp;
    std::vector<std::string> contents;
    std::vector<std::string> paths;
    for (int i = 0; i < 24; ++i) {
        paths.push_back((temp / ("f" + std::to_string(i))).string());
        if (i == 5) {
            ASSERT_EQ(mkfifo(paths.back().c_str(), 0600), 0);
            contents.emplace_back();
            continue;
        }
        contents.push_back(randomBytes(200000, 40 + i));
        writeFile(paths.back(), contents.back());
    }
    const size_t threadsBefore = threadCount();
    {
        NSUI::ZipEntryPipeline pipeline(paths, 9, "", 4);
        for (std::size_t i = 0; i < 3; ++i) {
            const std::unique_ptr<NSUI::ZipEntryData> data = pipeline.take(i);
            ASSERT_TRUE(data);
            EXPECT_EQ(data->error, 0);
            EXPECT_EQ(data->size, contents[i].size());
            EXPECT_EQ(data->crc, crc32(0, reinterpret_cast<const Bytef*>(contents[i].data()),
                                       static_cast<uInt>(contents[i].size())));
        }
        EXPECT_TRUE(bvtest::returnsWithoutWriter(paths[5], [&] { pipeline.stop(); }));
        EXPECT_TRUE(threadsBackTo(threadsBefore))
            << threadCount() << " threads, " << threadsBefore << " before";
        bool answered = false;
        EXPECT_TRUE(bvtest::returnsWithoutWriter(paths[5], [&] {
            const std::unique_ptr<NSUI::ZipEntryData> data = pipeline.take(20);
            answered = data && data->error != 0;
        }));
        EXPECT_TRUE(answered);
    }
}

TEST_F(ZipRoutinesTest, EmptyFolderWritesNoArchive) {
    fs::create_directories(temp / "empty" / "only-folders");
    EXPECT_FALSE(NSUI::zipFolder((temp / "out" / "e.zip").string(), (temp / "empty").string(), ""));
    EXPECT_FALSE(fs::exists(temp / "out" / "e.zip"));
}

TEST_F(ZipRoutinesTest, ArchiveNameWithoutDotGetsZipSuffix) {
    const fs::path share = makeShare(temp.path());
    struct Case {
        std::string given;
        std::string written;
    };
    // The rule looks at the whole path, folders included.
    const std::string plain = (temp / "plain").string();
    const std::vector<Case> cases = {
        {plain, plain.find('.') == std::string::npos ? plain + ".zip" : plain},
        {(temp / "packed.bin").string(), (temp / "packed.bin").string()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.given);
        ASSERT_TRUE(NSUI::zipFolder(test.given, share.string(), ""));
        EXPECT_TRUE(fs::is_regular_file(test.written));
        EXPECT_EQ(entryNames(test.written).size(), 4u);
    }
    if (plain.find('.') == std::string::npos) {
        // The command routine tries the name with ".zip" when the name itself does not open.
        fs::create_directories(temp / "dest");
        EXPECT_EQ(runZip({"-x", "-e", plain, "-d", temp.str() + "dest/"}, true), 0);
        EXPECT_EQ(snapshot(temp / "dest").size(), 4u);
    }
}

TEST_F(ZipRoutinesTest, EmptyFolderEntryMakesNoFolderButFilesGetTheirs) {
    const fs::path archive = temp / "folders.zip";
    writeArchive(archive, {{"top/empty/", ""}, {"top/full/file.txt", "inside"}, {"root.txt", "r"}});
    ASSERT_TRUE(NSUI::unzipFile(archive.string(), (temp / "dest").string(), ""));
    EXPECT_EQ(pathsBelow(temp / "dest"),
              (std::set<std::string>{"top", "top/full", "top/full/file.txt", "root.txt"}));
}

TEST_F(ZipRoutinesTest, EntriesLeadingOutsideTheDestinationAreRefused) {
    const std::string outside = (temp / "outside.txt").string();
    const std::vector<std::string> hostile = {
        "../outside.txt",
        "sub/../../outside.txt",
        "..\\outside.txt",
        "..",
        outside,
        "\\outside.txt",
        "C:/outside.txt",
        "c:outside.txt",
        std::string(600, 'n'),
        "sub/" + std::string(510, 'n'),
    };
    for (const std::string& name : hostile) {
        SCOPED_TRACE(name.substr(0, 40));
        bvtest::TempDir work;
        const fs::path archive = work / "hostile.zip";
        writeArchive(archive, {{"good.txt", "fine"}, {name, "escaped"}});
        const fs::path destination = work / "dest";

        EXPECT_FALSE(NSUI::unzipFile(archive.string(), destination.string(), ""));
        // Refused before anything was made.
        EXPECT_EQ(pathsBelow(work.path()), std::set<std::string>{"hostile.zip"});

        // The command routine extracts the entries before the refused one and stops there.
        fs::create_directories(destination);
        const int result =
            runZip({"-x", "-o", archive.string(), "-d", destination.string() + "/"}, true);
        EXPECT_TRUE(result == NSUI::kUnzipUnsafeName || result == NSUI::kUnzipBadEntryInfo)
            << result;
        EXPECT_EQ(pathsBelow(work.path()),
                  (std::set<std::string>{"hostile.zip", "dest", "dest/good.txt"}));
        EXPECT_FALSE(fs::exists(outside));
    }
}

TEST_F(ZipRoutinesTest, NamesInsideTheDestinationAreAccepted) {
    const fs::path archive = temp / "odd.zip";
    writeArchive(archive, {{"a..b/c..txt", "dots"}, {"./here.txt", "here"}, {"x/./y.txt", "y"}});
    ASSERT_TRUE(NSUI::unzipFile(archive.string(), (temp / "dest").string(), ""));
    EXPECT_EQ(snapshot(temp / "dest"),
              (Tree{{"a..b/c..txt", "dots"}, {"here.txt", "here"}, {"x/y.txt", "y"}}));
}

TEST_F(ZipRoutinesTest, UnzipCommandExtractsOneEntryOrAllWithoutPaths) {
    const fs::path archive = temp / "pack.zip";
    writeArchive(archive, {{"dir/One.txt", "one"}, {"dir/sub/two.txt", "two"}});
    const std::string destination = temp.str() + "dest/";
    fs::create_directories(destination);

    EXPECT_EQ(runZip({archive.string(), "DIR/one.TXT", "-e", "-d", destination}, true), 0);
    EXPECT_EQ(snapshot(destination), (Tree{{"One.txt", "one"}}));
    EXPECT_EQ(runZip({archive.string(), "dir/missing.txt", "-d", destination}, true),
              NSUI::kUnzipEntryMissing);
    EXPECT_EQ(runZip({"-e", archive.string(), "-d", destination}, true), 0);
    EXPECT_EQ(snapshot(destination), (Tree{{"One.txt", "one"}, {"two.txt", "two"}}));
}

TEST_F(ZipRoutinesTest, CommandRoutinesRefuseIncompleteVectors) {
    const fs::path share = makeShare(temp.path());
    const fs::path archive = temp / "pack.zip";
    ASSERT_TRUE(NSUI::zipFolder(archive.string(), share.string(), ""));
    const std::string before = readFile(archive);

    EXPECT_EQ(runZip({}, false), 0);
    EXPECT_EQ(runZip({"-o", "-9"}, false), 0);
    EXPECT_EQ(runZip({"-o", (temp / "noroot.zip").string()}, false), ZIP_PARAMERROR);
    EXPECT_FALSE(fs::exists(temp / "noroot.zip"));
    // Appending is refused and leaves the archive alone.
    EXPECT_EQ(
        runZip({"-a", archive.string(), share.parent_path().string(), (share / "a.dcm").string()},
               false),
        ZIP_PARAMERROR);
    EXPECT_TRUE(readFile(archive) == before);
    EXPECT_EQ(runZip({"-o", (temp / "bad.zip").string(), share.string(), share.string()}, false),
              NSUI::kZipPathNotBelowRoot);
    EXPECT_EQ(
        runZip({"-o", (temp / "gone.zip").string(), temp.str(), temp.str() + "missing"}, false),
        -1);
    EXPECT_EQ(runZip({"-o", (temp / "no" / "folder.zip").string(), share.string(),
                      (share / "a.dcm").string()},
                     false),
              ZIP_PARAMERROR);

    EXPECT_EQ(runZip({}, true), 0);
    EXPECT_EQ(runZip({"-x", "-o", "-d", temp.str()}, true), NSUI::kUnzipNoArchive);
    EXPECT_EQ(runZip({"-x", archive.string(), "-d"}, true), NSUI::kUnzipNoArchive);
    EXPECT_EQ(runZip({"-x", (temp / "nothing.zip").string(), "-d", temp.str()}, true),
              NSUI::kUnzipNoArchive);
    EXPECT_FALSE(NSUI::unzipFile("relative.zip", temp.str(), ""));
}

TEST_F(ZipRoutinesTest, FileCrcMatchesTheStandardCheckValue) {
    writeFile(temp / "digits", "123456789");
    unsigned char buffer[4];
    unsigned long crc = 1;
    EXPECT_EQ(NSUI::getFileCrc((temp / "digits").c_str(), buffer, sizeof(buffer), &crc), 0);
    EXPECT_EQ(crc, 0xCBF43926ul);
    EXPECT_EQ(NSUI::getFileCrc((temp / "absent").c_str(), buffer, sizeof(buffer), &crc), -1);
    EXPECT_EQ(crc, 0ul);
}

TEST_F(ZipRoutinesTest, FileCallbacksReportFailures) {
    zlib_filefunc_def functions;
    NSUI::fillZipFileFunctions(&functions);
    const std::string path = (temp / "stream.bin").string();
    constexpr int kCreate =
        ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_WRITE | ZLIB_FILEFUNC_MODE_CREATE;
    EXPECT_EQ(functions.zopen_file(nullptr, path.c_str(), ZLIB_FILEFUNC_MODE_READ), nullptr);

    voidpf stream = functions.zopen_file(nullptr, path.c_str(), kCreate);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(functions.zwrite_file(nullptr, stream, "abcdef", 6), 6ul);
    struct Seek {
        uLong offset;
        int origin;
        long result;
        long position;
    };
    const std::vector<Seek> seeks = {
        {2, ZLIB_FILEFUNC_SEEK_SET, 0, 2},
        {1, ZLIB_FILEFUNC_SEEK_CUR, 0, 3},
        {0, ZLIB_FILEFUNC_SEEK_END, 0, 6},
        {0, 7, -1, 6},
        // An offset before the start of the file.
        {static_cast<uLong>(-10), ZLIB_FILEFUNC_SEEK_SET, -1, 6},
    };
    for (const Seek& seek : seeks) {
        SCOPED_TRACE(seek.origin);
        EXPECT_EQ(functions.zseek_file(nullptr, stream, seek.offset, seek.origin), seek.result);
        EXPECT_EQ(functions.ztell_file(nullptr, stream), seek.position);
    }
    EXPECT_EQ(functions.zerror_file(nullptr, stream), 0);
    EXPECT_EQ(functions.zclose_file(nullptr, stream), 0);

    EXPECT_EQ(functions.zseek_file(nullptr, nullptr, 0, ZLIB_FILEFUNC_SEEK_SET), -1);
    EXPECT_EQ(functions.ztell_file(nullptr, nullptr), -1);
    EXPECT_EQ(functions.zread_file(nullptr, nullptr, nullptr, 1), 0ul);
    EXPECT_EQ(functions.zclose_file(nullptr, nullptr), -1);
    EXPECT_EQ(functions.zerror_file(nullptr, nullptr), -1);

    // Any mode but creation opens for reading only.
    stream = functions.zopen_file(nullptr, path.c_str(),
                                  ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_WRITE |
                                      ZLIB_FILEFUNC_MODE_EXISTING);
    ASSERT_NE(stream, nullptr);
    char read[6];
    EXPECT_EQ(functions.zread_file(nullptr, stream, read, 6), 6ul);
    EXPECT_EQ(std::string(read, 6), "abcdef");
    EXPECT_EQ(functions.zwrite_file(nullptr, stream, "x", 1), 0ul);
    EXPECT_EQ(functions.zclose_file(nullptr, stream), 0);
}

// The Info-ZIP command-line tools are the reference other systems read and write with.
class ZipCrossCheckTest : public ZipRoutinesTest {
protected:
    void SetUp() override {
        ZipRoutinesTest::SetUp();
        ASSERT_EQ(runCommand("command -v zip && command -v unzip"), 0)
            << "the zip and unzip packages are needed";
    }
};

TEST_F(ZipCrossCheckTest, ArchivesWrittenHereOpenInUnzip) {
    struct Case {
        std::vector<std::string> options;
        std::string password;
    };
    const std::vector<Case> cases = {
        {{"-o", "-9"}, ""}, {{"-o", "-9"}, "secret"}, {{"-o", "-0"}, ""}, {{"-o", "-0"}, "secret"}};
    const fs::path share = temp / "src" / "share";
    writeFile(share / "a.dcm", "first file");
    writeFile(share / "sub" / "b.dcm", randomBytes(70000, 4));
    writeFile(share / "sub" / "empty.txt", "");
    const std::time_t stamp = localTime(2019, 12, 31, 23, 59, 58);
    setModified(share / "a.dcm", stamp);
    int round = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.options[1] + " " + test.password);
        const fs::path archive = temp / ("ours" + std::to_string(round) + ".zip");
        const fs::path destination = temp / ("theirs" + std::to_string(round));
        ++round;
        std::vector<std::string> arguments = test.options;
        if (!test.password.empty()) {
            arguments.insert(arguments.end(), {"-p", test.password});
        }
        arguments.insert(arguments.end(),
                         {archive.string(), share.parent_path().string(),
                          (share / "a.dcm").string(), (share / "sub" / "b.dcm").string(),
                          (share / "sub" / "empty.txt").string()});
        ASSERT_EQ(runZip(arguments, false), 0);

        const std::string passwordOption =
            test.password.empty() ? "" : " -P '" + test.password + "'";
        EXPECT_EQ(runCommand("unzip -tq" + passwordOption + " " + quoted(archive)), 0);
        EXPECT_EQ(runCommand("unzip -q" + passwordOption + " " + quoted(archive) + " -d " +
                             quoted(destination)),
                  0);
        EXPECT_EQ(snapshot(destination / "share"), snapshot(share));
        EXPECT_EQ(modified(destination / "share" / "a.dcm"), stamp);
        if (!test.password.empty()) {
            EXPECT_NE(runCommand("unzip -tq -P wrong " + quoted(archive)), 0);
        }
    }
}

// The archive minizip writes when it deflates the files itself, entry by entry, as packing
// did on one thread: names below the root, level 9, the given DOS date.
void writeReferenceArchive(const fs::path& archive, const fs::path& root,
                           const std::vector<fs::path>& paths, unsigned long dosDate) {
    zipFile handle = zipOpen(archive.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(handle, nullptr);
    for (const fs::path& path : paths) {
        std::string name = path.lexically_relative(root).string();
        const bool folder = fs::is_directory(path);
        if (folder) {
            name += "/";
        }
        zip_fileinfo info{};
        info.dosDate = dosDate;
        ASSERT_EQ(zipOpenNewFileInZip4(handle, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       Z_DEFLATED, 9, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                       Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0),
                  ZIP_OK);
        const std::string content = folder ? "" : readFile(path);
        for (size_t at = 0; at < content.size(); at += 16384) {
            const size_t length = std::min<size_t>(16384, content.size() - at);
            ASSERT_EQ(
                zipWriteInFileInZip(handle, content.data() + at, static_cast<unsigned>(length)),
                ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(handle), ZIP_OK);
    }
    ASSERT_EQ(zipClose(handle, nullptr), ZIP_OK);
}

TEST_F(ZipCrossCheckTest, ArchiveIsTheSameOnAnyNumberOfWorkersAndAsMinizipDeflatesIt) {
    ASSERT_EQ(runCommand("command -v python3"), 0) << "python3 is needed";
    const fs::path share = temp / "src" / "share";
    std::string rows;
    for (long long i = 0; rows.size() < NSUI::ZipEntryPipeline::kWriterEntryBytes + 4096; ++i) {
        rows += "row " + std::to_string(i) + " value " + std::to_string(i * 7919 % 1000) + "\n";
    }
    // Small and large, random and compressible, empty, a folder entry, and one file larger than
    // the workers' window, which the writer deflates itself.
    const std::vector<std::pair<fs::path, std::string>> files = {
        {share / "a.dcm", "first file"},
        {share / "sub" / "b.dcm", randomBytes(300000, 2)},
        {share / "sub" / "c.dcm", rows.substr(0, 700000)},
        {share / "sub" / "empty.dcm", ""},
        {share / "large.dcm", rows},
        {share / "d.dcm", randomBytes(5000, 3) + rows.substr(0, 90000)},
    };
    const std::time_t stamp = localTime(2019, 12, 31, 23, 59, 58);
    std::vector<fs::path> paths;
    for (const auto& [path, content] : files) {
        writeFile(path, content);
        setModified(path, stamp);
        paths.push_back(path);
    }
    paths.insert(paths.begin() + 1, share / "sub");
    setModified(share / "sub", stamp);
    const unsigned long dosDate =
        (39ul << 25) | (12ul << 21) | (31ul << 16) | (23ul << 11) | (59ul << 5) | (58ul / 2);
    const fs::path reference = temp / "reference.zip";
    writeReferenceArchive(reference, share.parent_path(), paths, dosDate);

    for (const unsigned workers : {1u, 2u, 8u}) {
        SCOPED_TRACE(workers);
        const fs::path archive = temp / ("workers" + std::to_string(workers) + ".zip");
        std::vector<std::string> arguments = {"-o", "-9", archive.string(),
                                              share.parent_path().string()};
        for (const fs::path& path : paths) {
            arguments.push_back(path.string() + (fs::is_directory(path) ? "/" : ""));
        }
        ASSERT_EQ(runZip(arguments, false, workers), 0);
        EXPECT_TRUE(readFile(archive) == readFile(reference)) << "the archives differ";
        EXPECT_EQ(runCommand("unzip -tq " + quoted(archive)), 0);
        EXPECT_EQ(runCommand("python3 -c 'import sys, zipfile; "
                             "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                             quoted(archive)),
                  0);
    }
    const fs::path destination = temp / "theirs";
    ASSERT_EQ(
        runCommand("unzip -q " + quoted(temp / "workers8.zip") + " -d " + quoted(destination)), 0);
    EXPECT_EQ(snapshot(destination / "share"), snapshot(share));
}

TEST_F(ZipCrossCheckTest, ArchivesOfZipOpenHere) {
    struct Case {
        std::string options;
        std::string password;
    };
    const std::vector<Case> cases = {
        {"-r", ""}, {"-r", "secret"}, {"-r -0", "secret"}, {"-r -9", "pw"}};
    const fs::path share = makeShare(temp.path());
    const std::time_t stamp = localTime(2022, 7, 8, 9, 10, 12);
    setModified(share / "a.dcm", stamp);
    int round = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.options + " " + test.password);
        const fs::path archive = temp / ("zip" + std::to_string(round) + ".zip");
        const fs::path destination = temp / ("here" + std::to_string(round));
        ++round;
        const std::string passwordOption =
            test.password.empty() ? "" : " -P '" + test.password + "'";
        ASSERT_EQ(runCommand("cd " + quoted(share.parent_path()) + " && zip -q " + test.options +
                             passwordOption + " " + quoted(archive) + " share"),
                  0);
        ASSERT_TRUE(NSUI::unzipFile(archive.string(), destination.string(), test.password));
        EXPECT_EQ(snapshot(destination / "share"), snapshot(share));
        EXPECT_EQ(modified(destination / "share" / "a.dcm"), stamp);
        if (!test.password.empty()) {
            EXPECT_FALSE(
                NSUI::unzipFile(archive.string(), (destination / "wrong").string(), "wrong"));
        }
    }
    // Written to a pipe, zip puts the sizes after the data; the password check then uses the
    // entry's time.
    const fs::path piped = temp / "piped.zip";
    ASSERT_EQ(runCommand("cd " + quoted(share.parent_path()) + " && zip -q -r -P pw - share > " +
                         quoted(piped)),
              0);
    ASSERT_TRUE(NSUI::unzipFile(piped.string(), (temp / "from-pipe").string(), "pw"));
    EXPECT_EQ(snapshot(temp / "from-pipe" / "share"), snapshot(share));
}

}  // namespace
