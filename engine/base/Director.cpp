/*
 * Runs the engine's frames and owns the services they use: the scheduler, the action manager, the
 * event dispatcher, the renderer and a texture cache made on first use. Scene calls only adjust
 * the stack's references and record a next scene; drawScene makes the switch after the frame's
 * scheduler update. With a view, a frame's visit is summed into a FrameSignature and swapped only
 * when the sum differs from the last drawn one; without a view, the visit only goes to the
 * renderer. One process-wide instance is published through an atomic pointer and withdrawn by
 * purgeDirector, which end() defers to the start of the next frame.
 */
#include "engine/base/Director.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/2d/ActionManager.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Transition.h"
#include "engine/backend/GLRendererBackend.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/Macros.h"
#include "engine/base/Scheduler.h"
#include "engine/math/MathUtil.h"
#include "engine/platform/GLView.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/ScreenCapture.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace cocos2d {

namespace {

// The published instance: read without the lock on the fast path of getInstance, written only
// under s_sharedDirectorMutex, at creation and at purge.
std::atomic<Director*> s_sharedDirector{nullptr};
std::mutex s_sharedDirectorMutex;

// Seconds per frame aimed for while paused; pause keeps the previous interval so resume can put it
// back.
constexpr float kPausedAnimationInterval = 1.0f / 4.0f;

}  // namespace

// Double-checked creation: the acquire load sees a fully built director once the release store
// below has published it. Under the mutex a relaxed reload is enough because the lock orders it
// against other creators, so threads racing here make one director.
Director* Director::getInstance() {
    Director* director = s_sharedDirector.load(std::memory_order_acquire);
    if (director != nullptr) {
        return director;
    }
    std::lock_guard<std::mutex> lock(s_sharedDirectorMutex);
    director = s_sharedDirector.load(std::memory_order_relaxed);
    if (director == nullptr) {
        director = new Director();
        s_sharedDirector.store(director, std::memory_order_release);
    }
    return director;
}

// Null between purgeDirector and the next getInstance.
Director* Director::getExistingInstance() {
    return s_sharedDirector.load(std::memory_order_acquire);
}

// The action manager runs as a PRIORITY_SYSTEM update, which sorts before every higher priority,
// so actions step before other per-frame updates. resetMatrixStack gives each stack the bottom
// matrix that the matrix methods read through back().
Director::Director()
    : _scheduler(new Scheduler()), _actionManager(new ActionManager()),
      _eventDispatcher(new EventDispatcher()), _renderer(new Renderer()) {
    _scheduler->scheduleUpdate(_actionManager, Scheduler::PRIORITY_SYSTEM, false);
    resetMatrixStack();
}

// Each scene in the stack holds one reference from the stack, and the running and next scenes one
// more each, so all are released separately. The action manager is unscheduled before either is
// released, and the renderer is deleted outright.
Director::~Director() {
    for (Scene* scene : _scenesStack) {
        scene->release();
    }
    CC_SAFE_RELEASE_NULL(_runningScene);
    CC_SAFE_RELEASE_NULL(_nextScene);
    CC_SAFE_RELEASE_NULL(_eventDispatcher);
    CC_SAFE_RELEASE_NULL(_textureCache);
    if (_scheduler != nullptr && _actionManager != nullptr) {
        _scheduler->unscheduleUpdate(_actionManager);
    }
    CC_SAFE_RELEASE_NULL(_actionManager);
    CC_SAFE_RELEASE_NULL(_scheduler);
    delete _renderer;
}

void Director::setOpenGLView(GLView* view) {
    _openGLView = view;
    // A new view starts with a forced draw, because the last drawn sum belongs to what the
    // previous view showed.
    _redrawRequested = true;
    if (view != nullptr) {
        _winSize = view->getDesignResolutionSize();
    }
}

TextureCache* Director::getTextureCache() {
    if (_textureCache == nullptr) {
        _textureCache = new TextureCache();
    }
    return _textureCache;
}

void Director::setClearColor(const Color4F& clearColor) {
    GLRendererBackend::setClearColor(clearColor);
}

void Director::runWithScene(Scene* scene) {
    // Only for the first scene: once one is running, later calls do nothing. startAnimation makes
    // the first frame's delta 0.
    if (scene == nullptr || _runningScene != nullptr) {
        return;
    }
    pushScene(scene);
    startAnimation();
}

void Director::pushScene(Scene* scene) {
    if (scene == nullptr) {
        return;
    }
    // The covered scene only exits at the switch and keeps its state for when it is popped back
    // to.
    _sendCleanupToScene = false;
    // One reference for the stack; setNextSceneTo takes another for the pending switch.
    scene->retain();
    _scenesStack.push_back(scene);
    setNextSceneTo(scene);
}

