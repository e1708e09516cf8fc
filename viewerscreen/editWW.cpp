/*
 * Lets the user enter a display window either as width and level or as its lowest and highest
 * value. init loads "editWW.csb"; buildFields adds four signed-decimal text fields beside the
 * label widgets that kRows names, and onTextEvent keeps each pair in step with the other while the
 * user types. apply asks the range source at that moment, checks the fields and posts
 * NOTIFY_WW_APPLY with width and level. The return key and "btn_back" both confirm and close only
 * when apply accepts. editWWScene wraps an entry under a title frame and pops the scene only on
 * success.
 */
#include "viewerscreen/editWW.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "engine/base/Director.h"
#include "engine/base/RefPtr.h"
#include "engine/ui/Button.h"
#include "engine/ui/CSLoader.h"
#include "engine/ui/Helper.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/TextRoutines.h"
#include "toolkit/widgets/NSResponseWindow.h"
#include "toolkit/widgets/NSTitleFrame.h"

namespace {

// Ties one field to the label widget it is placed beside.
struct FieldRow {
    const char* label;        // the layout's label widget the field sits beside
    const char* field;        // the field's name
    const char* placeholder;  // language key
};

// The field names here are the ones that readField, writeField and onTextEvent use; renaming one
// means changing those too.
const FieldRow kRows[] = {
    {"editWW_window", "editWW", "editWWPrompt"},
    {"editWW_level", "editWL", "editWLPrompt"},
    {"editWW_min", "editMin", "editMinPrompt"},
    {"editWW_max", "editMax", "editMaxPrompt"},
};

const char* const kLayoutFile = "editWW.csb";
const char* const kEntryName = "editWW_view";
// Tags the title frame so that editWWScene::onResponseReturn can find the entry in it.
constexpr int kSceneLayoutTag = 100;
// The local Z order buildFields gives the back button.
constexpr int kBackZOrder = 1001;
constexpr int kFontSize = 25;
constexpr int kGap = 22;
// On phones this one value serves as both the font size and the gap.
constexpr int kPhoneMetric = 30;
constexpr float kFieldWidth = 300.0f;
// The touch area is wider than the 300-point field and 60 points high.
constexpr float kFieldTouchWidth = 500.0f;
constexpr float kFieldTouchHeight = 60.0f;
constexpr int kMaxCharacters = 10;
const cocos2d::Color3B kFieldTextColor(22, 22, 22);
constexpr float kMessageSeconds = 1.5f;
// Digits in the field's edit, four decimals at most, without trailing zeros.
constexpr int kEditDecimals = 4;

// A bound of the allowed values as the fields would show it.
std::string rangeText(double value) {
    // The bound is narrowed to float before formatting, so it prints with the same precision the
    // fields hold.
    return NSUI::formatFloat(static_cast<float>(value), kEditDecimals);
}

}  // namespace

editWW::~editWW() {
    // Observer removal is done here too, for an entry destroyed without a clean-up.
    if (NSUI::NSNotificationCenter* center = NSUI::NSNotificationCenter::getExistingInstance()) {
        center->removeObserver(this);
    }
}

bool editWW::init() {
    if (!cocos2d::Node::init()) {
        return false;
    }
    owner = this;
    setName(kEntryName);
    layout = cocos2d::CSLoader::createNode(kLayoutFile);
    if (layout != nullptr) {
        layout->setName(kLayoutFile);
        addChild(layout);
    }
    return true;
}

void editWW::cleanup() {
    cocos2d::Node::cleanup();
    // The source may hold its opener.
    valueRange = nullptr;
    if (NSUI::NSNotificationCenter* center = NSUI::NSNotificationCenter::getExistingInstance()) {
        center->removeObserver(this);
    }
}

// The label positions are copied once, so the layout should already be laid out;
// editWWScene::create calls doLayout before this.
void editWW::buildFields() {
    if (layout == nullptr) {
        return;
    }
    AppConfig* config = AppConfig::getInstance();
    config->setWidgetText(layout, "");
    if (auto* back = dynamic_cast<cocos2d::ui::Button*>(getChildByNameDeep("btn_back"))) {
        back->setLocalZOrder(kBackZOrder);
        back->addClickEventListener([this](cocos2d::Ref* sender) { onBackClicked(sender); });
    }
    const int fontSize = config->isPhone ? kPhoneMetric : kFontSize;
    const int gap = config->isPhone ? kPhoneMetric : kGap;
    for (const FieldRow& row : kRows) {
        cocos2d::Node* label = getChildByNameDeep(row.label);
        // A row whose label or field is missing is skipped; getField then returns null for it, and
        // readField reads it as 0.
        if (label == nullptr) {
            continue;
        }
        NSUI::NSTextField* field =
            createTextField(config->getText(row.placeholder), cocos2d::Vec2::ZERO, fontSize,
                            cocos2d::Vec2(0.0f, 0.5f));
        if (field == nullptr) {
            continue;
        }
        layout->addChild(field);
        const cocos2d::Vec2 at = label->getPosition();
        // The field starts gap points to the right of the label's position and 3 points below it.
        field->setPosition(cocos2d::Vec2(at.x + static_cast<float>(gap), at.y - 3.0f));
        // The height is the font size plus 4: 29 on the desktop, 34 on phones.
        field->setContentSize(cocos2d::Size(kFieldWidth, static_cast<float>(fontSize + 4)));
        field->touchRect = cocos2d::Rect(0.0f, 0.0f, kFieldTouchWidth, kFieldTouchHeight);
        // The placeholder uses the gap as its font size: 22 on the desktop, 30 on phones.
        field->setPlaceHolderFontSize(gap);
        field->setTextColor(kFieldTextColor);
        field->limitLength = true;
        field->maxLength = kMaxCharacters;
        field->inputMode = NSUI::NSTextField::SIGNED_DECIMAL;
        field->setName(row.field);
        field->setEventCallback([this](cocos2d::Ref* sender, NSUI::NSTextField::EventType event) {
            onTextEvent(sender, event);
        });
    }
}

