#pragma once

#include "dcmsdk/DCM_MESSAGE.h"
#include "dcmsdk/DcmIntake.h"
#include "dcmsdk/LanguageType.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

struct T_ASC_Association;
struct T_DIMSE_C_StoreRQ;

namespace dcmSDK {

// Receives the data set of one C-STORE request and files it under a root folder: first into a
// partial file in the root's ".incoming" folder, then, once it proved a sound object with valid
// UIDs within the single-buffer limit, moved into its series folder beside, never over, a file
// there (DcmFilePlacer). A refused object leaves nothing behind. Given the library's intake, the
// library decides: an object equal to the copy it will keep is acknowledged and dropped, and a
// new one waits for room while the library has as many waiting to be filed as it takes, and is
// refused when none comes.
class DcmStoreReceiver {
public:
    // Whether an object the library has no room for waits for it (through the intake's
    // awaitRoom, placed only once it has room), and what ends the wait early. By default it is
    // refused at once.
    struct RoomWait {
        bool allowed = false;
        const std::atomic<bool>* stopping = nullptr;
        // Told, without a lock, as the wait begins.
        std::function<void()> began;
    };

    struct Result {
        unsigned short status = 0;            // the C-STORE response status
        bool broken = false;                  // the association can no longer be used
        std::string path;                     // the stored file
        std::unique_ptr<DCM_MESSAGE> record;  // null for an object the library held already
        std::string error;
        // Refused for want of room in the library: logged once per association.
        bool noRoom = false;
        // The object waited for room, whatever came of it.
        bool waitedForRoom = false;
    };

    // root ends with a separator; texts without Specific Character Set are read in language.
    static Result receive(T_ASC_Association* association, unsigned char presentationContext,
                          const T_DIMSE_C_StoreRQ& request, const std::string& root,
                          LanguageType language, const DcmIntake& intake = DcmIntake());
    static Result receive(T_ASC_Association* association, unsigned char presentationContext,
                          const T_DIMSE_C_StoreRQ& request, const std::string& root,
                          LanguageType language, const DcmIntake& intake, const RoomWait& wait);
    // Sends the response to request with the result's status.
    static bool respond(T_ASC_Association* association, unsigned char presentationContext,
                        const T_DIMSE_C_StoreRQ& request, unsigned short status);

private:
    static void file(const std::string& partial, const T_DIMSE_C_StoreRQ& request,
                     const std::string& root, LanguageType language, const DcmIntake& intake,
                     const RoomWait& wait, Result& result);
};

}  // namespace dcmSDK
