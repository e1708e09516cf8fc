/*
 * Fits a Text widget's string to the width of its text area, and stretches a Text widget rightward
 * toward a named neighbour, working from the positions, anchors and sizes already set on the
 * nodes.
 */
#include "toolkit/widgets/FittedText.h"

#include "engine/2d/Node.h"
#include "engine/ui/Text.h"
#include "toolkit/core/TextCut.h"

namespace NSUI {

void setFittedText(cocos2d::ui::Text* widget, const std::string& text) {
    if (widget == nullptr) {
        return;
    }
    widget->setString(fitText(text, widget->getFontName(), widget->getFontSize(),
                              widget->getTextAreaSize().width));
}

void giveTextTheRoom(cocos2d::Node* root, const std::string& name, const std::string& neighbour) {
    constexpr float kGap = 12.0f;
    auto* text = dynamic_cast<cocos2d::ui::Text*>(root->getChildByNameDeep(name));
    cocos2d::Node* next = root->getChildByNameDeep(neighbour);
    if (text == nullptr || next == nullptr) {
        return;
    }
    // The node's left edge worked out from its anchor: x 100, anchor 0.5 and width 40 give 80.
    const auto leftEdge = [](const cocos2d::Node* node) {
        return node->getPositionX() - node->getAnchorPoint().x * node->getContentSize().width;
    };
    const float left = leftEdge(text);
    const float right = leftEdge(next) - kGap;
    if (right > left) {
        // The widget's own size, not only its label's area: it places its label inside anew.
        text->setContentSize(cocos2d::Size(right - left, text->getTextAreaSize().height));
        // Re-placed so the left edge stays where it was: left 20, right 188 and anchor 0.5 give x
        // 104.
        text->setPositionX(left + text->getAnchorPoint().x * (right - left));
    }
}

}  // namespace NSUI
