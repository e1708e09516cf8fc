// The reader refuses data sets built to overwhelm DCMTK (deflated bombs, values longer than their
// data set, runs of hollow elements, sequences nested past its stack) before DCMTK reads them,
// while real files of the same shapes open.
#include "dcmsdk/DcmCallbacks.h"
#include "dcmsdk/dcmReader.h"
#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/NestedDataSet.h"
#include "tests/support/lib/RawDeflate.h"
#include "tests/support/lib/TempDir.h"
#include "tests/support/lib/WaitLimit.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using bvtest::DicomFixture;
using dcmSDK::dcmReader;

namespace {

using Sink = std::function<void(const unsigned char*, std::size_t)>;

// Writes a file whose meta information names the deflated syntax and whose data set is the
// deflated form of what produce hands to its sink. Elements in metaTail follow the syntax, with a
// group length that counts them.
void writeDeflated(const std::string& path, const std::function<void(const Sink&)>& produce,
                   const std::string& metaTail = std::string()) {
    const std::string uid = "1.2.840.10008.1.2.1.99";
    std::string group = std::string("\x02\x00\x10\x00UI", 6);
    group += static_cast<char>(uid.size());
    group += '\0';
    group += uid + metaTail;
    std::string meta(128, '\0');
    meta += "DICM";
    if (!metaTail.empty()) {
        meta += std::string("\x02\x00\x00\x00UL\x04\x00", 8);
        for (int shift = 0; shift < 32; shift += 8) {
            meta += static_cast<char>((group.size() >> shift) & 0xFF);
        }
    }
    meta += group;
    bvtest::RawDeflate deflate;
    ASSERT_TRUE(deflate.ok());
    produce([&](const unsigned char* data, std::size_t size) { deflate.append(data, size); });
    std::ofstream(path, std::ios::binary) << meta << deflate.finish();
}

void sinkText(const Sink& sink, const std::string& bytes) {
    sink(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The header of an explicit little endian element: tag, VR and its length (in 12 bytes for the
// VRs whose length takes 32 bits, and for items, which have no VR).
std::string elementHeader(std::uint16_t group, std::uint16_t element, const char* vr,
                          std::uint32_t length) {
    std::string header;
    for (const std::uint16_t word : {group, element}) {
        header += static_cast<char>(word & 0xFF);
        header += static_cast<char>(word >> 8);
    }
    const bool item = group == 0xFFFE;
    const bool wide = item || std::string("OB OW UN SQ UT").find(vr) != std::string::npos;
    if (!item) {
        header += vr;
    }
    if (wide && !item) {
        header += std::string(2, '\0');
    }
    for (int shift = 0; shift < (wide ? 32 : 16); shift += 8) {
        header += static_cast<char>((length >> shift) & 0xFF);
    }
    return header;
}

// A deflated data set of one OB element of payload bytes: zeros, which compress about a
// thousandfold, but for the first noise bytes of every MiB, which do not compress.
void writeDeflatedZeros(const std::string& path, unsigned long long payload,
                        std::size_t noise = 0) {
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < noise; ++i) {
        state = state * 1103515245u + 12345u;
        zeros[i] = static_cast<unsigned char>(state >> 16);
    }
    writeDeflated(path, [&](const Sink& sink) {
        sinkText(sink, elementHeader(0x0009, 0x1010, "OB", static_cast<std::uint32_t>(payload)));
        for (unsigned long long left = payload; left > 0;) {
            const std::size_t chunk =
                static_cast<std::size_t>(std::min<unsigned long long>(left, zeros.size()));
            sink(zeros.data(), chunk);
            left -= chunk;
        }
    });
}

}  // namespace

TEST(dcmReader, RefusesDeflatedDataSetsThatInflateIntoBombs) {
    // 11 KiB of noise a MiB keeps the ratio near 93:1, one real data sets reach.
    const struct {
        const char* name;
        unsigned long long payload;
        std::size_t noise;
        bool opens;
    } cases[] = {
        {"past the buffer limit", 1300000000ULL, 0, false},
        {"within the limit, far past any real ratio", 200000000ULL, 0, false},
        {"past the bound for deflated data sets at a real ratio", 280000000ULL, 11 << 10, false},
        {"within the bound at a real ratio", 16000000ULL, 11 << 10, true},
    };
    for (const auto& c : cases) {
        bvtest::TempDir dir;
        const std::string path = (dir / "bomb.dcm").string();
        writeDeflatedZeros(path, c.payload, c.noise);
        dcmReader reader;
        EXPECT_EQ(reader.setFile(path.c_str()), c.opens) << c.name;
    }
}

// A deflated data set may end in a long run (a private value of zeros, of one byte, of a short
// pattern): the last few compressed bytes then inflate to many pieces, all of which count for
// the data set's length, so that its last element is not taken for one longer than the data set.
TEST(dcmReader, ReadsDeflatedDataSetsEndingInLongRuns) {
    const std::string sopClass =
        elementHeader(0x0008, 0x0016, "UI", 26) + std::string(UID_CTImageStorage) + '\0';
    const std::string creator = elementHeader(0x0029, 0x0010, "LO", 4) + "ACME";
    const struct {
        const char* name;
        std::size_t length;
        std::string pattern;
    } runs[] = {
        {"64 KiB of zeros", 64 << 10, std::string(1, '\0')},
        {"1 MiB of zeros", 1 << 20, std::string(1, '\0')},
        {"8 MiB of zeros", 8 << 20, std::string(1, '\0')},
        {"8 MiB and 2 bytes of zeros", (8 << 20) + 2, std::string(1, '\0')},
        {"12 MiB and 6 bytes of 0xFF", (12 << 20) + 6, std::string(1, '\xFF')},
        {"20 MiB of a two-byte pattern", 20 << 20, std::string("\x01\x80", 2)},
        {"40 MiB of zeros", 40 << 20, std::string(1, '\0')},
    };
    for (const auto& run : runs) {
        bvtest::TempDir dir;
        const std::string path = (dir / "run.dcm").string();
        std::string value;
        while (value.size() < run.length) {
            value += run.pattern;
        }
        value.resize(run.length);
        writeDeflated(path, [&](const Sink& sink) {
            sinkText(sink, sopClass + creator +
                               elementHeader(0x0029, 0x1010, "OB",
                                             static_cast<std::uint32_t>(value.size())));
            sinkText(sink, value);
        });
        dcmReader reader;
        EXPECT_TRUE(reader.setFile(path.c_str())) << run.name;
    }
}

namespace {

// What the reader made of a file in a child process whose address space has room for one more
// GiB only: a reservation of the size a small file claims fails there, or ends the child.
struct ChildVerdict {
    bool ended = false;  // the child came to its end by itself
    bool opened = false;
    std::string log;
};

std::uint64_t addressSpaceBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) {
            return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
        }
    }
    return 0;
}

