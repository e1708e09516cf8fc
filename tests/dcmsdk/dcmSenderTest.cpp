#include "dcmsdk/dcmSender.h"

#include "HeldConnect.h"
#include "LibraryEvents.h"
#include "OrthancPeer.h"
#include "dcmsdk/DcmCallbacks.h"
#include "dcmsdk/DcmLibrary.h"
#include "dcmsdk/DcmNetwork.h"
#include "dcmsdk/DcmWorkQueue.h"
#include "dcmsdk/dcmReader.h"
#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/DamagedRle.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/EncapsulatedPixels.h"
#include "tests/support/lib/LogLines.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/TempDir.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

using bvtest::ChildProcess;
using bvtest::DicomFixture;
using bvtest::LibraryEvents;

namespace {

// A folder of a series in several transfer syntaxes, with a sub-folder and files that are not
// DICOM (caches and thumbnails lie beside the images in the storage folder).
std::vector<std::string> writeSeries(const bvtest::TempDir& dir, const std::string& seriesUid) {
    const E_TransferSyntax syntaxes[] = {EXS_LittleEndianExplicit, EXS_JPEGLSLossless,
                                         EXS_LittleEndianImplicit, EXS_RLELossless};
    std::vector<std::string> uids;
    DicomFixture fixture;
    fixture.studyInstanceUID = "1.5.6";
    fixture.seriesInstanceUID = seriesUid;
    std::filesystem::create_directories(dir / "series" / "nested");
    for (int i = 0; i < 4; ++i) {
        fixture.transferSyntax = syntaxes[i];
        fixture.sopInstanceUID = seriesUid + "." + std::to_string(i + 1);
        const std::string folder = i % 2 == 0 ? "series/" : "series/nested/";
        EXPECT_TRUE(fixture.write((dir / (folder + std::to_string(i) + ".dcm")).string()));
        uids.push_back(fixture.sopInstanceUID);
    }
    std::ofstream(dir / "series" / "thrumb0") << "not DICOM";
    std::ofstream(dir / "series" / "cache.prebin") << "not DICOM either";
    return uids;
}

int taskOf(const std::string& json) {
    const std::size_t at = json.find("\"taskID\":\"");
    return at == std::string::npos ? -1 : std::atoi(json.c_str() + at + 10);
}

void expectSendEvents(int taskId, std::size_t files, unsigned int last) {
    ASSERT_TRUE(LibraryEvents::waitFor([](const std::vector<LibraryEvents::Event>& events) {
        return std::any_of(events.begin(), events.end(),
                           [](const auto& e) { return e.type == 1 || e.type == 2; });
    }));
    const std::vector<LibraryEvents::Event> events = LibraryEvents::all();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().type, last);
    std::size_t progress = 0;
    for (const auto& event : events) {
        EXPECT_EQ(taskOf(event.text), taskId) << event.text;
        progress += event.type == 0 ? 1 : 0;
    }
    EXPECT_EQ(progress, files);
    if (files > 0) {
        EXPECT_NE(events[events.size() - 2].text.find("\"value\":\"100.0\""), std::string::npos);
    }
}

// The pixel data of a file decoded to explicit little endian, empty when it cannot be.
std::vector<Uint8> decodedPixels(const std::string& path) {
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad()) {
        return {};
    }
    DcmDataset* dataset = file.getDataset();
    const Uint8* pixels = nullptr;
    unsigned long length = 0;
    if (dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() ||
        dataset->findAndGetUint8Array(DCM_PixelData, pixels, &length).bad() || pixels == nullptr) {
        return {};
    }
    return std::vector<Uint8>(pixels, pixels + length);
}

// Sends the folder as task `taskId` to a storescp on loopback that keeps what it receives in
// `received` (its log beside the folder), then checks the task's events as expectSendEvents does.
void sendToStorescp(dcmSDK::dcmSender& sender, const std::filesystem::path& folder,
                    const bvtest::TempDir& received, int taskId, std::size_t files,
                    unsigned int last, const std::vector<std::string>& options = {}) {
    const int port = bvtest::freeLoopbackPort();
    std::vector<std::string> arguments = {"storescp", "-od", received.str()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(std::to_string(port));
    ChildProcess storescp;
    ASSERT_TRUE(storescp.start(arguments, (folder.parent_path() / "storescp.log").string()));
    ASSERT_TRUE(bvtest::waitForLoopbackPort(port));
    sender.setIP("127.0.0.1", std::to_string(port).c_str());
    ASSERT_TRUE(sender.send(taskId, folder.c_str()));
    expectSendEvents(taskId, files, last);
}

// The SOP Instance UIDs of the files a peer stored, sorted; a file that does not load fails the
// test.
void storedInstances(const std::filesystem::path& folder, std::vector<std::string>& stored) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(entry.path().c_str()).good()) << entry.path();
        OFString uid;
        file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid);
        stored.push_back(uid.c_str());
    }
    std::sort(stored.begin(), stored.end());
}

}  // namespace

