#pragma once

#include <cstdint>
#include <string>

namespace bvtest {

// The text of a discovery answer from a copy of the program under its application id, before
// the Base64 a datagram carries it in.
std::string discoveryText(const std::string& appid, const std::string& name,
                          const std::string& ip = "10.8.0.1");

// A copy of the program as the discovery port hears it: one socket of its own on loopback.
class DiscoverySender {
public:
    explicit DiscoverySender(std::uint16_t port);
    ~DiscoverySender();
    DiscoverySender(const DiscoverySender&) = delete;
    DiscoverySender& operator=(const DiscoverySender&) = delete;

    // Sends `text` in the Base64 a datagram carries it in.
    void send(const std::string& text) const;

private:
    int socket_;
    std::uint16_t port_;
};

}  // namespace bvtest
