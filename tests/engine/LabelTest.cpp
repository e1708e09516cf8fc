/*
 * Checks how labels measure and lay out text. Cases cover single-line height and width, scaling
 * with font size, empty text, trailing spaces, wrapping at word boundaries and inside long words,
 * text that needs a fallback font, styling that must not change the size, and TTF labels. The last
 * test compares glyphs that FontFreeType renders again from its store with a fresh FreeType
 * rendering of the same character. Each test's labels go into a pool that the fixture owns.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/2d/FontFreeType.h"
#include "engine/2d/Label.h"
#include "engine/base/AutoreleasePool.h"

using namespace cocos2d;

namespace {

// Labels are autoreleased; each test drains its own pool.
class LabelTest : public ::testing::Test {
protected:
    // A pool becomes current when it is constructed, as AutoreleasePoolTest checks, so it collects
    // every label a test creates until the fixture is destroyed.
    AutoreleasePool _pool;

    static Label* label(const std::string& text, float size = 20) {
        Label* created = Label::createWithSystemFont(text, "", size);
        EXPECT_NE(created, nullptr);
        return created;
    }
};

}  // namespace

TEST_F(LabelTest, OneLineIsAsTallAsALineAndWidensWithItsText) {
    Label* shortText = label("Wi");
    Label* longText = label("Window width");
    EXPECT_EQ(shortText->getStringNumLines(), 1);
    EXPECT_FLOAT_EQ(shortText->getContentSize().height, shortText->getLineHeight());
    // The height of one line must exceed 90% of the font size, here 18 for size 20.
    EXPECT_GT(shortText->getLineHeight(), 20.0f * 0.9f);
    // Twelve characters against two; the test expects more than three times the width.
    EXPECT_GT(longText->getContentSize().width, shortText->getContentSize().width * 3);

    Label* bigger = label("Window width", 40);
    // Doubling the size from 20 to 40 must double the width, within 10%.
    EXPECT_NEAR(bigger->getContentSize().width, longText->getContentSize().width * 2,
                longText->getContentSize().width * 0.1f);
}

TEST_F(LabelTest, EmptyTextMeasuresNothingUnlessDimensionsAreSet) {
    Label* empty = label("");
    EXPECT_EQ(empty->getContentSize().width, 0.0f);
    EXPECT_EQ(empty->getContentSize().height, 0.0f);
    EXPECT_EQ(empty->getStringNumLines(), 0);
    // Set dimensions give the content size even with no text to measure.
    empty->setDimensions(120, 30);
    EXPECT_EQ(empty->getContentSize().width, 120.0f);
    EXPECT_EQ(empty->getContentSize().height, 30.0f);
}

// Text fields lay their text out one character per label, so a space must measure as wide
// as it advances the pen, also alone or at the end of the text.
TEST_F(LabelTest, SpacesAtTheEndOfTheTextKeepTheirWidth) {
    const float space = label(" ")->getContentSize().width;
    EXPECT_GT(space, 0.0f);
    // The trailing two spaces must add exactly two space widths, and a space between letters one
    // space width.
    EXPECT_FLOAT_EQ(label("a  ")->getContentSize().width,
                    label("a")->getContentSize().width + 2 * space);
    EXPECT_FLOAT_EQ(label("a b")->getContentSize().width, label("a")->getContentSize().width +
                                                              space +
                                                              label("b")->getContentSize().width);
}

TEST_F(LabelTest, LineBreaksAndWrappingKeepEveryWordWhole) {
    Label* twoLines = label("first\nsecond");
    ASSERT_EQ(twoLines->getStringNumLines(), 2);
    // Each explicit line break adds one line height.
    EXPECT_FLOAT_EQ(twoLines->getContentSize().height, 2 * twoLines->getLineHeight());

    const std::string text = "the quick brown fox jumps over the lazy dog";
    Label* wrapped = label(text);
    const float natural = wrapped->getContentSize().width;
    // A third of the natural width forces at least three lines.
    wrapped->setDimensions(natural / 3, 0);
    // The width is the set dimension, not the width of the widest line.
    EXPECT_EQ(wrapped->getContentSize().width, natural / 3);
    ASSERT_GE(wrapped->getStringNumLines(), 3);
    std::string joined;
    for (const auto& line : wrapped->getLines()) {
        Label* measured = label(line);
        EXPECT_LE(measured->getContentSize().width, natural / 3) << line;
        // Joining the lines with single spaces must give back the text, so breaks fall only at
        // spaces, each break drops exactly one space, and no word is split.
        EXPECT_NE(line.front(), ' ');
        joined += (joined.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(joined, text);
    EXPECT_FLOAT_EQ(wrapped->getContentSize().height,
                    wrapped->getStringNumLines() * wrapped->getLineHeight());
}

// A single word twice as wide as the line must be split between characters; joining the lines with
// no separator must give back the word, so no character is lost or added.
TEST_F(LabelTest, AWordWiderThanTheLineBreaksBetweenCharacters) {
    Label* word = label("Reformatted");
    const float natural = word->getContentSize().width;
    word->setDimensions(natural / 2, 0);
    ASSERT_GE(word->getStringNumLines(), 2);
    std::string joined;
    for (const auto& line : word->getLines()) {
        joined += line;
    }
    EXPECT_EQ(joined, "Reformatted");
}

TEST_F(LabelTest, ChineseTextFindsAFontAndBreaksWithoutSpaces) {
    const std::string text = "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95";  // four CJK
    Label* chinese = label(text);
    // Each character is drawn by a system font that covers it, about one em wide.
    EXPECT_GT(chinese->getContentSize().width, 4 * 20 * 0.8f);
    // A font file covering the given character code must be found on the system.
    EXPECT_FALSE(FontFreeType::findSystemFontFile("", U'\u4E2D').empty());
    // With four characters of about equal width, half the width plus one pixel fits two per line;
    // for a width of 80 the limit is 41, so exactly two lines.
    chinese->setDimensions(chinese->getContentSize().width / 2 + 1, 0);
    EXPECT_EQ(chinese->getStringNumLines(), 2);
}

TEST_F(LabelTest, ShadowAndAlignmentLeaveTheSizeAlone) {
    Label* plain = label("Level 40");
    const Size size = plain->getContentSize();
    // Shadow, alignment and colour changes must leave the measured size unchanged.
    plain->enableShadow(Color4B::BLACK, Size(1, -1), 0);
    plain->setAlignment(TextHAlignment::RIGHT, TextVAlignment::BOTTOM);
    plain->setTextColor(Color4B(250, 250, 250, 255));
    EXPECT_EQ(plain->getContentSize().width, size.width);
    EXPECT_EQ(plain->getContentSize().height, size.height);
}

TEST_F(LabelTest, TtfLabelsNeedTheirFile) {
    // A missing font file gives null instead of a label.
    EXPECT_EQ(Label::createWithTTF("x", "no-such-font.ttf", 20), nullptr);
    const std::string dejavu = FontFreeType::findSystemFontFile("DejaVu Sans");
    ASSERT_FALSE(dejavu.empty());
    Label* ttf = Label::createWithTTF("Brimvale", dejavu, 20);
    ASSERT_NE(ttf, nullptr);
    // The label reports the same path it was created with.
    EXPECT_EQ(ttf->getTTFFontFile(), dejavu);
    EXPECT_GT(ttf->getContentSize().width, 0.0f);
    // A system font may be named by its file too.
    Label* byFile = Label::createWithSystemFont("Brimvale", dejavu, 20);
    EXPECT_EQ(byFile->getContentSize().width, ttf->getContentSize().width);
}

// A glyph drawn again comes from the font's store, and must be what FreeType renders for it,
// for a character of the primary face, one drawn by a fallback face and a blank one.
TEST(FontFreeTypeTest, AGlyphDrawnAgainIsWhatFreeTypeRenders) {
    // For each character, a face is opened on the default system font file. If that face has no
    // glyph for the character (index 0), the covering fallback file is opened instead. The glyph
    // is rendered at 20 pixels and compared with three renderGlyph calls, so the second and third
    // calls come from the font's store.
    FontFreeType* font = FontFreeType::getFont("", false, 20);
    ASSERT_NE(font, nullptr);
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    for (const char32_t c : {U'W', U'g', U'\u4E2D', U' '}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, FontFreeType::findSystemFontFile("").c_str(), 0, &face), 0);
        if (FT_Get_Char_Index(face, c) == 0) {
            FT_Done_Face(face);
            const std::string covering = FontFreeType::findSystemFontFile("", c);
            ASSERT_EQ(FT_New_Face(library, covering.c_str(), 0, &face), 0);
        }
        ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 20), 0);
        ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_RENDER), 0);
        const FT_Bitmap& expected = face->glyph->bitmap;
        for (int round = 0; round < 3; ++round) {
            int calls = 0;
            font->renderGlyph(c, [&](const FontFreeType::GlyphBitmap& glyph) {
                ++calls;
                // An ASSERT inside the callback returns only from the callback; the failure is
                // still recorded and the outer loops go on.
                ASSERT_EQ(glyph.width, int(expected.width));
                ASSERT_EQ(glyph.rows, int(expected.rows));
                EXPECT_EQ(glyph.left, face->glyph->bitmap_left);
                EXPECT_EQ(glyph.top, face->glyph->bitmap_top);
                for (int row = 0; row < glyph.rows; ++row) {
                    for (int col = 0; col < glyph.width; ++col) {
                        // Rows are addressed through each bitmap's own pitch, which may exceed its
                        // width.
                        ASSERT_EQ(glyph.buffer[row * glyph.pitch + col],
                                  expected.buffer[row * expected.pitch + col]);
                    }
                }
            });
            // The callback must run exactly once for every renderGlyph call.
            EXPECT_EQ(calls, 1);
        }
        // Each character's face is released here, and the library after the loop.
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
}
