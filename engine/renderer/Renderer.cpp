/*
 * Sorts queued render commands and runs them through a backend. Commands enter the RenderQueue
 * named by the innermost pushed group, and each queue files them into five sub-queues by 3D
 * transparency or by the sign of their global order. `render` sorts every queue, then walks queue
 * 0 one sub-queue at a time: it applies a depth and blend state before each sub-queue and flushes
 * after it. Other queues are reached only through group commands. Scissor commands and the
 * optional pass scissor share one stack of intersected rectangles, and `clean` empties the queues
 * and that stack after every `render`. All backend calls go through `backend()`, which prefers a
 * diversion over the owned backend.
 */
#include "engine/renderer/Renderer.h"

#include <algorithm>

#include "engine/math/Vec4.h"

#include "engine/2d/Camera.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/GroupCommand.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/ScissorCommand.h"
#include "engine/renderer/TrianglesCommand.h"

namespace cocos2d {

// 3D commands are filed by transparency alone, whatever their global order. 2D commands are filed
// by the sign of their global order, so -1 goes to GLOBALZ_NEG, 0 to GLOBALZ_ZERO and 2.5 to
// GLOBALZ_POS.
void RenderQueue::push_back(RenderCommand* command) {
    if (command->is3D()) {
        _commands[command->isTransparent() ? TRANSPARENT_3D : OPAQUE_3D].push_back(command);
    } else if (command->getGlobalOrder() < 0.0f) {
        _commands[GLOBALZ_NEG].push_back(command);
    } else if (command->getGlobalOrder() > 0.0f) {
        _commands[GLOBALZ_POS].push_back(command);
    } else {
        _commands[GLOBALZ_ZERO].push_back(command);
    }
}

size_t RenderQueue::size() const {
    size_t total = 0;
    for (const auto& commands : _commands) {
        total += commands.size();
    }
    return total;
}

// GLOBALZ_ZERO and OPAQUE_3D keep insertion order. The stable sorts keep insertion order among
// equal keys, so two commands at -1 run in the order they were added.
void RenderQueue::sort() {
    const auto byGlobalOrder = [](const RenderCommand* a, const RenderCommand* b) {
        return a->getGlobalOrder() < b->getGlobalOrder();
    };
    std::stable_sort(_commands[GLOBALZ_NEG].begin(), _commands[GLOBALZ_NEG].end(), byGlobalOrder);
    std::stable_sort(_commands[GLOBALZ_POS].begin(), _commands[GLOBALZ_POS].end(), byGlobalOrder);
    std::stable_sort(_commands[TRANSPARENT_3D].begin(), _commands[TRANSPARENT_3D].end(),
                     [](const RenderCommand* a, const RenderCommand* b) {
                         return a->getDepth() > b->getDepth();
                     });
}

void RenderQueue::clear() {
    for (auto& commands : _commands) {
        commands.clear();
    }
}

// Queue 0 is the main queue, and the stack's bottom entry 0 sends commands there when no group is
// open.
Renderer::Renderer() : _backend(std::make_unique<RecordingRendererBackend>()) {
    _renderGroups.emplace_back();
    _commandGroupStack.push_back(0);
}

Renderer::~Renderer() = default;

void Renderer::addCommand(RenderCommand* command) {
    addCommand(command, _commandGroupStack.back());
}

// Null commands, ids outside the created queues, and commands added while `render` runs are
// dropped without notice rather than queued.
void Renderer::addCommand(RenderCommand* command, int renderQueueID) {
    if (command == nullptr || renderQueueID < 0 ||
        static_cast<size_t>(renderQueueID) >= _renderGroups.size() || _isRendering) {
        return;
    }
    _renderGroups[static_cast<size_t>(renderQueueID)].push_back(command);
}

void Renderer::pushGroup(int renderQueueID) {
    // The id is not checked here; an invalid id only makes later `addCommand` calls drop their
    // commands.
    _commandGroupStack.push_back(renderQueueID);
}

void Renderer::popGroup() {
    // The main queue stays at the bottom whatever the callers do.
    if (_commandGroupStack.size() > 1) {
        _commandGroupStack.pop_back();
    }
}

int Renderer::createRenderQueue() {
    _renderGroups.emplace_back();
    // The new queue's index, so the first call returns 1.
    return static_cast<int>(_renderGroups.size() - 1);
}

RenderQueueState Renderer::state2D() const {
    RenderQueueState state;
    // Depth test and depth write for 2D follow `setDepthTest` together; blending is always on.
    state.depthTest = _isDepthTestFor2D;
    state.depthWrite = _isDepthTestFor2D;
    state.blend = true;
    return state;
}

void Renderer::applyState(const RenderQueueState& state) {
    backend().setQueueState(state);
}

void Renderer::render() {
    _isRendering = true;
    // Other queues are reached only through group commands in queue 0, so with queue 0 empty
    // nothing is drawn, yet `clean` still empties them all.
    if (_renderGroups[0].size() > 0) {
        for (auto& queue : _renderGroups) {
            queue.sort();
        }
        if (_hasPassScissor) {
            // The pass rectangle is pushed as the bottom of the stack so that every inner scissor
            // is intersected with it and an inner end restores it instead of turning scissoring
            // off.
            _scissorStack.push_back(_passScissor);
            backend().setScissor(true, _passScissor);
        }
        visitRenderQueue(_renderGroups[0]);
        if (_hasPassScissor) {
            backend().setScissor(false, Rect::ZERO);
        }
        // Leave the state as 2D drawing expects it.
        applyState(state2D());
    }
    _isRendering = false;
    // This drops the pass scissor too, so it applies to one `render` only.
    clean();
}

void Renderer::clean() {
    for (auto& queue : _renderGroups) {
        queue.clear();
    }
    _scissorStack.clear();
    _hasPassScissor = false;
}

void Renderer::setPassScissor(const Rect& rect) {
    _passScissor = rect;
    _hasPassScissor = true;
}

void Renderer::visitRenderQueue(RenderQueue& queue) {
    struct Part {
        RenderQueue::QUEUE_GROUP group;
        RenderQueueState state;
    };
    RenderQueueState opaque3D;
    opaque3D.depthTest = true;
    opaque3D.depthWrite = true;
    opaque3D.blend = false;
    RenderQueueState transparent3D;
    transparent3D.depthTest = true;
    transparent3D.depthWrite = false;
    transparent3D.blend = true;
    const Part parts[] = {
        {RenderQueue::GLOBALZ_NEG, state2D()},        {RenderQueue::OPAQUE_3D, opaque3D},
        {RenderQueue::TRANSPARENT_3D, transparent3D}, {RenderQueue::GLOBALZ_ZERO, state2D()},
        {RenderQueue::GLOBALZ_POS, state2D()},
    };
    // The array order fixes the run order of the sub-queues. Empty parts are skipped without a
    // state change. The flush after each part draws any batched triangles under that part's state
    // before the next state is applied.
    for (const Part& part : parts) {
        const auto& commands = queue.getSubQueue(part.group);
        if (commands.empty()) {
            continue;
        }
        applyState(part.state);
        for (RenderCommand* command : commands) {
            processRenderCommand(command);
        }
        backend().flush();
    }
}

void Renderer::processRenderCommand(RenderCommand* command) {
    switch (command->getType()) {
    case RenderCommand::Type::TRIANGLES_COMMAND:
        backend().drawTriangles(*static_cast<TrianglesCommand*>(command));
        break;
    case RenderCommand::Type::CUSTOM_COMMAND:
        // Every command kind except triangles flushes first, so pending batched triangles are
        // drawn before custom code runs, before a nested queue changes state, and before a scissor
        // change.
        backend().flush();
        backend().executeCustom(*static_cast<CustomCommand*>(command));
        break;
    case RenderCommand::Type::GROUP_COMMAND: {
        backend().flush();
        const int id = static_cast<GroupCommand*>(command)->getRenderQueueID();
        // Id 0 is refused, which keeps a group command from walking the main queue again.
        if (id > 0 && static_cast<size_t>(id) < _renderGroups.size()) {
            visitRenderQueue(_renderGroups[static_cast<size_t>(id)]);
        }
        break;
    }
    case RenderCommand::Type::SCISSOR_COMMAND: {
        backend().flush();
        auto* scissor = static_cast<ScissorCommand*>(command);
        if (scissor->isBegin()) {
            Rect rect = scissor->getRect();
            // The new region is cut to the enclosing one. For example, outer (0,0,100,100) and
            // inner (50,50,100,100) give (50,50,50,50), and disjoint rectangles give zero width or
            // height.
            if (!_scissorStack.empty()) {
                const Rect& outer = _scissorStack.back();
                const float minX = std::max(rect.getMinX(), outer.getMinX());
                const float minY = std::max(rect.getMinY(), outer.getMinY());
                const float maxX = std::min(rect.getMaxX(), outer.getMaxX());
                const float maxY = std::min(rect.getMaxY(), outer.getMaxY());
                rect = Rect(minX, minY, std::max(0.0f, maxX - minX), std::max(0.0f, maxY - minY));
            }
            _scissorStack.push_back(rect);
            backend().setScissor(true, rect);
        } else if (!_scissorStack.empty()) {
            _scissorStack.pop_back();
            if (_scissorStack.empty()) {
                backend().setScissor(false, Rect::ZERO);
            } else {
                backend().setScissor(true, _scissorStack.back());
            }
        }
        break;
    }
    case RenderCommand::Type::UNKNOWN_COMMAND:
        break;
    }
}

void Renderer::clear() {
    backend().clear(true, true);
}

void Renderer::clearDepth() {
    backend().clear(false, true);
}

void Renderer::setViewport(const Rect& viewport) {
    backend().setViewport(viewport);
}

bool Renderer::checkVisibility(const Mat4& transform, const Size& size) const {
    // Without a visiting camera, every node counts as visible.
    const Camera* camera = Camera::getVisitingCamera();
    if (camera == nullptr) {
        return true;
    }
    Mat4 clip;
    Mat4::multiply(camera->getViewProjectionMatrix(), transform, &clip);
    const Vec3 corners[4] = {Vec3(0.0f, 0.0f, 0.0f), Vec3(size.width, 0.0f, 0.0f),
                             Vec3(0.0f, size.height, 0.0f), Vec3(size.width, size.height, 0.0f)};
    // Outside when all corners lie beyond one and the same plane of the view volume.
    int outside[6] = {0, 0, 0, 0, 0, 0};
    // The four corners of the local rectangle, at z 0, are taken into clip space. Each corner is
    // counted against the six planes -w ≤ x, y, z ≤ w.
    for (const Vec3& corner : corners) {
        Vec4 p;
        clip.transformVector(Vec4(corner.x, corner.y, corner.z, 1.0f), &p);
        outside[0] += p.x < -p.w ? 1 : 0;
        outside[1] += p.x > p.w ? 1 : 0;
        outside[2] += p.y < -p.w ? 1 : 0;
        outside[3] += p.y > p.w ? 1 : 0;
        outside[4] += p.z < -p.w ? 1 : 0;
        outside[5] += p.z > p.w ? 1 : 0;
    }
    for (int count : outside) {
        // Culled only when all four corners fail the same plane; for example, every corner with x
        // > w gives outside[1] == 4. Corners beyond different planes keep the node.
        if (count == 4) {
            return false;
        }
    }
    return true;
}

RendererBackend& Renderer::backend() const {
    return _diversion != nullptr ? *_diversion : *_backend;
}

void Renderer::setBackend(std::unique_ptr<RendererBackend> backend) {
    // A null argument installs a new recording backend, so `backend()` always has an object to
    // return when no diversion is set.
    _backend = backend ? std::move(backend) : std::make_unique<RecordingRendererBackend>();
}

}  // namespace cocos2d
