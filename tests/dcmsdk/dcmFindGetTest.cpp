#include "dcmsdk/dcmFind.h"
#include "dcmsdk/dcmGet.h"

#include "HeldConnect.h"
#include "LibraryEvents.h"
#include "OrthancPeer.h"
#include "dcmsdk/DcmNetwork.h"
#include "dcmsdk/DcmWorkQueue.h"
#include "dcmsdk/dcmReader.h"
#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/NestedDataSet.h"
#include "tests/support/lib/RawDimse.h"
#include "tests/support/lib/TempDir.h"
#include "tests/support/lib/WaitLimit.h"

#include <arpa/inet.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using bvtest::ChildProcess;
using bvtest::DicomFixture;
using bvtest::LibraryEvents;

namespace {

// The bracketed value that follows a tag in a find answer, as the application's parser reads it.
std::string valueOf(const std::string& answer, const std::string& tag) {
    const std::size_t at = answer.find(tag);
    if (at == std::string::npos) {
        return "<absent>";
    }
    const std::size_t open = answer.find('[', at);
    const std::size_t close = answer.find(']', open);
    return answer.substr(open + 1, close - open - 1);
}

// Orthanc holding one study of two series for a patient whose name has a comma, a quote and a
// bracket.
class RemoteNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        LibraryEvents::install();
        dcmSDK::DcmNetwork::setDefaultCalledAETitle("ORTHANC");
        ASSERT_TRUE(orthanc_.start(bvtest::freeLoopbackPort()));
        DicomFixture fixture;
        fixture.patientName = "O'Neil, \"Ann\" [2]";
        fixture.patientID = "P-7";
        fixture.studyInstanceUID = "1.3.1";
        fixture.studyDate = "20240315";
        fixture.studyTime = "081530";
        std::vector<std::string> files;
        for (int series = 1; series <= 2; ++series) {
            fixture.seriesInstanceUID = "1.3.1." + std::to_string(series);
            fixture.seriesNumber = std::to_string(series);
            fixture.modality = series == 1 ? "CT" : "MR";
            for (int i = 1; i <= 3; ++i) {
                fixture.instanceNumber = i;
                fixture.sopInstanceUID = fixture.seriesInstanceUID + "." + std::to_string(i);
                const std::string path = (sources_ / (fixture.sopInstanceUID + ".dcm")).string();
                ASSERT_TRUE(fixture.write(path));
                files.push_back(path);
            }
        }
        ASSERT_TRUE(orthanc_.store(files));
        ASSERT_EQ(orthanc_.instancesOf("1.3.1", "1.3.1.1").size(), 3u);
        port_ = std::to_string(orthanc_.port());
    }

    bvtest::TempDir sources_;
    bvtest::OrthancPeer orthanc_;
    std::string port_;
};

TEST(dcmGet, ListedTasksAreCutBetweenCharacters) {
    LibraryEvents::install();
    dcmSDK::DcmNetwork::setTimeouts(5, 3);
    // A node that accepts connections but never answers keeps the task in the list.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(silent, 8), 0);
    socklen_t length = sizeof(address);
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));
    // Three bytes a character: the name's 64-byte cut and the folder's cut both fall inside one.
    std::string name;
    std::string folder;
    for (int i = 0; i < 22; ++i) {
        name += "\xe4\xb8\xad";
    }
    for (int i = 0; i < 400; ++i) {
        folder += "\xe4\xb8\xad";
    }
    const auto wholeCharacters = [](const std::string& text) {
        for (std::size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            const std::size_t width = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            if ((lead & 0xC0) == 0x80 || i + width > text.size()) {
                return false;
            }
            for (std::size_t k = 1; k < width; ++k) {
                if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                    return false;
                }
            }
            i += width;
        }
        return true;
    };
    {
        dcmSDK::dcmGet get;
        ASSERT_TRUE(get.getSeriesByUID("127.0.0.1", port.c_str(), "", "", "1.2", "1.2.1",
                                       folder.c_str(), name.c_str(), "1", "CT"));
        std::vector<char> buffer(2 * dcmSDK::dcmGet::kTaskTextSize);
        ASSERT_TRUE(get.getList(buffer.data(), static_cast<int>(buffer.size())));
        const std::string listed(buffer.data());
        EXPECT_LT(listed.size(), static_cast<std::size_t>(dcmSDK::dcmGet::kTaskTextSize));
        EXPECT_TRUE(wholeCharacters(listed)) << listed;
        EXPECT_NE(listed.find("," + name.substr(0, 63) + ",1,CT"), std::string::npos);
        EXPECT_TRUE(get.removeTask("1.2.1"));
    }
    close(silent);
    dcmSDK::DcmNetwork::setTimeouts(5, 30);
}

}  // namespace

