#include "dcmsdk/internal/DcmDataSetReceiver.h"

#include "dcmsdk/internal/DataSetHeaders.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcostrma.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/dimse.h>

#include <string>

namespace dcmSDK {

namespace {

makeOFConditionConst(kNesting, OFM_dcmnet, 0x1101, OF_error,
                     "Data set nests sequences deeper than any real object (over 256 levels)");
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

// Keeps what DCMTK hands over of the data set while its headers, walked as the bytes come, show
// it small and sound; after the first refusal it takes nothing more and reports itself bad.
class BoundedConsumer : public DcmConsumer {
public:
    explicit BoundedConsumer(DataSetHeaders::Encoding encoding) : headers_(encoding) {}

    OFBool good() const override { return refusal_.good(); }
    OFCondition status() const override { return refusal_; }
    OFBool isFlushed() const override { return OFTrue; }
    offile_off_t avail() const override { return static_cast<offile_off_t>(kMax - bytes_.size()); }
    offile_off_t write(const void* buffer, offile_off_t length) override {
        if (refusal_.bad()) {
            return 0;
        }
        const auto size = static_cast<std::size_t>(length);
        if (size > kMax - bytes_.size()) {
            refuse("larger than " + std::to_string(kMax) + " bytes (refused with " +
                   std::to_string(bytes_.size()) + " held)");
            return 0;
        }
        headers_.feed(static_cast<const unsigned char*>(buffer), size);
        switch (headers_.verdict()) {
        case DataSetHeaders::Verdict::NestsTooDeep:
            refusal_ = kNesting;
            return 0;
        case DataSetHeaders::Verdict::MostlyIrregular:
            refusal_ = kIrregular;
            return 0;
        case DataSetHeaders::Verdict::HoldsDirectoryRecords:
            refusal_ = kDirectoryRecords;
            return 0;
        case DataSetHeaders::Verdict::Sound:
            break;
        }
        if (headers_.furthestClaim() > kMax) {
            refuse("claims a value past " + std::to_string(kMax) + " bytes (refused with " +
                   std::to_string(bytes_.size() + size) + " held)");
            return 0;
        }
        bytes_.append(static_cast<const char*>(buffer), size);
        return length;
    }
    void flush() override {}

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

class BoundedOutputStream : public DcmOutputStream {
public:
    // The base keeps the pointer only; the consumer is made before it is used.
    explicit BoundedOutputStream(DataSetHeaders::Encoding encoding)
        : DcmOutputStream(&consumer_), consumer_(encoding) {}
    const BoundedConsumer& consumer() const { return consumer_; }

private:
    BoundedConsumer consumer_;
};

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
    BoundedOutputStream stream(DataSetHeaders::encodingOf(xfer.isExplicitVR(), xfer.isBigEndian()));
    T_ASC_PresentationContextID received = 0;
    status = DIMSE_receiveDataSetInFile(association, DIMSE_NONBLOCKING, timeoutSeconds, &received,
                                        &stream, nullptr, nullptr);
    const BoundedConsumer& consumer = stream.consumer();
    if (consumer.status().bad()) {
        return consumer.status();
    }
    if (status.bad()) {
        return status;
    }
    if (received != context) {
        return kOtherContext;
    }
    status = consumer.whole();
    if (status.bad()) {
        return status;
    }
    const std::string& bytes = consumer.bytes();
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
