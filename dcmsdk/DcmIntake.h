#pragma once

#include <functional>
#include <string>
#include <system_error>

namespace dcmSDK {

// What the library that files a storage node's objects decides for each sound object the node
// received, so that it acknowledges only what will be kept and never takes in more than the
// library keeps up with.
struct DcmIntake {
    struct Admission {
        // Equal to what the library will keep of the object: the partial file is gone, and the
        // object is acknowledged without a record.
        bool held = false;
        // Refused as "out of resources" (0xA700): the library has as many objects waiting to be
        // filed as it takes. The partial file is as it was.
        bool noRoom = false;
        // Otherwise the name the object took in its series folder, or empty with error set.
        std::string placed;
        std::error_code error;
    };

    // Decides for the partial file of object `name` whose series folder is root + folder
    // (without a trailing separator). Null: the object is placed after the copies the folder
    // holds, and nothing is refused.
    std::function<Admission(const std::string& partial, const std::string& root,
                            const std::string& folder, const std::string& name)>
        admit;
    // The text a refusal for want of room logs, once per association.
    std::string noRoomText;
};

}  // namespace dcmSDK