TEST_F(RemoteNodeTest, FindsStudiesByPatientNameAndSeriesByStudy) {
    dcmSDK::dcmFind find;
    ASSERT_TRUE(find.findPatientByName("127.0.0.1", port_.c_str(), "", "", "*Neil*"));
    ASSERT_TRUE(LibraryEvents::waitForCount(5, 1));
    const std::string study = LibraryEvents::ofType(5)[0].text;
    EXPECT_EQ(valueOf(study, "0010,0010"), "O'Neil, \"Ann\" (2)");
    EXPECT_EQ(valueOf(study, "0010,0020"), "P-7");
    EXPECT_EQ(valueOf(study, "0020,000d"), "1.3.1");
    EXPECT_EQ(valueOf(study, "0008,0020"), "20240315");
    EXPECT_EQ(valueOf(study, "0008,0030"), "081530");
    EXPECT_EQ(study.find("0008,0060"), std::string::npos);
    for (const char* tag : {"0008,0080", "0010,0030", "0010,0040", "0020,0010", "0008,1030"}) {
        EXPECT_NE(valueOf(study, tag), "<absent>") << tag;
    }

    LibraryEvents::install();
    ASSERT_TRUE(find.findStudyByUID("127.0.0.1", port_.c_str(), "", "", "1.3.1"));
    ASSERT_TRUE(find.findPatientByName("127.0.0.1", port_.c_str(), "", "", "Nobody*"));
    ASSERT_TRUE(LibraryEvents::waitForCount(5, 2));
    find.stopThreads();
    std::vector<std::string> series;
    for (const auto& event : LibraryEvents::ofType(5)) {
        series.push_back(valueOf(event.text, "0020,000e") + " " + valueOf(event.text, "0008,0060") +
                         " " + valueOf(event.text, "0020,1209"));
    }
    std::sort(series.begin(), series.end());
    EXPECT_EQ(series, (std::vector<std::string>{"1.3.1.1 CT 3", "1.3.1.2 MR 3"}));
    EXPECT_TRUE(LibraryEvents::ofType(6).empty());
}

TEST_F(RemoteNodeTest, FindFailsWithAnEventWhenTheNodeIsUnreachable) {
    dcmSDK::dcmFind find;
    const std::string closed = std::to_string(bvtest::freeLoopbackPort());
    ASSERT_TRUE(find.findPatientByName("127.0.0.1", closed.c_str(), "", "", "*"));
    ASSERT_TRUE(LibraryEvents::waitForCount(6, 1));
    EXPECT_TRUE(LibraryEvents::ofType(5).empty());
}

TEST_F(RemoteNodeTest, RetrievesASeriesIntoTheDownloadFolderWithEventsInOrder) {
    bvtest::TempDir download;
    dcmSDK::dcmGet get;
    ASSERT_TRUE(get.getSeriesByUID("127.0.0.1", port_.c_str(), "", "", "1.3.1", "1.3.1.2",
                                   download.str().c_str(), "O'Neil, \"Ann\" [2]", "2", "MR"));
    ASSERT_TRUE(LibraryEvents::waitFor([](const std::vector<LibraryEvents::Event>& events) {
        return !events.empty() && (events.back().type == 10 || events.back().type == 11);
    }));
    const std::vector<LibraryEvents::Event> events = LibraryEvents::all();
    ASSERT_GE(events.size(), 6u);
    EXPECT_EQ(events.front().type, 9u);
    EXPECT_EQ(events.front().text, "1.3.1.2");
    EXPECT_EQ(events.back().type, 10u);
    EXPECT_EQ(events.back().text, "O'Neil, \"Ann\" [2]");
    const LibraryEvents::Event& final = events[events.size() - 2];
    EXPECT_EQ(final.type, 7u);
    EXPECT_EQ(final.text, "1.3.1.2|0|3|0|0");
    std::vector<std::string> stored;
    for (const auto& event : events) {
        if (event.type == 8) {
            ASSERT_EQ(event.text.rfind(download.str(), 0), 0u) << event.text;
            dcmSDK::dcmReader reader;
            ASSERT_TRUE(reader.setFile(event.text.c_str()));
            char uid[256];
            ASSERT_TRUE(reader.readDicomTagString(0x0008, 0x0018, uid, sizeof(uid)));
            stored.push_back(uid);
        }
    }
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, orthanc_.instancesOf("1.3.1", "1.3.1.2"));
    EXPECT_EQ(get.getListSize(), 0);
    EXPECT_EQ(LibraryEvents::ofType(9).size(), 1u);
}

