/*
 * Works out which fragments of a pixel sequence belong to each frame and copies each frame's
 * fragments into one buffer; the starts that startsByCount finds are what join takes.
 */
#include "dcmsdk/internal/EncapsulatedFrames.h"

namespace dcmSDK {

bool EncapsulatedFrames::startsByCount(std::size_t fragments, std::uint32_t frames,
                                       std::vector<std::size_t>& starts) {
    // A single frame starts at fragment 0 whatever the fragment count, so join gives it every
    // fragment.
    if (frames == 1) {
        starts.push_back(0);
        return true;
    }
    if (fragments != frames) {
        return false;
    }
    for (std::size_t i = 0; i < fragments; ++i) {
        starts.push_back(i);
    }
    return true;
}

void EncapsulatedFrames::join(const std::vector<Fragment>& fragments,
                              const std::vector<std::size_t>& starts,
                              std::vector<std::vector<std::uint8_t>>& out) {
    for (std::size_t f = 0; f < starts.size(); ++f) {
        // With starts {0, 2, 5} and 7 fragments, the frames take fragments 0-1, 2-4 and 5-6.
        const std::size_t end = f + 1 < starts.size() ? starts[f + 1] : fragments.size();
        std::vector<std::uint8_t> joined;
        for (std::size_t i = starts[f]; i < end; ++i) {
            // An empty fragment may have no bytes at all to point at.
            if (fragments[i].size > 0) {
                joined.insert(joined.end(), fragments[i].data,
                              fragments[i].data + fragments[i].size);
            }
        }
        out.push_back(std::move(joined));
    }
}

}  // namespace dcmSDK
