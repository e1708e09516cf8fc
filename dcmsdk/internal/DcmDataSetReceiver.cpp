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
makeOFConditionConst(kIrregular, OFM_dcmnet, 0x1103, OF_error,
                     "Data set is mostly elements out of order, of no standard VR, out of place "
                     "or empty items");

// Keeps what DCMTK writes to it.
class MemoryConsumer : public DcmConsumer {
public:
    OFBool good() const override { return OFTrue; }
    OFCondition status() const override { return EC_Normal; }
    OFBool isFlushed() const override { return OFTrue; }
    offile_off_t avail() const override { return 1 << 30; }
    offile_off_t write(const void* buffer, offile_off_t length) override {
        bytes.append(static_cast<const char*>(buffer), static_cast<std::size_t>(length));
        return length;
    }
    void flush() override {}

    std::string bytes;
};

class MemoryOutputStream : public DcmOutputStream {
public:
    // The base keeps the pointer only; the consumer is made before it is used.
    MemoryOutputStream() : DcmOutputStream(&consumer_) {}
    const std::string& bytes() const { return consumer_.bytes; }

private:
    MemoryConsumer consumer_;
};

}  // namespace

OFCondition DcmDataSetReceiver::receive(T_ASC_Association* association, int timeoutSeconds,
                                        std::unique_ptr<DcmDataset>& dataSet) {
    dataSet.reset();
    MemoryOutputStream stream;
    T_ASC_PresentationContextID context = 0;
    OFCondition status = DIMSE_receiveDataSetInFile(association, DIMSE_NONBLOCKING, timeoutSeconds,
                                                    &context, &stream, nullptr, nullptr);
    if (status.bad()) {
        return status;
    }
    T_ASC_PresentationContext accepted;
    status = ASC_findAcceptedPresentationContext(association->params, context, &accepted);
    if (status.bad()) {
        return status;
    }
    const DcmXfer xfer(accepted.acceptedTransferSyntax);
    if (xfer.getStreamCompression() != ESC_none) {
        return kStreamCompressed;
    }
    const std::string& bytes = stream.bytes();
    DataSetHeaders headers(DataSetHeaders::encodingOf(xfer.isExplicitVR(), xfer.isBigEndian()));
    headers.feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    switch (headers.verdict()) {
    case DataSetHeaders::Verdict::NestsTooDeep:
        return kNesting;
    case DataSetHeaders::Verdict::MostlyIrregular:
        return kIrregular;
    case DataSetHeaders::Verdict::Sound:
        break;
    }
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