TEST_F(RemoteNodeTest, RetrievalOfAnUnknownSeriesEndsWithFinalProgressThenFailure) {
    bvtest::TempDir download;
    dcmSDK::dcmGet get;
    ASSERT_TRUE(get.getSeriesByUID("127.0.0.1", port_.c_str(), "", "", "1.3.1", "1.3.1.9",
                                   download.str().c_str(), "Doe, Jo", "9", "CT"));
    ASSERT_TRUE(LibraryEvents::waitForCount(11, 1));
    const std::vector<LibraryEvents::Event> events = LibraryEvents::all();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().type, 9u);
    EXPECT_EQ(events[events.size() - 2].type, 7u);
    EXPECT_EQ(events[events.size() - 2].text.substr(0, 10), "1.3.1.9|0|");
    EXPECT_EQ(events.back().text,
              "127.0.0.1," + port_ + ",,,1.3.1,1.3.1.9," + download.str() + ",Doe  Jo,9,CT");
    EXPECT_TRUE(LibraryEvents::ofType(8).empty());
}

namespace {

// A C-GET peer on loopback that sends one object of the series, takes its response and then
// freezes: it neither answers nor reads until it is released.
class FreezingPeer {
public:
    explicit FreezingPeer(const std::string& file) : file_(file) {
        DcmFileFormat format;
        OFString sopClass;
        OFString sopInstance;
        if (format.loadFile(file.c_str()).good()) {
            format.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass);
            format.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, sopInstance);
        }
        sopClass_ = sopClass.c_str();
        sopInstance_ = sopInstance.c_str();
        port_ = bvtest::freeLoopbackPort();
        std::string error;
        if (dcmSDK::DcmNetwork::initializeNetwork(true, port_, &network_, error)) {
            thread_ = std::thread(&FreezingPeer::serve, this);
        }
    }
    ~FreezingPeer() {
        release();
        if (thread_.joinable()) {
            const bvtest::WaitLimit limit("the peer to end its association");
            thread_.join();
        }
        ASC_dropNetwork(&network_);
    }

    int port() const { return port_; }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        wake_.notify_all();
    }

private:
    void serve() {
        T_ASC_Association* association = nullptr;
        if (ASC_receiveAssociation(network_, &association, ASC_DEFAULTMAXPDU).bad()) {
            ASC_destroyAssociation(&association);
            return;
        }
        const char* model[] = {UID_GETStudyRootQueryRetrieveInformationModel};
        const char* storage[] = {sopClass_.c_str()};
        const char* syntaxes[] = {UID_LittleEndianExplicitTransferSyntax,
                                  UID_LittleEndianImplicitTransferSyntax};
        ASC_acceptContextsWithPreferredTransferSyntaxes(association->params, model, 1, syntaxes, 2);
        ASC_acceptContextsWithPreferredTransferSyntaxes(association->params, storage, 1, syntaxes,
                                                        2, ASC_SC_ROLE_SCUSCP);
        T_ASC_PresentationContextID context = 0;
        T_DIMSE_Message message{};
        DcmDataset* identifiers = nullptr;
        if (ASC_acknowledgeAssociation(association).good() &&
            DIMSE_receiveCommand(association, DIMSE_BLOCKING, 0, &context, &message, nullptr)
                .good() &&
            DIMSE_receiveDataSetInMemory(association, DIMSE_BLOCKING, 0, &context, &identifiers,
                                         nullptr, nullptr)
                .good()) {
            T_DIMSE_C_StoreRQ request{};
            request.MessageID = association->nextMsgID++;
            OFStandard::strlcpy(request.AffectedSOPClassUID, sopClass_.c_str(),
                                sizeof(request.AffectedSOPClassUID));
            OFStandard::strlcpy(request.AffectedSOPInstanceUID, sopInstance_.c_str(),
                                sizeof(request.AffectedSOPInstanceUID));
            request.DataSetType = DIMSE_DATASET_PRESENT;
            request.Priority = DIMSE_PRIORITY_MEDIUM;
            T_DIMSE_C_StoreRSP response{};
            DcmDataset* detail = nullptr;
            DIMSE_storeUser(association,
                            ASC_findAcceptedPresentationContextID(association, sopClass_.c_str()),
                            &request, file_.c_str(), nullptr, nullptr, nullptr, DIMSE_BLOCKING, 0,
                            &response, &detail);
            delete detail;
        }
        delete identifiers;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            bvtest::waitOn(
                wake_, lock, [this] { return released_; }, "the held retrieve to be released");
        }
        shutdown(dcmSDK::DcmNetwork::socketOf(association), SHUT_RDWR);
        ASC_dropSCPAssociation(association);
        ASC_destroyAssociation(&association);
    }

    std::string file_;
    std::string sopClass_;
    std::string sopInstance_;
    int port_ = 0;
    T_ASC_Network* network_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
};

}  // namespace