TEST(dcmSender, SendsAFolderToStorescpWithProgressPerFile) {
    LibraryEvents::install();
    bvtest::TempDir sources;
    bvtest::TempDir received;
    const std::vector<std::string> uids = writeSeries(sources, "1.5.6.7");
    dcmSDK::dcmSender sender;
    ASSERT_NO_FATAL_FAILURE(
        sendToStorescp(sender, sources / "series", received, 42, uids.size(), 1, {"+xa"}));
    EXPECT_FALSE(sender.isSending());
    std::size_t stored = 0;
    for (const auto& entry : std::filesystem::directory_iterator(received.path())) {
        stored += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(stored, uids.size());
}

TEST(dcmSender, SendsToOrthancWhichThenHoldsEveryImage) {
    LibraryEvents::install();
    bvtest::TempDir sources;
    const std::vector<std::string> uids = writeSeries(sources, "1.5.6.8");
    bvtest::OrthancPeer orthanc;
    ASSERT_TRUE(orthanc.start(bvtest::freeLoopbackPort()));
    dcmSDK::DcmNetwork::setDefaultCalledAETitle("ORTHANC");
    dcmSDK::dcmSender sender;
    sender.setIP("127.0.0.1", std::to_string(orthanc.port()).c_str());
    ASSERT_TRUE(sender.send(7, (sources / "series").c_str()));
    expectSendEvents(7, uids.size(), 1);
    std::vector<std::string> held = orthanc.instancesOf("1.5.6", "1.5.6.8");
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, uids);
}

// A peer that checks the title it is called by: a send to its title arrives, one to another
// title, or to the default one, is refused with the peer's reason and leaves nothing there.
TEST(dcmSender, CallsTheTitleItIsGivenAndSaysWhyAPeerRefusesAnother) {
    bvtest::TempDir sources;
    const std::vector<std::string> uids = writeSeries(sources, "1.5.6.10");
    bvtest::OrthancPeer orthanc;
    ASSERT_TRUE(orthanc.start(bvtest::freeLoopbackPort(), "PACS1", true));
    const struct {
        const char* called;
        unsigned int last;
    } cases[] = {{"OTHER", 2}, {nullptr, 2}, {"", 2}, {"PACS1", 1}};
    int taskId = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.called == nullptr ? "(none)" : c.called);
        LibraryEvents::install();
        dcmSDK::dcmSender sender;
        sender.setIP("127.0.0.1", std::to_string(orthanc.port()).c_str(), c.called);
        ASSERT_TRUE(sender.send(++taskId, (sources / "series").c_str()));
        expectSendEvents(taskId, c.last == 1 ? uids.size() : 0, c.last);
        if (c.last == 2) {
            EXPECT_NE(LibraryEvents::all().back().text.find(
                          "\"reason\":\"association rejected: Called AE Title Not Recognized\""),
                      std::string::npos)
                << LibraryEvents::all().back().text;
            EXPECT_TRUE(orthanc.instancesOf("1.5.6", "1.5.6.10").empty());
        }
    }
    std::vector<std::string> held = orthanc.instancesOf("1.5.6", "1.5.6.10");
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, uids);
}

TEST(dcmSender, ReportsFailureForAnUnreachableNodeOrAFolderWithoutImages) {
    bvtest::TempDir sources;
    writeSeries(sources, "1.5.6.9");
    std::filesystem::create_directories(sources / "empty");
    std::ofstream(sources / "empty" / "notes.txt") << "text";
    const int closedPort = bvtest::freeLoopbackPort();
    // The failure says why, in words.
    const std::pair<std::string, std::string> cases[] = {
        {(sources / "series").string(), "Connection refused\"}"},
        {(sources / "empty").string(), "\"reason\":\"no DICOM file to send\""}};
    for (const auto& [path, reason] : cases) {
        LibraryEvents::install();
        dcmSDK::dcmSender sender;
        sender.setIP("127.0.0.1", std::to_string(closedPort).c_str());
        ASSERT_TRUE(sender.send(3, path.c_str()));
        expectSendEvents(3, 0, 2);
        EXPECT_NE(LibraryEvents::all().back().text.find(reason), std::string::npos)
            << LibraryEvents::all().back().text;
    }
}

