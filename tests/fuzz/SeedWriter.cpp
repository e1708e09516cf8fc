// Writes the binary seed corpora of the fuzz targets into the folder given (tests/fuzz/corpus):
// small DICOM files of every transfer-syntax family the reader takes, frame-check inputs made
// from real JPEG fragments, zip archives written by the program's own zip routines and discovery
// datagrams encoded as the discovery endpoint encodes its messages. The UIDs
// are fixed so that a second run writes the same DICOM files.
#include "engine/base/Base64.h"
#include "tests/support/lib/DicomFixture.h"
#include "toolkit/core/UIJson.h"
#include "toolkit/core/ZipRoutines.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <openjpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using bvtest::DicomFixture;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Must match the zip target's password.
const char* const kZipPassword = "fuzz-password";

// Any failed seed step ends the whole run with status 1, skipping later steps, including removal
// of the zip step's temporary folder.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", what.c_str());
    std::exit(1);
}

// Parent folders are made on demand, so each corpus subfolder appears with its first seed; the
// stream check after writing catches both a failed open and a short write, and an existing seed is
// overwritten.
void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        fail("cannot write " + path.string());
    }
}

// An unreadable path gives an empty vector rather than an error, so callers read only files they
// have just written.
Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every seed is 8 × 8, which the RLE seeds' side argument depends on; the patient name carries the
// seed name so that files of equal pixels still differ.
DicomFixture smallImage(const std::string& name, DicomFixture::Pixels pixels,
                        E_TransferSyntax syntax) {
    DicomFixture fixture;
    fixture.rows = 8;
    fixture.columns = 8;
    fixture.pixels = pixels;
    fixture.transferSyntax = syntax;
    fixture.patientName = "Seed^" + name;
    fixture.studyInstanceUID = "2.25.1";
    fixture.seriesInstanceUID = "2.25.2";
    fixture.sopInstanceUID = "2.25.3";
    return fixture;
}

// The fixture reports its own failure text, which is appended to the path.
void writeDicom(const std::filesystem::path& path, const DicomFixture& fixture) {
    std::filesystem::create_directories(path.parent_path());
    std::string error;
    if (!fixture.write(path.string(), &error)) {
        fail(path.string() + ": " + error);
    }
}

// The fragments of an encapsulated file, the offset table first.
std::vector<Bytes> itemsOf(const std::filesystem::path& path) {
    // Reads back a file this program wrote, so a failure here means an earlier seed step went
    // wrong.
    DcmFileFormat file;
    if (file.loadFile(path.string().c_str()).bad()) {
        fail("cannot read " + path.string());
    }
    DcmDataset* dataset = file.getDataset();
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    // The checks short-circuit, so the cast runs only once the element was found; asking for the
    // original transfer syntax's encapsulated form fails for native pixel data, which is reported
    // as not encapsulated.
    if (dataset->findAndGetElement(DCM_PixelData, element).bad() ||
        static_cast<DcmPixelData*>(element)
            ->getEncapsulatedRepresentation(dataset->getOriginalXfer(), nullptr, sequence)
            .bad() ||
        sequence == nullptr) {
        fail(path.string() + " is not encapsulated");
    }
    std::vector<Bytes> items;
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* data = nullptr;
        sequence->getItem(item, i);
        if (item->getLength() > 0) {
            item->getUint8Array(data);
        }
        // A zero-length item, such as an empty offset table, leaves data null and yields an empty
        // entry.
        items.emplace_back(data, data + item->getLength());
    }
    return items;
}

