/*
 * Draws an image slice through a shader program that is fed window uniforms and a 256-entry
 * palette texture. It falls back to the base image node's drawing when the shader switch is off,
 * when the slice is too large for a texture, or when a frame takes too long. A process-wide switch
 * decides at init which path a node takes, and the slow-frame check in draw can turn that switch
 * off. In shader mode, slice and frame changes upload the stored frame as a texture and table
 * changes mark the palette dirty. draw then queues blend, palette-bind, quad, unbind and blend-off
 * commands in that order. In fallback mode, window and table changes only raise rebuildRequested.
 */
#include "imagesdk/render/isNodeImageByShader.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "engine/base/Base64.h"
#include "engine/base/Director.h"
#include "engine/base/Utils.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/GLDrawing.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "imagesdk/data/PixelType.h"
#include "imagesdk/data/isClut.h"
#include "imagesdk/data/isSliceInfo.h"

namespace isImageSDK {

namespace {

// A value of 1 sends nodes that init onto the shader path, and any other value makes them start in
// fallback. The atomic keeps each load and store whole across threads.
std::atomic<int> s_shaderSwitch{1};
// This is the frame time, in seconds, above which draw gives up the shader path. setSlowFrameCheck
// replaces it together with the clock.
float s_slowFrameSeconds = 0.3f;
std::function<float()> s_frameClock;

float lastFrameSeconds() {
    // An empty clock falls back to the director's delta time.
    return s_frameClock ? s_frameClock() : cocos2d::Director::getInstance()->getDeltaTime();
}

// The decoded text of a Base64 resource; empty when it is missing or does not decode.
std::string readSource(const char* name) {
    cocos2d::FileUtils* files = cocos2d::FileUtils::getInstance();
    const std::string path = files->fullPathForFilename(name);
    if (path.empty()) {
        return std::string();
    }
    return cocos2d::safeBase64DecodeString(files->getStringFromFile(path));
}

// Null without a GL context or when the sources or the build fail. Every image node draws
// with the program of the same two sources: it is compiled once per context and kept in the
// program cache under its sources, so a new node costs no compile.
cocos2d::GLProgram* buildProgram() {
    const std::string vertex = readSource("i.v");
    const std::string fragment = readSource("id.f");
    if (vertex.empty() || fragment.empty()) {
        return nullptr;
    }
    cocos2d::GLProgramCache* cache = cocos2d::GLProgramCache::getInstance();
    // The key holds both sources split by a NUL, so two source pairs whose plain concatenation
    // would match still get different keys.
    const std::string key = "image node\n" + vertex + '\0' + fragment;
    if (cocos2d::GLProgram* kept = cache->getGLProgram(key)) {
        return kept;
    }
    // Only a successful build is put into the cache, so a failed compile is tried again on the
    // next call.
    cocos2d::GLProgram* built =
        cocos2d::GLProgram::createWithByteArrays(vertex.c_str(), fragment.c_str());
    if (built != nullptr) {
        cache->addGLProgram(built, key);
    }
    return built;
}

bool isKnownPixelType(int type) {
    // Any type from PIXEL_UINT8 through PIXEL_RGB24 counts as known to the shader path.
    return type >= PIXEL_UINT8 && type <= PIXEL_RGB24;
}

}  // namespace

bool isNodeImageByShader::canBuildShaderProgram() {
    // A successful test leaves the program in the cache, so later nodes reuse it.
    return buildProgram() != nullptr;
}

int isNodeImageByShader::getShaderSwitch() {
    return s_shaderSwitch.load();
}

void isNodeImageByShader::setShaderSwitch(int value) {
    s_shaderSwitch.store(value);
}

void isNodeImageByShader::setSlowFrameCheck(float seconds, std::function<float()> clock) {
    s_slowFrameSeconds = seconds;
    s_frameClock = std::move(clock);
}

isNodeImageByShader::~isNodeImageByShader() {
    // programState was retained in init and is released here, and the palette texture belongs to
    // this node as well.
    releasePalette();
    if (programState != nullptr) {
        programState->release();
    }
}

bool isNodeImageByShader::init() {
    if (!isNodeImage::init()) {
        return false;
    }
    // With the switch off, the node starts in fallback, and no program, palette texture or command
    // functions are set up.
    if (s_shaderSwitch.load() != 1) {
        fallback = 1;
        paletteDirty = 0;
        return true;
    }
    cocos2d::GLProgram* program = buildProgram();
    // A missing program makes init fail rather than fall back.
    programState = program != nullptr ? cocos2d::GLProgramState::create(program) : nullptr;
    if (programState == nullptr) {
        return false;
    }
    // The program state is retained so the node keeps its own reference, and the destructor
    // releases it.
    programState->retain();
    // The palette sampler is set to texture unit 1, the unit that bindPalette binds.
    programState->setUniformInt("u_palette", 1);
    setGLProgramState(programState);

    paletteTexture = new (std::nothrow) cocos2d::Texture2D();
    if (paletteTexture == nullptr) {
        return false;
    }
    // Nearest: the shader reads each entry at its texel centre.
    paletteTexture->setAliasTexParameters();
    // This creates a 256 by 1 RGB texture with no data yet. bindPalette fills it with 256 * 3 =
    // 768 bytes whenever the palette is dirty.
    paletteTexture->initWithData(nullptr, 0, cocos2d::Texture2D::PixelFormat::RGB888, 256, 1,
                                 cocos2d::Size(256.0f, 1.0f));
    // These four functions run at render time in the order draw queues them, switching blending
    // and the palette texture on and off around the quad.
    blendOnCommand.func = [] {
        cocos2d::GLDrawing::setBlending(true, cocos2d::BlendFunc::ALPHA_NON_PREMULTIPLIED);
    };
    blendOffCommand.func = [] { cocos2d::GLDrawing::setBlending(false); };
    bindPaletteCommand.func = [this] { bindPalette(); };
    unbindPaletteCommand.func = [] { cocos2d::GLDrawing::bindTexture(1, 0); };
    fallback = 0;
    paletteDirty = 0;
    return true;
}

// After cleanup the palette texture is gone, so bindPalette binds 0 on unit 1.
void isNodeImageByShader::cleanup() {
    isNodeImage::cleanup();
    releasePalette();
}

void isNodeImageByShader::releasePalette() {
    if (paletteTexture != nullptr) {
        paletteTexture->release();
        paletteTexture = nullptr;
    }
}

void isNodeImageByShader::setSliceInfo(isSliceInfo* record) {
    // There are three cases. A node already in fallback hands the record to the base node. A
    // record whose width or height reaches maxTextureSize turns a shader node into a fallback one.
    // Every other record continues on the shader path below.
    if (fallback != 0 || (record != nullptr &&
                          (record->width >= maxTextureSize || record->height >= maxTextureSize))) {
        if (fallback != 0) {
            isNodeImage::setSliceInfo(record);
        } else {
            slice = record;
            switchToFallback();
        }
        return;
    }
    // Null records and pixel types outside the known range go to the base setSliceInfo without
    // leaving shader mode.
    if (record == nullptr || !isKnownPixelType(record->pixelType)) {
        isNodeImage::setSliceInfo(record);
        return;
    }
    slice = record;
    resetFrame();
    // The table keeps the rules of the type shown (float windows unrounded).
    if (clut != nullptr && clut->pixelType != record->pixelType) {
        clut->setPixelType(record->pixelType);
    }
    // Until the data is loaded, the node is shrunk to a near-zero scale. Once loaded, the node is
    // placed by the slice only if the frame upload worked, and announceFrames runs in either case.
    if (record->loaded) {
        if (installStoredFrame()) {
            placeBySlice();
        }
    } else {
        setScale(0.0001f);
    }
    announceFrames();
}

// Builds the texels of frameIndex from slice and uploads them to a new nearest-filtered texture.
// It then takes the texels' value slope, intercept and scale for the window uniforms and sprite
// scale. On any failure it returns false before installing anything.
bool isNodeImageByShader::installStoredFrame() {
    if (!texels.buildStored(slice, frameIndex)) {
        return false;
    }
    auto* texture = new (std::nothrow) cocos2d::Texture2D();
    if (texture == nullptr) {
        return false;
    }
    // Nearest: stored values must never be blended byte by byte; the shader interpolates.
    texture->setAliasTexParameters();
    // Three bytes per texel are uploaded as RGB888, and any other size is uploaded as AI88.
    const auto format = texels.bytesPerTexel == 3 ? cocos2d::Texture2D::PixelFormat::RGB888
                                                  : cocos2d::Texture2D::PixelFormat::AI88;
    if (!texture->initWithData(texels.texels.data(), static_cast<ssize_t>(texels.texels.size()),
                               format, texels.width, texels.height,
                               cocos2d::Size(float(texels.width), float(texels.height)))) {
        // The texture has not been autoreleased at this point, so a plain delete frees it.
        delete texture;
        return false;
    }
    texture->autorelease();
    valueSlope = texels.valueSlope;
    valueIntercept = texels.valueIntercept;
    spriteScale = texels.scale;
    installTexture(texture);
    return true;
}

void isNodeImageByShader::setClut(isClut* newClut) {
    isNodeImage::setClut(newClut);
    // A fallback node has no palette texture to refresh.
    if (fallback == 0) {
        paletteDirty = 1;
    }
}

void isNodeImageByShader::onWindowLevelChanged() {
    // Shader mode needs no work here, because draw recomputes the window uniforms every frame.
    if (fallback != 0) {
        rebuildRequested = 1;
    }
}

void isNodeImageByShader::onColorTableChanged() {
    if (fallback != 0) {
        rebuildRequested = 1;
    } else {
        paletteDirty = 1;
    }
}

void isNodeImageByShader::refreshFrame() {
    if (fallback != 0) {
        isNodeImage::refreshFrame();
    } else {
        installStoredFrame();
    }
}

// This is used both for oversized slices and for slow frames. The palette texture is freed because
// draw queues the palette commands only in shader mode.
void isNodeImageByShader::switchToFallback() {
    fallback = 1;
    setGLProgramState(cocos2d::GLProgramState::getOrCreateWithGLProgramName(
        cocos2d::GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    releasePalette();
    isNodeImage::setSliceInfo(slice);
    rebuildRequested = 1;
}

void isNodeImageByShader::bindPalette() {
    // This runs inside the bind command at render time, so a pending table change is uploaded just
    // before the quad is drawn.
    if (paletteDirty != 0 && clut != nullptr && paletteTexture != nullptr) {
        std::uint8_t rgb[768];
        clut->getPaletteRGB(rgb);
        paletteTexture->updateWithData(rgb, 0, 0, 256, 1);
        paletteDirty = 0;
    }
    cocos2d::GLDrawing::bindTexture(1, paletteTexture != nullptr ? paletteTexture->getName() : 0);
}

void isNodeImageByShader::draw(cocos2d::Renderer* renderer, const cocos2d::Mat4& transform,
                               uint32_t flags) {
    // The check runs only while the global switch is still 1. The first slow frame therefore turns
    // the shader off for every node that inits later, and moves only this node to fallback, while
    // other nodes already in shader mode keep their shader path.
    if (fallback == 0 && s_shaderSwitch.load() == 1 && lastFrameSeconds() > s_slowFrameSeconds) {
        cocos2d::log("Rendering is too slow. Disable cubic shader program.");
        s_shaderSwitch.store(0);
        switchToFallback();
    }
    if (fallback != 0) {
        isNodeSprite::draw(renderer, transform, flags);
        return;
    }
    // In shader mode, nothing is drawn without a known pixel type, a table and an installed
    // texture.
    if (slice == nullptr || !isKnownPixelType(slice->pixelType) || clut == nullptr ||
        _texture == nullptr) {
        return;
    }
    // Each camera of a window sees the node through its own view, so the check runs per pass.
    if (!renderer->checkVisibility(transform, _contentSize)) {
        return;
    }
    // All of the node's commands go to the depth-tested queue, where they keep their order.
    const uint32_t drawFlags = isDepthTestEnabled() ? (flags | FLAGS_RENDER_AS_3D) : flags;
    beginScissor(renderer);
    const bool blend = isBlend();
    if (blend) {
        blendOnCommand.init(_globalZOrder, transform, drawFlags);
        blendOnCommand.declareState(0);
        renderer->addCommand(&blendOnCommand);
    }
    // The palette bind and unbind are queued every frame around the quad, and only the blend pair
    // depends on isBlend.
    bindPaletteCommand.init(_globalZOrder, transform, drawFlags);
    // A palette waiting for its upload changes the frame; the upload itself is counted.
    bindPaletteCommand.declareState(static_cast<uint64_t>(paletteDirty));
    // The bytes declared are the clut pointer itself, not the contents of the table it points to.
    bindPaletteCommand.declareBytes(&clut, sizeof(clut));
    renderer->addCommand(&bindPaletteCommand);

    // The uniforms are derived from the table, the pixel type, the stored slope and intercept and
    // the texture size. They are set on the program state every frame, so window changes need no
    // texture upload.
    uniforms = isWindowUniforms::compute(*clut, slice->pixelType, valueSlope, valueIntercept,
                                         _texture->getPixelsWide(), _texture->getPixelsHigh());
    programState->setUniformInt("u_opacity", uniforms.curve);
    programState->setUniformFloat("u_wwMin", uniforms.wwMin);
    programState->setUniformFloat("u_wwMax", uniforms.wwMax);
    programState->setUniformFloat("u_wwLinear", uniforms.wwLinear);
    programState->setUniformFloat("u_wwLogRatio", uniforms.wwLogRatio);
    programState->setUniformInt("u_pt", uniforms.pixelMode);
    programState->setUniformInt("u_fs", 0);
    programState->setUniformFloat("u_vw", float(uniforms.textureWidth));
    programState->setUniformFloat("u_vh", float(uniforms.textureHeight));

    // The quad is the node's four corner vertices, drawn as two triangles through six indices.
    cocos2d::TrianglesCommand::Triangles quad;
    quad.verts = _quad;
    quad.indices = _indices;
    quad.vertCount = 4;
    quad.indexCount = 6;
    // The quad's blend function matches the blend-on command: non-premultiplied alpha when isBlend
    // is true, and disabled otherwise.
    trianglesCommand.init(_globalZOrder, _texture->getName(), programState,
                          blend ? cocos2d::BlendFunc::ALPHA_NON_PREMULTIPLIED
                                : cocos2d::BlendFunc::DISABLE,
                          quad, transform, drawFlags);
    renderer->addCommand(&trianglesCommand);

    unbindPaletteCommand.init(_globalZOrder, transform, drawFlags);
    unbindPaletteCommand.declareState(0);
    renderer->addCommand(&unbindPaletteCommand);
    if (blend) {
        blendOffCommand.init(_globalZOrder, transform, drawFlags);
        blendOffCommand.declareState(0);
        renderer->addCommand(&blendOffCommand);
    }
    endScissor(renderer);
}

}  // namespace isImageSDK