ChildVerdict openInNarrowChild(const std::string& path) {
    ChildVerdict verdict;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return verdict;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        static std::string log;
        dcmSDK::setLogCallback([](const char* text) { log += std::string(text) + "\n"; });
        const rlimit limit{addressSpaceBytes() + (1ULL << 30), RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
        dcmReader reader;
        const std::string verdictText = (reader.setFile(path.c_str()) ? "1" : "0") + log;
        _exit(write(pipeEnds[1], verdictText.data(), verdictText.size()) ==
                      static_cast<ssize_t>(verdictText.size())
                  ? 0
                  : 1);
    }
    close(pipeEnds[1]);
    const bvtest::WaitLimit limit("the reading child's verdict and its end");
    std::string text;
    char buffer[256];
    for (ssize_t got; child > 0 && (got = read(pipeEnds[0], buffer, sizeof(buffer))) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child) {
        verdict.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !text.empty();
    }
    verdict.opened = !text.empty() && text[0] == '1';
    verdict.log = text.empty() ? text : text.substr(1);
    return verdict;
}

}  // namespace

// A few KiB of deflated data set whose element claims 3 GiB, at the top, in a sequence item and
// inside an unknown-VR sequence (whose items are implicit): DCMTK cannot leave a value of a
// deflated stream on disk and reserves its whole length before reading it, so the file is refused
// for what it claims, with its reason, before DCMTK sees it. Headers are read as DCMTK reads them:
// an unknown VR takes the long form, a tag of the item group other than an item or delimiter has
// a VR, and the data set starts where the meta information's group length ends it, even past an
// element of another group. Lengths that the data set holds open.
TEST(dcmReader, RefusesADeflatedElementLongerThanItsDataSetBeforeReservingIt) {
    const std::uint32_t kClaim = 0xC0000000u;
    std::string noise(6 << 10, '\0');
    std::uint32_t state = 7;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    const std::string undefinedSequence = elementHeader(0x0008, 0x1115, "SQ", 0xFFFFFFFFu) +
                                          elementHeader(0xFFFE, 0xE000, "", 0xFFFFFFFFu);
    // A private element of the given VR and undefined length, whose implicit item claims 3 GiB.
    auto implicitClaim = [&](const char* vr, std::uint32_t itemLength) {
        return elementHeader(0x0009, 0x0010, "LO", 4) + "ACME" +
               elementHeader(0x0009, 0x1020, "UN", 0xFFFFFFFFu).replace(4, 2, vr) +
               elementHeader(0xFFFE, 0xE000, "", itemLength) +
               elementHeader(0xFFFE, 0xE000, "", kClaim)
                   .replace(0, 4, std::string("\x09\x00\x30\x10", 4));
    };
    const std::string topClaim = elementHeader(0x0009, 0x1010, "OB", kClaim);
    // Read in the wrong form, a long claim's length is a tag (0000,C000) that this makes an
    // empty element, and the rest a sound data set: only the right form finds the claim.
    const std::string soundIfMisread =
        std::string("LO\0\0", 4) +
        elementHeader(0x0009, 0x1011, "OB", static_cast<std::uint32_t>(noise.size())) + noise;
    const std::string oddMetaElement = std::string("\x00\x00\x13\x00SH\x04\x00", 8) + "ACME";
    const struct {
        const char* name;
        std::string dataSet;
        std::string metaTail;
        bool opens;
    } cases[] = {
        {"3 GiB claimed at the top", topClaim + noise, "", false},
        {"3 GiB claimed in a sequence item", undefinedSequence + topClaim + noise, "", false},
        {"3 GiB claimed in an unknown-VR sequence", implicitClaim("UN", 0xFFFFFFFFu) + noise, "",
         false},
        {"3 GiB claimed in a sequence of a VR DCMTK does not know",
         implicitClaim("HS", static_cast<std::uint32_t>(8 + noise.size())) + noise, "", false},
        {"3 GiB claimed by an unknown VR",
         std::string(topClaim).replace(4, 2, "HS") + soundIfMisread, "", false},
        {"3 GiB claimed by a tag of the item group that is no item",
         std::string(topClaim).replace(0, 4, std::string("\xFE\xFF\x01\x00", 4)) + soundIfMisread,
         "", false},
        {"3 GiB claimed after a meta element of another group", topClaim + noise, oddMetaElement,
         false},
        {"two bytes more than follow",
         elementHeader(0x0009, 0x1010, "OB", static_cast<std::uint32_t>(noise.size() + 2)) + noise,
         "", false},
        {"as many bytes as follow",
         elementHeader(0x0009, 0x1010, "OB", static_cast<std::uint32_t>(noise.size())) + noise, "",
         true},
        {"as many bytes as follow, after a meta element of another group",
         elementHeader(0x0009, 0x1010, "OB", static_cast<std::uint32_t>(noise.size())) + noise,
         oddMetaElement, true},
    };
    for (const auto& c : cases) {
        bvtest::TempDir dir;
        const std::string path = (dir / "claim.dcm").string();
        writeDeflated(
            path, [&](const Sink& sink) { sinkText(sink, c.dataSet); }, c.metaTail);
        const ChildVerdict verdict = openInNarrowChild(path);
        ASSERT_TRUE(verdict.ended) << c.name << ": the reader did not come to its end";
        EXPECT_EQ(verdict.opened, c.opens) << c.name << ": " << verdict.log;
        if (!c.opens) {
            EXPECT_NE(verdict.log.find("longer than the data set"), std::string::npos)
                << c.name << ": " << verdict.log;
        }
    }
}

