// One command set as a peer sends it: wrapped in a P-DATA PDU as one last command fragment, read
// through the connection guard in pieces of the size the first input byte gives, and, when the
// guard lets it through, parsed from memory as DCMTK parses every command it receives (implicit
// little endian).
#include "dcmsdk/internal/DcmCommandGuard.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcistrmb.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

std::string bigEndian32(std::size_t value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = 1 + data[0];
    const std::string command(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string pdv = bigEndian32(command.size() + 2) + '\x01' + '\x03' + command;
    const std::string pdu = std::string("\x04\x00", 2) + bigEndian32(pdv.size()) + pdv;
    dcmSDK::DcmCommandGuard guard;
    for (std::size_t at = 0; at < pdu.size(); at += piece) {
        const std::size_t take = std::min(piece, pdu.size() - at);
        if (!guard.feed(reinterpret_cast<const unsigned char*>(pdu.data() + at), take)) {
            return 0;
        }
    }
    DcmInputBufferStream stream;
    stream.setBuffer(command.data(), static_cast<offile_off_t>(command.size()));
    stream.setEos();
    DcmDataset parsed;
    parsed.transferInit();
    parsed.read(stream, EXS_LittleEndianImplicit);
    parsed.transferEnd();
    stream.releaseBuffer();
    return 0;
}
