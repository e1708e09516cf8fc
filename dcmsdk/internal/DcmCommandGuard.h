#pragma once

#include "dcmsdk/internal/DataSetHeaders.h"

#include <dcmtk/dcmnet/dcmlayer.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct T_ASC_Network;

namespace dcmSDK {

// DCMTK parses every command set it receives, by recursion into each sequence, before it hands
// the message over, so a peer could end the program with one command nested some thousands deep,
// and it reserves what an element's length claims before it finds the command ends first. The
// guard follows the PDUs a connection reads, walks the element headers of every command
// (DataSetHeaders; commands are implicit little endian) before DCMTK can parse them, and fails
// the read that would bring one past DCMTK's depth or past the headers' rule on irregular
// records, or end one whose values claim more than it holds: DCMTK sees the connection closed.
class DcmCommandGuard {
public:
    // Puts a transport layer whose connections are guarded under the network (which owns it).
    static void install(T_ASC_Network* network);

    // Follows the next bytes read; false once a command nests too deep or ends short of what
    // its values claim.
    bool feed(const unsigned char* data, std::size_t size);
    // Why the guard refused, for the log; empty until it does.
    const std::string& refusal() const { return refusal_; }

private:
    void endOfValue();

    unsigned char pduHeader_[6] = {};
    std::size_t pduHeaderLength_ = 0;
    unsigned char pduType_ = 0;
    std::size_t pduLeft_ = 0;
    unsigned char pdvHeader_[6] = {};
    std::size_t pdvHeaderLength_ = 0;
    std::size_t pdvLeft_ = 0;
    bool commandFragment_ = false;
    bool lastFragment_ = false;
    std::optional<DataSetHeaders> command_;
    std::uint64_t commandBytes_ = 0;
    bool refused_ = false;
    std::string refusal_;
};

}  // namespace dcmSDK
