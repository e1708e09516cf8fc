#pragma once

#include <cstdint>
#include <string>

namespace bvtest {

// An RLE Lossless RGB image (side x side, one frame in two fragments) one of whose segments stops
// at a run boundary some rows before its plane is complete: the shape of a damaged file that
// DCMTK's decoder takes with the warning that it fills the remaining pixels, and whose remaining
// bytes it then leaves as its buffer held them.
struct DamagedRle {
    std::uint16_t side = 100;
    // The segment cut short: 0 red, 1 green, 2 blue.
    int shortSegment = 2;
    // Of the plane's pixels, those the segment still gives (at least; it ends after the run that
    // reaches them).
    double keptFraction = 0.8;

    // Writes the file; false (with DCMTK's reason in error) when it cannot.
    bool write(const std::string& path, std::string* error = nullptr) const;
};

}  // namespace bvtest