NSUI::NSResponseWindow* editWW::createWindow() {
    NSUI::NSResponseWindow* window = NSUI::NSResponseWindow::create();
    editWW* entry = editWW::create();
    if (window == nullptr || entry == nullptr) {
        return window;
    }
    entry->enableAndroidReturnKey();
    // The fields are built before the layout is anchored at the top centre of the window size;
    // their positions are relative to the layout, so moving it afterwards moves them with it.
    entry->buildFields();
    window->addChild(entry);
    const cocos2d::Size size = cocos2d::Director::getInstance()->getWinSize();
    if (entry->layout != nullptr) {
        entry->layout->setAnchorPoint(cocos2d::Vec2(0.5f, 1.0f));
        entry->layout->setPosition(cocos2d::Vec2(size.width * 0.5f, size.height));
    }
    window->setAnchorPoint(cocos2d::Vec2::ZERO);
    window->setPosition(cocos2d::Vec2::ZERO);
    window->updateChildrenToHighZOrder();
    return window;
}

NSUI::NSTextField* editWW::getField(const std::string& name) const {
    return layout != nullptr ? dynamic_cast<NSUI::NSTextField*>(layout->getChildByName(name))
                             : nullptr;
}

float editWW::readField(const char* name) const {
    const NSUI::NSTextField* field = getField(name);
    // atof gives 0 for empty or non-numeric text, as does a missing field, so the width > 0 test
    // in apply refuses both.
    return field != nullptr ? static_cast<float>(std::atof(field->getString().c_str())) : 0.0f;
}

bool editWW::holdsNumber(const char* name) const {
    const NSUI::NSTextField* field = getField(name);
    if (field == nullptr) {
        return false;
    }
    const std::string text = field->getString();
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    // strtod must consume at least one character and stop at the end: "", "-" and "." fail, "-3.5"
    // passes, and "12 " fails because of the trailing space.
    return end != text.c_str() && *end == '\0';
}

void editWW::setValueRangeSource(ValueRangeSource source) {
    valueRange = std::move(source);
}

void editWW::writeField(const char* name, const std::string& text) {
    if (NSUI::NSTextField* field = getField(name)) {
        field->setString(text);
    }
}

// Example: width 400 and level 40 fill the fields with "400", "40", "-160" and "240".
void editWW::setValues(float width, float level) {
    const double w = width;
    const double l = level;
    writeField("editWW", NSUI::formatString("%.0f", w));
    writeField("editWL", NSUI::formatString("%.0f", l));
    writeField("editMin", NSUI::formatString("%.0f", l - w * 0.5));
    writeField("editMax", NSUI::formatString("%.0f", l + w * 0.5));
}

void editWW::onTextEvent(cocos2d::Ref* sender, NSUI::NSTextField::EventType event) {
    auto* field = dynamic_cast<NSUI::NSTextField*>(sender);
    // Only typed and deleted characters trigger a recompute; the new text is already in the field
    // when the four values are read.
    if (field == nullptr ||
        (event != NSUI::NSTextField::INSERT_TEXT && event != NSUI::NSTextField::DELETE_BACKWARD)) {
        return;
    }
    const float width = readField("editWW");
    const float level = readField("editWL");
    const float lowest = readField("editMin");
    const float highest = readField("editMax");
    const std::string& name = field->getName();
    if (name == "editWW" || name == "editWL") {
        // Example: width 400 with level 40 writes min -160 and max 240. A width of 0 or less
        // leaves min and max as they were.
        if (width > 0.0f) {
            writeField("editMin", NSUI::formatFloat(level - width * 0.5f, kEditDecimals));
            writeField("editMax", NSUI::formatFloat(level + width * 0.5f, kEditDecimals));
        }
    } else if (name == "editMin" || name == "editMax") {
        // Example: min -160 and max 240 write width 400 and level 200 + (-160) = 40. When min is
        // not below max, width and level stay as they were.
        if (lowest < highest) {
            writeField("editWW", NSUI::formatFloat(highest - lowest, kEditDecimals));
            writeField("editWL",
                       NSUI::formatFloat((highest - lowest) * 0.5f + lowest, kEditDecimals));
        }
    }
}

