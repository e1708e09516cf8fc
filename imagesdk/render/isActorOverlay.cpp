/*
 * Lays out the overlay texts of one render window: four edge letters, each a single text aligned
 * to an edge, and four corner groups, each a vertical layout of rows that hold text and button
 * nodes. The corner records and the layout pointers are made lazily by getCornerGroup, and clear
 * resets them together, so nodes should be added only after attachToWindow. Edge letters come from
 * window notifications and study texts are filled by overlay id. Each change of text width ends in
 * placeTopLetter, which may push the top letter down a line. Sizes come from the window width
 * (cellWidth) and the screen DPI (fontSize, lineHeight).
 */
#include "imagesdk/render/isActorOverlay.h"

#include <algorithm>
#include <set>

#include "engine/platform/Device.h"
#include "engine/ui/LayoutParameter.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/render/isNodeOverlaySprite.h"
#include "imagesdk/render/isNodeOverlayText.h"
#include "imagesdk/render/isRenderWindow.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/UIJson.h"
#include "toolkit/widgets/NSLayout.h"

namespace isImageSDK {

namespace {

// Local z order given to the edge texts and to each corner group when they are added.
constexpr int kOverlayZOrder = 100;
// Room kept on each side of the top letter.
constexpr float kLetterClearance = 4.0f;

// Relative layout parameter for one alignment code, with zero margin; placeTopLetter later changes
// the top margin of the top letter's parameter.
cocos2d::ui::RelativeLayoutParameter* alignedTo(int code) {
    auto* parameter = cocos2d::ui::RelativeLayoutParameter::create();
    parameter->setAlign(static_cast<cocos2d::ui::RelativeLayoutParameter::RelativeAlign>(code));
    parameter->setRelativeName("");
    parameter->setMargin(cocos2d::ui::Margin());
    return parameter;
}

// Rows keep their texts in a line: from the left edge on the left corners, from the right edge
// on the right ones.
cocos2d::ui::Layout::Type rowTypeOf(int corner) {
    // Only codes 1 and 7 read left to right; 3, 9 and any other code fill from the right edge.
    return corner == 1 || corner == 7 ? cocos2d::ui::Layout::Type::HORIZONTAL
                                      : cocos2d::ui::Layout::Type::HORIZONTAL_RIGHT;
}

// Depth-first, pre-order search below node (node itself is not checked): a child's name is tested
// before its subtree, and the subtree before the next sibling. A null node, as for a group never
// made, gives null.
cocos2d::Node* findDeep(cocos2d::Node* node, const std::string& name) {
    if (node == nullptr) {
        return nullptr;
    }
    for (cocos2d::Node* child : node->getChildren()) {
        if (child->getName() == name) {
            return child;
        }
        if (cocos2d::Node* hit = findDeep(child, name)) {
            return hit;
        }
    }
    return nullptr;
}

}  // namespace

isActorOverlay::~isActorOverlay() {
    // Never makes a centre: the last release may come while the program ends.
    if (NSUI::NSNotificationCenter* centre = NSUI::NSNotificationCenter::getExistingInstance()) {
        centre->removeObserver(this);
    }
}

// These match the member defaults; relayout later derives all three from the window and DPI.
bool isActorOverlay::init() {
    if (!isActorObject::init()) {
        return false;
    }
    cellWidth = 100;
    fontSize = 30;
    lineHeight = 34;
    return true;
}

// dpi * 4 is an int, divided by millimetres per inch and truncated. For example 160 dpi gives 640
// / 25.4 = 25.2, so 25; 96 dpi gives 15, raised to 20; 300 dpi gives 47, lowered to 30.
int isActorOverlay::fontSizeForDpi(int dpi) {
    return std::clamp(static_cast<int>(dpi * 4 / 25.4), 20, 30);
}

// A width of 1280 gives 640; any width below 2, zero or negative included, truncates below 1 and
// falls back to 100.
int isActorOverlay::cellWidthFor(float contentWidth) {
    const int width = static_cast<int>(contentWidth / 2);
    return width < 1 ? 100 : width;
}

void isActorOverlay::attachToWindow(isRenderWindowBase* target) {
    isActorObject::attachToWindow(target);
    // Nodes made for an earlier window are dropped before observing the new one.
    clear();
    auto* centre = NSUI::NSNotificationCenter::getInstance();
    // Removing first keeps a re-attach from registering the same handlers twice.
    centre->removeObserver(this);
    isRenderWindowBase* window = getWindow();
    if (window == nullptr) {
        return;
    }
    const auto handler = [this](cocos2d::Ref* sender, unsigned key,
                                NSUI::NSNotificationData* data) {
        onEdgeTextNotification(sender, key, data);
    };
    centre->addObserver(this, window, handler, NOTIFY_OVERLAY_CORNERS);
    centre->addObserver(this, window, handler, NOTIFY_PATIENT_INFO_TEXT);
    // Corner texts change width as they follow the view: the letter is placed again after each
    // frame that drew them.
    centre->addObserver(
        this, window,
        [this](cocos2d::Ref*, unsigned, NSUI::NSNotificationData*) { placeTopLetter(); },
        NOTIFY_WINDOW_VISIT);
    // Only cellWidth follows the window here; fontSize and lineHeight keep their values until
    // relayout.
    cellWidth = cellWidthFor(window->getContentSize().width);
}

void isActorOverlay::cleanup() {
    // Nodes are cleared before the base cleanup, and observers are removed only if a centre still
    // exists, as in the destructor.
    clear();
    isActorObject::cleanup();
    if (NSUI::NSNotificationCenter* centre = NSUI::NSNotificationCenter::getExistingInstance()) {
        centre->removeObserver(this);
    }
}

void isActorOverlay::clear() {
    // The pointers below are nulled without releasing, so the nodes must already be out of the
    // actor's tree.
    detachNodes();
    // The overlay list does not own its nodes: it must not outlive the layout they belong to.
    overlays.clear();
    edgeTop = edgeBottom = edgeLeft = edgeRight = nullptr;
    topLeft = bottomLeft = topRight = bottomRight = nullptr;
    cornerTopLeft = CornerGroup();
    cornerTopRight = CornerGroup();
    cornerBottomLeft = CornerGroup();
    cornerBottomRight = CornerGroup();
}

// Keeps the letters' values across clear: they are read before clear nulls the pointers and then
// bound into new texts.
void isActorOverlay::clearCorners() {
    const bool hadEdges =
        edgeTop != nullptr || edgeBottom != nullptr || edgeLeft != nullptr || edgeRight != nullptr;
    const auto letter = [](const isNodeOverlayText* text) {
        return text != nullptr ? text->getBoundValue() : std::string();
    };
    const std::string top = letter(edgeTop);
    const std::string bottom = letter(edgeBottom);
    const std::string left = letter(edgeLeft);
    const std::string right = letter(edgeRight);
    clear();
    // If no edge text existed, none is made, so an overlay that never had letters does not gain
    // empty ones.
    if (hadEdges) {
        createEdgeTexts(top, bottom, left, right);
    }
}

void isActorOverlay::onEdgeTextNotification(cocos2d::Ref*, unsigned key,
                                            NSUI::NSNotificationData* data) {
    // A null payload counts as empty text, which gives empty letters for NOTIFY_OVERLAY_CORNERS.
    const std::string text = data != nullptr ? data->stringValue : std::string();
    if (key == NOTIFY_OVERLAY_CORNERS) {
        // The payload is one JSON object whose keys "t", "b", "l" and "r" hold the four letters.
        createEdgeTexts(NSUI::UIJson::getString(text, "t"), NSUI::UIJson::getString(text, "b"),
                        NSUI::UIJson::getString(text, "l"), NSUI::UIJson::getString(text, "r"));
    } else if (key == NOTIFY_PATIENT_INFO_TEXT) {
        // Only the texts of the series shown: the group alone may name a newer window.
        const auto* window = dynamic_cast<const isRenderWindow*>(getWindow());
        // Also drops posts without an object and windows that are not isRenderWindow.
        if (data != nullptr && data->object != nullptr && window != nullptr &&
            data->object == window->getImageData()) {
            setStudyInfo(text);
        }
    }
}

void isActorOverlay::createEdgeTexts(const std::string& top, const std::string& bottom,
                                     const std::string& left, const std::string& right) {
    // text is a reference to the member pointer, so assigning edge.text below sets edgeTop,
    // edgeBottom, edgeLeft or edgeRight itself.
    struct Edge {
        isNodeOverlayText*& text;
        int align;
        const std::string& value;
    };
    const Edge edges[] = {
        {edgeTop, 2, top}, {edgeBottom, 8, bottom}, {edgeLeft, 4, left}, {edgeRight, 6, right}};
    for (const Edge& edge : edges) {
        // An existing text is kept and only rebound, so a repeated post makes no new nodes.
        if (edge.text == nullptr) {
            isNodeOverlayText* text = isNodeOverlayText::create();
            // An edge whose text cannot be made stays null and is skipped; the other edges go on.
            if (text == nullptr) {
                continue;
            }
            text->setLayoutParameter(alignedTo(edge.align));
            addChildNode(text);
            text->setFontSize(static_cast<float>(fontSize));
            text->setLocalZOrder(kOverlayZOrder);
            edge.text = text;
        }
        edge.text->bindNotification(edge.value, "", "", NOTIFY_OVERLAY_FIXED_LABEL, false);
    }
    // A new top letter may be wider or narrower, which changes how far it must keep from the
    // corner rows.
    placeTopLetter();
}

void isActorOverlay::placeTopLetter() {
    isRenderWindowBase* window = getWindow();
    auto* parameter =
        edgeTop != nullptr
            ? dynamic_cast<cocos2d::ui::RelativeLayoutParameter*>(edgeTop->getLayoutParameter())
            : nullptr;
    // Nothing to place before a window and a top letter with a relative parameter exist.
    if (window == nullptr || parameter == nullptr) {
        return;
    }
    const float width = window->getContentSize().width;
    // Half the letter's width plus the clearance on each side. For example a 20-wide letter gives
    // half = 14.
    const float half = edgeTop->getContentSize().width * 0.5f + kLetterClearance;
    std::set<std::size_t> rowsAcross;
    // Rows are compared by index across both top corners, so row r of either corner blocks line r.
    for (const CornerGroup* record : {&cornerTopLeft, &cornerTopRight}) {
        const bool fromRight = record == &cornerTopRight;
        for (std::size_t r = 0; r < record->rows.size(); ++r) {
            float used = 0.0f;
            for (const cocos2d::Node* child : record->rows[r]->getChildren()) {
                if (child->isVisible()) {
                    // Only visible children count, scaled by their x scale, so hidden texts free
                    // their room.
                    used += child->getContentSize().width * child->getScaleX();
                }
            }
            const bool across =
                fromRight ? width - used < width * 0.5f + half : used > width * 0.5f - half;
            if (used > 0.0f && across) {
                rowsAcross.insert(r);
            }
        }
    }
    // The first line from the top that no row crosses.
    std::size_t line = 0;
    // Row indexes are counted from 0 per corner, so the first free index is the number of lines to
    // move down.
    while (rowsAcross.count(line) != 0) {
        ++line;
    }
    const float top = static_cast<float>(line) * static_cast<float>(lineHeight);
    // This runs after every drawn frame, so layout is requested only when the margin actually
    // changes.
    if (parameter->getMargin().top != top) {
        parameter->setMargin(cocos2d::ui::Margin(0.0f, top, 0.0f, 0.0f));
        window->requestDoLayout();
    }
}

// Codes other than 1, 3 and 7 all map to the bottom-right record.
isActorOverlay::CornerGroup& isActorOverlay::recordOf(int corner) {
    switch (corner) {
    case 1:
        return cornerTopLeft;
    case 3:
        return cornerTopRight;
    case 7:
        return cornerBottomLeft;
    default:
        return cornerBottomRight;
    }
}

// Same mapping as recordOf, for the layout pointer.
NSUI::NSLayout* isActorOverlay::groupLayout(int corner) const {
    switch (corner) {
    case 1:
        return topLeft;
    case 3:
        return topRight;
    case 7:
        return bottomLeft;
    default:
        return bottomRight;
    }
}

// record.group must already exist: the row is added to it. The row becomes the current one and
// starts with no texts.
NSUI::NSLayout* isActorOverlay::makeRow(int corner, CornerGroup& record) {
    NSUI::NSLayout* row = NSUI::NSLayout::create();
    row->setLayoutType(rowTypeOf(corner));
    record.rows.push_back(row);
    record.currentRow = row;
    record.textCount = 0;
    row->setContentSize(
        cocos2d::Size(static_cast<float>(cellWidth), static_cast<float>(lineHeight)));
    record.group->addChild(row);
    return row;
}

// The group is one line taller than rowCount: rowCount 2 with lineHeight 34 gives 102.
void isActorOverlay::sizeGroup(CornerGroup& record) const {
    record.group->setContentSize(cocos2d::Size(
        static_cast<float>(cellWidth), static_cast<float>((record.rowCount + 1) * lineHeight)));
}

isActorOverlay::CornerGroup& isActorOverlay::getCornerGroup(int corner) {
    // Codes other than 1, 3 and 7 are treated as 9, so record and layout pointer stay paired.
    const int code = corner == 1 || corner == 3 || corner == 7 ? corner : 9;
    CornerGroup& record = recordOf(code);
    bool made = false;
    if (record.group == nullptr) {
        NSUI::NSLayout* group = NSUI::NSLayout::create();
        group->setLayoutParameter(alignedTo(code));
        record.group = group;
        (code == 1 ? topLeft : code == 3 ? topRight : code == 7 ? bottomLeft : bottomRight) = group;
        made = true;
    }
    if (record.currentRow == nullptr) {
        // The first row is counted as row 0; this needs record.group, so it comes after the group
        // is made.
        makeRow(code, record);
        record.rowCount = 0;
    }
    // The group is added to the actor and sized only once, after its first row exists.
    if (made) {
        addChildNode(record.group);
        record.group->setLocalZOrder(kOverlayZOrder);
        record.group->setLayoutType(cocos2d::ui::Layout::Type::VERTICAL);
        sizeGroup(record);
    }
    return record;
}

isNodeOverlayText* isActorOverlay::addCornerText(int corner, const std::string& text) {
    // Makes the corner's group and first row if needed, even when the text itself cannot be made.
    CornerGroup& record = getCornerGroup(corner);
    isNodeOverlayText* node = isNodeOverlayText::create();
    if (node == nullptr) {
        return nullptr;
    }
    // The text always goes into the current row, the last one made.
    record.currentRow->addChild(node);
    ++record.textCount;
    node->setGroup(getWindow());
    node->bindNotification(text, "", "", NOTIFY_OVERLAY_FIXED_LABEL, false);
    node->setFontSize(static_cast<float>(fontSize));
    // Only overlays are resized by relayout and filled by setStudyInfo; edge letters are not in
    // this list.
    overlays.push_back(node);
    return node;
}

void isActorOverlay::createCornerPanels(int corner) {
    // Corner 9 and other codes get no extra row.
    if (corner != 1 && corner != 3 && corner != 7) {
        return;
    }
    // On a corner's first use this already makes row 0, so the row added here is a second row.
    CornerGroup& record = getCornerGroup(corner);
    makeRow(corner, record);
    // Keeps rowCount one below the number of rows, as sizeGroup expects.
    ++record.rowCount;
    sizeGroup(record);
}

isNodeOverlaySprite* isActorOverlay::addPlayButton() {
    // The button always joins the top-right corner's current row and counts as one of its texts.
    CornerGroup& record = getCornerGroup(3);
    isNodeOverlaySprite* button = isNodeOverlaySprite::create();
    if (button == nullptr) {
        return nullptr;
    }
    record.currentRow->addChild(button);
    ++record.textCount;
    button->setGroup(getWindow());
    // The button is sized to one line height; relayout resizes it the same way.
    button->setButtonSize(lineHeight);
    overlays.push_back(button);
    return button;
}

cocos2d::Node* isActorOverlay::findText(const std::string& name) const {
    // The groups are searched in this fixed order; the first match wins.
    for (NSUI::NSLayout* group : {topLeft, bottomLeft, topRight, bottomRight}) {
        if (cocos2d::Node* hit = findDeep(group, name)) {
            return hit;
        }
    }
    return nullptr;
}

void isActorOverlay::setTextVisible(const std::string& name, bool visible) {
    // Every group is searched: a name outside the first group must not be silently ignored.
    if (cocos2d::Node* hit = findText(name)) {
        hit->setVisible(visible);
    }
}

void isActorOverlay::setVisible(bool visible) {
    // Changes only the edge texts and the corner groups; their children keep their own visibility
    // flags.
    for (isNodeOverlayText* text : {edgeTop, edgeBottom, edgeLeft, edgeRight}) {
        if (text != nullptr) {
            text->setVisible(visible);
        }
    }
    for (NSUI::NSLayout* group : {topLeft, bottomLeft, topRight, bottomRight}) {
        if (group != nullptr) {
            group->setVisible(visible);
        }
    }
}

void isActorOverlay::relayout() {
    isRenderWindowBase* window = getWindow();
    if (window == nullptr) {
        return;
    }
    // Called again after the window or screen changes; returns early without a window.
    cellWidth = cellWidthFor(window->getContentSize().width);
    fontSize = fontSizeForDpi(cocos2d::Device::getDPI());
    // Four units of leading: fontSize 25 gives lineHeight 29.
    lineHeight = fontSize + 4;
    // Texts take the font size and buttons the line height; any other overlay type is left as it
    // is.
    for (isNodeOverlay* overlay : overlays) {
        if (auto* text = dynamic_cast<isNodeOverlayText*>(overlay)) {
            text->setFontSize(static_cast<float>(fontSize));
        } else if (auto* button = dynamic_cast<isNodeOverlaySprite*>(overlay)) {
            button->setButtonSize(lineHeight);
        }
    }
    const cocos2d::Size row(static_cast<float>(cellWidth), static_cast<float>(lineHeight));
    for (CornerGroup* record :
         {&cornerTopLeft, &cornerTopRight, &cornerBottomLeft, &cornerBottomRight}) {
        if (record->group == nullptr) {
            continue;
        }
        // The group height is the actual number of rows times the line height.
        record->group->setContentSize(
            cocos2d::Size(row.width, row.height * static_cast<float>(record->rows.size())));
        for (NSUI::NSLayout* layout : record->rows) {
            layout->setContentSize(row);
        }
    }
    // The edge letters are not in overlays, so they are resized separately.
    for (isNodeOverlayText* text : {edgeTop, edgeBottom, edgeLeft, edgeRight}) {
        if (text != nullptr) {
            text->setFontSize(static_cast<float>(fontSize));
        }
    }
    // New sizes change text widths, so the top letter is checked again.
    placeTopLetter();
}

void isActorOverlay::setStudyInfo(const std::string& json) {
    for (isNodeOverlay* overlay : overlays) {
        auto* text = dynamic_cast<isNodeOverlayText*>(overlay);
        if (text == nullptr) {
            continue;
        }
        const char* key = nullptr;
        // Each study overlay id maps to one JSON key; a key missing from json sets the text to
        // whatever UIJson::getString returns for it.
        switch (overlay->getOverlayId()) {
        case NOTIFY_OVERLAY_STUDY_ID:
            key = "studyID";
            break;
        case NOTIFY_OVERLAY_SERIES_ID:
            key = "seriesID";
            break;
        case NOTIFY_OVERLAY_HOSPITAL:
            key = "hospital";
            break;
        case NOTIFY_OVERLAY_SERIES_TIME:
            key = "seriesTime";
            break;
        case NOTIFY_OVERLAY_PATIENT:
            key = "patient";
            break;
        case NOTIFY_OVERLAY_PATIENT_INFO:
            key = "patientInfo";
            break;
        case NOTIFY_OVERLAY_IMAGE_DESC:
            key = "imageDesc";
            break;
        // Overlays with other ids, such as fixed labels, are left untouched.
        default:
            continue;
        }
        text->setValue(NSUI::UIJson::getString(json, key));
    }
    // New study texts may reach the middle of the top edge.
    placeTopLetter();
}

// Uses the same codes as the header: 2, 8, 4 and 6; any other code gives null.
isNodeOverlayText* isActorOverlay::getEdgeText(int edge) const {
    switch (edge) {
    case 2:
        return edgeTop;
    case 8:
        return edgeBottom;
    case 4:
        return edgeLeft;
    case 6:
        return edgeRight;
    default:
        return nullptr;
    }
}

}  // namespace isImageSDK