namespace {

// The bytes, count times over, in pieces of about a MiB.
void sinkRepeated(const Sink& sink, const std::string& bytes, std::size_t count) {
    const std::size_t perPiece = std::max<std::size_t>(1, (1 << 20) / bytes.size());
    std::string piece;
    for (std::size_t i = 0; i < perPiece; ++i) {
        piece += bytes;
    }
    for (std::size_t left = count; left > 0;) {
        const std::size_t now = std::min(left, perPiece);
        sink(reinterpret_cast<const unsigned char*>(piece.data()), now * bytes.size());
        left -= now;
    }
}

// A file DCMTK writes as `dcmconv +td` does from one of many sequence items, each holding a
// nested sequence, with the given options for the container lengths.
void writeDcmconvDeflated(const std::string& path, const std::string& lengthOption) {
    DicomFixture fixture;
    fixture.customise = [](DcmDataset& dataSet) {
        for (int i = 0; i < 3000; ++i) {
            DcmItem* item = nullptr;
            dataSet.findOrCreateSequenceItem(DCM_ReferencedImageSequence, item, -2);
            const std::string uid = "1.2.3." + std::to_string(i);
            item->putAndInsertString(DCM_ReferencedSOPClassUID, UID_CTImageStorage);
            item->putAndInsertString(DCM_ReferencedSOPInstanceUID, uid.c_str());
            DcmItem* nested = nullptr;
            item->findOrCreateSequenceItem(DCM_PurposeOfReferenceCodeSequence, nested, -2);
            nested->putAndInsertString(DCM_CodeValue, "121311");
            nested->putAndInsertString(DCM_CodingSchemeDesignator, "DCM");
            nested->putAndInsertString(DCM_CodeMeaning, "Localizer");
        }
    };
    const std::string plain = path + ".plain";
    ASSERT_TRUE(fixture.write(plain));
    std::string output;
    ASSERT_EQ(bvtest::ChildProcess::run({"dcmconv", "+td", lengthOption, plain, path}, output), 0)
        << output;
}

std::size_t lineCount(const std::string& log) {
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
}

using Writer = std::function<void(const std::string&)>;

// Writes a file as `write` does and opens it in a narrow child: the reader comes to its end,
// opens the file or refuses it as `opens` says, and logs fewer than `mostLines` lines, one of
// them naming `reason`.
void expectNarrowChildVerdict(const char* name, const Writer& write, bool opens,
                              std::size_t mostLines, const std::string& reason) {
    bvtest::TempDir dir;
    const std::string path = (dir / "case.dcm").string();
    ASSERT_NO_FATAL_FAILURE(write(path)) << name;
    const ChildVerdict verdict = openInNarrowChild(path);
    EXPECT_TRUE(verdict.ended) << name << ": the reader did not come to its end";
    if (!verdict.ended) {
        return;
    }
    EXPECT_EQ(verdict.opened, opens) << name << ": " << verdict.log.substr(0, 2000);
    EXPECT_LT(lineCount(verdict.log), mostLines) << name << ": " << verdict.log.substr(0, 2000);
    EXPECT_NE(verdict.log.find(reason), std::string::npos)
        << name << ": " << verdict.log.substr(0, 2000);
}

}  // namespace

