/*
 * Tests the storage node: each NodeTest starts a dcmServer on a free loopback port with a fresh
 * storage root, then drives it with DCMTK's command-line tools run as child processes, with
 * hand-built associations, or with plain sockets. Results are checked through the store events
 * (type 3) that LibraryEvents captures and through the files found under the root. Many tests send
 * a malformed, oversized or stalled stream and then call expectNothingStoredAndStillStoring, so
 * every refusal must leave no file behind and must leave the node able to store a sound one.
 * TimeoutsForTest changes process-wide timeouts for one test and restores them when it goes out of
 * scope.
 */
#include "dcmsdk/dcmServer.h"

#include "LibraryEvents.h"
#include "dcmsdk/DcmCallbacks.h"
#include "dcmsdk/DcmLibrary.h"
#include "dcmsdk/DcmNames.h"
#include "dcmsdk/DcmNetwork.h"
#include "dcmsdk/dcmSender.h"
#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/LogLines.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/NestedDataSet.h"
#include "tests/support/lib/RawDeflate.h"
#include "tests/support/lib/RawDimse.h"
#include "tests/support/lib/TempDir.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/dul.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using bvtest::ChildProcess;
using bvtest::DicomFixture;
using bvtest::LibraryEvents;

namespace {

// A steady clock is used so that a change of the wall clock during a test cannot stretch or shrink
// the measured time.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A plain TCP connection to the node on loopback; -1 when it cannot be made.
int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Only the loopback address is used, so the test reaches the node it started and no other
    // host.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // On failure the descriptor is closed here, so a caller that gets -1 holds nothing it must
    // release.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Waits until the node closes the connection; false when it is still open after `seconds`.
bool closedByPeer(int fd, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    char buffer[512];
    // Each pass polls for at most 100 ms, so the deadline is checked about ten times a second. A
    // budget of zero or less, as 1223 can pass once its shared 25 s is spent, skips the loop and
    // returns false.
    while (secondsSince(start) < seconds) {
        pollfd waiting{fd, POLLIN, 0};
        // recv returning 0 is an orderly close and a negative value is an error such as a reset;
        // both count as closed. Bytes the node writes before closing are read and discarded, and
        // polling goes on until the close itself arrives.
        if (poll(&waiting, 1, 100) > 0 && recv(fd, buffer, sizeof(buffer), 0) <= 0) {
            return true;
        }
    }
    return false;
}

// Sets the library's timeouts for one test and puts the defaults back afterwards.
struct TimeoutsForTest {
    // The setting is process-wide, so it also applies to a node started after this object is
    // built, which is why 1203 stops the node before building it.
    TimeoutsForTest(int connectSeconds, int messageSeconds) {
        dcmSDK::DcmNetwork::setTimeouts(connectSeconds, messageSeconds);
    }
    // Puts back 5 s for connecting and 30 s for messages. The destructor also runs when a fatal
    // assertion returns from the test early, so a later test never inherits the shortened values.
    ~TimeoutsForTest() { dcmSDK::DcmNetwork::setTimeouts(5, 30); }
};

// Paths are made relative to the root so that stored() can match the ".incoming" folder as a plain
// prefix. Directories are left out, so an empty series folder does not count as a stored file.
std::vector<std::string> filesUnder(const std::filesystem::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files.push_back(std::filesystem::relative(entry.path(), root).string());
        }
    }
    return files;
}

// A running node on a free port with its storage folder, and the events it raised.
class NodeTest : public ::testing::Test {
protected:
    // Every test gets a fresh capture of events, a fresh storage root and a freshly chosen port.
    // The ASSERT on the start makes the fixture abort the test when the node cannot listen.
    void SetUp() override {
        LibraryEvents::install();
        // The trailing slash matters: 789 appends the record's SeriesFolder and FileName straight
        // onto root_.
        root_ = (storage_ / "dicom").string() + "/";
        std::filesystem::create_directories(root_);
        port_ = bvtest::freeLoopbackPort();
        server_.setRoot(root_.c_str());
        // The third argument is the title the tools call with -aec on 678.
        server_.setPort("localhost", std::to_string(port_).c_str(), "rivodavo");
        ASSERT_TRUE(server_.BeginDicomServer());
    }

