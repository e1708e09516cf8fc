#pragma once

#include <dcmtk/ofstd/ofcond.h>

#include <memory>

class DcmDataset;
struct T_ASC_Association;

namespace dcmSDK {

// Receives the data set that follows a command from a peer into memory and hands it to DCMTK's
// parser only once its element headers (DataSetHeaders) passed their rule: nesting no deeper than
// DCMTK's recursive reader can go, not mostly irregular records; another is refused with its
// reason, unparsed.
class DcmDataSetReceiver {
public:
    static OFCondition receive(T_ASC_Association* association, int timeoutSeconds,
                               std::unique_ptr<DcmDataset>& dataSet);
};

}  // namespace dcmSDK
