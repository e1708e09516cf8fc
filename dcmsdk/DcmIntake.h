#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <system_error>

namespace dcmSDK {

// What the library that files a storage node's objects decides for each sound object the node
// received, so that it acknowledges only what will be kept and never takes in more than the
// library keeps up with: past its bound a session waits for room, its sender waiting for the
// answer, and is refused only when no room comes within the library's bound on that wait.
struct DcmIntake {
    struct Admission {
        // Equal to what the library will keep of the object: the partial file is gone, and the
        // object is acknowledged without a record.
        bool held = false;
        // No room: the library has as many objects waiting to be filed as it takes. The partial
        // file is as it was.
        bool noRoom = false;
        // Otherwise the name the object took in its series folder, or empty with error set.
        std::string placed;
        std::error_code error;
    };

    // Decides for the partial file of object `name` whose series folder is root + folder
    // (without a trailing separator), at once. Null: the object is placed after the copies the
    // folder holds, and nothing is refused.
    std::function<Admission(const std::string& partial, const std::string& root,
                            const std::string& folder, const std::string& name)>
        admit;
    // Waits, without polling, until the library may have room again: true then (the object is
    // admitted anew), false once the library's bound on the wait of an object that began waiting
    // at `since` has passed, or `stopping` is set. Null: an object without room is refused at
    // once as "out of resources" (0xA700).
    std::function<bool(std::chrono::steady_clock::time_point since,
                       const std::atomic<bool>& stopping)>
        awaitRoom;
    // Wakes every awaitRoom under way so that it sees `stopping`; the node calls it as its stop
    // begins, with its control lock held, so it must only wake.
    std::function<void()> wakeWaiting;
    // The text a refusal for want of room logs, once per association.
    std::string noRoomText;
};

}  // namespace dcmSDK
