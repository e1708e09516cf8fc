/*
 * Builds and sends the discovery answers a test feeds the program's discovery port. discoveryText
 * sets the answer's JSON fields one by one. DiscoverySender Base64-encodes a text and sends it as
 * one UDP datagram to loopback on its port, from a socket it opens when built and closes when
 * destroyed.
 */
#include "tests/support/studydb/DiscoverySender.h"

#include "engine/base/Base64.h"
#include "toolkit/core/UIJson.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bvtest {

std::string discoveryText(const std::string& appid, const std::string& name,
                          const std::string& ip) {
    std::string text;
    NSUI::UIJson::setString(text, "ip", ip);
    NSUI::UIJson::setString(text, "name", name);
    NSUI::UIJson::setString(text, "command", "response");
    NSUI::UIJson::setString(text, "device", "2");
    NSUI::UIJson::setString(text, "appid", appid);
    NSUI::UIJson::setString(text, "msg", "dicom_node_recognize");
    return text;
}

DiscoverySender::DiscoverySender(std::uint16_t port)
    : socket_(socket(AF_INET, SOCK_DGRAM, 0)), port_(port) {}

DiscoverySender::~DiscoverySender() {
    close(socket_);
}

void DiscoverySender::send(const std::string& text) const {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    // htonl and htons put the loopback address and the port into the network byte order
    // sockaddr_in needs.
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(port_);
    const std::string datagram = cocos2d::safeBase64EncodeString(text);
    sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&target),
           sizeof(target));
}

}  // namespace bvtest
