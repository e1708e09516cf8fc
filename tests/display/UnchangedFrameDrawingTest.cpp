#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/2d/DrawNode.h"
#include "engine/2d/Label.h"
#include "engine/2d/Layer.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/base/Director.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "tests/display/DisplayFixture.h"

using namespace cocos2d;
using bvtest::colourNear;

namespace {

// A node whose custom drawing declares nothing of what it draws from.
class UndeclaredDrawing : public Node {
public:
    CREATE_FUNC(UndeclaredDrawing);

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override {
        _command.init(_globalZOrder, transform, flags);
        _command.func = [] {};
        renderer->addCommand(&_command);
    }

private:
    CustomCommand _command;
};

// A node that counts the visits that reach its drawing.
class VisitCounter : public Node {
public:
    CREATE_FUNC(VisitCounter);

    void draw(Renderer*, const Mat4&, uint32_t) override { ++visits; }

    int visits = 0;
};

class UnchangedFrameDrawingTest : public bvtest::DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        _scene = Scene::create();
        _panel = LayerColor::create(Color4B(200, 0, 0, 255), 100.0f, 100.0f);
        _scene->addChild(_panel);
        const std::vector<unsigned char> texels(4 * 4 * 4, 255);
        _texture = new Texture2D();
        _texture->initWithData(texels.data(), static_cast<ssize_t>(texels.size()),
                               Texture2D::PixelFormat::RGBA8888, 4, 4, Size(4.0f, 4.0f));
        _sprite = Sprite::createWithTexture(_texture);
        _sprite->setPosition(Vec2(200.0f, 50.0f));
        _scene->addChild(_sprite);
        _label = Label::createWithSystemFont("1-3-60", "", 20.0f);
        _label->setPosition(Vec2(200.0f, 200.0f));
        _scene->addChild(_label);
        _lines = DrawNode::create();
        _lines->drawLine(Vec2(0.0f, 150.0f), Vec2(100.0f, 150.0f), Color4F::GREEN);
        _scene->addChild(_lines);
        Director::getInstance()->runWithScene(_scene);
        settle();
    }

    void TearDown() override {
        _texture->release();
        DisplayFixture::TearDown();
    }

    // Frames until one is skipped: what the window shows is then the scene as it stands.
    void settle() {
        Director* director = Director::getInstance();
        for (int i = 0; i < 5; ++i) {
            const unsigned int drawn = director->getDrawnFrames();
            director->mainLoop(1.0f / 60.0f);
            if (director->getDrawnFrames() == drawn) {
                return;
            }
        }
        FAIL() << "every frame was drawn though nothing changed";
    }

    // Frames drawn by the next `frames` frames.
    static unsigned int drawnIn(int frames) {
        Director* director = Director::getInstance();
        const unsigned int before = director->getDrawnFrames();
        for (int i = 0; i < frames; ++i) {
            director->mainLoop(1.0f / 60.0f);
        }
        return director->getDrawnFrames() - before;
    }

    Scene* _scene = nullptr;
    LayerColor* _panel = nullptr;
    Texture2D* _texture = nullptr;
    Sprite* _sprite = nullptr;
    Label* _label = nullptr;
    DrawNode* _lines = nullptr;
};

}  // namespace

TEST_F(UnchangedFrameDrawingTest, FramesThatWouldDrawWhatTheWindowShowsAreNotDrawn) {
    const unsigned int ticks = Director::getInstance()->getTotalFrames();
    EXPECT_EQ(drawnIn(10), 0u);
    // The frames still run: the scheduler and everything timed by frames go on.
    EXPECT_EQ(Director::getInstance()->getTotalFrames(), ticks + 10);
}

TEST_F(UnchangedFrameDrawingTest, EveryKindOfChangeDrawsTheNextFrameOnce) {
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"a node moved", [&] { _sprite->setPosition(Vec2(210.0f, 50.0f)); }},
        {"a node scaled", [&] { _sprite->setScale(2.0f); }},
        {"a node hidden", [&] { _sprite->setVisible(false); }},
        {"a node shown again", [&] { _sprite->setVisible(true); }},
        {"a colour changed", [&] { _panel->setColor(Color3B(0, 0, 200)); }},
        {"a text changed", [&] { _label->setString("1-1-20"); }},
        {"texels uploaded",
         [&] {
             const std::vector<unsigned char> black(4 * 4 * 4, 0);
             _texture->updateWithData(black.data(), 0, 0, 4, 4);
         }},
        {"a line added",
         [&] { _lines->drawLine(Vec2(0.0f, 160.0f), Vec2(90.0f, 160.0f), Color4F::RED); }},
        {"lines cleared", [&] { _lines->clear(); }},
        {"a node added", [&] { _scene->addChild(LayerColor::create(Color4B::WHITE, 5, 5)); }},
        {"a node removed", [&] { _panel->removeFromParent(); }},
        {"a redraw asked for", [] { Director::getInstance()->requestRedraw(); }},
    };
    for (const auto& [what, change] : changes) {
        change();
        EXPECT_EQ(drawnIn(1), 1u) << what;
        EXPECT_EQ(drawnIn(3), 0u) << what << ": the frames after it";
    }
}

TEST_F(UnchangedFrameDrawingTest, DrawingThatDeclaresNothingIsDrawnEveryFrame) {
    _scene->addChild(UndeclaredDrawing::create());
    EXPECT_EQ(drawnIn(5), 5u);
}

TEST_F(UnchangedFrameDrawingTest, TheWindowKeepsTheLastChangeThroughSkippedFrames) {
    _panel->setColor(Color3B(0, 0, 200));
    EXPECT_EQ(drawnIn(1), 1u);
    EXPECT_EQ(drawnIn(5), 0u);
    // A capture waits for a drawn frame, so it is drawn though unchanged.
    Image picture;
    ASSERT_TRUE(renderAndCapture("after-skips.png", &picture));
    EXPECT_TRUE(colourNear(pixelAt(picture, 50, 50), Color3B(0, 0, 200)));
}

TEST_F(UnchangedFrameDrawingTest, AFrameKnownToChangeIsDrawnInOneVisit) {
    auto* counter = VisitCounter::create();
    _scene->addChild(counter);
    settle();
    const std::vector<std::pair<std::string, std::function<void()>>> known = {
        {"texels uploaded",
         [&] {
             const std::vector<unsigned char> grey(4 * 4 * 4, 128);
             _texture->updateWithData(grey.data(), 0, 0, 4, 4);
         }},
        {"a redraw asked for", [] { Director::getInstance()->requestRedraw(); }},
    };
    for (const auto& [what, change] : known) {
        change();
        counter->visits = 0;
        EXPECT_EQ(drawnIn(1), 1u) << what;
        EXPECT_EQ(counter->visits, 1) << what;
        // Summed as it was drawn: the unchanged frames after it are still not drawn.
        EXPECT_EQ(drawnIn(3), 0u) << what << ": the frames after it";
    }
    // A change only the sum can find costs the visit that finds it and the one that draws.
    _sprite->setPosition(Vec2(220.0f, 50.0f));
    counter->visits = 0;
    EXPECT_EQ(drawnIn(1), 1u);
    EXPECT_EQ(counter->visits, 2);
}