    // Options go after the fixed flags but before host, port and files, because storescu reads
    // those three as positional arguments after its options. The output is kept in last_output_
    // for failure messages, and the exit code (0 on success) is returned.
    int storescu(const std::vector<std::string>& files, std::vector<std::string> options = {}) {
        std::vector<std::string> arguments = {"storescu", "-aec", "rivodavo", "+sd", "-R"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back("127.0.0.1");
        arguments.push_back(std::to_string(port_));
        arguments.insert(arguments.end(), files.begin(), files.end());
        std::string output;
        const int code = ChildProcess::run(arguments, output);
        last_output_ = output;
        return code;
    }

    // Files stored below the root, leaving out the partial-file folder.
    std::vector<std::string> stored() const {
        std::vector<std::string> files;
        for (const std::string& file : filesUnder(root_)) {
            // rfind with position 0 can only match at the start, so it works as a prefix test:
            // ".incoming/part" is dropped, while a path like "a/.incoming" would still be counted.
            if (file.rfind(".incoming", 0) != 0) {
                files.push_back(file);
            }
        }
        return files;
    }

    // After a peer's refused request: nothing of it is stored, and the node stores a sound file
    // that storescu sends with the given options.
    void expectNothingStoredAndStillStoring(const std::vector<std::string>& options = {}) {
        // Checked first, before the sound file below adds one.
        EXPECT_TRUE(stored().empty());
        const std::string good = (sources_ / "good.dcm").string();
        ASSERT_TRUE(DicomFixture().write(good));
        // Passing the refused stream's options, such as "-xd", makes storescu propose the same
        // transfer syntax, so the check covers that syntax's path through the node once more.
        EXPECT_EQ(storescu({good}, options), 0) << last_output_;
        // Waiting for the store event before counting files keeps the file check from racing the
        // node's filing of the file.
        ASSERT_TRUE(LibraryEvents::waitForCount(3, 1));
        EXPECT_EQ(stored().size(), 1u);
    }

    // These are declared before server_, and members are destroyed in reverse order, so the node
    // is destroyed before its storage and source folders are removed.
    bvtest::TempDir storage_;
    bvtest::TempDir sources_;
    std::string root_;
    int port_ = 0;
    dcmSDK::dcmServer server_;
    std::string last_output_;
};

}  // namespace

// The failed echo after the stop uses a 5 s timeout so that it ends quickly. The later successful
// echo on the same port shows that the stop released the listening socket.
TEST_F(NodeTest, AnswersVerificationAndStopsAndStartsAgain) {
    std::string output;
    EXPECT_EQ(ChildProcess::run({"echoscu", "127.0.0.1", std::to_string(port_)}, output), 0)
        << output;
    EXPECT_TRUE(server_.isRunning());
    server_.StopDicomServer();
    EXPECT_FALSE(server_.isRunning());
    EXPECT_NE(
        ChildProcess::run({"echoscu", "-to", "5", "127.0.0.1", std::to_string(port_)}, output), 0);
    ASSERT_TRUE(server_.BeginDicomServer());
    EXPECT_EQ(ChildProcess::run({"echoscu", "127.0.0.1", std::to_string(port_)}, output), 0)
        << output;
}

// A port another program holds is refused with the reason, and taken once it is free.
TEST_F(NodeTest, ATakenPortIsRefusedWithItsReasonAndTakenOnceFree) {
    // The node is stopped first so that it gives up the port that TakenPort then holds.
    server_.StopDicomServer();
    bvtest::TakenPort other(port_);
    ASSERT_TRUE(other.taken());
    EXPECT_FALSE(server_.BeginDicomServer());
    EXPECT_FALSE(server_.isRunning());
    // rfind at position 0 returning 0 means the error begins with this text; any detail may follow
    // it.
    EXPECT_EQ(server_.getStartError().rfind("cannot listen on port " + std::to_string(port_), 0),
              0u)
        << server_.getStartError();
    other.release();
    ASSERT_TRUE(server_.BeginDicomServer());
    // A successful start clears the error left by the failed one.
    EXPECT_EQ(server_.getStartError(), "");
    std::string output;
    EXPECT_EQ(ChildProcess::run({"echoscu", "127.0.0.1", std::to_string(port_)}, output), 0)
        << output;
}

