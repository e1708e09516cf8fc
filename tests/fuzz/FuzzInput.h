#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bvfuzz {

// Reads a fuzzer's bytes as fields, front to back, little endian. Past the end every field reads
// as zero and every byte string as empty, so that any input gives a complete structure.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t u8() { return static_cast<std::uint8_t>(number(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }

    // Up to count bytes, fewer when the input ends first.
    std::vector<std::uint8_t> bytes(std::size_t count) {
        const std::size_t taken = count < remaining() ? count : remaining();
        std::vector<std::uint8_t> out(data_ + offset_, data_ + offset_ + taken);
        offset_ += taken;
        return out;
    }
    std::vector<std::uint8_t> rest() { return bytes(remaining()); }

    std::size_t remaining() const { return size_ - offset_; }

private:
    std::uint64_t number(int width) {
        std::uint64_t value = 0;
        for (int i = 0; i < width && offset_ < size_; ++i) {
            value |= static_cast<std::uint64_t>(data_[offset_++]) << (8 * i);
        }
        return value;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

}  // namespace bvfuzz
