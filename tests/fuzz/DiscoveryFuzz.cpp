// One discovery datagram as a peer on the local network sends it: cut at its first zero byte and
// at the receive buffer's size as the UDP endpoint receives it, Base64-decoded, its fields read as
// the discovery endpoint reads a message, and the peer record it makes of them read back as the
// node list reads it.
#include "engine/base/Base64.h"
#include "toolkit/core/UIJson.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The discovery endpoint's receive buffer.
const std::size_t kReceiveBuffer = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t received = size < kReceiveBuffer ? size : kReceiveBuffer;
    const auto* bytes = reinterpret_cast<const char*>(data);
    const std::size_t length = received == 0 ? 0 : strnlen(bytes, received);
    const std::string text = cocos2d::safeBase64DecodeString(std::string(bytes, length));
    if (text.empty()) {
        return 0;
    }
    // The endpoint hands the text on as a C string.
    const std::string message = text.c_str();
    using NSUI::UIJson;
    const std::string ip = UIJson::getString(message, "ip");
    const std::string name = UIJson::getString(message, "name");
    UIJson::getString(message, "command");
    const std::string device = UIJson::getString(message, "device");
    std::string appid = UIJson::getString(message, "appid");
    UIJson::getString(message, "userid");
    UIJson::getString(message, "msg");
    if (appid.empty()) {
        appid = name + ip;
    }
    std::string peer;
    UIJson::setString(peer, "ip", ip);
    UIJson::setString(peer, "name", name);
    UIJson::setString(peer, "device", device);
    UIJson::setString(peer, "appid", appid);
    UIJson::getInt(peer, "device", 5);
    for (const char* key : {"ip", "name", "appid"}) {
        UIJson::getString(peer, key);
    }
    return 0;
}