TEST_F(NodeTest, StoresEveryTransferSyntaxOnceWithItsRecord) {
    // storescu proposes a compressed syntax only when told which one.
    const struct {
        E_TransferSyntax syntax;
        const char* option;
    } syntaxes[] = {{EXS_LittleEndianExplicit, "-xe"}, {EXS_LittleEndianImplicit, "-xi"},
                    {EXS_JPEGProcess14SV1, "-xs"},     {EXS_JPEGLSLossless, "-xt"},
                    {EXS_RLELossless, "-xr"},          {EXS_DeflatedLittleEndianExplicit, "-xd"}};
    std::vector<std::string> files;
    DicomFixture fixture;
    fixture.studyInstanceUID = "1.2.3.4";
    fixture.seriesInstanceUID = "1.2.3.4.5";
    // The apostrophe, comma and double quotes must reach the record unchanged, and they also pass
    // through the series folder name computed on 781.
    fixture.patientName = "O'Brien, \"Pat\"^Jo";
    int instance = 1;
    for (const auto& c : syntaxes) {
        fixture.transferSyntax = c.syntax;
        fixture.instanceNumber = instance;
        fixture.sopInstanceUID = "1.2.3.4.5." + std::to_string(instance);
        const std::string path = (sources_ / ("f" + std::to_string(instance) + ".dcm")).string();
        ASSERT_TRUE(fixture.write(path));
        files.push_back(path);
        // Each syntax is sent in its own storescu run with the flag that makes it proposed;
        // without the flag, storescu would offer no compressed syntax.
        EXPECT_EQ(storescu({path}, {c.option}), 0) << c.option << ": " << last_output_;
        ++instance;
    }
    // Waits for one store event per file, six here, before the records are read.
    ASSERT_TRUE(LibraryEvents::waitForCount(3, files.size()));

    const std::vector<LibraryEvents::Event> records = LibraryEvents::ofType(3);
    ASSERT_EQ(records.size(), files.size());
    // The node is expected to file under exactly the folder this function builds from the same
    // values; the record's SeriesFolder is that folder plus a trailing slash.
    const std::string folder =
        dcmSDK::DcmNames::seriesFolder(fixture.patientName, "ID0001", "1.2.3.4", "1.2.3.4.5");
    for (const auto& event : records) {
        EXPECT_EQ(std::string(event.record.SeriesFolder), folder + "/");
        EXPECT_STREQ(event.record.PatientName, "O'Brien, \"Pat\"^Jo");
        EXPECT_STREQ(event.record.StudyInstanceUID, "1.2.3.4");
        EXPECT_STREQ(event.record.Modality, "CT");
        EXPECT_TRUE(
            std::filesystem::exists(root_ + event.record.SeriesFolder + event.record.FileName));
        // Each file is named after its SOP Instance UID, with nothing added.
        EXPECT_EQ(std::string(event.record.FileName), event.record.SOPInstanceUID);
    }
    EXPECT_EQ(stored().size(), files.size());
}

TEST_F(NodeTest, ServesSeveralSendersAtOnceWithEachFileStoredOnce) {
    // 4 senders of 15 files each make 60 stores, each sender in its own series, all running at
    // once against the node.
    const int senders = 4;
    const int perSender = 15;
    std::vector<std::vector<std::string>> batches(senders);
    DicomFixture fixture;
    for (int s = 0; s < senders; ++s) {
        fixture.seriesInstanceUID = "1.9." + std::to_string(s + 1);
        for (int i = 0; i < perSender; ++i) {
            fixture.sopInstanceUID = fixture.seriesInstanceUID + "." + std::to_string(i + 1);
            const std::string path =
                (sources_ / (std::to_string(s) + "-" + std::to_string(i) + ".dcm")).string();
            ASSERT_TRUE(fixture.write(path));
            batches[s].push_back(path);
        }
    }
    std::vector<std::unique_ptr<ChildProcess>> processes;
    for (int s = 0; s < senders; ++s) {
        std::vector<std::string> arguments = {"storescu", "-aec", "rivodavo", "127.0.0.1",
                                              std::to_string(port_)};
        arguments.insert(arguments.end(), batches[s].begin(), batches[s].end());
        processes.push_back(std::make_unique<ChildProcess>());
        ASSERT_TRUE(
            processes.back()->start(arguments, (sources_ / ("log" + std::to_string(s))).string()));
    }
    for (auto& process : processes) {
        // All senders are waited for before any event is counted.
        EXPECT_EQ(process->wait(), 0);
    }
    ASSERT_TRUE(LibraryEvents::waitForCount(3, senders * perSender));
    std::map<std::string, int> seen;
    for (const auto& event : LibraryEvents::ofType(3)) {
        // Counting per UID catches a file stored twice. Both the map size of 60 and each count of
        // 1 are checked, because a duplicate plus a missing file would still leave 60 events.
        ++seen[event.record.SOPInstanceUID];
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(senders * perSender));
    for (const auto& entry : seen) {
        EXPECT_EQ(entry.second, 1) << entry.first;
    }
    EXPECT_EQ(stored().size(), static_cast<std::size_t>(senders * perSender));
}