void Director::popScene() {
    if (_scenesStack.empty()) {
        return;
    }
    Scene* top = _scenesStack.back();
    _scenesStack.pop_back();
    // Popping the last scene ends the director at the next frame instead of leaving nothing to
    // show.
    if (_scenesStack.empty()) {
        top->release();
        end();
        return;
    }
    // Example: stack [A, B] with B running becomes [A]; at the next frame B gets onExit and
    // cleanup, is released, and A enters again.
    _sendCleanupToScene = true;
    setNextSceneTo(_scenesStack.back());
    top->release();
}

void Director::popScene(int /*transition*/) {
    popScene();
}

void Director::popToRootScene() {
    // With one scene there is nothing above the root to pop.
    if (_scenesStack.size() <= 1) {
        return;
    }
    // The scenes between the root and the running one never run again.
    while (_scenesStack.size() > 2) {
        Scene* scene = _scenesStack.back();
        _scenesStack.pop_back();
        // The running and pending scenes are left to setNextScene, which exits or drops them at
        // the switch. Example: stack [R, A, B, C] with C running: the loop drops C and B, cleaning
        // up only B, which leaves [R, A]; popScene then pops A and asks for R.
        if (scene != _runningScene && scene != _nextScene) {
            scene->cleanup();
        }
        scene->release();
    }
    popScene();
}

void Director::replaceScene(Scene* scene) {
    if (scene == nullptr) {
        return;
    }
    // Nothing shown and nothing pending: start as runWithScene does.
    if (_runningScene == nullptr && _nextScene == nullptr) {
        runWithScene(scene);
        return;
    }
    // Asking again for the scene already pending changes nothing.
    if (scene == _nextScene) {
        return;
    }
    // The new scene takes the top's place in the stack, and the stack's reference to the old top
    // is dropped; an empty stack gets the scene pushed instead.
    scene->retain();
    if (_scenesStack.empty()) {
        _scenesStack.push_back(scene);
    } else {
        _scenesStack.back()->release();
        _scenesStack.back() = scene;
    }
    _sendCleanupToScene = true;
    setNextSceneTo(scene);
}

void Director::setNextSceneTo(Scene* scene) {
    // A scene asked for earlier but never shown is dropped without entering.
    if (_nextScene != nullptr && _nextScene != _runningScene &&
        std::find(_scenesStack.begin(), _scenesStack.end(), _nextScene) == _scenesStack.end()) {
        // Example: replaceScene(A) then replaceScene(B) before a frame: A was put in the stack and
        // then replaced there, so it is neither stacked nor shown and is cleaned up here.
        _nextScene->cleanup();
    }
    // Retaining before releasing keeps alive a scene that is passed again while it is already the
    // pending one.
    CC_SAFE_RETAIN(scene);
    CC_SAFE_RELEASE(_nextScene);
    _nextScene = scene;
}

void Director::setNextScene() {
    Scene* next = _nextScene;
    _nextScene = nullptr;
    // The scene asked for is already running, for example after it was pushed again: only the
    // extra reference is dropped, with no exit and no enter.
    if (next == _runningScene) {
        CC_SAFE_RELEASE(next);
        return;
    }
    // A transition keeps the scene it leaves running until it ends, and enters the scene it
    // brings in itself.
    const bool runningIsTransition = dynamic_cast<TransitionScene*>(_runningScene) != nullptr;
    // Both tests come before _runningScene is overwritten below, since the enter step depends on
    // what was running.
    const bool nextIsTransition = dynamic_cast<TransitionScene*>(next) != nullptr;
    if (_runningScene != nullptr) {
        // An incoming transition leaves the old scene running under it; the director only drops
        // its own reference.
        if (!nextIsTransition) {
            _runningScene->onExitTransitionDidStart();
            _runningScene->onExit();
            // Set by the last scene call: pop and replace clean up, push does not.
            if (_sendCleanupToScene) {
                _runningScene->cleanup();
            }
        }
        _runningScene->release();
    }
    // Takes over the reference held as the next scene.
    _runningScene = next;
    if (_runningScene != nullptr && !runningIsTransition) {
        _runningScene->onEnter();
        _runningScene->onEnterTransitionDidFinish();
    }
}

Size Director::getVisibleSize() const {
    return _winSize;
}

Vec2 Director::getVisibleOrigin() const {
    return Vec2::ZERO;
}

Vec2 Director::convertToGL(const Vec2& uiPoint) const {
    // Flips y about the window height, so the same formula works in both directions. Example: with
    // a height of 480, view point (10, 100) becomes GL point (10, 380).
    return Vec2(uiPoint.x, _winSize.height - uiPoint.y);
}

Vec2 Director::convertToUI(const Vec2& glPoint) const {
    return Vec2(glPoint.x, _winSize.height - glPoint.y);
}