TEST(dcmGet, APeerThatFreezesIsGivenUpAfterTheMessageTimeoutAndItsObjectIsAnnounced) {
    LibraryEvents::install();
    dcmSDK::DcmNetwork::setTimeouts(5, 5);
    bvtest::TempDir sources;
    bvtest::TempDir download;
    DicomFixture fixture;
    fixture.studyInstanceUID = "1.3.2";
    fixture.seriesInstanceUID = "1.3.2.1";
    fixture.sopInstanceUID = "1.3.2.1.1";
    const std::string file = sources.str() + "one.dcm";
    ASSERT_TRUE(fixture.write(file));
    FreezingPeer peer(file);
    dcmSDK::dcmGet get;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(get.getSeriesByUID("127.0.0.1", std::to_string(peer.port()).c_str(), "", "",
                                   "1.3.2", "1.3.2.1", download.str().c_str(), "Doe^John", "1",
                                   "CT"));
    ASSERT_TRUE(LibraryEvents::waitForCount(11, 1));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peer.release();
    // The message timeout and a few polls, not a second wait on a peer that never answers.
    EXPECT_LT(seconds, 1.5 * dcmSDK::DcmNetwork::messageTimeout());
    const std::vector<LibraryEvents::Event> announced = LibraryEvents::ofType(8);
    ASSERT_EQ(announced.size(), 1u);
    dcmSDK::dcmReader reader;
    ASSERT_TRUE(reader.setFile(announced[0].text.c_str()));
    char uid[256];
    ASSERT_TRUE(reader.readDicomTagString(0x0008, 0x0018, uid, sizeof(uid)));
    EXPECT_STREQ(uid, "1.3.2.1.1");
    dcmSDK::DcmNetwork::setTimeouts(5, 30);
}

// A retrieval whose node never answers is held in its connect for the whole connect time-out:
// the stop returns while it is held, drops the task queued behind it, the object may go, and the
// retrieval raises nothing once it ends.
TEST(dcmGet, StopReturnsWhileAConnectIsHeldAndTheRetrievalRaisesNothingAfter) {
    LibraryEvents::install();
    bvtest::TempDir download;
    const int port = bvtest::freeLoopbackPort();
    bvtest::HeldConnect connect(port);
    const std::string closed = std::to_string(port);
    {
        dcmSDK::dcmGet get;
        for (const char* series : {"1.3.4.1", "1.3.4.2"}) {
            ASSERT_TRUE(get.getSeriesByUID("127.0.0.1", closed.c_str(), "", "", "1.3.4", series,
                                           download.str().c_str(), "Doe^John", "1", "CT"));
        }
        connect.waitUntilHeld();
        get.stopThreads();
        EXPECT_EQ(get.getListSize(), 0);
        EXPECT_EQ(dcmSDK::DcmWorkQueue::reapAbandoned(), 1u);
    }
    EXPECT_TRUE(connect.holding());
    connect.release();
    bvtest::joinAbandonedQueues();
    // The start of the retrieval held, and nothing after it.
    const std::vector<LibraryEvents::Event> events = LibraryEvents::all();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, "1.3.4.1");
}

TEST(dcmGet, ListsQueuedTasksAndDropsOrCancelsThemByKey) {
    LibraryEvents::install();
    dcmSDK::DcmNetwork::setTimeouts(5, 3);
    // A node that accepts connections but never answers keeps the first task running.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(silent, 8), 0);
    socklen_t length = sizeof(address);
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));
    bvtest::TempDir download;
    {
        dcmSDK::dcmGet get;
        ASSERT_TRUE(get.getSeriesByUID("127.0.0.1", port.c_str(), "", "", "1.2", "1.2.1",
                                       download.str().c_str(), "A@B,C", "1", "CT"));
        ASSERT_TRUE(get.getSeriesByUID("127.0.0.1", port.c_str(), "", "", "1.2", "1.2.2",
                                       download.str().c_str(), "D", "2", "MR"));
        EXPECT_FALSE(get.getSeriesByUID("127.0.0.1", port.c_str(), "", "", "1.2", "1.2.2",
                                        download.str().c_str(), "D", "2", "MR"));
        EXPECT_FALSE(get.getSeriesByUID("127.0.0.1", port.c_str(), "", "", "1.2", "../x",
                                        download.str().c_str(), "D", "2", "MR"));
        ASSERT_EQ(get.getListSize(), 2);
        std::vector<char> buffer(2 * dcmSDK::dcmGet::kTaskTextSize);
        ASSERT_TRUE(get.getList(buffer.data(), static_cast<int>(buffer.size())));
        const std::string prefix = "127.0.0.1," + port + ",,,1.2,";
        EXPECT_EQ(std::string(buffer.data()), prefix + "1.2.1," + download.str() + ",A B C,1,CT@" +
                                                  prefix + "1.2.2," + download.str() + ",D,2,MR");
        char small[8];
        ASSERT_TRUE(get.getList(small, sizeof(small)));
        EXPECT_STREQ(small, "");

        EXPECT_TRUE(get.removeTask("1.2.2"));
        EXPECT_FALSE(get.removeTask("1.2.2"));
        EXPECT_EQ(get.getListSize(), 1);
        ASSERT_TRUE(LibraryEvents::waitForCount(9, 1));
        EXPECT_TRUE(get.removeTask("1.2.1"));
        ASSERT_TRUE(LibraryEvents::waitForCount(11, 1));
    }
    close(silent);
    dcmSDK::DcmNetwork::setTimeouts(5, 30);
    const std::vector<LibraryEvents::Event> events = LibraryEvents::all();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].text, "1.2.1");
    EXPECT_EQ(events[1].text, "1.2.1|0|0|0|0");
    EXPECT_EQ(events[2].type, 11u);
}