// A send whose node never answers is held in its connect for the whole connect time-out: the stop
// returns while it is held, the sender is idle at once and may go, and the send raises nothing
// once it ends.
TEST(dcmSender, StopReturnsWhileAConnectIsHeldAndTheSendRaisesNothingAfter) {
    LibraryEvents::install();
    bvtest::TempDir sources;
    writeSeries(sources, "1.5.6.10");
    const int port = bvtest::freeLoopbackPort();
    bvtest::HeldConnect connect(port);
    {
        dcmSDK::dcmSender sender;
        sender.setIP("127.0.0.1", std::to_string(port).c_str());
        ASSERT_TRUE(sender.send(4, (sources / "series").string().c_str()));
        connect.waitUntilHeld();
        sender.stopThreads();
        EXPECT_FALSE(sender.isSending());
        EXPECT_EQ(dcmSDK::DcmWorkQueue::reapAbandoned(), 1u);
    }
    EXPECT_TRUE(connect.holding());
    connect.release();
    bvtest::joinAbandonedQueues();
    EXPECT_TRUE(LibraryEvents::all().empty());
}

// A peer that accepts only uncompressed syntaxes gets every JPEG lossless file decoded, each
// stored with the pixels the source decodes to.
TEST(dcmSender, DecodesJpegLosslessForAPeerThatAcceptsOnlyUncompressedSyntaxes) {
    dcmSDK::dcmsdk_init();
    LibraryEvents::install();
    bvtest::TempDir sources;
    bvtest::TempDir received;
    std::filesystem::create_directories(sources / "series");
    DicomFixture fixture;
    fixture.studyInstanceUID = "1.5.7";
    fixture.seriesInstanceUID = "1.5.7.1";
    const E_TransferSyntax syntaxes[] = {EXS_JPEGProcess14SV1, EXS_JPEGProcess14,
                                         EXS_JPEGProcess14SV1, EXS_LittleEndianExplicit};
    std::vector<std::string> sourcesByUid(4);
    for (int i = 0; i < 4; ++i) {
        fixture.transferSyntax = syntaxes[i];
        fixture.sopInstanceUID = "1.5.7.1." + std::to_string(i + 1);
        sourcesByUid[i] = (sources / ("series/" + std::to_string(i) + ".dcm")).string();
        ASSERT_TRUE(fixture.write(sourcesByUid[i]));
    }
    dcmSDK::dcmSender sender;
    ASSERT_NO_FATAL_FAILURE(sendToStorescp(sender, sources / "series", received, 5, 4, 1));
    std::size_t matched = 0;
    for (const auto& entry : std::filesystem::directory_iterator(received.path())) {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(entry.path().c_str()).good()) << entry.path();
        OFString uid;
        file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid);
        const std::string prefix = "1.5.7.1.";
        ASSERT_EQ(uid.substr(0, prefix.size()).c_str(), prefix) << uid;
        const std::size_t index = std::stoul(uid.substr(prefix.size()).c_str()) - 1;
        ASSERT_LT(index, sourcesByUid.size());
        const std::vector<Uint8> expected = decodedPixels(sourcesByUid[index]);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(decodedPixels(entry.path().string()), expected) << entry.path();
        ++matched;
    }
    EXPECT_EQ(matched, sourcesByUid.size());
}