float Director::getZEye() const {
    // The distance at which a 60 degree view spans the window height exactly.
    return _winSize.height / (2.0f * std::tan(MATH_DEG_TO_RAD(30.0f)));
}

std::vector<Mat4>& Director::stack(MATRIX_STACK_TYPE type) {
    // Any other value falls through to the model-view stack.
    switch (type) {
    case MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION:
        return _projectionStack;
    case MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE:
        return _textureStack;
    case MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW:
        break;
    }
    return _modelViewStack;
}

void Director::pushMatrix(MATRIX_STACK_TYPE type) {
    auto& matrices = stack(type);
    // The copy becomes the new top, so changes made before popMatrix leave the saved matrix
    // intact. back() is valid because every stack keeps at least one matrix.
    matrices.push_back(matrices.back());
}

void Director::popMatrix(MATRIX_STACK_TYPE type) {
    auto& matrices = stack(type);
    // The bottom matrix stays.
    if (matrices.size() > 1) {
        matrices.pop_back();
    }
}

void Director::loadIdentityMatrix(MATRIX_STACK_TYPE type) {
    stack(type).back() = Mat4::IDENTITY;
}

void Director::loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat) {
    stack(type).back() = mat;
}

void Director::multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& mat) {
    auto& top = stack(type).back();
    top = top * mat;
}

const Mat4& Director::getMatrix(MATRIX_STACK_TYPE type) const {
    // The const_cast only reaches the shared selector; nothing is modified.
    return const_cast<Director*>(this)->stack(type).back();
}

void Director::resetMatrixStack() {
    // One identity per stack: the bottom entry that popMatrix never removes.
    _modelViewStack.assign(1, Mat4::IDENTITY);
    _projectionStack.assign(1, Mat4::IDENTITY);
    _textureStack.assign(1, Mat4::IDENTITY);
}

void Director::setScheduler(Scheduler* scheduler) {
    if (scheduler == _scheduler) {
        return;
    }
    // The action manager follows to the new scheduler.
    if (_scheduler != nullptr && _actionManager != nullptr) {
        _scheduler->unscheduleUpdate(_actionManager);
    }
    CC_SAFE_RETAIN(scheduler);
    CC_SAFE_RELEASE(_scheduler);
    _scheduler = scheduler;
    // A null scheduler leaves the action manager unscheduled until a scheduler is set.
    if (_scheduler != nullptr && _actionManager != nullptr) {
        _scheduler->scheduleUpdate(_actionManager, Scheduler::PRIORITY_SYSTEM, false);
    }
}

void Director::setActionManager(ActionManager* actionManager) {
    if (actionManager == _actionManager) {
        return;
    }
    if (_scheduler != nullptr && _actionManager != nullptr) {
        _scheduler->unscheduleUpdate(_actionManager);
    }
    CC_SAFE_RETAIN(actionManager);
    CC_SAFE_RELEASE(_actionManager);
    _actionManager = actionManager;
    if (_scheduler != nullptr && _actionManager != nullptr) {
        _scheduler->scheduleUpdate(_actionManager, Scheduler::PRIORITY_SYSTEM, false);
    }
}

void Director::setContentScaleFactor(float scaleFactor) {
    // Zero and negative factors are ignored and the old factor stays; setAnimationInterval treats
    // non-positive intervals the same way.
    if (scaleFactor > 0.0f) {
        _contentScaleFactor = scaleFactor;
    }
}

void Director::setAnimationInterval(float interval) {
    if (interval > 0.0f) {
        _animationInterval = interval;
    }
}

void Director::startAnimation() {
    _invalid = false;
    // Time spent stopped is not reported as one long delta: the next timed frame starts at 0.
    _nextDeltaTimeZero = true;
}

void Director::stopAnimation() {
    _invalid = true;
}

void Director::pause() {
    // A second pause must not overwrite the saved interval with the paused one.
    if (_paused) {
        return;
    }
    _oldAnimationInterval = _animationInterval;
    _animationInterval = kPausedAnimationInterval;
    _paused = true;
}

void Director::resume() {
    if (!_paused) {
        return;
    }
    _animationInterval = _oldAnimationInterval;
    _paused = false;
    // The next frame starts from 0 rather than counting the paused time.
    _deltaTime = 0.0f;
    _nextDeltaTimeZero = true;
}

void Director::mainLoop() {
    // steady_clock does not jump with wall-clock changes. Example: frames at 1.000 s and 1.016 s
    // give a dt of 0.016.
    const auto now = std::chrono::steady_clock::now();
    float dt = 0.0f;
    if (_nextDeltaTimeZero) {
        _nextDeltaTimeZero = false;
    } else {
        dt = std::chrono::duration<float>(now - _lastUpdate).count();
    }
    _lastUpdate = now;
    mainLoop(dt);
}

