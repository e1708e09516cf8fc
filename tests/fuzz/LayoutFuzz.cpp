// One layout file as a resource update may deliver it: parsed and built into a node tree by the
// layout reader, then laid out in a window-sized root as a screen lays out what it loaded.
#include "engine/2d/Node.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/ui/CSLoader.h"
#include "engine/ui/Helper.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const cocos2d::Size kWindow(960.0f, 640.0f);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("BRIMVALE_QUIET_LOG", "1", 1);
    cocos2d::Director::getInstance()->setWinSize(kWindow);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (cocos2d::Node* root = cocos2d::CSLoader::getInstance()->createNodeFromText(text, &error)) {
        root->setContentSize(kWindow);
        cocos2d::ui::Helper::doLayout(root);
    }
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