// A few KiB of deflated data set that inflates into millions of elements DCMTK keeps nothing of:
// zero bytes (each 8 an element (0000,0000) of no VR), one empty element repeated or two in turn,
// a million empty items, or sequences nested past what DCMTK's recursion survives. Each is refused
// for its shape, with its reason and a few log lines, before DCMTK reads it; files DCMTK writes,
// data sets that are mostly regular, and a sequence of thousands of empty items (legal, and no
// elements out of place) still open, with a few of DCMTK's warnings and a count of the rest.
TEST(dcmReader, RefusesDeflatedRunsOfHollowElementsBeforeDcmtkReadsThem) {
    const std::string sopClass =
        elementHeader(0x0008, 0x0016, "UI", 26) + std::string(UID_CTImageStorage) + '\0';
    const std::string emptyElement = elementHeader(0x0008, 0x0005, "CS", 0);
    const std::string nextEmptyElement = elementHeader(0x0008, 0x0006, "CS", 0);
    const std::string undefinedSequence = elementHeader(0x0008, 0x1115, "SQ", 0xFFFFFFFFu);
    const std::string openItem = elementHeader(0xFFFE, 0xE000, "", 0xFFFFFFFFu);
    const std::string itemEnd = elementHeader(0xFFFE, 0xE00D, "", 0);
    const std::string sequenceEnd = elementHeader(0xFFFE, 0xE0DD, "", 0);
    // Two elements of an item the wrong way round: DCMTK warns of the second and keeps both.
    const std::string swappedItem = elementHeader(0xFFFE, 0xE000, "", 28) +
                                    elementHeader(0x0008, 0x1155, "UI", 6) + "1.2.3" + '\0' +
                                    elementHeader(0x0008, 0x1150, "UI", 6) + "1.2.3" + '\0';
    const std::string zeros(1 << 20, '\0');
    const auto deflated = [](std::function<void(const Sink&)> produce) -> Writer {
        return [produce](const std::string& path) { writeDeflated(path, produce); };
    };
    const struct {
        const char* name;
        Writer write;
        bool opens;
        const char* reason;
    } cases[] = {
        {"8 MiB of zero bytes", deflated([&](const Sink& sink) { sinkRepeated(sink, zeros, 8); }),
         false, "mostly elements out of order"},
        {"63 MiB of zero bytes", deflated([&](const Sink& sink) { sinkRepeated(sink, zeros, 63); }),
         false, "mostly elements out of order"},
        {"one empty element a million times", deflated([&](const Sink& sink) {
             sinkText(sink, sopClass);
             sinkRepeated(sink, emptyElement, 1 << 20);
         }),
         false, "mostly elements out of order"},
        {"two empty elements in turn", deflated([&](const Sink& sink) {
             sinkText(sink, sopClass);
             sinkRepeated(sink, emptyElement + nextEmptyElement, 1 << 19);
         }),
         false, "mostly elements out of order"},
        {"a million empty items", deflated([&](const Sink& sink) {
             sinkText(sink, sopClass + undefinedSequence);
             sinkRepeated(sink, elementHeader(0xFFFE, 0xE000, "", 0), 1 << 20);
             sinkText(sink, sequenceEnd);
         }),
         false, "mostly elements out of order"},
        {"a million empty items of undefined length", deflated([&](const Sink& sink) {
             sinkText(sink, sopClass + undefinedSequence);
             sinkRepeated(sink, openItem + itemEnd, 1 << 20);
             sinkText(sink, sequenceEnd);
         }),
         false, "mostly elements out of order"},
        {"sequences nested ten thousand deep", deflated([&](const Sink& sink) {
             sinkText(sink, sopClass);
             sinkRepeated(sink, undefinedSequence + openItem, 10000);
             sinkRepeated(sink, itemEnd + sequenceEnd, 10000);
         }),
         false, "nests sequences deeper"},
        {"dcmconv +td, containers of explicit length",
         [](const std::string& path) { writeDcmconvDeflated(path, "+e"); }, true, ""},
        {"dcmconv +td, containers of undefined length",
         [](const std::string& path) { writeDcmconvDeflated(path, "-e"); }, true, ""},
        {"five thousand empty items", deflated([&](const Sink& sink) {
             sinkText(sink, sopClass + undefinedSequence);
             sinkRepeated(sink, elementHeader(0xFFFE, 0xE000, "", 0), 5000);
             sinkText(sink, sequenceEnd);
         }),
         true, ""},
        {"five thousand empty items of undefined length", deflated([&](const Sink& sink) {
             sinkText(sink, sopClass + undefinedSequence);
             sinkRepeated(sink, openItem + itemEnd, 5000);
             sinkText(sink, sequenceEnd);
         }),
         true, ""},
        {"five thousand items with two elements the wrong way round",
         deflated([&](const Sink& sink) {
             sinkText(sink, sopClass + undefinedSequence);
             sinkRepeated(sink, swappedItem, 5000);
             sinkText(sink, sequenceEnd);
         }),
         true, "more DCMTK messages suppressed"},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(expectNarrowChildVerdict(c.name, c.write, c.opens, 20, c.reason));
    }
}

