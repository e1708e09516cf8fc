#pragma once

#include <string>

namespace cocos2d {
class Node;
namespace ui {
class Text;
}
}  // namespace cocos2d

namespace NSUI {

// Sets the widget's text fitted (fitText) to its text area's width, so that a cut value is never
// shown as a whole one.
void setFittedText(cocos2d::ui::Text* widget, const std::string& text);

// Widens the text widget `name` under `root` to reach the widget `neighbour` that follows it on
// its line, less a small gap, so that a value shows whole where the row has room for it. Nothing
// when either is missing or the neighbour does not lie to its right.
void giveTextTheRoom(cocos2d::Node* root, const std::string& name, const std::string& neighbour);

}  // namespace NSUI
