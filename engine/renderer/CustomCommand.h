#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/renderer/RenderCommand.h"

namespace cocos2d {

// A command whose drawing is a callback, run by the GL backend when the command's turn
// comes. Headless renderers record the command without running the callback.
class CustomCommand : public RenderCommand {
public:
    CustomCommand();

    // Both forms forget the declared content: its owner declares it again for each frame.
    void init(float globalZOrder, const Mat4& modelViewTransform, uint32_t flags);
    // Plain z-ordered form: identity transform, drawn as 2D.
    void init(float globalZOrder);

    void execute() const;

    // What the callback draws from besides the transform and the textures, declared anew for
    // each frame: the bytes it reads (kept by the owner until the frame is drawn) and words of
    // further state. Lets the director tell an unchanged frame; a command that declares
    // nothing counts as changed.
    void declareBytes(const void* data, size_t size);
    void declareState(uint64_t state);
    bool hasContent() const { return _declared; }

    struct Bytes {
        const void* data;
        size_t size;
    };
    const std::vector<Bytes>& getDeclaredBytes() const { return _bytes; }
    const std::vector<uint64_t>& getDeclaredStates() const { return _states; }

    std::function<void()> func;

private:
    std::vector<Bytes> _bytes;
    std::vector<uint64_t> _states;
    bool _declared = false;
};

}  // namespace cocos2d
