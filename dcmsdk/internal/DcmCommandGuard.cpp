/*
 * Inspects what a DICOM peer sends: install() gives the network a transport layer whose plain TCP
 * connections pass each successful read to a DcmCommandGuard, and once the guard refuses, that
 * read and every later one fail with EPROTO. feed() follows the upper-layer PDUs and, inside
 * P-DATA-TF ones, each presentation data value item, walking only command fragments with
 * DataSetHeaders; data set fragments and other PDUs are passed over by length. A command is judged
 * after every piece and once more when its last fragment ends.
 */
#include "dcmsdk/internal/DcmCommandGuard.h"

#include "dcmsdk/DcmCallbacks.h"

#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dcmtrans.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace dcmSDK {

namespace {

// The PDU type of P-DATA-TF, the only PDU whose contents are read.
const unsigned char kDataPdu = 0x04;

std::size_t bigEndian32(const unsigned char* bytes) {
    return (static_cast<std::size_t>(bytes[0]) << 24) | (static_cast<std::size_t>(bytes[1]) << 16) |
           (static_cast<std::size_t>(bytes[2]) << 8) | bytes[3];
}

// A plain TCP connection whose reads pass through a guard.
class GuardedConnection : public DcmTCPConnection {
public:
    explicit GuardedConnection(DcmNativeSocketType socket) : DcmTCPConnection(socket) {}

    ssize_t read(void* buffer, size_t size) override {
        // A refused connection stays refused: every later read fails without touching the socket.
        if (refused_) {
            errno = EPROTO;
            return -1;
        }
        const ssize_t got = DcmTCPConnection::read(buffer, size);
        if (got > 0 && !guard_.feed(static_cast<const unsigned char*>(buffer),
                                    static_cast<std::size_t>(got))) {
            refused_ = true;
            logMessage("DICOM peer sent a command that %s: the connection is closed",
                       guard_.refusal().c_str());
            errno = EPROTO;
            return -1;
        }
        return got;
    }

private:
    DcmCommandGuard guard_;
    bool refused_ = false;
};

class GuardedLayer : public DcmTransportLayer {
public:
    DcmTransportConnection* createConnection(DcmNativeSocketType socket,
                                             OFBool useSecureLayer) override {
        // Returns no connection when a secure layer is asked for; only plain TCP connections are
        // built.
        return useSecureLayer ? nullptr : new GuardedConnection(socket);
    }
};

}  // namespace

void DcmCommandGuard::install(T_ASC_Network* network) {
    // The last argument 1 hands ownership of the new layer to the network.
    ASC_setTransportLayer(network, new GuardedLayer(), 1);
}

void DcmCommandGuard::endOfValue() {
    // Runs at the end of every value item but acts only when that item was a command's last
    // fragment; commandBytes_ then holds the command's whole length, counted from where its walk
    // began at 0.
    if (commandFragment_ && lastFragment_) {
        // The command is whole: a value it claims beyond its end is not there.
        if (command_ && command_->furthestClaim() > commandBytes_) {
            refused_ = true;
            refusal_ = "claims values beyond its end";
        }
        command_.reset();
        commandBytes_ = 0;
    }
}

bool DcmCommandGuard::feed(const unsigned char* data, std::size_t size) {
    std::size_t at = 0;
    while (at < size && !refused_) {
        if (pduLeft_ == 0) {
            pduHeader_[pduHeaderLength_++] = data[at++];
            if (pduHeaderLength_ == sizeof(pduHeader_)) {
                pduHeaderLength_ = 0;
                pduType_ = pduHeader_[0];
                // The PDU length is big endian from the header's third byte; the PDV state is
                // reset, so a value item cut off by its PDU's end is not continued in the next.
                pduLeft_ = bigEndian32(pduHeader_ + 2);
                pdvHeaderLength_ = 0;
                pdvLeft_ = 0;
            }
            continue;
        }
        if (pduType_ != kDataPdu) {
            const std::size_t pass = std::min(pduLeft_, size - at);
            pduLeft_ -= pass;
            at += pass;
            continue;
        }
        // A presentation data value item: its length, its context and its control header (bit
        // 0: a command fragment, bit 1: the last fragment), then the fragment.
        if (pdvLeft_ == 0) {
            pdvHeader_[pdvHeaderLength_++] = data[at++];
            --pduLeft_;
            if (pdvHeaderLength_ == sizeof(pdvHeader_)) {
                pdvHeaderLength_ = 0;
                const std::size_t length = bigEndian32(pdvHeader_);
                // The item length counts the context byte and the control header: 74 leaves 72
                // bytes of fragment; 2 or less leaves none and ends the value at once.
                pdvLeft_ = length > 2 ? length - 2 : 0;
                commandFragment_ = (pdvHeader_[5] & 0x01) != 0;
                lastFragment_ = (pdvHeader_[5] & 0x02) != 0;
                if (pdvLeft_ == 0) {
                    endOfValue();
                }
            }
            continue;
        }
        // A fragment is never read past its PDU's end nor past this piece.
        const std::size_t take = std::min({pdvLeft_, pduLeft_, size - at});
        if (commandFragment_) {
            if (!command_) {
                // Each command starts a fresh walk in implicit VR little endian, the encoding of
                // commands.
                command_.emplace(DataSetHeaders::Encoding::ImplicitLittle);
            }
            command_->feed(data + at, take);
            commandBytes_ += take;
            switch (command_->verdict()) {
            case DataSetHeaders::Verdict::NestsTooDeep:
                refused_ = true;
                refusal_ = DataSetHeaders::nestingRefusal();
                break;
            case DataSetHeaders::Verdict::MostlyIrregular:
                refused_ = true;
                refusal_ = "is mostly elements out of order, of no standard VR, out of place or "
                           "empty items";
                break;
            case DataSetHeaders::Verdict::HoldsDirectoryRecords:
                refused_ = true;
                refusal_ = "holds directory records (0004,1220)";
                break;
            case DataSetHeaders::Verdict::Sound:
                break;
            }
        }
        at += take;
        pdvLeft_ -= take;
        pduLeft_ -= take;
        if (pdvLeft_ == 0) {
            endOfValue();
        }
    }
    return !refused_;
}

}  // namespace dcmSDK
