#pragma once

#include <cstddef>
#include <string>

namespace NSUI {

// What a peer's discovery message says: the fields of the JSON text a copy of the program sends
// (Base64-encoded) to announce itself or to answer a ping. Not `valid` unless its "msg" is
// "dicom_node_recognize"; a missing "appid" is the name followed by the ip.
struct DiscoveryMessage {
    bool valid = false;
    std::string ip;
    std::string name;
    std::string command;
    std::string device;
    std::string appid;
    std::string userid;

    // Reads a decoded discovery text.
    static DiscoveryMessage fromText(const char* text);
    // Reads a datagram as it arrives on the wire (see udpComm::decodeDatagram).
    static DiscoveryMessage fromDatagram(const char* bytes, std::size_t length);
};

}  // namespace NSUI
