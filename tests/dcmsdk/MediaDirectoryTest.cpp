// Media directories (DICOMDIR), and any file holding a Directory Record Sequence wherever it
// lies, are refused by the reader before DCMTK reads their directory records, whose reading
// leaves memory behind at some malformed ones: under AddressSanitizer the suite's leak check
// finds what it would have left.
#include "dcmsdk/dcmReader.h"

#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/LogLines.h"
#include "tests/support/lib/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace {

std::string le(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return out;
}

// An explicit little endian element; SQ and OB take a 32-bit length, `length` when given.
std::string element(std::uint16_t group, std::uint16_t tag, const std::string& vr,
                    const std::string& value, std::uint32_t length = 0) {
    const std::uint32_t size = length != 0 ? length : static_cast<std::uint32_t>(value.size());
    const bool longLength = vr == "SQ" || vr == "OB";
    return le(group, 2) + le(tag, 2) + vr +
           (longLength ? std::string(2, '\0') + le(size, 4) : le(size, 2)) + value;
}

// An implicit little endian element.
std::string implicitElement(std::uint16_t group, std::uint16_t tag, const std::string& value,
                            std::uint32_t length = 0) {
    const std::uint32_t size = length != 0 ? length : static_cast<std::uint32_t>(value.size());
    return le(group, 2) + le(tag, 2) + le(size, 4) + value;
}

std::string item(const std::string& body, std::uint32_t length) {
    return le(0xFFFE, 2) + le(0xE000, 2) + le(length, 4) + body;
}

std::string delimiter(std::uint16_t tag) {
    return le(0xFFFE, 2) + le(tag, 2) + le(0, 4);
}

const std::uint32_t kUndefined = 0xFFFFFFFF;

// Preamble and meta information naming the given class.
std::string meta(const std::string& mediaStorageClass) {
    const std::string body =
        element(0x0002, 0x0001, "OB", std::string("\0\1", 2)) +
        element(0x0002, 0x0002, "UI", mediaStorageClass) +
        element(0x0002, 0x0003, "UI", "1.2.3.4") +
        element(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1") + '\0');
    return std::string(128, '\0') + "DICM" + element(0x0002, 0x0000, "UL", le(body.size(), 4)) +
           body;
}

// A file-set's head and a Directory Record Sequence of undefined length holding the records.
std::string directory(const std::string& records) {
    return element(0x0004, 0x1130, "CS", "FS  ") + element(0x0004, 0x1200, "UL", le(0, 4)) +
           element(0x0004, 0x1202, "UL", le(0, 4)) + element(0x0004, 0x1212, "US", le(0, 2)) +
           element(0x0004, 0x1220, "SQ", "", 0xFFFFFFFF) + records + le(0xFFFE, 2) + le(0xE0DD, 2) +
           le(0, 4);
}

std::string record(const std::string& type) {
    return element(0x0004, 0x1400, "UL", le(0, 4)) + element(0x0004, 0x1410, "US", le(0xFFFF, 2)) +
           element(0x0004, 0x1420, "UL", le(0, 4)) + element(0x0004, 0x1430, "CS", type) +
           element(0x0010, 0x0010, "PN", "Doe^Jo") + element(0x0010, 0x0020, "LO", "P1");
}

// The head of an ordinary object's data set (secondary capture), explicit little endian.
std::string objectHead() {
    return element(0x0008, 0x0016, "UI", std::string("1.2.840.10008.5.1.4.1.1.7") + '\0') +
           element(0x0008, 0x0018, "UI", "1.2.3.4.5.60") + element(0x0010, 0x0010, "PN", "Doe^Jo");
}

// A sequence of the given tag holding one item, both of a defined length or both of undefined.
std::string sequence(std::uint16_t group, std::uint16_t tag, const std::string& body,
                     bool undefined) {
    if (undefined) {
        return element(group, tag, "SQ", "", kUndefined) + item(body, kUndefined) +
               delimiter(0xE00D) + delimiter(0xE0DD);
    }
    const std::string items = item(body, static_cast<std::uint32_t>(body.size()));
    return element(group, tag, "SQ", items);
}

}  // namespace