namespace {

// Writes the fixture's file in the given syntax, then `zeros` MiB of zero bytes after it.
Writer headThenZeros(E_TransferSyntax syntax, std::size_t zeros) {
    return [=](const std::string& path) {
        DicomFixture fixture;
        fixture.transferSyntax = syntax;
        ASSERT_TRUE(fixture.write(path));
        std::ofstream out(path, std::ios::binary | std::ios::app);
        const std::string mebibyte(1 << 20, '\0');
        for (std::size_t i = 0; i < zeros; ++i) {
            out << mebibyte;
        }
    };
}

// A fixture whose data set holds a private value of `bytes` zero bytes, between its image
// attributes and its samples.
Writer largePrivateValue(E_TransferSyntax syntax, std::size_t bytes) {
    return [=](const std::string& path) {
        DicomFixture fixture;
        fixture.transferSyntax = syntax;
        fixture.customise = [bytes](DcmDataset& dataSet) {
            dataSet.putAndInsertString(DcmTag(0x0029, 0x0010, EVR_LO), "ACME");
            const std::vector<Uint8> zeros(bytes, 0);
            dataSet.putAndInsertUint8Array(DcmTag(0x0029, 0x1010, EVR_OB), zeros.data(),
                                           static_cast<unsigned long>(zeros.size()));
        };
        ASSERT_TRUE(fixture.write(path));
    };
}

}  // namespace

