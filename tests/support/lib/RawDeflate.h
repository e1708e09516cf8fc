#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct z_stream_s;

namespace bvtest {

// A raw deflate stream (no zlib header or trailer), as a data set of the deflated transfer
// syntax travels, built from pieces handed to it in turn.
class RawDeflate {
public:
    RawDeflate();
    ~RawDeflate();
    RawDeflate(const RawDeflate&) = delete;
    RawDeflate& operator=(const RawDeflate&) = delete;

    // False when zlib refused to start the stream.
    bool ok() const { return ok_; }
    void append(const void* data, std::size_t size);
    // Ends the stream and hands over all of it.
    std::string finish();

    // The whole stream of `bytes` zero bytes.
    static std::string zeros(std::size_t bytes);

private:
    void pump(const void* data, std::size_t size, int flush);

    std::unique_ptr<z_stream_s> stream_;
    bool ok_ = false;
    std::vector<unsigned char> out_;
    std::string compressed_;
};

}  // namespace bvtest
