#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dcmSDK {

// What the decoders of encapsulated syntaxes (RleDecoder, Jpeg2000Decoder) share: the size of a
// frame to decode, and the grouping of a pixel sequence's fragments into frames by the index of
// the fragment each frame starts at.
class EncapsulatedFrames {
public:
    struct Shape {
        unsigned rows = 0;
        unsigned columns = 0;
        unsigned samplesPerPixel = 1;
        unsigned bytesPerSample = 1;
    };

    struct Fragment {
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
    };

    // The starts when the counts alone tell them: a single frame takes every fragment, and as
    // many fragments as frames are one a frame. False, with starts left empty, otherwise.
    static bool startsByCount(std::size_t fragments, std::uint32_t frames,
                              std::vector<std::size_t>& starts);
    // Appends each frame's fragments joined, from its start up to the next frame's (the last
    // frame's up to the last fragment).
    static void join(const std::vector<Fragment>& fragments, const std::vector<std::size_t>& starts,
                     std::vector<std::vector<std::uint8_t>>& out);
};

}  // namespace dcmSDK