bool editWW::apply() {
    const float width = readField("editWW");
    const float level = readField("editWL");
    const float lowest = readField("editMin");
    const float highest = readField("editMax");
    // Asked now, not at opening: slices loaded meanwhile may have widened it.
    float sourceLowest = 0.0f;
    float sourceHighest = 0.0f;
    // With no source, or a source that returns false, the range is unbounded on both sides.
    const bool ranged = valueRange && valueRange(sourceLowest, sourceHighest);
    const double rangeLowest =
        ranged ? double(sourceLowest) : -std::numeric_limits<double>::infinity();
    const double rangeHighest =
        ranged ? double(sourceHighest) : std::numeric_limits<double>::infinity();
    // Wider than twice the value range or centred outside it, the window shows a flat image.
    // A series of one value still takes a window of its own width.
    const double widest = 2.0 * std::max(rangeHighest - rangeLowest, 1.0);
    if (!holdsNumber("editWW") || width <= 0.0f || static_cast<double>(width) > widest) {
        showMessage(ranged ? NSUI::formatString(getLanguageText("editWWRangeError").c_str(),
                                                rangeText(widest).c_str())
                           : getLanguageText("editWWError"),
                    kMessageSeconds);
        return false;
    }
    // The level may equal either bound. Without a range, only the number check applies.
    if (!holdsNumber("editWL") || static_cast<double>(level) < rangeLowest ||
        static_cast<double>(level) > rangeHighest) {
        showMessage(ranged ? NSUI::formatString(getLanguageText("editWLRangeError").c_str(),
                                                rangeText(rangeLowest).c_str(),
                                                rangeText(rangeHighest).c_str())
                           : getLanguageText("editWLError"),
                    kMessageSeconds);
        return false;
    }
    // Min equal to max passes. Min and max are only checked here; the post carries width and level
    // alone.
    if (lowest > highest) {
        showMessage(getLanguageText("editMinMaxError"), kMessageSeconds);
        return false;
    }
    std::string window;
    // Width and level go into one text under "ww" and "wl", with six decimals each.
    setString(window, "ww", NSUI::formatString("%.6f", static_cast<double>(width)));
    setString(window, "wl", NSUI::formatString("%.6f", static_cast<double>(level)));
    NSUI::NSNotificationData* data = NSUI::NSNotificationData::create();
    data->stringValue = window;
    // The post carries the opener's key, with this entry as sender and no group.
    data->setNotificationKey(key, nullptr);
    NSUI::NSNotificationCenter::getInstance()->postNotification(this, isImageSDK::NOTIFY_WW_APPLY,
                                                                data, nullptr, false);
    return true;
}

bool editWW::onResponseReturn() {
    // A refused entry stays open; the message from apply is all the user sees.
    if (!apply()) {
        return true;
    }
    // Closing may release the last references to the entry while this call still runs.
    const auto keep = cocos2d::RefPtr<editWW>::retained(this);
    if (auto* window = dynamic_cast<NSUI::NSResponseWindow*>(getParent())) {
        window->removeFromParent();
    } else {
        removeFromParent();
    }
    return true;
}

void editWW::onBackClicked(cocos2d::Ref* sender) {
    auto* button = dynamic_cast<cocos2d::ui::Button*>(sender);
    // The back button confirms rather than cancels, so it closes the entry only with valid values.
    if (button != nullptr && button->getName() == "btn_back") {
        onResponseReturn();
    }
}

editWWScene* editWWScene::create() {
    // Builds the scene the way CREATE_FUNC does, then adds the title frame; the frame's callback
    // confirms through onResponseReturn.
    auto* scene = new (std::nothrow) editWWScene();
    if (scene == nullptr || !scene->init()) {
        delete scene;
        return nullptr;
    }
    scene->autorelease();
    scene->enableAndroidReturnKey();
    cocos2d::Node* frame =
        NSUI::addTitleFrame(scene, AppConfig::getInstance()->getText("editWW_title"),
                            [scene] { scene->onResponseReturn(); });
    if (frame == nullptr) {
        return scene;
    }
    frame->setTag(kSceneLayoutTag);
    editWW* entry = editWW::create();
    if (entry == nullptr) {
        return scene;
    }
    frame->addChild(entry);
    NSUI::placeBelowTitleBar(entry);
    // The layout takes the entry's size, set by placeBelowTitleBar, and is laid out before
    // buildFields copies the label positions.
    if (entry->getLayout() != nullptr) {
        entry->getLayout()->setContentSize(entry->getContentSize());
    }
    cocos2d::ui::Helper::doLayout(entry);
    entry->buildFields();
    return scene;
}

bool editWWScene::onResponseReturn() {
    cocos2d::Node* frame = getChildByTag(kSceneLayoutTag);
    auto* entry =
        frame != nullptr ? dynamic_cast<editWW*>(frame->getChildByNameDeep(kEntryName)) : nullptr;
    // The scene is popped only when the entry exists and apply accepts; otherwise it stays, and
    // the key still counts as handled.
    if (entry != nullptr && entry->apply()) {
        cocos2d::Director::getInstance()->popScene();
    }
    return true;
}