TEST_F(NodeTest, RefusesObjectsWithUnusableUidsAndStoresNothingForThem) {
    const struct {
        const char* name;
        std::string sop;
        std::string study;
        std::string series;
    } cases[] = {
        {"path in SOP UID", "../x", "1.2", "1.2.3"},
        {"letters in study UID", "1.2.3.4", "1.2.abc", "1.2.3"},
        {"series UID too long", "1.2.3.5", "1.2", "1." + std::string(70, '2')},
        {"empty component", "1..2", "1.2", "1.2.3"},
        {"NUL inside SOP UID", std::string("1.2.3.6\0.7", 10), "1.2", "1.2.3"},
        {"NUL inside series UID", "1.2.3.8", "1.2", std::string("1.2.3\0.4", 8)},
    };
    for (const auto& c : cases) {
        DicomFixture fixture;
        fixture.sopInstanceUID = c.sop;
        fixture.studyInstanceUID = c.study;
        fixture.seriesInstanceUID = c.series;
        // Written whole, NUL bytes included.
        fixture.customise = [&c](DcmDataset& data) {
            data.putAndInsertOFStringArray(DCM_SOPInstanceUID,
                                           OFString(c.sop.data(), c.sop.size()));
            data.putAndInsertOFStringArray(DCM_SeriesInstanceUID,
                                           OFString(c.series.data(), c.series.size()));
        };
        // The same path is overwritten for each case, so only one bad file exists at a time.
        const std::string path = (sources_ / "bad.dcm").string();
        ASSERT_TRUE(fixture.write(path)) << c.name;
        EXPECT_NE(storescu({path}), 0) << c.name << ": " << last_output_;
    }
    DicomFixture good;
    good.sopInstanceUID = "1.2.3.99";
    const std::string path = (sources_ / "good.dcm").string();
    ASSERT_TRUE(good.write(path));
    ASSERT_EQ(storescu({path}), 0) << last_output_;
    ASSERT_TRUE(LibraryEvents::waitForCount(3, 1));
    // After six refusals only the good file raised a store event.
    EXPECT_EQ(LibraryEvents::ofType(3).size(), 1u);
    const std::vector<std::string> files = stored();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::filesystem::path(files[0]).filename().string(), "1.2.3.99");
    // Refused objects leave nothing in the partial-file folder either, and the whole storage tree
    // holds exactly the one stored file.
    EXPECT_TRUE(filesUnder(storage_.path() / "dicom" / ".incoming").empty());
    EXPECT_EQ(filesUnder(storage_.path()).size(), 1u);
}

TEST(dcmServer, FolderOfASeriesIsThreeSafeLevelsAndStable) {
    char buffer[1024];
    // Inputs with ".." and "/" must still give a folder of three levels: exactly two slashes, no
    // "..", no trailing slash, and a second level that begins with the study UID "1.2.3".
    ASSERT_TRUE(dcmSDK::dcmServer::getDicomFolder("../../etc", "a/b", "1.2.3", "../x", buffer));
    const std::string folder = buffer;
    EXPECT_EQ(folder.find(".."), std::string::npos);
    EXPECT_EQ(std::count(folder.begin(), folder.end(), '/'), 2);
    EXPECT_EQ(folder.substr(folder.find('/') + 1, 6), "1.2.3/");
    EXPECT_NE(folder.back(), '/');
    char again[1024];
    // The same inputs give the same folder on a second call.
    dcmSDK::dcmServer::getDicomFolder("../../etc", "a/b", "1.2.3", "../x", again);
    EXPECT_STREQ(buffer, again);
    // Moving one character across the boundary ("../../et" + "ca/b" against "../../etc" + "a/b")
    // must change the folder, so the first two values are not simply joined before the name is
    // made.
    dcmSDK::dcmServer::getDicomFolder("../../et", "ca/b", "1.2.3", "../x", again);
    EXPECT_STRNE(buffer, again);
}

namespace {

// Sends a C-STORE whose data set is the given bytes as they stand, in the given transfer syntax,
// the way a faulty peer would; the node's response status.
unsigned short sendRaw(int port, const std::string& bytes,
                       const char* syntax = UID_LittleEndianExplicitTransferSyntax,
                       const std::string& commandTail = std::string()) {
    // Only CT Image Storage is proposed, in the one syntax given, so the node's accepted context
    // fixes how it reads the raw bytes. 0xFFFF means the association could not be opened.
    dcmSDK::DcmAssociation association;
    std::string error;
    const std::vector<dcmSDK::DcmAssociation::Context> contexts = {
        {UID_CTImageStorage, {syntax}, false}};
    if (!association.open("127.0.0.1", port, "PEER", "rivodavo", contexts, error)) {
        return 0xFFFF;
    }
    const T_ASC_PresentationContextID context = association.findContext(UID_CTImageStorage);
    // DCMTK will not send a request without a data set it encodes itself, so the command set is
    // written by hand too.
    using bvtest::RawDimse;
    // The UIDs get a trailing NUL so that each value has an even length, as DICOM requires:
    // "1.2.3" becomes 6 bytes. commandTail is appended after the built command set and travels in
    // the same command fragment, which is how 1073 sends a faulty command ahead of a sound data
    // set.
    const std::string command =
        RawDimse::commandSet(RawDimse::element(0x0002, std::string(UID_CTImageStorage) + '\0') +
                             RawDimse::element(0x0100, RawDimse::us(0x0001)) +
                             RawDimse::element(0x0110, RawDimse::us(1)) +
                             RawDimse::element(0x0700, RawDimse::us(0)) +
                             RawDimse::element(0x0800, RawDimse::us(0)) +
                             RawDimse::element(0x1000, std::string("1.2.3") + '\0')) +
        commandTail;
    // 0xFFFD means either fragment could not be written, for example because the node had already
    // closed the connection.
    if (!RawDimse::send(association.get(), context, command, DUL_COMMANDPDV) ||
        !RawDimse::send(association.get(), context, bytes, DUL_DATASETPDV)) {
        return 0xFFFD;
    }
    T_DIMSE_Message response{};
    T_ASC_PresentationContextID responseContext = 0;
    if (DIMSE_receiveCommand(association.get(), DIMSE_BLOCKING, 0, &responseContext, &response,
                             nullptr)
            .bad() ||
        response.CommandField != DIMSE_C_STORE_RSP) {
        // 0xFFFC means no response arrived, or a different command arrived; a node that drops the
        // connection ends here.
        return 0xFFFC;
    }
    return response.msg.CStoreRSP.DimseStatus;
}

}  // namespace

