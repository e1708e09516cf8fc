/*
 * A render command that runs a stored callback and collects, for each frame, the byte ranges and
 * state words the callback declares it draws from.
 */
#include "engine/renderer/CustomCommand.h"

namespace cocos2d {

CustomCommand::CustomCommand() {
    _type = Type::CUSTOM_COMMAND;
}

void CustomCommand::init(float globalZOrder, const Mat4& modelViewTransform, uint32_t flags) {
    RenderCommand::init(globalZOrder, modelViewTransform, flags);
    _bytes.clear();
    _states.clear();
    _declared = false;
}

void CustomCommand::init(float globalZOrder) {
    init(globalZOrder, Mat4::IDENTITY, 0);
}

void CustomCommand::declareBytes(const void* data, size_t size) {
    // A null or empty range is not kept, yet it still marks the command as declared.
    if (data != nullptr && size > 0) {
        _bytes.push_back({data, size});
    }
    _declared = true;
}

void CustomCommand::declareState(uint64_t state) {
    _states.push_back(state);
    _declared = true;
}

void CustomCommand::execute() const {
    if (func) {
        func();
    }
}

}  // namespace cocos2d
