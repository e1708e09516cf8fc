// One discovery datagram as a peer on the local network sends it: cut at the receive buffer's size
// as the UDP endpoint receives it, read as the discovery endpoint reads a message, and the peer
// record it makes of it read back as the node list reads it.
#include "toolkit/core/UIJson.h"
#include "toolkit/net/DiscoveryMessage.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The discovery endpoint's receive buffer.
const std::size_t kReceiveBuffer = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const NSUI::DiscoveryMessage message = NSUI::DiscoveryMessage::fromDatagram(
        reinterpret_cast<const char*>(data), size < kReceiveBuffer ? size : kReceiveBuffer);
    using NSUI::UIJson;
    std::string peer;
    UIJson::setString(peer, "ip", message.ip);
    UIJson::setString(peer, "name", message.name);
    UIJson::setString(peer, "device", message.device);
    UIJson::setString(peer, "appid", message.appid);
    UIJson::getInt(peer, "device", 5);
    for (const char* key : {"ip", "name", "appid"}) {
        UIJson::getString(peer, key);
    }
    return 0;
}