TEST_F(NodeTest, RefusesMalformedStreamsAndKeepsServing) {
    // The three streams are a data set cut short, 600 bytes of patterned noise, and a 2-byte stub.
    // Each must get the same failure status instead of a dropped connection.
    const std::string absurdLength = std::string("\x08\x00\x16\x00UI\x0A\x00", 8) + "1.2.840.1\0" +
                                     std::string("\x09\x00\x10\x00OB\x00\x00\xF0\xFF\xFF\x7F", 12) +
                                     "short";
    std::string garbage(600, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        // The pattern is deterministic, i * 37 + 11 truncated to a byte, so a failure can be
        // reproduced: byte 1 is 48, and the sequence repeats every 256 bytes.
        garbage[i] = static_cast<char>(i * 37 + 11);
    }
    for (const std::string& bytes : {absurdLength, garbage, std::string("\x08\x00", 2)}) {
        EXPECT_EQ(sendRaw(port_, bytes), 0xC000);
    }
    // Bytes that are no DICOM at all.
    const int fd = connectTo(port_);
    ASSERT_GE(fd, 0);
    const char junk[] = "GET / HTTP/1.0\r\n\r\n";
    // sizeof includes the terminating NUL, so 19 bytes are written. No association is ever
    // requested on this connection.
    EXPECT_GT(write(fd, junk, sizeof(junk)), 0);
    close(fd);

    // Neither the raw streams nor the socket junk produced a file or a store event.
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(LibraryEvents::ofType(3).empty());
    const std::string good = (sources_ / "good.dcm").string();
    DicomFixture fixture;
    fixture.sopInstanceUID = "1.2.4";
    ASSERT_TRUE(fixture.write(good));
    EXPECT_EQ(storescu({good}), 0) << last_output_;
    ASSERT_TRUE(LibraryEvents::waitForCount(3, 1));
    EXPECT_EQ(stored().size(), 1u);
}

// 9 and 64 KB of deflated data set whose body inflates into 8 and 63 MiB of zero bytes, each 8 of
// them an element DCMTK would warn of twice and drop: the node answers each with a failure, having
// logged a few lines, and goes on storing.
TEST_F(NodeTest, RefusesDeflatedRunsOfZeroBytesWithAFewLogLines) {
    // The shift turns mebibytes into bytes: 8 << 20 is 8,388,608 zero bytes before deflation.
    for (const std::size_t mebibytes : {8, 63}) {
        SCOPED_TRACE(std::to_string(mebibytes) + " MiB of zero bytes");
        bvtest::LogLines log;
        EXPECT_EQ(sendRaw(port_, bvtest::RawDeflate::zeros(mebibytes << 20),
                          UID_DeflatedExplicitVRLittleEndianTransferSyntax),
                  0xC000);
        // Fewer than 20 log lines must be written, even though DCMTK on its own would warn about
        // each of the millions of empty elements.
        EXPECT_LT(log.count(), 20u);
        EXPECT_TRUE(log.contains("refused", "cannot be parsed"));
        EXPECT_TRUE(log.contains("mostly elements out of order"));
    }
    expectNothingStoredAndStillStoring({"-xd"});
}

