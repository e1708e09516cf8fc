/*
 * Collects points, line segments and triangles in three growable vertex arrays on the CPU, and
 * draws each non-empty array with its own GL program at render time. The drawPoint, drawLine,
 * drawPolygonOutline and drawEllipse calls reserve room with ensureRoom, append vertices and mark
 * the array dirty. draw queues one custom command per non-empty array, and each command's function
 * uploads a dirty array to its GL buffer before drawing it. clear empties all three arrays without
 * freeing them, and init must run first because it allocates the arrays and creates their GL
 * buffers.
 */
#include "imagesdk/render/isDrawNode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/renderer/GLDrawing.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"

namespace isImageSDK {

namespace {

// Starting capacities, in vertices, that init reserves for the triangle, point and line arrays.
constexpr int kTriangleVertices = 512;
constexpr int kPointVertices = 64;
constexpr int kLineVertices = 256;
// There is one more point than steps, so 51 points at a fiftieth of a turn span the full turn and
// the last point repeats the first.
constexpr int kEllipsePoints = 51;
// 2 pi / 50.
constexpr float kEllipseStep = 0.12566371f;

}  // namespace

// The arrays come from realloc in ensureRoom, so they are released with free rather than delete.
isDrawNode::~isDrawNode() {
    std::free(triangles.vertices);
    std::free(points.vertices);
    std::free(lines.vertices);
}

bool isDrawNode::init() {
    if (!Node::init()) {
        return false;
    }
    blendFunc = cocos2d::BlendFunc::ALPHA_PREMULTIPLIED;
    setGLProgramState(cocos2d::GLProgramState::getOrCreateWithGLProgramName(
        cocos2d::GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR));
    // Each array gets its starting room and a GL buffer of that full capacity. The dirty flag is
    // set so that the first draw uploads the array.
    const std::pair<Buffer*, int> buffers[] = {
        {&triangles, kTriangleVertices}, {&points, kPointVertices}, {&lines, kLineVertices}};
    for (const auto& [buffer, least] : buffers) {
        if (!ensureRoom(*buffer, least)) {
            return false;
        }
        buffer->gl.create(buffer->capacity);
        buffer->dirty = true;
    }
    removeCameraMask(static_cast<unsigned short>(cocos2d::CameraFlag::DEFAULT), true);
    return true;
}

// Makes sure the buffer can take more vertices beyond its count, growing by at least doubling and
// never past kMaxVertices. It returns false, leaving the buffer unchanged, for a negative request,
// for a total that would pass the cap, or when realloc fails.
bool isDrawNode::ensureRoom(Buffer& buffer, int more) {
    // The check is written as count > max - more rather than count + more > max, so the sum can
    // never overflow int.
    if (more < 0 || buffer.count > kMaxVertices - more) {
        return false;
    }
    if (buffer.capacity >= buffer.count + more) {
        return true;
    }
    // Growth adds the larger of the request and the current capacity, computed in long long. With
    // capacity 512 and count 510, a request of 4 grows to 1024 and a request of 600 grows to 1112.
    // The first check keeps count + more within kMaxVertices, so clamping still leaves enough
    // room.
    const long long grown =
        static_cast<long long>(buffer.capacity) + std::max(more, buffer.capacity);
    const int capacity = static_cast<int>(std::min<long long>(grown, kMaxVertices));
    // realloc keeps the old block when it fails, so the buffer stays intact and usable when false
    // is returned.
    void* vertices =
        std::realloc(buffer.vertices, static_cast<size_t>(capacity) * sizeof(cocos2d::V3F_C4B_T2F));
    if (vertices == nullptr) {
        return false;
    }
    buffer.vertices = static_cast<cocos2d::V3F_C4B_T2F*>(vertices);
    buffer.capacity = capacity;
    return true;
}

void isDrawNode::append(Buffer& buffer, const cocos2d::Vec3& position,
                        const cocos2d::Color4B& colour, float u) {
    // There is no bounds check here, so every caller reserves room with ensureRoom before
    // appending.
    cocos2d::V3F_C4B_T2F& vertex = buffer.vertices[buffer.count++];
    vertex.vertices = position;
    vertex.colors = colour;
    vertex.texCoords = {u, 0.0f};
}

void isDrawNode::drawPoint(const cocos2d::Vec3& position, float size,
                           const cocos2d::Color4F& colour) {
    if (!ensureRoom(points, 1)) {
        return;
    }
    // The point size is stored as the u texture coordinate of the vertex.
    append(points, position, cocos2d::Color4B(colour), size);
    points.dirty = true;
}

void isDrawNode::drawLine(const cocos2d::Vec3& from, const cocos2d::Vec3& to,
                          const cocos2d::Color4F& colour) {
    if (!ensureRoom(lines, 2)) {
        return;
    }
    const cocos2d::Color4B bytes(colour);
    append(lines, from, bytes, 0.0f);
    append(lines, to, bytes, 0.0f);
    lines.dirty = true;
}

void isDrawNode::drawPolygonOutline(const cocos2d::Vec3* polygon, int n,
                                    const cocos2d::Color4F& colour) {
    // The limit on n keeps 2 * n from overflowing before ensureRoom runs. Nothing is appended when
    // any check fails.
    if (polygon == nullptr || n <= 0 || n > kMaxVertices / 2 || !ensureRoom(lines, 2 * n)) {
        return;
    }
    const cocos2d::Color4B bytes(colour);
    // Each edge is its own pair of vertices for line-list drawing, and (i + 1) % n closes the
    // shape: for n = 3 the pairs are 0-1, 1-2 and 2-0.
    for (int i = 0; i < n; ++i) {
        append(lines, polygon[i], bytes, 0.0f);
        append(lines, polygon[(i + 1) % n], bytes, 0.0f);
    }
    lines.dirty = true;
}

void isDrawNode::drawEllipse(const cocos2d::Vec3& centre, const cocos2d::Vec3& axis1,
                             const cocos2d::Vec3& axis2, float radius, float startAngle,
                             int /*segments*/, bool /*lineToCentre*/, float scaleX, float scaleY,
                             const cocos2d::Color4F& colour) {
    cocos2d::Vec3 outline[kEllipsePoints];
    for (int i = 0; i < kEllipsePoints; ++i) {
        // Each point is centre + (axis1 * scaleX cos a + axis2 * scaleY sin a) * radius, with a
        // going from startAngle through one full turn.
        const float angle = float(i) * kEllipseStep + startAngle;
        outline[i] =
            centre +
            (axis1 * (scaleX * std::cos(angle)) + axis2 * (scaleY * std::sin(angle))) * radius;
    }
    drawPolygonOutline(outline, kEllipsePoints, colour);
}

void isDrawNode::clear() {
    // Counts drop to zero, but the memory and the GL buffers stay for reuse. The dirty flag makes
    // the next draw upload again, and lineWidth returns to 4.
    for (Buffer* buffer : {&triangles, &points, &lines}) {
        buffer->count = 0;
        buffer->dirty = true;
    }
    lineWidth = 4;
}

// Queues up to three custom commands, one per non-empty array, between the scissor begin and end.
// The GL work happens later, when the renderer runs each command's func.
void isDrawNode::draw(cocos2d::Renderer* renderer, const cocos2d::Mat4& transform, uint32_t flags) {
    beginScissor(renderer);
    const std::pair<Buffer*, cocos2d::CustomCommand*> commands[] = {
        {&triangles, &trianglesCommand}, {&points, &pointsCommand}, {&lines, &linesCommand}};
    for (const auto& entry : commands) {
        // Named copies: a structured binding cannot be captured by the draw function in C++17.
        Buffer* const buffer = entry.first;
        cocos2d::CustomCommand* const command = entry.second;
        if (buffer->count <= 0) {
            continue;
        }
        command->init(_globalZOrder, transform, flags);
        command->declareBytes(buffer->vertices,
                              static_cast<size_t>(buffer->count) * sizeof(cocos2d::V3F_C4B_T2F));
        command->declareState(static_cast<uint64_t>(lineWidth));
        // The primitive is picked by which array this is. The func captures this, the array
        // pointer and a copy of transform, so the node must stay alive until the queued commands
        // have run.
        const cocos2d::Primitive primitive = buffer == &triangles ? cocos2d::Primitive::TRIANGLES
                                             : buffer == &points  ? cocos2d::Primitive::POINTS
                                                                  : cocos2d::Primitive::LINES;
        command->func = [this, buffer, primitive, transform] {
            drawBuffer(*buffer, primitive, transform);
        };
        renderer->addCommand(command);
    }
    endScissor(renderer);
}

// This is the render-time half of draw. It picks the program for the primitive, sets the program's
// built-in uniforms from transform and applies the node's blending. It then uploads the array when
// dirty, draws count vertices and restores the line and point GL state.
void isDrawNode::drawBuffer(Buffer& buffer, cocos2d::Primitive primitive,
                            const cocos2d::Mat4& transform) {
    cocos2d::GLProgram* program = nullptr;
    switch (primitive) {
    case cocos2d::Primitive::TRIANGLES:
        // Triangles use the program state set in init, while points and lines take shared programs
        // from the cache. If no program is found, nothing is drawn and the dirty flag stays set.
        program = _glProgramState != nullptr ? _glProgramState->getGLProgram() : nullptr;
        break;
    case cocos2d::Primitive::POINTS:
        program = cocos2d::GLProgramCache::getInstance()->getGLProgram(
            cocos2d::GLProgram::SHADER_NAME_POSITION_COLOR_TEXASPOINTSIZE);
        break;
    case cocos2d::Primitive::LINES:
        program = cocos2d::GLProgramCache::getInstance()->getGLProgram(
            cocos2d::GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR);
        break;
    }
    if (program == nullptr) {
        return;
    }
    program->use();
    program->setUniformsForBuiltins(transform);
    cocos2d::GLDrawing::setBlending(blendFunc != cocos2d::BlendFunc::DISABLE, blendFunc);
    // A missing GL buffer is created anew at the current capacity, and the array is marked so that
    // the whole capacity is uploaded into it.
    if (!buffer.gl.isCreated()) {
        buffer.gl.create(buffer.capacity);
        buffer.dirty = true;
    }
    // A failed upload keeps the flag, so the next frame tries again.
    if (buffer.dirty && buffer.gl.upload(buffer.vertices, buffer.capacity)) {
        buffer.dirty = false;
    }
    if (primitive == cocos2d::Primitive::LINES) {
        if (dashed) {
            cocos2d::GLDrawing::setLineStipple(true, 2, 0x5555);
        }
        cocos2d::GLDrawing::setLineWidth(float(lineWidth));
    } else if (primitive == cocos2d::Primitive::POINTS) {
        cocos2d::GLDrawing::setProgramPointSize(true);
    }
    buffer.gl.draw(primitive, buffer.count);
    // Line width goes back to 1, and stipple and program point size are switched off, so later
    // draws do not inherit this node's GL state.
    if (primitive == cocos2d::Primitive::LINES) {
        if (dashed) {
            cocos2d::GLDrawing::setLineStipple(false);
        }
        cocos2d::GLDrawing::setLineWidth(1.0f);
    } else if (primitive == cocos2d::Primitive::POINTS) {
        cocos2d::GLDrawing::setProgramPointSize(false);
    }
}

}  // namespace isImageSDK