// A bad file among good ones fails the run, but every file after it is still sent: one cut off
// inside its pixel data (a damaged image, not a file to pass over), one of a class the peer
// refuses, one whose frame count its JPEG fragments cannot hold (decoded for this peer).
TEST(dcmSender, ABadFileInTheMiddleDoesNotStopTheFilesAfterIt) {
    dcmSDK::dcmsdk_init();
    struct Case {
        const char* name;
        std::function<void(DicomFixture&)> prepare;
        std::function<void(const std::string&)> spoil;
    };
    const std::vector<Case> cases = {
        {"cut inside its pixel data", [](DicomFixture&) {},
         [](const std::string& path) {
             std::filesystem::resize_file(path, std::filesystem::file_size(path) - 2000);
         }},
        {"of a class the peer refuses",
         [](DicomFixture& fixture) {
             fixture.customise = [](DcmDataset& dataset) {
                 dataset.putAndInsertString(DCM_SOPClassUID, "1.2.826.0.1.3680043.10.999.1");
             };
         },
         [](const std::string&) {}},
        {"of 2^30 + 1 JPEG frames in two fragments, with a 4-byte offset table",
         [](DicomFixture& fixture) {
             fixture.rows = 1;
             fixture.columns = 1;
             fixture.pixels = DicomFixture::Pixels::U8;
             fixture.transferSyntax = EXS_JPEGProcess1;
         },
         [](const std::string& path) {
             DcmFileFormat file;
             ASSERT_TRUE(file.loadFile(path.c_str()).good());
             DcmDataset& dataset = *file.getDataset();
             DcmElement* element = nullptr;
             DcmPixelSequence* sequence = nullptr;
             DcmPixelItem* item = nullptr;
             Uint8* frame = nullptr;
             ASSERT_TRUE(dataset.findAndGetElement(DCM_PixelData, element).good());
             ASSERT_TRUE(static_cast<DcmPixelData*>(element)
                             ->getEncapsulatedRepresentation(EXS_JPEGProcess1, nullptr, sequence)
                             .good());
             ASSERT_TRUE(sequence->getItem(item, 1).good() && item->getUint8Array(frame).good());
             bvtest::EncapsulatedPixels pixels;
             pixels.numberOfFrames = "1073741825";
             pixels.fragments.assign(
                 2, bvtest::EncapsulatedPixels::Bytes(frame, frame + item->getLength()));
             pixels.offsetTable = bvtest::EncapsulatedPixels::tableFor(pixels.fragments, {0});
             pixels.replace(dataset);
             ASSERT_TRUE(file.saveFile(path.c_str(), EXS_JPEGProcess1).good());
         }},
    };
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.name);
        LibraryEvents::install();
        bvtest::TempDir sources;
        bvtest::TempDir received;
        std::filesystem::create_directories(sources / "series");
        for (int i = 0; i < 5; ++i) {
            DicomFixture fixture;
            fixture.rows = 64;
            fixture.columns = 64;
            fixture.studyInstanceUID = "1.5.8";
            fixture.seriesInstanceUID = "1.5.8.1";
            fixture.sopInstanceUID = "1.5.8.1." + std::to_string(i + 1);
            if (i == 2) {
                bad.prepare(fixture);
            }
            const std::string path = (sources / ("series/" + std::to_string(i) + ".dcm")).string();
            ASSERT_TRUE(fixture.write(path));
            if (i == 2) {
                bad.spoil(path);
            }
        }
        // A half-written temporary of the node is hidden and is no image of the series.
        const std::filesystem::path temporary = sources / "series" / ".0.dcm.1-1.tmp";
        std::filesystem::copy_file(sources / "series" / "0.dcm", temporary);
        std::filesystem::resize_file(temporary, std::filesystem::file_size(temporary) - 2000);
        dcmSDK::dcmSender sender;
        ASSERT_NO_FATAL_FAILURE(sendToStorescp(sender, sources / "series", received, 9, 5, 2));
        std::vector<std::string> stored;
        ASSERT_NO_FATAL_FAILURE(storedInstances(received.path(), stored));
        EXPECT_EQ(stored,
                  (std::vector<std::string>{"1.5.8.1.1", "1.5.8.1.2", "1.5.8.1.4", "1.5.8.1.5"}));
    }
}

namespace {

// The pixels the library's reader makes of a file, with their type; empty when it makes none.
std::string readerPixels(const std::string& path) {
    dcmSDK::dcmReader reader;
    dcmSDK::dcmReader::PixelType type = dcmSDK::dcmReader::PIXEL_UINT8;
    int count = 0;
    const char* pixels =
        reader.setFile(path.c_str()) ? reader.readDicomPixelPointer(type, count) : nullptr;
    if (pixels == nullptr) {
        return std::string();
    }
    const int bytes = type == dcmSDK::dcmReader::PIXEL_INT16 ? 2
                      : type == dcmSDK::dcmReader::PIXEL_RGB ? 3
                                                             : 1;
    return std::to_string(type) + ":" +
           std::string(pixels, static_cast<std::size_t>(count) * bytes);
}

// The SOP Instance UID of each file of a folder.
std::map<std::string, std::string> filesByInstance(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        DcmFileFormat file;
        OFString uid;
        if (entry.is_regular_file() && file.loadFile(entry.path().c_str()).good() &&
            file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid).good()) {
            files[uid.c_str()] = entry.path().string();
        }
    }
    return files;
}

