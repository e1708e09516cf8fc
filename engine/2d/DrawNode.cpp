/*
 * Collects coloured geometry on the CPU in two vertex arrays and replays all of it every frame
 * until clear empties them. Triangles hold fills and borders, and line pairs hold outlines. The
 * add and draw calls only append vertices. draw queues one custom render command per frame, and
 * its callback, onDraw, feeds both arrays to GL straight from client memory. It draws triangles
 * first and lines second, so lines land on top of fills.
 */
#include "engine/2d/DrawNode.h"

#include <cstddef>
#include <new>

#include "engine/backend/GLStateCache.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/Renderer.h"

namespace cocos2d {

namespace {

V3F_C4B_T2F vertex(const Vec2& p, const Color4B& color) {
    V3F_C4B_T2F v;
    v.vertices = Vec3(p.x, p.y, 0.0f);
    v.colors = color;
    return v;
}

// Points the position, colour and texture attributes at the interleaved vertices, with the colour
// bytes normalised so 255 reaches the shader as 1.0. With no array buffer bound, these are
// client-memory addresses, so the vector must stay unchanged until the draw call that follows.
void setPointers(const std::vector<V3F_C4B_T2F>& vertices) {
    const auto* base = reinterpret_cast<const char*>(vertices.data());
    const GLsizei stride = sizeof(V3F_C4B_T2F);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(V3F_C4B_T2F, vertices));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          base + offsetof(V3F_C4B_T2F, colors));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(V3F_C4B_T2F, texCoords));
}

}  // namespace

// Hands the node to autorelease on success and deletes it when init fails; delete on null does
// nothing, so a failed allocation also ends in nullptr.
DrawNode* DrawNode::create() {
    auto* node = new (std::nothrow) DrawNode();
    if (node != nullptr && node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

bool DrawNode::init() {
    return Node::init();
}

void DrawNode::addTriangle(const Vec2& a, const Vec2& b, const Vec2& c, const Color4B& color) {
    _triangles.push_back(vertex(a, color));
    _triangles.push_back(vertex(b, color));
    _triangles.push_back(vertex(c, color));
}

void DrawNode::drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color) {
    const Color4B c(color);
    _lines.push_back(vertex(origin, c));
    _lines.push_back(vertex(destination, c));
}

// Corners go origin, (destination.x, origin.y), destination, (origin.x, destination.y); the modulo
// joins the fourth back to the first, giving four segments, eight line vertices.
void DrawNode::drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color) {
    const Vec2 corners[] = {origin, Vec2(destination.x, origin.y), destination,
                            Vec2(origin.x, destination.y)};
    for (int i = 0; i < 4; ++i) {
        drawLine(corners[i], corners[(i + 1) % 4], color);
    }
}

void DrawNode::drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color) {
    const Color4B c(color);
    const Vec2 b(destination.x, origin.y);
    const Vec2 d(origin.x, destination.y);
    // The two triangles share the diagonal from origin to destination.
    addTriangle(origin, b, destination, c);
    addTriangle(origin, destination, d, c);
}

void DrawNode::drawPolygon(const Vec2* verts, int count, const Color4F& fillColor,
                           float borderWidth, const Color4F& borderColor) {
    if (verts == nullptr || count < 3) {
        return;
    }
    const Color4B fill(fillColor);
    if (fill.a > 0) {
        // Fans triangles out from verts[0]: 5 vertices give (0,1,2), (0,2,3), (0,3,4), count - 2
        // in all. A fully transparent fill adds none.
        for (int i = 1; i + 1 < count; ++i) {
            addTriangle(verts[0], verts[i], verts[i + 1], fill);
        }
    }
    if (borderWidth <= 0.0f) {
        return;
    }
    // Each edge becomes a band of the border width centred on the edge.
    const Color4B border(borderColor);
    const float half = borderWidth / 2.0f;
    for (int i = 0; i < count; ++i) {
        const Vec2& a = verts[i];
        const Vec2& b = verts[(i + 1) % count];
        Vec2 dir = b - a;
        const float length = dir.length();
        // A zero-length edge has no direction to normalise, so it adds no band.
        if (length <= 0.0f) {
            continue;
        }
        dir = dir / length;
        // n is the edge's normal and ext its direction, both half the border wide; ext lengthens
        // each band past both ends so neighbouring bands overlap at corners. Edge (0,0)→(10,0)
        // with width 2 gives the quad (-1,-1) to (11,1).
        const Vec2 n(-dir.y * half, dir.x * half);
        const Vec2 ext = dir * half;
        addTriangle(a - ext - n, b + ext - n, b + ext + n, border);
        addTriangle(a - ext - n, b + ext + n, a - ext + n, border);
    }
}

void DrawNode::clear() {
    _triangles.clear();
    _lines.clear();
}

void DrawNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
    if (_triangles.empty() && _lines.empty()) {
        return;
    }
    _customCommand.init(_globalZOrder, transform, flags);
    _customCommand.declareBytes(_triangles.data(), _triangles.size() * sizeof(V3F_C4B_T2F));
    _customCommand.declareBytes(_lines.data(), _lines.size() * sizeof(V3F_C4B_T2F));
    // Source factor in the upper 32 bits, destination in the lower.
    _customCommand.declareState((uint64_t(_blendFunc.src) << 32) | _blendFunc.dst);
    // The transform is copied because the command runs after draw returns.
    _customCommand.func = [this, transform] { onDraw(transform); };
    renderer->addCommand(&_customCommand);
}

void DrawNode::onDraw(const Mat4& transform) {
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(
        GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR);
    if (program == nullptr) {
        return;
    }
    program->use();
    program->setUniformsForBuiltins(transform);
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);
    // Unbinding the vertex array object and the array buffer makes the attribute pointers set
    // below read from the vectors.
    GL::bindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL::enableVertexAttribs(VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    if (!_triangles.empty()) {
        setPointers(_triangles);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(_triangles.size()));
    }
    if (!_lines.empty()) {
        setPointers(_lines);
        glLineWidth(_lineWidth);
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(_lines.size()));
    }
}

}  // namespace cocos2d