namespace {

// A C-FIND peer on loopback that accepts the query in one transfer syntax and answers it with one
// data set sent as raw bytes (DCMTK would only send what it encodes itself): a head, then
// chunks, as one message.
class RawAnswerPeer {
public:
    using Chunk = std::function<std::string(int index)>;

    RawAnswerPeer(const char* syntax, std::string head, Chunk chunk = nullptr, int chunks = 0)
        : syntax_(syntax), head_(std::move(head)), chunk_(std::move(chunk)), chunks_(chunks) {
        port_ = bvtest::freeLoopbackPort();
        std::string error;
        if (dcmSDK::DcmNetwork::initializeNetwork(true, port_, &network_, error)) {
            thread_ = std::thread(&RawAnswerPeer::serve, this);
        }
    }
    ~RawAnswerPeer() {
        if (thread_.joinable()) {
            const bvtest::WaitLimit limit("the peer to end its association");
            thread_.join();
        }
        ASC_dropNetwork(&network_);
    }

    int port() const { return port_; }

    // Waits, at most `limit`, until the peer has sent its answer or failed to; false if it has
    // not by then.
    bool waitUntilAnswered(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return answeredChanged_.wait_for(lock, limit, [this] { return answered_; });
    }
    // Whether a send of the answer failed, and how many chunks went before it.
    bool sendFailed() const { return sendFailed_; }
    int chunksSent() const { return chunksSent_; }

private:
    // A response command set.
    static std::string command(std::uint16_t field, std::uint16_t respondedTo,
                               std::uint16_t dataSetType, std::uint16_t status) {
        using bvtest::RawDimse;
        return RawDimse::commandSet(
            RawDimse::element(0x0002,
                              std::string(UID_FINDStudyRootQueryRetrieveInformationModel) + '\0') +
            RawDimse::element(0x0100, RawDimse::us(field)) +
            RawDimse::element(0x0120, RawDimse::us(respondedTo)) +
            RawDimse::element(0x0800, RawDimse::us(dataSetType)) +
            RawDimse::element(0x0900, RawDimse::us(status)));
    }

    bool sendAnswer(T_ASC_Association* association, T_ASC_PresentationContextID context) {
        using bvtest::RawDimse;
        if (!RawDimse::send(association, context, head_, DUL_DATASETPDV, chunks_ > 0)) {
            return false;
        }
        for (int i = 0; i < chunks_; ++i) {
            const std::string chunk = chunk_(i);
            if (!RawDimse::send(association, context, chunk, DUL_DATASETPDV, i + 1 < chunks_)) {
                return false;
            }
            ++chunksSent_;
        }
        return true;
    }

    void markAnswered(bool failed) {
        std::lock_guard<std::mutex> lock(mutex_);
        sendFailed_ = failed;
        answered_ = true;
        answeredChanged_.notify_all();
    }