// A copy a peer stored of a sent file is uncompressed and holds the pixels the reader makes of
// the sent file.
void expectDecodedCopy(const std::string& stored, const std::string& sent) {
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(stored.c_str()).good());
    EXPECT_FALSE(DcmXfer(file.getDataset()->getOriginalXfer()).isEncapsulated());
    const std::string expected = readerPixels(sent);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(readerPixels(stored) == expected);
}

}  // namespace

// JPEG 2000 files, lossless and lossy, grey and colour, written by other tools: a peer that
// accepts only uncompressed syntaxes gets each decoded, with the pixels the reader makes of the
// file it was sent from.
TEST(dcmSender, DecodesJpeg2000ForAPeerThatAcceptsOnlyUncompressedSyntaxes) {
    dcmSDK::dcmsdk_init();
    LibraryEvents::install();
    const std::filesystem::path shipped = "/usr/lib/python3/dist-packages/pydicom/data/test_files";
    const std::vector<std::string> names = {"MR_small_jp2klossless.dcm", "GDCMJ2K_TextGBR.dcm",
                                            "JPEG2000.dcm", "693_J2KI.dcm"};
    bvtest::TempDir sources;
    bvtest::TempDir received;
    std::filesystem::create_directories(sources / "series");
    for (const std::string& name : names) {
        ASSERT_TRUE(std::filesystem::copy_file(shipped / name, sources / "series" / name)) << name;
    }
    const std::map<std::string, std::string> sent = filesByInstance(sources / "series");
    ASSERT_EQ(sent.size(), names.size());
    dcmSDK::dcmSender sender;
    ASSERT_NO_FATAL_FAILURE(
        sendToStorescp(sender, sources / "series", received, 11, names.size(), 1));
    const std::map<std::string, std::string> stored = filesByInstance(received.path());
    ASSERT_EQ(stored.size(), sent.size());
    for (const auto& [uid, path] : sent) {
        SCOPED_TRACE(std::filesystem::path(path).filename().string());
        ASSERT_EQ(stored.count(uid), 1u);
        ASSERT_NO_FATAL_FAILURE(expectDecodedCopy(stored.at(uid), path));
    }
}

// A cine whose frames would decode past the single-buffer limit (73 RLE frames of 4096 x 4096,
// 19 MB compressed) fails with that reason and is not decoded; the files around it still go.
TEST(dcmSender, AFileThatWouldDecodePastTheBufferLimitFailsAndTheOthersGo) {
    dcmSDK::dcmsdk_init();
    LibraryEvents::install();
    bvtest::LogLines log;
    bvtest::TempDir sources;
    bvtest::TempDir received;
    std::filesystem::create_directories(sources / "series");
    DicomFixture fixture;
    fixture.rows = 64;
    fixture.columns = 64;
    fixture.pixels = DicomFixture::Pixels::U8;
    fixture.studyInstanceUID = "1.5.9";
    fixture.seriesInstanceUID = "1.5.9.1";
    for (int i : {1, 3}) {
        fixture.sopInstanceUID = "1.5.9.1." + std::to_string(i);
        ASSERT_TRUE(fixture.write((sources / ("series/" + std::to_string(i) + ".dcm")).string()));
    }
    const std::string cine = (sources / "series/2.dcm").string();
    fixture.sopInstanceUID = "1.5.9.1.2";
    fixture.transferSyntax = EXS_RLELossless;
    ASSERT_TRUE(fixture.write(cine));
    {
        const std::uint16_t side = 4096;
        const int frames = 73;
        // One segment of rows of 128-byte runs of zeros.
        bvtest::EncapsulatedPixels::Bytes frame(64, 0);
        frame[0] = 1;
        frame[4] = 64;
        for (int run = 0; run < side * side / 128; ++run) {
            frame.push_back(0x81);
            frame.push_back(0x00);
        }
        bvtest::EncapsulatedPixels pixels;
        pixels.numberOfFrames = std::to_string(frames);
        pixels.fragments.assign(frames, frame);
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(cine.c_str()).good());
        DcmDataset& dataset = *file.getDataset();
        dataset.putAndInsertUint16(DCM_Rows, side);
        dataset.putAndInsertUint16(DCM_Columns, side);
        pixels.replace(dataset);
        ASSERT_GT(static_cast<unsigned long long>(side) * side * frames, dcmSDK::kMaxBufferBytes);
        ASSERT_TRUE(file.saveFile(cine.c_str(), EXS_RLELossless).good());
    }
    dcmSDK::dcmSender sender;
    ASSERT_NO_FATAL_FAILURE(sendToStorescp(sender, sources / "series", received, 12, 3, 2));
    std::vector<std::string> stored;
    for (const auto& [uid, path] : filesByInstance(received.path())) {
        stored.push_back(uid);
    }
    EXPECT_EQ(stored, (std::vector<std::string>{"1.5.9.1.1", "1.5.9.1.3"}));
    EXPECT_TRUE(log.contains(cine, "larger than the single-buffer limit"));
}

