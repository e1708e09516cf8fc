#pragma once

#include <dcmtk/ofstd/ofcond.h>

#include <cstddef>
#include <memory>

class DcmDataset;
struct T_ASC_Association;

namespace dcmSDK {

// Receives the small data set that follows a command from a peer (a query's answer) into memory
// and hands it to DCMTK's parser only once it is whole and its element headers (DataSetHeaders)
// proved it sound: it nests no deeper than DCMTK's recursive reader can go, and no value claims
// bytes past its end. The headers are walked as the bytes arrive, so a data set that grows past
// kMaxBytes, or whose header claims a value longer than that, is refused at once: the caller
// aborts the association rather than take the rest.
class DcmDataSetReceiver {
public:
    // An identifier of a study or series takes a few KB; this is generous.
    static const std::size_t kMaxBytes = 256 * 1024;

    // The data set of the command received on `context`, in that context's transfer syntax.
    static OFCondition receive(T_ASC_Association* association, unsigned char context,
                               int timeoutSeconds, std::unique_ptr<DcmDataset>& dataSet);
};

}  // namespace dcmSDK
