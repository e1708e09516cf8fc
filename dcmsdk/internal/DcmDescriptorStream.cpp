/*
 * Gives DCMTK a stream over a regular file's descriptor that reads with pread only, so each stream
 * keeps its own position and none moves the descriptor's offset. The producer serves small reads
 * from a 64 KiB buffer filled at its position and sends large reads straight to the caller.
 * newFactory hands DCMTK a factory holding the shared descriptor and the stream's file position,
 * so a later stream can read a value left on disk from the same file. The descriptor closes once
 * no stream or factory holds it.
 */
#include "dcmsdk/internal/DcmDescriptorStream.h"

#include <dcmtk/dcmdata/dcerror.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dcmSDK {

namespace {

// What one read of the file takes in: the elements of a head, or a piece of a large value.
const std::size_t kBufferBytes = 64 * 1024;

class Factory : public DcmInputStreamFactory {
public:
    // Every stream it creates, and every clone, holds another share of the descriptor and keeps
    // the file open.
    Factory(std::shared_ptr<const int> fd, offile_off_t offset)
        : fd_(std::move(fd)), offset_(offset) {}

    DcmInputStream* create() const override { return new DcmDescriptorStream(fd_, offset_); }
    DcmInputStreamFactory* clone() const override { return new Factory(fd_, offset_); }
    // What the stream stands in for.
    DcmInputStreamFactoryType ident() const override { return DFT_DcmInputFileStreamFactory; }

private:
    const std::shared_ptr<const int> fd_;
    const offile_off_t offset_;
};

}  // namespace

DcmDescriptorStream::Producer::Producer(int fd, offile_off_t offset)
    : fd_(fd), position_(offset), status_(EC_Normal) {
    struct stat info = {};
    // The size is taken once here; if fstat fails the producer is bad from the start, so avail()
    // is zero and read() returns nothing.
    if (::fstat(fd, &info) == 0) {
        size_ = info.st_size;
    } else {
        status_ = EC_InvalidStream;
    }
}

OFBool DcmDescriptorStream::Producer::good() const {
    return status_.good();
}

OFCondition DcmDescriptorStream::Producer::status() const {
    return status_;
}

OFBool DcmDescriptorStream::Producer::eos() {
    return position_ >= size_;
}

offile_off_t DcmDescriptorStream::Producer::avail() {
    // Zero on a bad producer, so skip() moves nowhere after a failure.
    return status_.good() ? std::max<offile_off_t>(0, size_ - position_) : 0;
}

bool DcmDescriptorStream::Producer::fill() {
    buffer_.resize(kBufferBytes);
    for (;;) {
        const ssize_t got =
            ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(position_));
        // An interrupted read is simply tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            status_ = EC_InvalidStream;
        }
        bufferStart_ = position_;
        // A read of zero bytes is the end of the file: nothing is buffered and false is returned,
        // with the status still good.
        buffered_ = got > 0 ? got : 0;
        return got > 0;
    }
}

offile_off_t DcmDescriptorStream::Producer::read(void* buffer, offile_off_t length) {
    if (status_.bad() || buffer == nullptr) {
        return 0;
    }
    auto* bytes = static_cast<char*>(buffer);
    offile_off_t done = 0;
    while (done < length) {
        // Buffered bytes are copied first: with 64 KiB buffered from 0 and the position at 65,530,
        // a 10-byte read copies 6 bytes, then fills again from 65,536 for the last 4.
        const bool inBuffer = position_ >= bufferStart_ && position_ < bufferStart_ + buffered_;
        if (!inBuffer && length - done >= offile_off_t(kBufferBytes)) {
            // A large value goes straight to its place.
            const ssize_t got = ::pread(fd_, bytes + done, static_cast<std::size_t>(length - done),
                                        static_cast<off_t>(position_));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // The end of the file leaves the status as it was and returns fewer bytes than asked;
            // only a failed pread makes the producer bad.
            if (got <= 0) {
                status_ = got < 0 ? OFCondition(EC_InvalidStream) : status_;
                break;
            }
            done += got;
            position_ += got;
            continue;
        }
        if (!inBuffer && !fill()) {
            break;
        }
        const offile_off_t from = position_ - bufferStart_;
        const offile_off_t now = std::min(length - done, buffered_ - from);
        std::memcpy(bytes + done, buffer_.data() + from, static_cast<std::size_t>(now));
        done += now;
        position_ += now;
    }
    return done;
}

offile_off_t DcmDescriptorStream::Producer::skip(offile_off_t length) {
    const offile_off_t skipped = std::min(length, avail());
    position_ += skipped;
    return skipped;
}

// A putback only steps the position back; bytes still in the buffer are then served from it again.
void DcmDescriptorStream::Producer::putback(offile_off_t count) {
    if (count > position_) {
        status_ = EC_PutbackFailed;
        return;
    }
    position_ -= count;
}

std::unique_ptr<DcmDescriptorStream> DcmDescriptorStream::open(int fd) {
    // The deleter closes the descriptor when its last owner, stream or factory, is destroyed.
    std::shared_ptr<const int> shared(new int(fd), [](const int* owned) {
        ::close(*owned);
        delete owned;
    });
    return std::make_unique<DcmDescriptorStream>(std::move(shared), 0);
}

// The base keeps the producer's address only; the producer is made before it is used.
DcmDescriptorStream::DcmDescriptorStream(std::shared_ptr<const int> fd, offile_off_t offset)
    : DcmInputStream(&producer_), fd_(std::move(fd)), offset_(offset), producer_(*fd_, offset) {}

DcmDescriptorStream::~DcmDescriptorStream() = default;

DcmInputStreamFactory* DcmDescriptorStream::newFactory() const {
    // Once a filter reads through the stream, tell() no longer counts bytes of the file, so no
    // factory is made.
    if (currentProducer() != &producer_) {
        return nullptr;
    }
    // tell() counts bytes from the stream's start at offset_: a stream opened at 0 that has read
    // 300 bytes makes a factory at 300.
    return new Factory(fd_, offset_ + tell());
}

}  // namespace dcmSDK