TEST(MediaDirectory, TheReaderRefusesADirectoryBeforeDcmtkReadsItsRecords) {
    const std::string directoryClass = std::string("1.2.840.10008.1.3.10");
    const std::string patient = record("PATIENT ");
    // Found by fuzzing: DCMTK leaves what it read of such a record behind (LeakSanitizer).
    const std::string overlong = record(std::string(46, 'A'));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a record type longer than a code string holds",
         meta(directoryClass) + directory(item(overlong, overlong.size()))},
        {"the same without meta information", directory(item(overlong, overlong.size()))},
        {"a record claiming more than it holds",
         meta(directoryClass) + directory(item(patient, 4000) + item(patient, patient.size()))},
        {"a record cut short",
         meta(directoryClass) + directory(item(patient.substr(0, 20), patient.size()))},
        {"well-formed records", meta(directoryClass) + directory(item(patient, patient.size()) +
                                                                 item(patient, patient.size()))},
    };
    bvtest::TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.str() + "DICOMDIR";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        bvtest::LogLines log;
        dcmSDK::dcmReader reader;
        EXPECT_FALSE(reader.setFile(path.c_str()));
        EXPECT_TRUE(log.contains(path, "media directory")) << testing::PrintToString(log.lines());
    }

    // An image, with or without its meta information, still opens.
    bvtest::DicomFixture image;
    for (const E_TransferSyntax syntax : {EXS_LittleEndianExplicit, EXS_BigEndianExplicit}) {
        image.transferSyntax = syntax;
        const std::string path = folder.str() + "image.dcm";
        ASSERT_TRUE(image.write(path));
        dcmSDK::dcmReader reader;
        EXPECT_TRUE(reader.setFile(path.c_str()));
    }
}

TEST(MediaDirectory, TheReaderRefusesDirectoryRecordsWhereverAnObjectHoldsThem) {
    const std::string imageClass = std::string("1.2.840.10008.5.1.4.1.1.7") + '\0';
    const std::string overlong = record(std::string(46, 'A'));
    const std::string records = sequence(0x0004, 0x1220, overlong, false);
    const std::string openRecords = sequence(0x0004, 0x1220, overlong, true);
    // The same record in implicit little endian.
    const std::string implicitRecord = implicitElement(0x0004, 0x1400, le(0, 4)) +
                                       implicitElement(0x0004, 0x1410, le(0xFFFF, 2)) +
                                       implicitElement(0x0004, 0x1420, le(0, 4)) +
                                       implicitElement(0x0004, 0x1430, std::string(46, 'A')) +
                                       implicitElement(0x0010, 0x0010, "Doe^Jo");
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"in an item of an ordinary sequence",
         meta(imageClass) + objectHead() + sequence(0x0008, 0x1140, records, false)},
        {"in sequences and items of undefined length",
         meta(imageClass) + objectHead() + sequence(0x0008, 0x1140, openRecords, true)},
        {"in the data set, past its opening", meta(imageClass) + objectHead() + records},
        {"in an implicit data set without meta information",
         implicitElement(0x0008, 0x0016, imageClass) +
             implicitElement(0x0008, 0x1140, "", kUndefined) + item("", kUndefined) +
             implicitElement(0x0004, 0x1220, "", kUndefined) + item(implicitRecord, kUndefined) +
             delimiter(0xE00D) + delimiter(0xE0DD) + delimiter(0xE00D) + delimiter(0xE0DD)},
        // Found by fuzzing: DCMTK reads no meta information whose first element is not of its
        // group, so the data set starts after the preamble, with the directory's elements.
        {"after a meta information opening with another group",
         std::string(128, '\0') + "DICM" + element(0x5653, 0x0000, "UL", le(100, 4)) +
             element(0x0002, 0x0002, "UI", std::string("1.2.840.10008.1.3.10")) +
             element(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1") + '\0') +
             directory(item(overlong, static_cast<std::uint32_t>(overlong.size())))},
    };
    bvtest::TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.str() + "object.dcm";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        bvtest::LogLines log;
        dcmSDK::dcmReader reader;
        EXPECT_FALSE(reader.setFile(path.c_str()));
        EXPECT_TRUE(log.contains(path, "directory records")) << testing::PrintToString(log.lines());
    }

    // The same nesting under any other tag is an ordinary object's and opens.
    for (const bool undefined : {false, true}) {
        const std::string path = folder.str() + "object.dcm";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            << meta(imageClass) + objectHead() +
                   sequence(0x0008, 0x1140,
                            element(0x0008, 0x1150, "UI", imageClass) +
                                element(0x0008, 0x1155, "UI", "1.2.3.4.5.70"),
                            undefined);
        dcmSDK::dcmReader reader;
        EXPECT_TRUE(reader.setFile(path.c_str())) << undefined;
    }
}