// A JPEG 2000 code stream of 16-bit samples, lossless.
Bytes encodeJ2k(const std::vector<int>& samples, unsigned rows, unsigned columns) {
    // One unsigned 16-bit grey component, one sample per pixel with no subsampling.
    opj_image_cmptparm_t component{};
    component.dx = component.dy = 1;
    component.w = columns;
    component.h = rows;
    component.prec = 16;
    component.sgnd = 0;
    std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(
        opj_image_create(1, &component, OPJ_CLRSPC_GRAY), opj_image_destroy);
    // The canvas extent matches the component's width and height.
    image->x1 = columns;
    image->y1 = rows;
    // Samples are copied row by row; the vector must hold no more than rows × columns values.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        image->comps[0].data[i] = samples[i];
    }
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    // One layer with rate 0 asks for no compression target, which with the default reversible
    // wavelet keeps the stream lossless.
    parameters.tcp_rates[0] = 0;
    parameters.cp_disto_alloc = 1;
    // Two resolutions mean a single wavelet decomposition level.
    parameters.numresolution = 2;
    std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(opj_create_compress(OPJ_CODEC_J2K),
                                                               opj_destroy_codec);
    Bytes out;
    // The write callback writes at position and grows the buffer only when needed, so a write
    // after a backward seek overwrites instead of appending.
    struct Sink {
        Bytes* bytes;
        std::size_t position;
    } sink{&out, 0};
    std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(
        opj_stream_create(64 * 1024, OPJ_FALSE), opj_stream_destroy);
    // No free function is given: the sink lives on this stack frame and, declared before the
    // stream, outlives it.
    opj_stream_set_user_data(stream.get(), &sink, nullptr);
    opj_stream_set_write_function(
        stream.get(), [](void* buffer, OPJ_SIZE_T size, void* user) -> OPJ_SIZE_T {
            auto* target = static_cast<Sink*>(user);
            const auto* bytes = static_cast<const std::uint8_t*>(buffer);
            if (target->bytes->size() < target->position + size) {
                target->bytes->resize(target->position + size);
            }
            std::copy(bytes, bytes + size, target->bytes->begin() + target->position);
            target->position += size;
            return size;
        });
    // Skipping only moves position; bytes passed over become zeros when a later write resizes the
    // buffer.
    opj_stream_set_skip_function(stream.get(), [](OPJ_OFF_T skip, void* user) -> OPJ_OFF_T {
        static_cast<Sink*>(user)->position += static_cast<std::size_t>(skip);
        return skip;
    });
    opj_stream_set_seek_function(stream.get(), [](OPJ_OFF_T position, void* user) -> OPJ_BOOL {
        static_cast<Sink*>(user)->position = static_cast<std::size_t>(position);
        return OPJ_TRUE;
    });
    // Setup, start, encode and end must run in this order; the first one that fails stops the run.
    if (!opj_setup_encoder(codec.get(), &parameters, image.get()) ||
        !opj_start_compress(codec.get(), image.get(), stream.get()) ||
        !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get())) {
        fail("JPEG 2000 encoding failed");
    }
    // DICOM values have even length, so an odd code stream gets one zero byte after its end.
    if (out.size() % 2 != 0) {
        out.push_back(0);
    }
    return out;
}

// A 16-bit image whose pixel data is one JPEG 2000 code stream (DCMTK has no encoder for it).
void writeJ2kDicom(const std::filesystem::path& path, E_TransferSyntax syntax) {
    // The fixture first writes a native file to supply the header attributes; it is then reloaded
    // and its pixel data replaced.
    DicomFixture fixture = smallImage("j2k", DicomFixture::Pixels::U16, EXS_LittleEndianExplicit);
    writeDicom(path, fixture);
    DcmFileFormat file;
    if (file.loadFile(path.string().c_str()).bad()) {
        fail("cannot read " + path.string());
    }
    // Encodes the very samples the fixture wrote natively, so both forms carry the same image.
    const Bytes stream = encodeJ2k(fixture.effectiveSamples(), fixture.rows, fixture.columns);
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    // The empty first item is the offset table, left empty for this single frame.
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag));
    auto* item = new DcmPixelItem(DCM_PixelItemTag);
    item->putUint8Array(stream.data(), static_cast<Uint32>(stream.size()));
    sequence->insert(item);
    auto* pixels = new DcmPixelData(DCM_PixelData);
    pixels->putOriginalRepresentation(syntax, nullptr, sequence);
    // Inserting with replacement swaps the native pixel data for the encapsulated one.
    file.getDataset()->insert(pixels, true);
    if (file.saveFile(path.string().c_str(), syntax).bad()) {
        fail("cannot write " + path.string());
    }
}

