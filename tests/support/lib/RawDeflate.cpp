/*
 * Produces a raw deflate stream with zlib. append feeds input without flushing, and finish flushes
 * and ends the stream. Both go through pump, which collects output into compressed_ through a
 * fixed 1 MiB buffer.
 */
#include "tests/support/lib/RawDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

namespace bvtest {

RawDeflate::RawDeflate() : stream_(std::make_unique<z_stream_s>()), out_(1 << 20) {
    // Negative window bits ask zlib for raw deflate with no header or trailer; level 9 and memory
    // level 9 are the maxima.
    ok_ = deflateInit2(stream_.get(), 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) == Z_OK;
}

RawDeflate::~RawDeflate() {
    if (ok_) {
        deflateEnd(stream_.get());
    }
}

void RawDeflate::append(const void* data, std::size_t size) {
    pump(data, size, Z_NO_FLUSH);
}

std::string RawDeflate::finish() {
    pump(nullptr, 0, Z_FINISH);
    return std::move(compressed_);
}

std::string RawDeflate::zeros(std::size_t bytes) {
    RawDeflate deflate;
    const std::vector<unsigned char> zeros(1 << 20, 0);
    for (std::size_t left = bytes; left > 0;) {
        const std::size_t now = std::min(left, zeros.size());
        deflate.append(zeros.data(), now);
        left -= now;
    }
    return deflate.finish();
}

void RawDeflate::pump(const void* data, std::size_t size, int flush) {
    stream_->next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream_->avail_in = static_cast<uInt>(size);
    // A filled buffer means deflate may hold more output, so it is called again until some room is
    // left.
    do {
        stream_->next_out = out_.data();
        stream_->avail_out = static_cast<uInt>(out_.size());
        deflate(stream_.get(), flush);
        compressed_.append(reinterpret_cast<char*>(out_.data()), out_.size() - stream_->avail_out);
    } while (stream_->avail_out == 0);
}

}  // namespace bvtest
