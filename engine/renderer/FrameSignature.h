#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/renderer/RendererBackend.h"

namespace cocos2d {

// A backend that draws nothing and sums up what a frame would draw: every call with its
// arguments, each command's vertices, transform, projection, program values and texture, and
// what a custom command declares it draws from (`CustomCommand::declareBytes`). Two frames with
// equal sums put the same pixels on screen, so the director draws a frame only when its sum
// differs from the last drawn one's.
//
// What a sum cannot see is taken as a change: a custom command that declares nothing, a
// program that reads the time, and any texture upload since the last frame (uploads are
// counted process-wide).
//
// With a target, every call is summed and then passed on to it: a frame known to need drawing
// is drawn and summed in one pass.
class FrameSignature : public RendererBackend {
public:
    // Starts a new frame's sum.
    void reset();
    // Where the calls go on to once summed; null (the default) draws nothing. Not owned.
    void setTarget(RendererBackend* target) { _target = target; }
    uint64_t value() const { return _hash; }
    // Whether the frame holds something the sum cannot see: such a frame is always drawn.
    bool isVolatile() const { return _volatile; }

    void add(const void* data, size_t size);
    template <typename T> void addValue(const T& value) { add(&value, sizeof(value)); }

    void clear(bool colorBuffer, bool depthBuffer) override;
    void setViewport(const Rect& viewport) override;
    void setQueueState(const RenderQueueState& state) override;
    void drawTriangles(const TrianglesCommand& command) override;
    void executeCustom(const CustomCommand& command) override;
    void setScissor(bool enabled, const Rect& rect) override;
    void flush() override;

private:
    enum class Call : uint8_t { CLEAR, VIEWPORT, QUEUE_STATE, TRIANGLES, CUSTOM, SCISSOR };

    void addCall(Call call) { addValue(call); }
    void addRect(const Rect& rect);
    // The projection the drawing code reads when the command runs.
    void addProjection();
    void sumTriangles(const TrianglesCommand& command);
    void sumCustom(const CustomCommand& command);

    RendererBackend* _target = nullptr;
    uint64_t _hash = 0;
    bool _volatile = false;
};

}  // namespace cocos2d