void writeDicomSeeds(const std::filesystem::path& folder) {
    using P = DicomFixture::Pixels;
    struct Seed {
        const char* name;
        P pixels;
        E_TransferSyntax syntax;
        std::uint16_t bitsStored;
        int frames;
    };
    // One seed per transfer-syntax family, with a few pixel kinds and bitsStored values crossed
    // in.
    const Seed seeds[] = {
        {"implicit-le-u16", P::U16, EXS_LittleEndianImplicit, 12, 1},
        {"explicit-le-s16", P::S16, EXS_LittleEndianExplicit, 0, 1},
        {"explicit-le-rgb", P::RGB8, EXS_LittleEndianExplicit, 0, 1},
        {"big-endian-u16", P::U16, EXS_BigEndianExplicit, 0, 1},
        {"deflated-u8", P::U8, EXS_DeflatedLittleEndianExplicit, 0, 1},
        {"jpeg-baseline-u8", P::U8, EXS_JPEGProcess1, 0, 1},
        {"jpeg-baseline-3-frames", P::U8, EXS_JPEGProcess1, 0, 3},
        {"jpeg-extended-u16", P::U16, EXS_JPEGProcess2_4, 12, 1},
        {"jpeg-lossless-u16", P::U16, EXS_JPEGProcess14SV1, 0, 1},
        {"jpeg-ls-u16", P::U16, EXS_JPEGLSLossless, 12, 1},
        {"rle-s16", P::S16, EXS_RLELossless, 0, 1},
        {"rle-rgb", P::RGB8, EXS_RLELossless, 0, 1},
    };
    for (const Seed& seed : seeds) {
        DicomFixture fixture = smallImage(seed.name, seed.pixels, seed.syntax);
        fixture.bitsStored = seed.bitsStored;
        fixture.frames = seed.frames;
        // Window and rescale attributes give the readers of those values something to parse in
        // every seed.
        fixture.writeWindow = true;
        fixture.writeRescale = true;
        writeDicom(folder / (std::string(seed.name) + ".dcm"), fixture);
    }
    // A legal sequence of thousands of empty items.
    DicomFixture emptyItems =
        smallImage("explicit-le-5000-empty-items", P::U8, EXS_LittleEndianExplicit);
    // Item number -2 appends a new item on each call, so the sequence ends with 5000 empty items.
    emptyItems.customise = [](DcmDataset& dataSet) {
        for (int i = 0; i < 5000; ++i) {
            DcmItem* item = nullptr;
            dataSet.findOrCreateSequenceItem(DCM_ReferencedImageSequence, item, -2);
        }
    };
    writeDicom(folder / "explicit-le-5000-empty-items.dcm", emptyItems);
    // Both JPEG 2000 syntaxes carry the same lossless code stream.
    writeJ2kDicom(folder / "j2k-lossless-u16.dcm", EXS_JPEG2000LosslessOnly);
    writeJ2kDicom(folder / "j2k-u16.dcm", EXS_JPEG2000);
}

// A frame-check input (see JpegFramesFuzz.cpp) from a syntax index, a frame count and items.
Bytes frameInput(std::uint8_t syntax, std::int32_t frames, const std::vector<Bytes>& items) {
    // Lays the fields out as the frame-check target reads them: syntax byte, frame count as four
    // little-endian bytes (3 gives 03 00 00 00), fragment count, then each item as a two-byte
    // little-endian length and its bytes; items must hold at least the offset table, and lengths
    // above 65535 lose their high bits.
    Bytes out{syntax};
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(frames) >> shift));
    }
    out.push_back(static_cast<std::uint8_t>(items.size() - 1));
    for (const Bytes& item : items) {
        out.push_back(static_cast<std::uint8_t>(item.size()));
        out.push_back(static_cast<std::uint8_t>(item.size() >> 8));
        out.insert(out.end(), item.begin(), item.end());
    }
    return out;
}

