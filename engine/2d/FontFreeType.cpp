/*
 * Turns a font file or a system family into FreeType faces at one pixel size and answers advance
 * and glyph-bitmap queries per character. getFont keeps one instance per source and size for the
 * whole process. Each instance tries its primary face first. For characters the primary lacks, it
 * asks fontconfig for a covering system font and opens it at the same size. Results are remembered
 * at every step: fallback faces per path, the chosen face per character, advances, and up to
 * kMaxCachedGlyphs rendered bitmaps, with failures stored as null or empty too.
 */
#include "engine/2d/FontFreeType.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>

namespace cocos2d {

namespace {

FT_Library library() {
    // Runs once; if FreeType fails to start, the null handle stays and every openFace returns
    // null.
    static FT_Library instance = [] {
        FT_Library created = nullptr;
        if (FT_Init_FreeType(&created) != 0) {
            return static_cast<FT_Library>(nullptr);
        }
        return created;
    }();
    return instance;
}

FT_Face openFace(const std::string& path, int pixelSize) {
    FT_Library ft = library();
    FT_Face face = nullptr;
    if (ft == nullptr || path.empty() || FT_New_Face(ft, path.c_str(), 0, &face) != 0) {
        return nullptr;
    }
    // A width of 0 makes FreeType use the height for both, so pixelSize is the em height; the face
    // is released when sizing fails.
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    return face;
}

// Fontconfig's state lives until the process ends; finishing it then returns what its
// start-up allocated.
struct FontconfigSession {
    FontconfigSession() : ready(FcInit() == FcTrue) {}
    ~FontconfigSession() {
        if (ready) {
            FcFini();
        }
    }
    bool ready;
};

bool fontconfigReady() {
    // The static session starts fontconfig on the first call and finishes it at process exit.
    static FontconfigSession session;
    return session.ready;
}

std::unordered_map<std::string, std::unique_ptr<FontFreeType>>& fontCache() {
    static std::unordered_map<std::string, std::unique_ptr<FontFreeType>> cache;
    return cache;
}

}  // namespace

std::string FontFreeType::findSystemFontFile(const std::string& family, char32_t codepoint) {
    if (!fontconfigReady()) {
        return "";
    }
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(
        pattern, FC_FAMILY,
        reinterpret_cast<const FcChar8*>(family.empty() ? "sans-serif" : family.c_str()));
    FcCharSet* charset = nullptr;
    if (codepoint != 0) {
        charset = FcCharSetCreate();
        FcCharSetAddChar(charset, static_cast<FcChar32>(codepoint));
        FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    }
    // The config and default substitutions fill in the properties matching relies on before
    // FcFontMatch picks the best font.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string path;
    if (match != nullptr) {
        FcChar8* file = nullptr;
        FcCharSet* covered = nullptr;
        const bool hasFile = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
        // The best match may still lack the character; then there is no font for it.
        const bool covers = codepoint == 0 ||
                            (FcPatternGetCharSet(match, FC_CHARSET, 0, &covered) == FcResultMatch &&
                             FcCharSetHasChar(covered, static_cast<FcChar32>(codepoint)));
        if (hasFile && covers) {
            // file points into match, so it is copied before match is destroyed.
            path = reinterpret_cast<const char*>(file);
        }
        FcPatternDestroy(match);
    }
    if (charset != nullptr) {
        FcCharSetDestroy(charset);
    }
    FcPatternDestroy(pattern);
    return path;
}

FontFreeType* FontFreeType::getFont(const std::string& source, bool isFile, int pixelSize) {
    if (pixelSize <= 0) {
        return nullptr;
    }
    // Files and families are kept apart, as are sizes: file "/fonts/a.ttf" at 24 pixels is keyed
    // "file:/fonts/a.ttf@24". Failed loads are not cached, so they are retried on the next call.
    const std::string key =
        (isFile ? "file:" : "family:") + source + "@" + std::to_string(pixelSize);
    auto& cache = fontCache();
    auto found = cache.find(key);
    if (found != cache.end()) {
        return found->second.get();
    }
    const std::string path = isFile ? source : findSystemFontFile(source);
    FT_Face face = openFace(path, pixelSize);
    if (face == nullptr) {
        return nullptr;
    }
    auto* font = new FontFreeType(face, pixelSize);
    // The cache owns each font, so the returned pointer stays valid until the process ends.
    cache.emplace(key, std::unique_ptr<FontFreeType>(font));
    return font;
}

FontFreeType::FontFreeType(FT_Face primary, int pixelSize)
    : _primary(primary), _pixelSize(pixelSize) {
    const FT_Size_Metrics& metrics = primary->size->metrics;
    // Size metrics are 26.6 fixed point, 64 units per pixel: an ascender of 1152 becomes 18
    // pixels. A height that rounds to 0 falls back to the pixel size.
    _ascender = static_cast<int>(std::lround(metrics.ascender / 64.0));
    _lineHeight = static_cast<int>(std::lround(metrics.height / 64.0));
    if (_lineHeight <= 0) {
        _lineHeight = pixelSize;
    }
}

FontFreeType::~FontFreeType() {
    for (auto& entry : _fallbackFaces) {
        // Entries may be null because loadFace stores failed opens too.
        if (entry.second != nullptr) {
            FT_Done_Face(entry.second);
        }
    }
    FT_Done_Face(_primary);
}

FT_Face FontFreeType::loadFace(const std::string& path) {
    auto found = _fallbackFaces.find(path);
    if (found != _fallbackFaces.end()) {
        return found->second;
    }
    FT_Face face = openFace(path, _pixelSize);
    // Null is stored as well, so a path that fails to open is not retried, and characters
    // resolving to the same file share one face.
    _fallbackFaces.emplace(path, face);
    return face;
}

FT_Face FontFreeType::faceFor(char32_t codepoint, FT_UInt* glyphIndex) {
    *glyphIndex = FT_Get_Char_Index(_primary, codepoint);
    // Glyph index 0 is FreeType's missing-glyph index, so non-zero means the primary face has the
    // character.
    if (*glyphIndex != 0) {
        return _primary;
    }
    auto known = _fallbackForChar.find(codepoint);
    FT_Face face = nullptr;
    if (known != _fallbackForChar.end()) {
        face = known->second;
    } else {
        const std::string path = findSystemFontFile("", codepoint);
        face = path.empty() ? nullptr : loadFace(path);
        // The choice, null included, is kept per character, so fontconfig is asked once for each
        // character the primary lacks.
        _fallbackForChar.emplace(codepoint, face);
    }
    if (face == nullptr) {
        return nullptr;
    }
    *glyphIndex = FT_Get_Char_Index(face, codepoint);
    return *glyphIndex != 0 ? face : nullptr;
}

int FontFreeType::getAdvance(char32_t codepoint) {
    auto found = _advances.find(codepoint);
    if (found != _advances.end()) {
        return found->second;
    }
    FT_UInt index = 0;
    FT_Face face = faceFor(codepoint, &index);
    int advance = 0;
    // FT_LOAD_DEFAULT loads metrics without rendering; the 26.6 advance is rounded to pixels, 640
    // to 10. A character no face has stores an advance of 0.
    if (face != nullptr && FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0) {
        advance = static_cast<int>(std::lround(face->glyph->advance.x / 64.0));
    }
    _advances.emplace(codepoint, advance);
    return advance;
}

void FontFreeType::rasterise(char32_t codepoint, CachedGlyph& glyph) {
    FT_UInt index = 0;
    FT_Face face = faceFor(codepoint, &index);
    if (face == nullptr || FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) {
        return;
    }
    const FT_GlyphSlot slot = face->glyph;
    // Only 8-bit grey bitmaps are copied; any other mode leaves drawn false, so the character
    // draws nothing.
    if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
        return;
    }
    glyph.width = static_cast<int>(slot->bitmap.width);
    glyph.rows = static_cast<int>(slot->bitmap.rows);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * std::size_t(glyph.rows));
    // FreeType's pitch may exceed the width, so rows are repacked to exactly width bytes each.
    for (int row = 0; row < glyph.rows; ++row) {
        const unsigned char* from = slot->bitmap.buffer + std::ptrdiff_t(row) * slot->bitmap.pitch;
        std::copy(from, from + glyph.width,
                  glyph.coverage.begin() + std::ptrdiff_t(row) * glyph.width);
    }
    glyph.drawn = true;
}

void FontFreeType::renderGlyph(char32_t codepoint,
                               const std::function<void(const GlyphBitmap&)>& draw) {
    auto found = _glyphs.find(codepoint);
    CachedGlyph fresh;
    const CachedGlyph* glyph = nullptr;
    // A cached glyph is reused. While there is room, a new one is rendered into its map entry and
    // kept, even when undrawn. Once kMaxCachedGlyphs entries exist, other characters are rendered
    // into a temporary on every call.
    if (found != _glyphs.end()) {
        glyph = &found->second;
    } else if (_glyphs.size() < kMaxCachedGlyphs) {
        CachedGlyph& kept = _glyphs[codepoint];
        rasterise(codepoint, kept);
        glyph = &kept;
    } else {
        rasterise(codepoint, fresh);
        glyph = &fresh;
    }
    if (!glyph->drawn) {
        return;
    }
    const GlyphBitmap bitmap{glyph->coverage.data(), glyph->width, glyph->rows,
                             glyph->width,           glyph->left,  glyph->top};
    draw(bitmap);
}

}  // namespace cocos2d
