#pragma once

#include <cstddef>
#include <functional>
#include <mutex>

namespace dcmSDK {

// What the library that files a storage node's objects tells the node, so that it acknowledges
// only what will be kept and never takes in more than the library keeps up with.
struct DcmIntake {
    // Held by the library from the commit of a deletion until its files are set aside. A received
    // object equal byte for byte to the file of its name in its series folder is dropped, and
    // acknowledged, only while the node holds it: no deletion is then under way that would take
    // the file. Null: such an object is placed beside the file as any second copy.
    std::recursive_mutex* removalLock = nullptr;
    // Announced objects the library has not filed yet; null when it does not say.
    std::function<std::size_t()> waiting;
    // Past this many waiting, a new object is refused as "out of resources" (0xA700).
    std::size_t maxWaiting = 0;
};

}  // namespace dcmSDK
