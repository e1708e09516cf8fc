/*
 * Helpers for the reader's tests. One turns decoded pixel buffers into one integer per sample. One
 * patches a file in place by swapping bytes. One splices two DCMTK writes of the same fixture so
 * that the meta header and the data set disagree on the transfer syntax. The helpers share no
 * state, and each touches only the paths it is given.
 */
#include "tests/dcmsdk/ReaderTestFiles.h"

#include <dcmtk/dcmdata/dcxfer.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>

namespace bvtest {

std::vector<int> readSamples(const char* data, int count, dcmSDK::dcmReader::PixelType type,
                             bool isSigned) {
    std::vector<int> values;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    // RGB bytes are copied as they stand, three per pixel and never sign-extended, so isSigned has
    // no effect on them.
    if (type == dcmSDK::dcmReader::PIXEL_RGB) {
        values.assign(bytes, bytes + 3 * count);
    } else if (type == dcmSDK::dcmReader::PIXEL_UINT8) {
        for (int i = 0; i < count; ++i) {
            values.push_back(isSigned ? static_cast<signed char>(bytes[i]) : bytes[i]);
        }
    } else {
        // Any other type is read as 16-bit little-endian words: the bytes 0xFE 0xFF give 65534, or
        // -2 when isSigned casts the word through short.
        for (int i = 0; i < count; ++i) {
            const unsigned word = bytes[2 * i] | (bytes[2 * i + 1] << 8);
            values.push_back(isSigned ? static_cast<short>(word) : static_cast<int>(word));
        }
    }
    return values;
}

void replaceInFile(const std::string& path, const std::string& from, const std::string& to) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::size_t at = bytes.find(from);
    // ASSERT_NE returns from this void function when `from` is absent, leaving the file unchanged.
    // Only the first match is replaced, and a `to` of another length shifts every byte after it.
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string mislabelledImplicitFile(const TempDir& dir, const DicomFixture& fixture) {
    DicomFixture explicitOne = fixture;
    explicitOne.transferSyntax = EXS_LittleEndianExplicit;
    DicomFixture implicitOne = fixture;
    implicitOne.transferSyntax = EXS_LittleEndianImplicit;
    const std::string explicitPath = (dir / "explicit.dcm").string();
    const std::string implicitPath = (dir / "implicit.dcm").string();
    EXPECT_TRUE(explicitOne.write(explicitPath));
    EXPECT_TRUE(implicitOne.write(implicitPath));
    auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The meta header ends where its group length (the value after the 12-byte element header
    // that follows the preamble) says.
    auto dataSetOffset = [](const std::string& bytes) {
        // The group length is the four-byte little-endian value at offset 140; a length of 200
        // puts the data set at 144 + 200 = 344.
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 140;
        return std::size_t(144) + (p[0] | (p[1] << 8) | (p[2] << 16) | (std::size_t(p[3]) << 24));
    };
    const std::string head = bytesOf(explicitPath);
    const std::string body = bytesOf(implicitPath);
    // This checks that the layout the offset arithmetic assumes is there: the magic after the
    // preamble, then a group 0002 element.
    EXPECT_EQ(head.compare(128, 8, std::string("DICM\x02\x00\x00\x00", 8)), 0);
    const std::string path = (dir / "mislabelled.dcm").string();
    // Each offset is computed from its own file, because the two meta headers carry different
    // transfer syntax UIDs and so need not end at the same byte.
    std::ofstream(path, std::ios::binary)
        << head.substr(0, dataSetOffset(head)) << body.substr(dataSetOffset(body));
    return path;
}

}  // namespace bvtest
