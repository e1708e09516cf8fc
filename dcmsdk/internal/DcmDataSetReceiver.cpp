#include "dcmsdk/internal/DcmDataSetReceiver.h"

#include "dcmsdk/internal/DataSetHeaders.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/dul.h>

#include <string>

namespace dcmSDK {

namespace {

makeOFConditionConst(kStreamCompressed, OFM_dcmnet, 0x1102, OF_error,
                     "Data set of a stream-compressed transfer syntax");
makeOFConditionConst(kClaimsBeyondEnd, OFM_dcmnet, 0x1104, OF_error,
                     "Data set claims values beyond its end");
makeOFConditionConst(kOtherContext, OFM_dcmnet, 0x1105, OF_error,
                     "Data set sent on another presentation context than its command");
makeOFConditionConst(kIrregular, OFM_dcmnet, 0x1106, OF_error,
                     "Data set is mostly elements out of order, of no standard VR, out of place "
                     "or empty items");
makeOFConditionConst(kDirectoryRecords, OFM_dcmnet, 0x1107, OF_error,
                     "Data set holds directory records (0004,1220), which only a media directory "
                     "(DICOMDIR) holds");
const unsigned short kTooLargeCode = 0x1103;

// Keeps the data set's bytes while its headers, walked as the bytes come, show it small and
// sound; after the first refusal it takes nothing more.
class BoundedAnswer {
public:
    explicit BoundedAnswer(DataSetHeaders::Encoding encoding) : headers_(encoding) {}

    // False, with the reason in status(), when these bytes make the data set refused.
    bool take(const void* buffer, std::size_t size) {
        if (refusal_.bad()) {
            return false;
        }
        if (size > kMax - bytes_.size()) {
            refuse("larger than " + std::to_string(kMax) + " bytes (refused with " +
                   std::to_string(bytes_.size()) + " held)");
            return false;
        }
        headers_.feed(static_cast<const unsigned char*>(buffer), size);
        switch (headers_.verdict()) {
        case DataSetHeaders::Verdict::NestsTooDeep:
            refusal_ = makeOFCondition(OFM_dcmnet, 0x1101, OF_error,
                                       ("Data set " + DataSetHeaders::nestingRefusal()).c_str());
            return false;
        case DataSetHeaders::Verdict::MostlyIrregular:
            refusal_ = kIrregular;
            return false;
        case DataSetHeaders::Verdict::HoldsDirectoryRecords:
            refusal_ = kDirectoryRecords;
            return false;
        case DataSetHeaders::Verdict::Sound:
            break;
        }
        if (headers_.furthestClaim() > kMax) {
            refuse("claims a value past " + std::to_string(kMax) + " bytes (refused with " +
                   std::to_string(bytes_.size() + size) + " held)");
            return false;
        }
        bytes_.append(static_cast<const char*>(buffer), size);
        return true;
    }
    OFCondition status() const { return refusal_; }

    // Once the data set is whole: a value it claims beyond its end is not there.
    OFCondition whole() const {
        if (refusal_.bad()) {
            return refusal_;
        }
        return headers_.furthestClaim() > bytes_.size() ? kClaimsBeyondEnd : EC_Normal;
    }
    const std::string& bytes() const { return bytes_; }

private:
    static const std::size_t kMax = DcmDataSetReceiver::kMaxBytes;

    void refuse(const std::string& why) {
        refusal_ = makeOFCondition(OFM_dcmnet, kTooLargeCode, OF_error,
                                   ("Answer " + why + ": more than an identifier takes").c_str());
    }

    DataSetHeaders headers_;
    std::string bytes_;
    OFCondition refusal_ = EC_Normal;
};

// The next PDV of the association, read from the network when none is left of the last PDU.
OFCondition nextPdv(T_ASC_Association* association, int timeoutSeconds, DUL_PDV& pdv) {
    if (DUL_NextPDV(&association->DULassociation, &pdv).good()) {
        return EC_Normal;
    }
    OFCondition status =
        DUL_ReadPDVs(&association->DULassociation, nullptr, DUL_NOBLOCK, timeoutSeconds);
    if (status == DUL_READTIMEOUT) {
        return DIMSE_NODATAAVAILABLE;
    }
    // DCMTK reports a PDU of data read as a condition of its own.
    if (status.bad() && status != DUL_PDATAPDUARRIVED) {
        return status;
    }
    status = DUL_NextPDV(&association->DULassociation, &pdv);
    return status.bad() ? DIMSE_READPDVFAILED : EC_Normal;
}

}  // namespace

OFCondition DcmDataSetReceiver::receive(T_ASC_Association* association, unsigned char context,
                                        int timeoutSeconds, std::unique_ptr<DcmDataset>& dataSet) {
    dataSet.reset();
    T_ASC_PresentationContext accepted;
    OFCondition status =
        ASC_findAcceptedPresentationContext(association->params, context, &accepted);
    if (status.bad()) {
        return status;
    }
    const DcmXfer xfer(accepted.acceptedTransferSyntax);
    if (xfer.getStreamCompression() != ESC_none) {
        return kStreamCompressed;
    }
    // PDV by PDV, so that the first refusal returns at once and the caller aborts the
    // association: a peer is never read to the end of an answer that is refused.
    BoundedAnswer answer(DataSetHeaders::encodingOf(xfer.isExplicitVR(), xfer.isBigEndian()));
    for (bool last = false; !last;) {
        DUL_PDV pdv{};
        status = nextPdv(association, timeoutSeconds, pdv);
        if (status.bad()) {
            return status;
        }
        if (pdv.pdvType != DUL_DATASETPDV) {
            return DIMSE_UNEXPECTEDPDVTYPE;
        }
        if (pdv.presentationContextID != context) {
            return kOtherContext;
        }
        if (!answer.take(pdv.data, pdv.fragmentLength)) {
            return answer.status();
        }
        last = pdv.lastPDV;
    }
    status = answer.whole();
    if (status.bad()) {
        return status;
    }
    const std::string& bytes = answer.bytes();
    std::unique_ptr<DcmDataset> parsed(new DcmDataset());
    DcmInputBufferStream input;
    input.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    input.setEos();
    parsed->transferInit();
    status = parsed->read(input, xfer.getXfer());
    parsed->transferEnd();
    input.releaseBuffer();
    if (status.bad()) {
        return status;
    }
    dataSet = std::move(parsed);
    return EC_Normal;
}

}  // namespace dcmSDK