    void serve() {
        T_ASC_Association* association = nullptr;
        if (ASC_receiveAssociation(network_, &association, ASC_DEFAULTMAXPDU).bad()) {
            ASC_destroyAssociation(&association);
            return;
        }
        const char* model[] = {UID_FINDStudyRootQueryRetrieveInformationModel};
        const char* syntaxes[] = {syntax_};
        ASC_acceptContextsWithPreferredTransferSyntaxes(association->params, model, 1, syntaxes, 1);
        T_ASC_PresentationContextID context = 0;
        T_DIMSE_Message message{};
        DcmDataset* query = nullptr;
        if (ASC_acknowledgeAssociation(association).good() &&
            DIMSE_receiveCommand(association, DIMSE_BLOCKING, 0, &context, &message, nullptr)
                .good() &&
            DIMSE_receiveDataSetInMemory(association, DIMSE_BLOCKING, 0, &context, &query, nullptr,
                                         nullptr)
                .good()) {
            const std::uint16_t id = message.msg.CFindRQ.MessageID;
            using bvtest::RawDimse;
            const bool sent = RawDimse::send(association, context,
                                             command(0x8020, id, 0x0000, 0xFF00), DUL_COMMANDPDV) &&
                              sendAnswer(association, context);
            markAnswered(!sent);
            if (sent) {
                RawDimse::send(association, context, command(0x8020, id, 0x0101, 0x0000),
                               DUL_COMMANDPDV);
            }
            // Until the finder lets the association go: a release is acknowledged.
            T_DIMSE_Message ignored{};
            if (DIMSE_receiveCommand(association, DIMSE_NONBLOCKING, 10, &context, &ignored,
                                     nullptr) == DUL_PEERREQUESTEDRELEASE) {
                ASC_acknowledgeRelease(association);
            }
        }
        delete query;
        ASC_dropSCPAssociation(association);
        ASC_destroyAssociation(&association);
    }

    const char* syntax_;
    std::string head_;
    Chunk chunk_;
    int chunks_ = 0;
    std::atomic<int> chunksSent_{0};
    std::mutex mutex_;
    std::condition_variable answeredChanged_;
    bool answered_ = false;
    bool sendFailed_ = false;
    int port_ = 0;
    T_ASC_Network* network_ = nullptr;
    std::thread thread_;
};

// An element of a study answer, explicit or implicit VR little endian; an explicit OB value's
// length is `claimed`, whatever follows.
std::string answerElement(bool explicitVR, std::uint16_t group, std::uint16_t element,
                          const char* vr, const std::string& value,
                          std::uint32_t claimed = 0xFFFFFFFF) {
    auto le = [](std::uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
        return out;
    };
    const std::uint32_t length =
        claimed != 0xFFFFFFFF ? claimed : static_cast<std::uint32_t>(value.size());
    std::string bytes = le(group, 2) + le(element, 2);
    if (!explicitVR) {
        return bytes + le(length, 4) + value;
    }
    bytes += vr;
    const bool longLength =
        std::string(vr) == "OB" || std::string(vr) == "UN" || std::string(vr) == "SQ";
    return bytes + (longLength ? std::string(2, '\0') + le(length, 4) : le(length, 2)) + value;
}

// The head of a study answer a real node would send.
std::string studyAnswerHead(bool explicitVR) {
    return answerElement(explicitVR, 0x0008, 0x0005, "CS", "ISO_IR 192") +
           answerElement(explicitVR, 0x0008, 0x0052, "CS", "STUDY ") +
           answerElement(explicitVR, 0x0010, 0x0010, "PN", "Doe^Jo") +
           answerElement(explicitVR, 0x0020, 0x000D, "UI", "1.2.3.4.56") +
           answerElement(explicitVR, 0x0029, 0x0010, "LO", "BV TEST ");
}

// The number that follows `before` in the text, or -1.
long long numberAfter(const std::string& text, const std::string& before) {
    const std::size_t at = text.find(before);
    if (at == std::string::npos) {
        return -1;
    }
    return std::atoll(text.c_str() + at + before.size());
}

}  // namespace

// A peer's answer nested past DCMTK's stack, in either syntax the finder offers, ends the query
// with a failure that names it, never in a crash, and is not reported as an answer.
TEST(dcmFind, RefusesAnAnswerNestedPastDcmtksStack) {
    using Encoding = bvtest::NestedDataSet::Encoding;
    const struct {
        const char* syntax;
        Encoding encoding;
    } cases[] = {
        {UID_LittleEndianExplicitTransferSyntax, Encoding::ExplicitLittle},
        {UID_LittleEndianImplicitTransferSyntax, Encoding::ImplicitLittle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.syntax);
        LibraryEvents::install();
        bvtest::NestedDataSet dataSet;
        dataSet.encoding = c.encoding;
        RawAnswerPeer peer(c.syntax, dataSet.bytes());
        dcmSDK::dcmFind find;
        ASSERT_TRUE(
            find.findPatientByName("127.0.0.1", std::to_string(peer.port()).c_str(), "", "", "*"));
        ASSERT_TRUE(LibraryEvents::waitForCount(6, 1));
        EXPECT_NE(LibraryEvents::ofType(6)[0].text.find("nests sequences deeper"),
                  std::string::npos)
            << LibraryEvents::ofType(6)[0].text;
        EXPECT_TRUE(LibraryEvents::ofType(5).empty());
    }
}