void Director::mainLoop(float dt) {
    // The purge comes first and returns at once: purgeDirector releases this director, so nothing
    // after it may touch members.
    if (_purgeDirectorInNextLoop) {
        _purgeDirectorInNextLoop = false;
        purgeDirector();
        return;
    }
    if (_invalid) {
        return;
    }
    // A negative delta is clamped to 0.
    _deltaTime = std::max(dt, 0.0f);
    drawScene();
    // Cleared after drawing, so objects autoreleased during the frame live through its update and
    // its draw.
    PoolManager::getInstance()->getCurrentPool()->clear();
}

namespace {

// Shared by every director and kept across purges, so it counts the frames of the whole process.
std::atomic<unsigned int> s_frameCount{0};

}  // namespace

unsigned int Director::frameCount() {
    return s_frameCount.load(std::memory_order_acquire);
}

void Director::drawScene() {
    // Counted before the frame is known to be skipped, so frames found unchanged count too.
    s_frameCount.fetch_add(1, std::memory_order_release);
    // Paused frames still switch scenes and draw; only the update is skipped.
    if (!_paused && _scheduler != nullptr) {
        _scheduler->update(_deltaTime);
    }
    // The switch follows the update, so scene calls made by this frame's callbacks are shown in
    // this frame.
    if (_nextScene != nullptr) {
        setNextScene();
    }
    if (_openGLView == nullptr) {
        // Headless: the renderer records the visit, and every such frame counts as drawn.
        renderFrame();
    } else {
        // A frame not known to change is first visited into the sum alone, and nothing is drawn if
        // the sum matches. If it differs, sumFrame visits a second time to draw, so a change found
        // this way costs two visits.
        if (!isFrameKnownChanged() && isFrameUnchanged()) {
            ++_totalFrames;
            return;
        }
        // Summed as it is drawn: the next frame compares itself with what this one drew.
        sumFrame(_renderer->getBackend());
        _openGLView->swapBuffers();
        // Saved so that the next frame compares against what this one drew; the upload count
        // likewise, so that only later uploads force a draw.
        _drawnSignature = _signature.value();
        _drawnUploads = Texture2D::getUploadCount();
        _redrawRequested = false;
    }
    ++_totalFrames;
    ++_drawnFrames;
}

void Director::renderFrame() {
    // Every visit starts from a cleared renderer, with the identity as the parent transform.
    _renderer->clear();
    if (_runningScene != nullptr) {
        _runningScene->render(_renderer, Mat4::IDENTITY);
    }
}

bool Director::isFrameKnownChanged() const {
    return _redrawRequested || hasPendingScreenCaptures() ||
           Texture2D::getUploadCount() != _drawnUploads;
}

void Director::sumFrame(RendererBackend* target) {
    // The sum is reset so that it holds only this frame. The target is set before the renderer is
    // diverted and cleared after the renderer is restored, so it receives exactly the visit's
    // calls.
    _signature.reset();
    _signature.setTarget(target);
    _renderer->divertTo(&_signature);
    renderFrame();
    _renderer->divertTo(nullptr);
    _signature.setTarget(nullptr);
}

bool Director::isFrameUnchanged() {
    sumFrame(nullptr);
    // A volatile sum never counts as unchanged, so such frames are drawn every time.
    return !_signature.isVolatile() && _signature.value() == _drawnSignature;
}

void Director::endScenes() {
    // Only the running scene has entered, so only it gets exit and cleanup; the pushed scenes
    // below it are just released.
    if (_runningScene != nullptr) {
        _runningScene->onExitTransitionDidStart();
        _runningScene->onExit();
        _runningScene->cleanup();
    }
    for (Scene* scene : _scenesStack) {
        scene->release();
    }
    _scenesStack.clear();
    // The running and next scene references are separate from the stack's.
    CC_SAFE_RELEASE_NULL(_runningScene);
    CC_SAFE_RELEASE_NULL(_nextScene);
}

void Director::purgeDirector() {
    endScenes();
    // Actions retain their nodes, and nodes their manager: break the cycle here.
    if (_actionManager != nullptr) {
        _actionManager->removeAllActions();
    }
    if (_scheduler != nullptr) {
        _scheduler->unscheduleAll();
    }
    // From here on, frames do nothing.
    stopAnimation();
    {
        // Cleared under the creation mutex, and only while it still names this director, so a
        // later getInstance makes a fresh one.
        std::lock_guard<std::mutex> lock(s_sharedDirectorMutex);
        if (s_sharedDirector.load(std::memory_order_relaxed) == this) {
            s_sharedDirector.store(nullptr, std::memory_order_release);
        }
    }
    // Drops the director's own reference last; nothing may touch members after it.
    release();
}

}  // namespace cocos2d
