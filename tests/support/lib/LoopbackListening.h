#pragma once

namespace bvtest {

// Whether something listens on the loopback port: a TCP connection to it is taken (and closed
// at once).
bool loopbackListening(int port);

}  // namespace bvtest