// A peer's answer of a sound head followed by empty elements, each of which DCMTK would warn of
// and drop, in either syntax the finder offers, ends the query with a failure that names it and
// is not reported as an answer.
TEST(dcmFind, RefusesAnAnswerOfEmptyElements) {
    for (const bool explicitVR : {true, false}) {
        const char* syntax = explicitVR ? UID_LittleEndianExplicitTransferSyntax
                                        : UID_LittleEndianImplicitTransferSyntax;
        SCOPED_TRACE(syntax);
        LibraryEvents::install();
        RawAnswerPeer peer(syntax, studyAnswerHead(explicitVR) + std::string(64 << 10, '\0'));
        dcmSDK::dcmFind find;
        ASSERT_TRUE(
            find.findPatientByName("127.0.0.1", std::to_string(peer.port()).c_str(), "", "", "*"));
        ASSERT_TRUE(LibraryEvents::waitForCount(6, 1));
        EXPECT_NE(LibraryEvents::ofType(6)[0].text.find("mostly elements out of order"),
                  std::string::npos)
            << LibraryEvents::ofType(6)[0].text;
        EXPECT_TRUE(LibraryEvents::ofType(5).empty());
    }
}

// A peer's answer holding a Directory Record Sequence, whose items DCMTK reads as directory
// records and leaves behind when one is malformed (LeakSanitizer), in either syntax the finder
// offers, ends the query with a failure that names it and is not reported as an answer.
TEST(dcmFind, RefusesAnAnswerHoldingDirectoryRecords) {
    for (const bool explicitVR : {true, false}) {
        const char* syntax = explicitVR ? UID_LittleEndianExplicitTransferSyntax
                                        : UID_LittleEndianImplicitTransferSyntax;
        SCOPED_TRACE(syntax);
        // A record whose type is longer than a code string holds.
        const std::string record =
            answerElement(explicitVR, 0x0004, 0x1430, "CS", std::string(46, 'A')) +
            answerElement(explicitVR, 0x0010, 0x0010, "PN", "Doe^Jo");
        const std::string item = std::string("\xFE\xFF\x00\xE0", 4) +
                                 std::string(1, static_cast<char>(record.size())) +
                                 std::string(3, '\0') + record;
        LibraryEvents::install();
        RawAnswerPeer peer(syntax, answerElement(explicitVR, 0x0004, 0x1220, "SQ", item) +
                                       studyAnswerHead(explicitVR));
        dcmSDK::dcmFind find;
        ASSERT_TRUE(
            find.findPatientByName("127.0.0.1", std::to_string(peer.port()).c_str(), "", "", "*"));
        ASSERT_TRUE(LibraryEvents::waitForCount(6, 1));
        EXPECT_NE(LibraryEvents::ofType(6)[0].text.find("directory records"), std::string::npos)
            << LibraryEvents::ofType(6)[0].text;
        EXPECT_TRUE(LibraryEvents::ofType(5).empty());
    }
}

// A peer's answer holding a sequence of thousands of empty items, which is legal, is listed in
// either syntax the finder offers.
TEST(dcmFind, ListsAnAnswerHoldingThousandsOfEmptyItems) {
    std::string emptyItems;
    for (int i = 0; i < 5000; ++i) {
        emptyItems += std::string("\xFE\xFF\x00\xE0\x00\x00\x00\x00", 8);
    }
    for (const bool explicitVR : {true, false}) {
        const char* syntax = explicitVR ? UID_LittleEndianExplicitTransferSyntax
                                        : UID_LittleEndianImplicitTransferSyntax;
        SCOPED_TRACE(syntax);
        LibraryEvents::install();
        {
            dcmSDK::dcmFind find;
            // Destroyed before the finder: its thread ends once the finder has released the
            // association, after any failure would have been raised.
            RawAnswerPeer peer(syntax,
                               studyAnswerHead(explicitVR) +
                                   answerElement(explicitVR, 0x0040, 0xA730, "SQ", emptyItems));
            ASSERT_TRUE(find.findPatientByName("127.0.0.1", std::to_string(peer.port()).c_str(), "",
                                               "", "*"));
            // The answer, or the failure that refuses it.
            ASSERT_TRUE(LibraryEvents::waitFor(
                [](const std::vector<LibraryEvents::Event>& events) { return !events.empty(); }));
        }
        ASSERT_EQ(LibraryEvents::ofType(5).size(), 1u)
            << (LibraryEvents::ofType(6).empty() ? "" : LibraryEvents::ofType(6)[0].text);
        EXPECT_EQ(valueOf(LibraryEvents::ofType(5)[0].text, "0010,0010"), "Doe^Jo");
        EXPECT_TRUE(LibraryEvents::ofType(6).empty());
    }
}

