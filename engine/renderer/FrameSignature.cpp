/*
 * Sums every backend call of a frame into one 64-bit hash and passes each call on to an optional
 * target, with every call except flush summed first. reset starts a frame, each call feeds the sum
 * through add, and value and isVolatile are read once the frame is done. Each call begins with its
 * own tag, so equal arguments given to different calls sum differently.
 */
#include "engine/renderer/FrameSignature.h"

#include <cstring>

#include "engine/base/Director.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TrianglesCommand.h"

namespace cocos2d {

namespace {

// A word at a time: the sum tells frames apart, it guards against no adversary.
uint64_t mix(uint64_t hash, uint64_t word) {
    // The word is xored in, the result is multiplied by a fixed constant, and the high bits are
    // folded down so that every input bit reaches the low bits.
    hash ^= word;
    hash *= 0xff51afd7ed558ccdULL;
    return hash ^ (hash >> 33);
}

}  // namespace

void FrameSignature::reset() {
    _hash = 0;
    _volatile = false;
}

void FrameSignature::add(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint64_t hash = _hash;
    size_t i = 0;
    // Whole 8-byte words are copied out with memcpy, which reads unaligned data without undefined
    // behaviour.
    for (; i + sizeof(uint64_t) <= size; i += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof(word));
        hash = mix(hash, word);
    }
    // Leftover bytes are packed into a word seeded with the length, so the 3 bytes 01 02 03 give
    // 0x03010203. The length is mixed in even when no bytes are left over, so inputs of different
    // sizes differ.
    uint64_t tail = size;
    for (; i < size; ++i) {
        tail = (tail << 8) | bytes[i];
    }
    _hash = mix(hash, tail);
}

void FrameSignature::addRect(const Rect& rect) {
    // Only the four floats are summed, in a fixed order.
    const float values[] = {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
    add(values, sizeof(values));
}

void FrameSignature::addProjection() {
    const Mat4& projection =
        Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    add(projection.m, sizeof(projection.m));
}

void FrameSignature::clear(bool colorBuffer, bool depthBuffer) {
    addCall(Call::CLEAR);
    addValue(colorBuffer);
    addValue(depthBuffer);
    if (_target != nullptr) {
        _target->clear(colorBuffer, depthBuffer);
    }
}

void FrameSignature::setViewport(const Rect& viewport) {
    addCall(Call::VIEWPORT);
    addRect(viewport);
    if (_target != nullptr) {
        _target->setViewport(viewport);
    }
}

void FrameSignature::setQueueState(const RenderQueueState& state) {
    addCall(Call::QUEUE_STATE);
    addValue(state.depthTest);
    addValue(state.depthWrite);
    addValue(state.blend);
    if (_target != nullptr) {
        _target->setQueueState(state);
    }
}

// Summed before the target runs it: a custom command may upload texels when it runs, which a
// frame that is only summed never does.
void FrameSignature::drawTriangles(const TrianglesCommand& command) {
    sumTriangles(command);
    if (_target != nullptr) {
        _target->drawTriangles(command);
    }
}

void FrameSignature::executeCustom(const CustomCommand& command) {
    sumCustom(command);
    if (_target != nullptr) {
        _target->executeCustom(command);
    }
}

void FrameSignature::setScissor(bool enabled, const Rect& rect) {
    addCall(Call::SCISSOR);
    addValue(enabled);
    addRect(rect);
    if (_target != nullptr) {
        _target->setScissor(enabled, rect);
    }
}

// A flush changes nothing on screen and is not summed.
void FrameSignature::flush() {
    if (_target != nullptr) {
        _target->flush();
    }
}

void FrameSignature::sumTriangles(const TrianglesCommand& command) {
    addCall(Call::TRIANGLES);
    addProjection();
    const Mat4& mv = command.getModelViewTransform();
    add(mv.m, sizeof(mv.m));
    addValue(command.getTextureID());
    addValue(command.getBlendType().src);
    addValue(command.getBlendType().dst);
    addValue(command.getVertexCount());
    addValue(command.getIndexCount());
    // A null array adds nothing here, but its count has already been summed.
    if (command.getVertices() != nullptr) {
        add(command.getVertices(),
            static_cast<size_t>(command.getVertexCount()) * sizeof(V3F_C4B_T2F));
    }
    if (command.getIndices() != nullptr) {
        add(command.getIndices(),
            static_cast<size_t>(command.getIndexCount()) * sizeof(unsigned short));
    }
    if (GLProgramState* state = command.getGLProgramState()) {
        addValue(state->getGLProgram());
        state->addUniformsTo(*this);
        const GLProgram* program = state->getGLProgram();
        if (program != nullptr &&
            program->getBuiltinUniformLocation(GLProgram::UNIFORM_TIME) != -1) {
            // A program that reads the time draws differently every frame even with equal
            // arguments.
            _volatile = true;
        }
    }
    // The process-wide upload counter makes any upload since the last frame change the sum,
    // because texels themselves are not summed.
    addValue(Texture2D::getUploadCount());
}

void FrameSignature::sumCustom(const CustomCommand& command) {
    addCall(Call::CUSTOM);
    // When nothing is declared, only the tag is summed and the frame is marked volatile.
    if (!command.hasContent()) {
        _volatile = true;
        return;
    }
    addProjection();
    const Mat4& mv = command.getModelViewTransform();
    add(mv.m, sizeof(mv.m));
    // The command's address is summed, so identical content declared by a different command object
    // counts as a change.
    addValue(&command);
    for (const CustomCommand::Bytes& bytes : command.getDeclaredBytes()) {
        add(bytes.data, bytes.size);
    }
    for (uint64_t state : command.getDeclaredStates()) {
        addValue(state);
    }
    addValue(Texture2D::getUploadCount());
}

}  // namespace cocos2d