void writeFrameSeeds(const std::filesystem::path& dicomFolder,
                     const std::filesystem::path& folder) {
    // Indices into the target's syntax list.
    const std::uint8_t baseline = 0;
    // Index 0 picks baseline JPEG and index 4 lossless JPEG-LS in the target's list.
    const std::uint8_t jpegLs = 4;
    // The file's own items, offset table first, go in unchanged.
    const std::vector<Bytes> single = itemsOf(dicomFolder / "jpeg-baseline-u8.dcm");
    writeBytes(folder / "baseline-one-frame", frameInput(baseline, 1, single));
    const std::vector<Bytes> three = itemsOf(dicomFolder / "jpeg-baseline-3-frames.dcm");
    writeBytes(folder / "baseline-three-frames", frameInput(baseline, 3, three));
    // The same frames each split in two inside its scan data, named by an offset table.
    std::vector<Bytes> split{Bytes()};
    std::uint32_t offset = 0;
    for (std::size_t i = 1; i < three.size(); ++i) {
        const Bytes& frame = three[i];
        // Halves are rounded down to even, for example 1003 bytes to 500, so that with an even
        // frame both fragments keep the even length DICOM items need.
        const std::size_t half = frame.size() / 2 & ~std::size_t(1);
        for (int shift = 0; shift < 32; shift += 8) {
            split[0].push_back(static_cast<std::uint8_t>(offset >> shift));
        }
        split.emplace_back(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(half));
        split.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(half), frame.end());
        // Each frame now spans two items, each with an 8-byte header, so the next offset moves on
        // by the frame size plus 16: frames of 500 and 600 bytes give offsets 0, 516 and 1132.
        offset += static_cast<std::uint32_t>(frame.size()) + 16;
    }
    writeBytes(folder / "baseline-split-frames", frameInput(baseline, 3, split));
    writeBytes(folder / "jpeg-ls-one-frame",
               frameInput(jpegLs, 1, itemsOf(dicomFolder / "jpeg-ls-u16.dcm")));
}

// A decoder input (see RleFramesFuzz.cpp) from the layout bits, the frame size and count, and
// items (the offset table first).
Bytes rleInput(std::uint8_t layout, std::uint8_t side, std::uint8_t frames,
               const std::vector<Bytes>& items) {
    // Fields as the RLE target reads them: rows and columns are both side - 1, the frame count as
    // frames - 1, and the fragment count as items - 1; the target keeps frames within 1 to 8 and
    // fragments within 32.
    Bytes out{layout, static_cast<std::uint8_t>(side - 1), static_cast<std::uint8_t>(side - 1),
              static_cast<std::uint8_t>(frames - 1), static_cast<std::uint8_t>(items.size() - 1)};
    for (const Bytes& item : items) {
        out.push_back(static_cast<std::uint8_t>(item.size()));
        out.push_back(static_cast<std::uint8_t>(item.size() >> 8));
        out.insert(out.end(), item.begin(), item.end());
    }
    return out;
}

void writeRleSeeds(const std::filesystem::path& dicomFolder, const std::filesystem::path& folder) {
    // The DICOM seeds' frames are 8 x 8 (smallImage).
    writeBytes(folder / "rgb-one-frame", rleInput(1, 8, 1, itemsOf(dicomFolder / "rle-rgb.dcm")));
    writeBytes(folder / "s16-one-frame", rleInput(2, 8, 1, itemsOf(dicomFolder / "rle-s16.dcm")));
    // The colour frame split in two fragments, twice over, named by an offset table.
    const Bytes frame = itemsOf(dicomFolder / "rle-rgb.dcm").at(1);
    const std::size_t half = frame.size() / 2 & ~std::size_t(1);
    const Bytes first(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(half));
    const Bytes second(frame.begin() + static_cast<std::ptrdiff_t>(half), frame.end());
    // The second frame follows two items of 8-byte header each: a 400-byte frame gives offset 416.
    const std::uint32_t next = static_cast<std::uint32_t>(frame.size()) + 16;
    Bytes table(8, 0);
    for (int shift = 0; shift < 32; shift += 8) {
        table[4 + shift / 8] = static_cast<std::uint8_t>(next >> shift);
    }
    // Two frames over four fragments differ from both frame counts the plain reading
    // special-cases, so the offset table decides where each frame starts.
    writeBytes(folder / "rgb-two-frames-split",
               rleInput(1, 8, 2, {table, first, second, first, second}));
}