// An answer far larger than any identifier ends the query as it arrives, whether it grows value
// by value or one header claims a value that large: the failure says why and how much the finder
// held, no more than its bound, and nothing is listed; the association is aborted there, so the
// peer cannot go on sending. A value claimed past the answer's end is refused before DCMTK parses
// the answer.
TEST(dcmFind, RefusesAnAnswerLargerThanAnIdentifierAsItArrives) {
    // 256 MB in values of 4 KB, or as the bytes of one value: far more than the socket buffers of
    // both ends hold, so that only a read to the end lets the peer send it all.
    const int kChunks = 65536;
    auto value = [](int index) {
        return answerElement(true, 0x0029, static_cast<std::uint16_t>(0x1000 + index), "OB",
                             std::string(4086, 'v'));
    };
    auto bytes = [](int) { return std::string(4096, '\0'); };
    const std::string head = studyAnswerHead(true);
    const struct {
        const char* name;
        const char* syntax;
        std::string head;
        RawAnswerPeer::Chunk chunk;
        const char* reason;
        bool bounded;
    } cases[] = {
        {"many values", UID_LittleEndianExplicitTransferSyntax, head, value, "larger than", true},
        {"one value of 1.5 GB", UID_LittleEndianExplicitTransferSyntax,
         head + answerElement(true, 0x0029, 0x1000, "OB", "", 0x60000000), bytes,
         "claims a value past", true},
        {"0x7FFFFFF0 claimed, 100 held", UID_LittleEndianExplicitTransferSyntax,
         head + answerElement(true, 0x0029, 0x1000, "OB", std::string(100, 'v'), 0x7FFFFFF0),
         nullptr, "claims a value past", true},
        {"1000 claimed, 100 held", UID_LittleEndianExplicitTransferSyntax,
         head + answerElement(true, 0x0029, 0x1000, "OB", std::string(100, 'v'), 1000), nullptr,
         "claims values beyond its end", false},
        {"1000 claimed, 100 held, implicit", UID_LittleEndianImplicitTransferSyntax,
         studyAnswerHead(false) +
             answerElement(false, 0x0029, 0x1000, "OB", std::string(100, 'v'), 1000),
         nullptr, "claims values beyond its end", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryEvents::install();
        RawAnswerPeer peer(c.syntax, c.head, c.chunk, c.chunk ? kChunks : 0);
        dcmSDK::dcmFind find;
        ASSERT_TRUE(
            find.findPatientByName("127.0.0.1", std::to_string(peer.port()).c_str(), "", "", "*"));
        ASSERT_TRUE(LibraryEvents::waitForCount(6, 1));
        const std::string failure = LibraryEvents::ofType(6)[0].text;
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
        EXPECT_TRUE(LibraryEvents::ofType(5).empty());
        if (c.chunk) {
            // Aborted at the bound: the peer's send fails before it has sent everything, rather
            // than the whole answer being read and dropped.
            ASSERT_TRUE(peer.waitUntilAnswered(std::chrono::seconds(60)))
                << "the peer neither sent its answer nor failed to";
            EXPECT_TRUE(peer.sendFailed()) << peer.chunksSent() << " chunks sent";
            EXPECT_LT(peer.chunksSent(), kChunks);
        }
        if (c.bounded) {
            const long long bound = std::max(numberAfter(failure, "larger than "),
                                             numberAfter(failure, "a value past "));
            const long long held = numberAfter(failure, "refused with ");
            EXPECT_GT(bound, 0) << failure;
            EXPECT_LE(bound, 1024 * 1024) << failure;
            EXPECT_GE(held, 0) << failure;
            EXPECT_LE(held, bound) << failure;
        }
    }
}

// A query whose node never answers is held in its connect for the whole connect time-out: the
// stop returns while it is held, the finder may go, and the query raises nothing once it ends.
TEST(dcmFind, StopReturnsWhileAConnectIsHeldAndTheQueryRaisesNothingAfter) {
    LibraryEvents::install();
    const int port = bvtest::freeLoopbackPort();
    bvtest::HeldConnect connect(port);
    const std::string closed = std::to_string(port);
    {
        dcmSDK::dcmFind find;
        ASSERT_TRUE(find.findPatientByName("127.0.0.1", closed.c_str(), "", "", "DOE*"));
        connect.waitUntilHeld();
        find.stopThreads();
        EXPECT_EQ(dcmSDK::DcmWorkQueue::reapAbandoned(), 1u);
    }
    EXPECT_TRUE(connect.holding());
    connect.release();
    bvtest::joinAbandonedQueues();
    EXPECT_TRUE(LibraryEvents::all().empty());
}