// Data sets of empty records, in every encoding and wherever they lie: a sound head followed by
// zero bytes (each 8 an element (0000,0000), out of order and, explicit, of no VR), or zeros in a
// value of undefined length, where only items or delimiters may come. DCMTK would spend seconds
// to minutes on each: each is refused for its shape, with its reason and a few log lines, by the
// walk before DCMTK reads it. Images that hold a large private value of zeros read, their samples
// placed in the file.
TEST(dcmReader, RefusesHollowDataSetsOfEveryEncodingBeforeDcmtkReadsThem) {
    const std::string sopClass =
        elementHeader(0x0008, 0x0016, "UI", 26) + std::string(UID_CTImageStorage) + '\0';
    const std::string creator = elementHeader(0x0029, 0x0010, "LO", 4) + "ACME";
    const std::string zeros(1 << 20, '\0');
    const std::string sequenceEnd = elementHeader(0xFFFE, 0xE0DD, "", 0);
    const auto deflatedOpenValue = [&](const char* vr) -> Writer {
        return [=](const std::string& path) {
            writeDeflated(path, [&](const Sink& sink) {
                sinkText(sink,
                         sopClass + creator +
                             elementHeader(0x0029, 0x1010, "UN", 0xFFFFFFFFu).replace(4, 2, vr));
                sinkRepeated(sink, zeros, 8);
                sinkText(sink, sequenceEnd);
            });
        };
    };
    const struct {
        const char* name;
        Writer write;
    } hollow[] = {
        {"explicit little endian head, then 8 MiB of zeros",
         headThenZeros(EXS_LittleEndianExplicit, 8)},
        {"explicit little endian head, then 63 MiB of zeros",
         headThenZeros(EXS_LittleEndianExplicit, 63)},
        {"implicit little endian head, then 8 MiB of zeros",
         headThenZeros(EXS_LittleEndianImplicit, 8)},
        {"explicit big endian head, then 8 MiB of zeros", headThenZeros(EXS_BigEndianExplicit, 8)},
        {"deflated, 8 MiB of zeros in an unknown-VR value of undefined length",
         deflatedOpenValue("UN")},
        {"deflated, 8 MiB of zeros in a sequence of undefined length", deflatedOpenValue("SQ")},
        {"deflated, 8 MiB of zeros in an OB value of undefined length", deflatedOpenValue("OB")},
    };
    for (const auto& c : hollow) {
        ASSERT_NO_FATAL_FAILURE(
            expectNarrowChildVerdict(c.name, c.write, false, 20, "mostly elements out of order"));
    }
    for (const E_TransferSyntax syntax : {EXS_LittleEndianExplicit, EXS_LittleEndianImplicit}) {
        SCOPED_TRACE(DcmXfer(syntax).getXferName());
        bvtest::TempDir dir;
        const std::string path = (dir / "private.dcm").string();
        ASSERT_NO_FATAL_FAILURE(largePrivateValue(syntax, 8 << 20)(path));
        dcmReader reader;
        ASSERT_TRUE(reader.setFile(path.c_str()));
        dcmReader::StoredPixels stored;
        EXPECT_TRUE(reader.storedPixels(stored));
    }
}