// A sound head followed by 8 or 63 MiB of zero bytes, uncompressed: DCMTK would spend seconds to
// minutes on the millions of empty elements while the association waits. The node answers each
// with a failure, having logged a few lines, and goes on storing.
TEST_F(NodeTest, RefusesUncompressedRunsOfZeroBytesWithAFewLogLines) {
    using Encoding = bvtest::NestedDataSet::Encoding;
    const struct {
        Encoding encoding;
        const char* syntax;
        std::size_t mebibytes;
    } cases[] = {
        {Encoding::ExplicitLittle, UID_LittleEndianExplicitTransferSyntax, 8},
        {Encoding::ExplicitLittle, UID_LittleEndianExplicitTransferSyntax, 63},
        {Encoding::ImplicitLittle, UID_LittleEndianImplicitTransferSyntax, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.syntax) + ", " + std::to_string(c.mebibytes) + " MiB");
        bvtest::LogLines log;
        bvtest::NestedDataSet head;
        head.encoding = c.encoding;
        head.depth = 1;
        head.sopInstanceUID = "1.2.3";
        // A sound head of depth 1 comes first, so the refusal is caused by the zero run that
        // follows it.
        EXPECT_EQ(sendRaw(port_, head.bytes() + std::string(c.mebibytes << 20, '\0'), c.syntax),
                  0xC000);
        EXPECT_LT(log.count(), 20u);
        EXPECT_TRUE(log.contains("refused", "cannot be parsed"));
        EXPECT_TRUE(log.contains("mostly elements out of order"));
    }
    expectNothingStoredAndStillStoring();
}

// A data set of sequences nested ten thousand deep, in each syntax the node accepts uncompressed,
// would take DCMTK's recursive reader past its stack while the node files it: the node answers
// each with a failure, having logged a few lines, and goes on storing.
TEST_F(NodeTest, RefusesSequencesNestedPastDcmtksStackAndKeepsServing) {
    using Encoding = bvtest::NestedDataSet::Encoding;
    const struct {
        Encoding encoding;
        const char* syntax;
    } cases[] = {
        {Encoding::ExplicitLittle, UID_LittleEndianExplicitTransferSyntax},
        {Encoding::ImplicitLittle, UID_LittleEndianImplicitTransferSyntax},
        {Encoding::ExplicitBig, UID_BigEndianExplicitTransferSyntax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.syntax);
        bvtest::LogLines log;
        bvtest::NestedDataSet dataSet;
        dataSet.encoding = c.encoding;
        // The default depth of NestedDataSet is used here, while 1001 and 1067 set depth 1 to get
        // a sound data set.
        EXPECT_EQ(sendRaw(port_, dataSet.bytes(), c.syntax), 0xC000);
        // Fewer than 5 lines are allowed here, a tighter bound than the 20 of the zero-byte tests.
        EXPECT_LT(log.count(), 5u);
        EXPECT_TRUE(log.contains("refused", "cannot be parsed"));
        EXPECT_TRUE(log.contains("nests sequences deeper", "over 128 sequence levels"));
    }
    expectNothingStoredAndStillStoring();
}

// DCMTK parses a command set by recursion too, before the node sees the message: a command whose
// sequences nest ten thousand deep closes its connection, with a line in the log, and the node
// goes on storing.
// A command DCMTK would recurse into until its stack ends, one whose first value claims 2 GB
// that the command does not hold, which DCMTK would reserve before it finds the command ends
// first, and one of empty elements, each of which DCMTK would warn of and drop: each closes its
// connection with a log line saying why, and the node goes on storing.
TEST_F(NodeTest, ClosesAConnectionWhoseCommandNestsTooDeepOrClaimsMoreThanItHolds) {
    std::string nested;
    // 10,000 copies of one 16-byte piece make a 160,000-byte command.
    for (int i = 0; i < 10000; ++i) {
        nested +=
            std::string("\x08\x00\x15\x11\xFF\xFF\xFF\xFF\xFE\xFF\x00\xE0\xFF\xFF\xFF\xFF", 16);
    }
    // The length is given because the literal holds NUL bytes: 8 bytes of element head plus a
    // 17-character UID make 25.
    const std::string overclaiming("\x00\x00\x02\x00\x00\x00\x00\x80"
                                   "1.2.840.10008.1.1",
                                   25);
    const struct {
        const char* name;
        std::string command;
        const char* logged;
        // DCMTK parses a command as its pieces come, and warns of a few empty elements.
        std::size_t mostLines;
    } cases[] = {
        {"nested 10,000 deep", nested, "command that nests sequences deeper", 5},
        {"a value past its end", overclaiming, "command that claims values beyond its end", 5},
        {"8,192 empty elements", std::string(64 << 10, '\0'),
         "command that is mostly elements out of order", 12},
    };
    bvtest::NestedDataSet shallow;
    shallow.depth = 1;
    shallow.sopInstanceUID = "1.2.3";
    // A sound data set follows each bad command, so any failure comes from the command alone.
    const std::string sound = shallow.bytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bvtest::LogLines log;
        // sendRaw's local failures are 0xFFFC, 0xFFFD and 0xFFFF. Requiring at least 0xFFFC means
        // the connection failed and got no answer; any lower status returned by the node would
        // fail the check.
        EXPECT_GE(sendRaw(port_, sound, UID_LittleEndianExplicitTransferSyntax, c.command), 0xFFFC);
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_LT(log.count(), c.mostLines);
    }
    expectNothingStoredAndStillStoring();
}

