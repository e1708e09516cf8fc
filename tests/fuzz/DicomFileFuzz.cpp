// One DICOM file as the program meets it from a peer, an import or a folder: parsed, its tags read
// as the library and the series scan read them, its pixels decoded as the loaders decode them (and
// where the reader places samples the loaders read from the file, checked against the decode), its
// first frame made a thumbnail as the study list makes one, and its tag list built as the viewer's
// DICOM information shows it. The seeds cover every transfer-syntax family the reader takes.
#include "dcmsdk/DcmCallbacks.h"
#include "dcmsdk/dcmReadTag.h"
#include "dcmsdk/dcmReader.h"
#include "tests/fuzz/ScratchFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The thumbnail is made but not written anywhere.
bool discardPng(int, int, const unsigned char*, const char*) {
    return true;
}

bool sameSamples(const dcmSDK::dcmReader::StoredPixels& a,
                 const dcmSDK::dcmReader::StoredPixels& b) {
    return a.type == b.type && a.count == b.count && a.bytesPerSample == b.bytesPerSample &&
           a.offset == b.offset && a.bytes == b.bytes && a.bitsStored == b.bitsStored &&
           a.highBit == b.highBit && a.isSigned == b.isSigned;
}

// Samples the reader places in the file, as the series loaders read them, lie inside it and give
// the decode's values byte for byte; anything else is a finding.
void expectStoredAsDecoded(const dcmSDK::dcmReader::StoredPixels& stored, const std::uint8_t* data,
                           std::size_t size, const char* decoded, int count) {
    if (decoded == nullptr || count != stored.count || stored.offset > size ||
        stored.bytes > size - stored.offset ||
        stored.bytes != std::uint64_t(count) * std::uint64_t(stored.bytesPerSample)) {
        std::abort();
    }
    std::vector<char> values(static_cast<std::size_t>(stored.bytes));
    dcmSDK::dcmReader::storedToValues(stored, reinterpret_cast<const char*>(data + stored.offset),
                                      static_cast<std::size_t>(count), values.data());
    if (std::memcmp(values.data(), decoded, values.size()) != 0) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dcmSDK::setSavePngCallback(discardPng);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bvfuzz::ScratchFile file("dicom");
    // One reader serves file after file, as a loader thread's does.
    static dcmSDK::dcmReader reader;
    file.write(data, size);
    // Samples placed from the file alone are placed so after DCMTK's read too.
    dcmSDK::dcmReader::StoredPixels placedAlone;
    const bool alone = reader.placeStoredPixels(file.path().c_str(), placedAlone);
    const bool opened = reader.setFile(file.path().c_str());
    if (alone) {
        dcmSDK::dcmReader::StoredPixels placedAfter;
        if (!opened || !reader.storedPixels(placedAfter) ||
            !sameSamples(placedAlone, placedAfter)) {
            std::abort();
        }
    }
    if (opened) {
        char text[64];
        reader.readDicomTagString(0x0010, 0x0010, text, sizeof(text));
        reader.readDicomTagString(0x0020, 0x0032, text, sizeof(text));
        unsigned short rows = 0;
        reader.readDicomTagUint16(0x0028, 0x0010, rows);
        dcmSDK::dcmReader::StoredPixels stored;
        const bool placed = reader.storedPixels(stored);
        dcmSDK::dcmReader::PixelType type = dcmSDK::dcmReader::PIXEL_UINT8;
        int count = 0;
        if (reader.readDicomPixelType(type)) {
            const char* decoded = reader.readDicomPixelPointer(type, count);
            if (placed) {
                expectStoredAsDecoded(stored, data, size, decoded, count);
            }
            reader.convertToPngFile("thumbnail.png", true);
        } else if (placed) {
            std::abort();
        }
    }
    static dcmSDK::dcmReadTag tags;
    if (tags.setFile(file.path().c_str())) {
        int count = 0;
        tags.getTagList(count);
        tags.getImageScale();
    }
    return 0;
}