// RLE files for a peer that accepts only uncompressed syntaxes: whole ones (grey and colour) are
// stored with the pixels the reader makes of them; one whose blue segment ends rows early fails
// with that reason instead of carrying what the decoder's buffer held to the peer.
TEST(dcmSender, DecodesRleForAPeerThatAcceptsOnlyUncompressedAndRefusesAShortSegment) {
    dcmSDK::dcmsdk_init();
    LibraryEvents::install();
    bvtest::LogLines log;
    bvtest::TempDir sources;
    bvtest::TempDir received;
    std::filesystem::create_directories(sources / "series");
    DicomFixture fixture;
    fixture.rows = 31;
    fixture.columns = 17;
    fixture.transferSyntax = EXS_RLELossless;
    fixture.studyInstanceUID = "1.5.10";
    fixture.seriesInstanceUID = "1.5.10.1";
    const DicomFixture::Pixels kinds[] = {DicomFixture::Pixels::S16, DicomFixture::Pixels::RGB8};
    for (int i = 0; i < 2; ++i) {
        fixture.pixels = kinds[i];
        fixture.sopInstanceUID = "1.5.10.1." + std::to_string(i + 1);
        ASSERT_TRUE(fixture.write((sources / ("series/" + std::to_string(i) + ".dcm")).string()));
    }
    const std::string damaged = (sources / "series/damaged.dcm").string();
    ASSERT_TRUE(bvtest::DamagedRle().write(damaged));
    const std::map<std::string, std::string> sent = filesByInstance(sources / "series");
    dcmSDK::dcmSender sender;
    ASSERT_NO_FATAL_FAILURE(sendToStorescp(sender, sources / "series", received, 13, 3, 2));
    const std::map<std::string, std::string> stored = filesByInstance(received.path());
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& [uid, path] : stored) {
        SCOPED_TRACE(uid);
        ASSERT_EQ(sent.count(uid), 1u);
        EXPECT_NE(sent.at(uid), damaged);
        ASSERT_NO_FATAL_FAILURE(expectDecodedCopy(path, sent.at(uid)));
    }
    EXPECT_TRUE(log.contains("RLE segment ends before its plane of the frame is complete"));
}

// A send of a folder takes its images only: not a deletion's set-aside file (a deleted
// instance), nor a second copy waiting beside its image to be filed over it (the same instance
// twice).
TEST(dcmSender, SendsNeitherSetAsideFilesNorCopiesWaitingToBeFiled) {
    dcmSDK::dcmsdk_init();
    LibraryEvents::install();
    bvtest::TempDir sources;
    bvtest::TempDir received;
    const std::filesystem::path series = sources / "series";
    std::filesystem::create_directories(series);
    for (const char* sop : {"1.5.9.1.1", "1.5.9.1.2", "1.5.9.1.3"}) {
        DicomFixture fixture;
        fixture.studyInstanceUID = "1.5.9";
        fixture.seriesInstanceUID = "1.5.9.1";
        fixture.sopInstanceUID = sop;
        ASSERT_TRUE(fixture.write((series / sop).string()));
    }
    std::filesystem::rename(series / "1.5.9.1.3", series / ".1.5.9.1.3.removed.tmp");
    std::filesystem::copy_file(series / "1.5.9.1.1", series / "1.5.9.1.1-1");
    dcmSDK::dcmSender sender;
    ASSERT_NO_FATAL_FAILURE(sendToStorescp(sender, series, received, 12, 2, 1));
    std::vector<std::string> stored;
    ASSERT_NO_FATAL_FAILURE(storedInstances(received.path(), stored));
    EXPECT_EQ(stored, (std::vector<std::string>{"1.5.9.1.1", "1.5.9.1.2"}));
}