void writeZipSeeds(const std::filesystem::path& folder) {
    // The process id in the name keeps simultaneous runs out of each other's folders.
    const std::filesystem::path source =
        std::filesystem::temp_directory_path() / ("bvfuzz-seeds-" + std::to_string(getpid()));
    std::filesystem::create_directories(source / "study" / "series");
    // The content is text, not DICOM; it only gives the archive a nested entry.
    std::ofstream(source / "study" / "series" / "IM0001.dcm") << "not a real image, a seed";
    // Repeated lines give the compressor something to shrink.
    std::ofstream(source / "study" / "notes.txt") << "seed notes\nseed notes\nseed notes\n";
    struct Archive {
        const char* name;
        const char* password;
        std::uint8_t choice;  // the target's first byte: odd uses its password
    };
    for (const Archive& archive :
         {Archive{"plain", "", 0}, Archive{"encrypted", kZipPassword, 1}}) {
        const std::filesystem::path path = source / (std::string(archive.name) + ".zip");
        if (!NSUI::zipFolder(path.string(), (source / "study").string(), archive.password)) {
            fail("cannot write " + path.string());
        }
        // The target's choice byte comes first, then the archive's bytes unchanged.
        Bytes bytes{archive.choice};
        const Bytes zip = readBytes(path);
        bytes.insert(bytes.end(), zip.begin(), zip.end());
        writeBytes(folder / archive.name, bytes);
    }
    // Reached only when both archives were written; a failure exits before this removal.
    std::filesystem::remove_all(source);
}

// A ping, an answer and a logged-in user's ping, in the order the endpoint sets their fields.
void writeDiscoverySeeds(const std::filesystem::path& folder) {
    struct Message {
        const char* name;
        const char* command;
        const char* userid;
    };
    for (const Message& m : {Message{"ping", "ping", ""}, Message{"response", "response", ""},
                             Message{"ping-with-user", "ping", "1042"}}) {
        std::string text;
        NSUI::UIJson::setString(text, "ip", "192.168.1.23");
        NSUI::UIJson::setString(text, "name", "reading-room-2");
        NSUI::UIJson::setString(text, "command", m.command);
        NSUI::UIJson::setString(text, "device", "2");
        NSUI::UIJson::setString(text, "appid", "3735928559");
        NSUI::UIJson::setString(text, "msg", "dicom_node_recognize");
        // The user id field is added only when one is given.
        if (*m.userid != '\0') {
            NSUI::UIJson::setString(text, "userid", m.userid);
        }
        // The datagram carries the base64 text of the JSON, not the JSON itself.
        const std::string datagram = cocos2d::safeBase64EncodeString(text);
        writeBytes(folder / m.name, Bytes(datagram.begin(), datagram.end()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the corpus folder, is accepted; anything else exits with status 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // Set before any seed is made, so library logging stays quiet throughout.
    setenv("BRIMVALE_QUIET_LOG", "1", 1);
    const std::filesystem::path corpus(argv[1]);
    // DICOM seeds go first: the frame and RLE seed steps read fragments back from those files.
    writeDicomSeeds(corpus / "dicom");
    writeFrameSeeds(corpus / "dicom", corpus / "jpeg_frames");
    writeRleSeeds(corpus / "dicom", corpus / "rle_frames");
    writeZipSeeds(corpus / "zip");
    writeDiscoverySeeds(corpus / "discovery");
    return 0;
}
