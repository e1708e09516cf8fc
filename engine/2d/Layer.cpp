/*
 * Implements Layer and LayerColor. A Layer sizes itself to the window when initialised, and it
 * turns its virtual touch and keyboard handlers into event listeners only while they are enabled.
 * Each listener is retained by the layer, registered with scene-graph priority, and removed and
 * released when it is disabled or the layer is destroyed. Changing the touch mode or swallowing
 * rebuilds the touch listener by disabling it and enabling it again. LayerColor keeps a
 * four-vertex quad whose positions follow the content size and whose colours follow the displayed
 * colour and opacity, and it queues that quad on each draw.
 */
#include "engine/2d/Layer.h"

#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListener.h"
#include "engine/base/Macros.h"
#include "engine/renderer/Renderer.h"

namespace cocos2d {

Layer::Layer() {
    // With the anchor ignored for position, the position places the layer's origin rather than its
    // anchor, so a layer at (0,0) exactly covers the window it was sized to.
    _ignoreAnchorPointForPosition = true;
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

// The listeners' callbacks are bound to this layer, so they are taken out of the dispatcher before
// the layer's own retain on them is dropped; a listener left registered would call into a
// destroyed object.
Layer::~Layer() {
    if (_eventDispatcher != nullptr) {
        if (_touchListener != nullptr) {
            _eventDispatcher->removeEventListener(_touchListener);
        }
        if (_keyboardListener != nullptr) {
            _eventDispatcher->removeEventListener(_keyboardListener);
        }
    }
    CC_SAFE_RELEASE_NULL(_touchListener);
    CC_SAFE_RELEASE_NULL(_keyboardListener);
}

// Returns an autoreleased layer, or deletes it and returns null if init fails.
Layer* Layer::create() {
    auto* layer = new Layer();
    if (layer->init()) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

bool Layer::init() {
    // The size is read once, here; a later change of window size does not resize the layer.
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

// In one-by-one mode, returning false leaves the touch unclaimed, so the moved, ended and
// cancelled handlers never get it; a subclass must return true to follow a touch.
bool Layer::onTouchBegan(Touch* /*touch*/, Event* /*event*/) {
    return false;
}

void Layer::onTouchMoved(Touch* /*touch*/, Event* /*event*/) {}
void Layer::onTouchEnded(Touch* /*touch*/, Event* /*event*/) {}
void Layer::onTouchCancelled(Touch* /*touch*/, Event* /*event*/) {}
void Layer::onTouchesBegan(const std::vector<Touch*>& /*touches*/, Event* /*event*/) {}
void Layer::onTouchesMoved(const std::vector<Touch*>& /*touches*/, Event* /*event*/) {}
void Layer::onTouchesEnded(const std::vector<Touch*>& /*touches*/, Event* /*event*/) {}
void Layer::onTouchesCancelled(const std::vector<Touch*>& /*touches*/, Event* /*event*/) {}
void Layer::onKeyPressed(EventKeyboard::KeyCode /*keyCode*/, Event* /*event*/) {}
void Layer::onKeyReleased(EventKeyboard::KeyCode /*keyCode*/, Event* /*event*/) {}

// Any existing listener is removed and released first, so enabling never stacks two listeners. The
// new one is built for the current mode and swallow setting, and its retain is balanced by the
// release in the disabling branch or in the destructor.
void Layer::setTouchEnabled(bool enabled) {
    if (_touchEnabled == enabled) {
        return;
    }
    _touchEnabled = enabled;
    if (_touchListener != nullptr) {
        _eventDispatcher->removeEventListener(_touchListener);
        CC_SAFE_RELEASE_NULL(_touchListener);
    }
    if (!enabled) {
        return;
    }
    if (_touchMode == Touch::DispatchMode::ALL_AT_ONCE) {
        auto* listener = EventListenerTouchAllAtOnce::create();
        listener->onTouchesBegan = CC_CALLBACK_2(Layer::onTouchesBegan, this);
        listener->onTouchesMoved = CC_CALLBACK_2(Layer::onTouchesMoved, this);
        listener->onTouchesEnded = CC_CALLBACK_2(Layer::onTouchesEnded, this);
        listener->onTouchesCancelled = CC_CALLBACK_2(Layer::onTouchesCancelled, this);
        _touchListener = listener;
    } else {
        auto* listener = EventListenerTouchOneByOne::create();
        // Swallowing is fixed when the listener is built, which is why setSwallowsTouches rebuilds
        // it.
        listener->setSwallowTouches(_swallowsTouches);
        listener->onTouchBegan = CC_CALLBACK_2(Layer::onTouchBegan, this);
        listener->onTouchMoved = CC_CALLBACK_2(Layer::onTouchMoved, this);
        listener->onTouchEnded = CC_CALLBACK_2(Layer::onTouchEnded, this);
        listener->onTouchCancelled = CC_CALLBACK_2(Layer::onTouchCancelled, this);
        _touchListener = listener;
    }
    _touchListener->retain();
    // With scene-graph priority, dispatch order follows the layer's place in the scene graph.
    _eventDispatcher->addEventListenerWithSceneGraphPriority(_touchListener, this);
}

// When touches are off, only the field changes and the next enabling uses it; when they are on,
// the off-then-on pair replaces the listener at once.
void Layer::setTouchMode(Touch::DispatchMode mode) {
    if (_touchMode == mode) {
        return;
    }
    _touchMode = mode;
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void Layer::setSwallowsTouches(bool swallowsTouches) {
    if (_swallowsTouches == swallowsTouches) {
        return;
    }
    _swallowsTouches = swallowsTouches;
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

// Follows the same remove, rebuild, retain and register sequence as setTouchEnabled.
void Layer::setKeyboardEnabled(bool enabled) {
    if (_keyboardEnabled == enabled) {
        return;
    }
    _keyboardEnabled = enabled;
    if (_keyboardListener != nullptr) {
        _eventDispatcher->removeEventListener(_keyboardListener);
        CC_SAFE_RELEASE_NULL(_keyboardListener);
    }
    if (!enabled) {
        return;
    }
    _keyboardListener = EventListenerKeyboard::create();
    _keyboardListener->onKeyPressed = CC_CALLBACK_2(Layer::onKeyPressed, this);
    _keyboardListener->onKeyReleased = CC_CALLBACK_2(Layer::onKeyReleased, this);
    _keyboardListener->retain();
    _eventDispatcher->addEventListenerWithSceneGraphPriority(_keyboardListener, this);
}

LayerColor* LayerColor::create() {
    auto* layer = new LayerColor();
    if (layer->init()) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

LayerColor* LayerColor::create(const Color4B& color) {
    auto* layer = new LayerColor();
    if (layer->initWithColor(color)) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height) {
    auto* layer = new LayerColor();
    if (layer->initWithColor(color, width, height)) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

// Transparent black at window size: with the default blend, draw queues nothing until the colour
// or opacity is changed.
bool LayerColor::init() {
    const Size size = Director::getInstance()->getWinSize();
    return initWithColor(Color4B(0, 0, 0, 0), size.width, size.height);
}

bool LayerColor::initWithColor(const Color4B& color) {
    const Size size = Director::getInstance()->getWinSize();
    return initWithColor(color, size.width, size.height);
}

// Layer::init sets the window size first, and the setContentSize below then replaces it with the
// requested size. Real and displayed values are both set, so the colour starts out consistent
// before any parent's opacity cascades into it.
bool LayerColor::initWithColor(const Color4B& color, float width, float height) {
    if (!Layer::init()) {
        return false;
    }
    _displayedColor = _realColor = Color3B(color.r, color.g, color.b);
    _displayedOpacity = _realOpacity = color.a;
    setContentSize(Size(width, height));
    updateColor();
    return true;
}

void LayerColor::changeWidth(float width) {
    setContentSize(Size(width, _contentSize.height));
}

void LayerColor::changeHeight(float height) {
    setContentSize(Size(_contentSize.width, height));
}

void LayerColor::changeWidthAndHeight(float width, float height) {
    setContentSize(Size(width, height));
}

// Keeps the quad matching the size. Vertices are bottom-left, bottom-right, top-left and
// top-right, and the indices {0,1,2,3,2,1} make the triangles (0,1,2) and (3,2,1). For example,
// 100×50 gives (0,0), (100,0), (0,50) and (100,50).
void LayerColor::setContentSize(const Size& size) {
    Layer::setContentSize(size);
    _quad[0].vertices = Vec3(0.0f, 0.0f, 0.0f);
    _quad[1].vertices = Vec3(size.width, 0.0f, 0.0f);
    _quad[2].vertices = Vec3(0.0f, size.height, 0.0f);
    _quad[3].vertices = Vec3(size.width, size.height, 0.0f);
}

// Every vertex takes the displayed colour, with the displayed opacity as its alpha, so the quad is
// flat-shaded.
void LayerColor::updateColor() {
    const Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    for (V3F_C4B_T2F& vertex : _quad) {
        vertex.colors = color;
    }
}

void LayerColor::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
    // Blended by its own alpha of zero, the quad leaves every pixel as it was: layers kept
    // transparent to catch touches or hold children would otherwise cost a fill each frame.
    // A layer that could write depth is still drawn.
    if (_displayedOpacity == 0 && _blendFunc == BlendFunc::ALPHA_NON_PREMULTIPLIED &&
        (flags & FLAGS_RENDER_AS_3D) == 0 && !renderer->isDepthTestFor2D()) {
        return;
    }
    // The command gets pointers to the layer's own quad and index arrays. It is a member rather
    // than a local because the renderer is handed its address.
    TrianglesCommand::Triangles triangles;
    triangles.verts = _quad;
    triangles.indices = _indices;
    triangles.vertCount = 4;
    triangles.indexCount = 6;
    _command.init(_globalZOrder, 0, nullptr, _blendFunc, triangles, transform, flags);
    renderer->addCommand(&_command);
}

}  // namespace cocos2d