namespace {

// A report of code items nested depth sequences deep, as DCMTK writes it in the given syntax
// and with sequences and items of explicit (+e) or undefined (-e) length.
void writeDcmconvNested(const std::string& path, int depth, const std::string& syntaxOption,
                        const std::string& lengthOption) {
    DicomFixture fixture;
    fixture.customise = [depth](DcmDataset& dataSet) {
        DcmItem* item = &dataSet;
        for (int level = 0; level < depth; ++level) {
            DcmItem* nested = nullptr;
            item->findOrCreateSequenceItem(DCM_ContentSequence, nested, -2);
            nested->putAndInsertString(DCM_CodeValue, "121071");
            nested->putAndInsertString(DCM_CodeMeaning, "Finding");
            item = nested;
        }
    };
    const std::string plain = path + ".plain";
    ASSERT_TRUE(fixture.write(plain));
    std::string output;
    ASSERT_EQ(
        bvtest::ChildProcess::run({"dcmconv", syntaxOption, lengthOption, plain, path}, output), 0)
        << output;
}

}  // namespace

// Sequences nested ten thousand deep in 200 to 360 KB take DCMTK's recursive reader past its
// stack: in every uncompressed encoding, with a meta information that names it or without one
// (DCMTK guesses the encoding), the file is refused with its reason before DCMTK reads it, in a
// child process so that a crash fails the case. Real nesting, as DCMTK writes it in each syntax
// and with either kind of length, and nesting just under the bound, keep opening.
TEST(dcmReader, RefusesSequencesNestedPastDcmtksStackBeforeDcmtkReadsThem) {
    using Encoding = bvtest::NestedDataSet::Encoding;
    const auto nested = [](Encoding encoding, int depth, bool withMeta) -> Writer {
        return [=](const std::string& path) {
            bvtest::NestedDataSet dataSet;
            dataSet.encoding = encoding;
            dataSet.depth = depth;
            ASSERT_TRUE(dataSet.write(path, withMeta));
        };
    };
    // DCMTK reads the data set as it detects it, whatever the meta information names.
    const auto mislabelled = [](Encoding encoding, Encoding labelled) -> Writer {
        return [=](const std::string& path) {
            bvtest::NestedDataSet dataSet;
            dataSet.encoding = encoding;
            dataSet.labelled = labelled;
            ASSERT_TRUE(dataSet.write(path, true));
        };
    };
    const auto dcmconv = [](int depth, const char* syntax, const char* length) -> Writer {
        return [=](const std::string& path) { writeDcmconvNested(path, depth, syntax, length); };
    };
    const struct {
        const char* name;
        Writer write;
        bool opens;
    } cases[] = {
        {"explicit little endian", nested(Encoding::ExplicitLittle, 10000, true), false},
        {"implicit little endian", nested(Encoding::ImplicitLittle, 10000, true), false},
        {"explicit big endian", nested(Encoding::ExplicitBig, 10000, true), false},
        {"explicit little endian, no meta information",
         nested(Encoding::ExplicitLittle, 10000, false), false},
        {"implicit little endian, no meta information",
         nested(Encoding::ImplicitLittle, 10000, false), false},
        {"explicit big endian, no meta information", nested(Encoding::ExplicitBig, 10000, false),
         false},
        {"implicit little endian named explicit little endian",
         mislabelled(Encoding::ImplicitLittle, Encoding::ExplicitLittle), false},
        {"explicit big endian named explicit little endian",
         mislabelled(Encoding::ExplicitBig, Encoding::ExplicitLittle), false},
        {"explicit little endian named implicit little endian",
         mislabelled(Encoding::ExplicitLittle, Encoding::ImplicitLittle), false},
        {"explicit little endian, 129 deep", nested(Encoding::ExplicitLittle, 129, true), false},
        {"explicit little endian, 128 deep", nested(Encoding::ExplicitLittle, 128, true), true},
        {"implicit little endian, 128 deep, no meta information",
         nested(Encoding::ImplicitLittle, 128, false), true},
        {"explicit big endian, 128 deep", nested(Encoding::ExplicitBig, 128, true), true},
        {"dcmconv +te -e, 40 deep", dcmconv(40, "+te", "-e"), true},
        {"dcmconv +te +e, 40 deep", dcmconv(40, "+te", "+e"), true},
        {"dcmconv +ti -e, 40 deep", dcmconv(40, "+ti", "-e"), true},
        {"dcmconv +tb +e, 40 deep", dcmconv(40, "+tb", "+e"), true},
    };
    for (const auto& c : cases) {
        // A file that opens need name no reason.
        ASSERT_NO_FATAL_FAILURE(expectNarrowChildVerdict(
            c.name, c.write, c.opens, 5,
            c.opens ? ""
                    : "nests sequences deeper than any real object (over 128 sequence levels)"));
    }
}