TEST_F(NodeTest, IdleConnectionsLockNobodyOutAndDoNotHoldUpTheStop) {
    // Connections that never finish their association request, with the node's message timeout
    // (30 s) well beyond what the other peers wait.
    const std::string requestHead("\x01\x00\x00\x00\x00\xC8", 6);
    const struct {
        const char* name;
        std::string bytes;
    } idle[] = {
        {"sends nothing", ""},
        {"sends the first bytes of a request", requestHead.substr(0, 3)},
        {"sends a request header and part of its body", requestHead + std::string(40, '\x10')},
    };
    std::vector<int> sockets;
    // Three idle peers stay connected while the other peers below are served, so one node must
    // handle more than one session at a time.
    for (const auto& c : idle) {
        const int fd = connectTo(port_);
        ASSERT_GE(fd, 0) << c.name;
        if (!c.bytes.empty()) {
            // A short write would leave the peer in another state than its case names, so the full
            // length is required.
            ASSERT_EQ(write(fd, c.bytes.data(), c.bytes.size()),
                      static_cast<ssize_t>(c.bytes.size()))
                << c.name;
        }
        sockets.push_back(fd);
    }
    std::string output;
    // Two echoes in a row, each with 10 s limits, must succeed while the idle peers still hold
    // their connections.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(
            ChildProcess::run(
                {"echoscu", "-to", "10", "-ta", "10", "127.0.0.1", std::to_string(port_)}, output),
            0)
            << output;
    }
    const std::string file = (sources_ / "one.dcm").string();
    ASSERT_TRUE(DicomFixture().write(file));
    EXPECT_EQ(storescu({file}, {"-to", "10", "-ta", "10"}), 0) << last_output_;

    const auto start = std::chrono::steady_clock::now();
    server_.StopDicomServer();
    // The stop must return within 3 s, well before the 30 s message timeout would end the idle
    // sessions on its own.
    EXPECT_LT(secondsSince(start), 3.0);
    EXPECT_FALSE(server_.isRunning());
    for (const int fd : sockets) {
        // After the stop, each idle socket must be closed by the node within 5 s instead of being
        // left open.
        EXPECT_TRUE(closedByPeer(fd, 5.0));
        close(fd);
    }
}

TEST_F(NodeTest, AFloodOfConnectionsThatSendNothingKeepsNoPeerOut) {
    std::vector<int> sockets;
    // 200 connections that send nothing stay open until the echo below has finished.
    for (int i = 0; i < 200; ++i) {
        const int fd = connectTo(port_);
        ASSERT_GE(fd, 0) << i;
        sockets.push_back(fd);
    }
    std::string output;
    // -td also limits the wait for replies to 10 s, so the echo fails quickly if the flood keeps
    // it out.
    EXPECT_EQ(ChildProcess::run({"echoscu", "-to", "10", "-ta", "10", "-td", "10", "127.0.0.1",
                                 std::to_string(port_)},
                                output),
              0)
        << output;
    for (const int fd : sockets) {
        close(fd);
    }
}

// A command naming another class or instance than its data set is refused with 0xA900 and
// nothing is filed for it; the matching command is stored.
TEST_F(NodeTest, RefusesAStoreWhoseCommandDisagreesWithItsDataSet) {
    DicomFixture fixture;
    fixture.sopInstanceUID = "1.2.3.50";
    const std::string path = (sources_ / "image.dcm").string();
    ASSERT_TRUE(fixture.write(path));
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    OFString sopClass;
    file.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass);
    // Both classes are proposed so that the "other class" case finds a context for MR Image
    // Storage.
    const std::vector<dcmSDK::DcmAssociation::Context> contexts = {
        {sopClass.c_str(), {UID_LittleEndianExplicitTransferSyntax}, false},
        {UID_MRImageStorage, {UID_LittleEndianExplicitTransferSyntax}, false}};
    dcmSDK::DcmAssociation association;
    std::string error;
    ASSERT_TRUE(association.open("127.0.0.1", port_, "MISMATCH", "rivodavo", contexts, error))
        << error;
    const struct {
        const char* name;
        std::string sopClass;
        std::string instance;
        unsigned short status;
    } cases[] = {
        {"other instance", sopClass.c_str(), "1.2.3.51", 0xA900},
        {"other class", UID_MRImageStorage, "1.2.3.50", 0xA900},
        {"matching", sopClass.c_str(), "1.2.3.50", 0x0000},
    };
    // Each request gets a new message ID on the same association, so a refusal must leave the
    // association usable for the next case.
    unsigned short messageId = 1;
    for (const auto& c : cases) {
        const T_ASC_PresentationContextID context =
            association.findContext(c.sopClass, UID_LittleEndianExplicitTransferSyntax);
        ASSERT_NE(context, 0) << c.name;
        T_DIMSE_C_StoreRQ request{};
        request.MessageID = messageId++;
        OFStandard::strlcpy(request.AffectedSOPClassUID, c.sopClass.c_str(),
                            sizeof(request.AffectedSOPClassUID));
        OFStandard::strlcpy(request.AffectedSOPInstanceUID, c.instance.c_str(),
                            sizeof(request.AffectedSOPInstanceUID));
        request.DataSetType = DIMSE_DATASET_PRESENT;
        request.Priority = DIMSE_PRIORITY_MEDIUM;
        T_DIMSE_C_StoreRSP response{};
        DcmDataset* detail = nullptr;
        ASSERT_TRUE(DIMSE_storeUser(association.get(), context, &request, nullptr,
                                    file.getDataset(), nullptr, nullptr, DIMSE_BLOCKING, 0,
                                    &response, &detail)
                        .good())
            << c.name;
        // A status detail returned by DIMSE_storeUser belongs to the caller and is deleted here.
        delete detail;
        EXPECT_EQ(response.DimseStatus, c.status) << c.name;
    }
    association.close();
    ASSERT_TRUE(LibraryEvents::waitForCount(3, 1));
    EXPECT_EQ(LibraryEvents::ofType(3).size(), 1u);
    const std::vector<std::string> files = stored();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::filesystem::path(files[0]).filename().string(), "1.2.3.50");
}

