/*
 * Turns a peer's discovery text into a DiscoveryMessage: fromDatagram decodes the wire bytes
 * through udpComm and hands the resulting text to fromText, which reads each field from the JSON.
 */
#include "toolkit/net/DiscoveryMessage.h"

#include "toolkit/core/UIJson.h"
#include "toolkit/net/udpComm.h"

namespace NSUI {

DiscoveryMessage DiscoveryMessage::fromText(const char* text) {
    DiscoveryMessage message;
    // Null or empty text yields a default message: not valid, every field empty.
    if (text == nullptr || text[0] == '\0') {
        return message;
    }
    const std::string received = text;
    message.ip = UIJson::getString(received, "ip");
    message.name = UIJson::getString(received, "name");
    message.command = UIJson::getString(received, "command");
    message.device = UIJson::getString(received, "device");
    message.appid = UIJson::getString(received, "appid");
    message.userid = UIJson::getString(received, "userid");
    // Example: name "ward" and ip "n1" without an appid give appid "wardn1".
    if (message.appid.empty()) {
        message.appid = message.name + message.ip;
    }
    message.valid = UIJson::getString(received, "msg") == "dicom_node_recognize";
    return message;
}

DiscoveryMessage DiscoveryMessage::fromDatagram(const char* bytes, std::size_t length) {
    return fromText(udpComm::decodeDatagram(bytes, length).c_str());
}

}  // namespace NSUI