TEST_F(NodeTest, StalledPdusEndAfterTheMessageTimeout) {
    // The node is restarted after the timeouts change, so the new node runs with the 3 s message
    // timeout.
    server_.StopDicomServer();
    const TimeoutsForTest timeouts(5, 3);
    ASSERT_TRUE(server_.BeginDicomServer());
    // Every session slot taken by an association whose next PDU stops half-way.
    const std::vector<dcmSDK::DcmAssociation::Context> contexts = {
        {UID_VerificationSOPClass, {UID_LittleEndianImplicitTransferSyntax}, false}};
    std::vector<std::unique_ptr<dcmSDK::DcmAssociation>> stalled;
    const std::string halfPdu = std::string("\x04\x00\x00\x00\x01\x00", 6) + std::string(40, '\0');
    // 32 associations each open and then write a partial PDU on the raw socket, so that each
    // leaves its session waiting for the rest.
    for (int i = 0; i < 32; ++i) {
        auto association = std::make_unique<dcmSDK::DcmAssociation>();
        std::string error;
        ASSERT_TRUE(association->open("127.0.0.1", port_, "STALL", "rivodavo", contexts, error))
            << i << ": " << error;
        const int fd = dcmSDK::DcmNetwork::socketOf(association->get());
        ASSERT_EQ(write(fd, halfPdu.data(), halfPdu.size()), static_cast<ssize_t>(halfPdu.size()));
        association->markBroken();
        stalled.push_back(std::move(association));
    }
    const auto start = std::chrono::steady_clock::now();
    // All waits share one 25 s budget: each gets what remains, so the total stays bounded even if
    // an early socket takes long to close.
    for (auto& association : stalled) {
        EXPECT_TRUE(closedByPeer(dcmSDK::DcmNetwork::socketOf(association->get()),
                                 25.0 - secondsSince(start)));
    }
    EXPECT_LT(secondsSince(start), 25.0);
    std::string output;
    // The echo succeeds only once the stalled sessions have ended and their places are free again.
    EXPECT_EQ(
        ChildProcess::run({"echoscu", "-to", "10", "-ta", "10", "127.0.0.1", std::to_string(port_)},
                          output),
        0)
        << output;
}

TEST(dcmsdk_destroy, StopsTheNodeAndSendsAndForgetsTheCallbacks) {
    LibraryEvents::install();
    bvtest::TempDir root;
    dcmSDK::dcmServer server;
    server.setRoot(root.str().c_str());
    // An empty host is passed, unlike the "localhost" of NodeTest.
    server.setPort("", std::to_string(bvtest::freeLoopbackPort()).c_str(), "rivodavo");
    ASSERT_TRUE(server.BeginDicomServer());
    dcmSDK::dcmSender sender;
    // The sender targets a second free port where nothing listens, so its send is still in
    // progress or failing when destroy runs.
    sender.setIP("127.0.0.1", std::to_string(bvtest::freeLoopbackPort()).c_str());
    DicomFixture fixture;
    ASSERT_TRUE(fixture.write((root / "x.dcm").string()));
    ASSERT_TRUE(sender.send(1, (root / "x.dcm").c_str()));
    // One call must stop the node and the send and clear the message callback.
    dcmSDK::dcmsdk_destroy();
    EXPECT_FALSE(server.isRunning());
    EXPECT_FALSE(sender.isSending());
    EXPECT_EQ(dcmSDK::getMsgCallback(), nullptr);
    // After destroy, the node can be started again and stopped.
    ASSERT_TRUE(server.BeginDicomServer());
    server.StopDicomServer();
}
