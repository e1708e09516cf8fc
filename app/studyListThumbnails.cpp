// The thumbnails of the study list, drawn beside (desktop) or below (phone form) the rows; what
// is shown when is SeriesThumbnails's.
#include <filesystem>
#include <system_error>

#include "app/studyList.h"
#include "engine/2d/Sprite.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/widgets/NSListView.h"

namespace {

bool fileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

void studyList::showSeriesThumbnails(listObject* row) {
    if (row == nullptr || row->type != 1 || database.get() == nullptr) {
        return;
    }
    thumbnails.touched(row->seriesID, seriesPath(row->folder));
}

void studyList::showThumbnails(const std::string& path) {
    if (path.empty()) {
        for (int i = 0; i < SeriesThumbnails::kCount; ++i) {
            if (cocos2d::Node* sprite = getChildByNameDeep(SeriesThumbnails::pictureName(i))) {
                sprite->setVisible(false);
            }
        }
        return;
    }
    const cocos2d::Size size = getContentSize();
    const cocos2d::Size table = rowTable != nullptr ? rowTable->getContentSize() : cocos2d::Size();
    const bool phone = AppConfig::getInstance()->isPhone;
    const float edge =
        phone ? std::min(size.width / 3.0f, (size.height - table.height - 60.0f) * 0.5f) - 10.0f
              : std::min((size.width - table.width) * 0.5f, table.height / 3.0f) - 30.0f;
    cocos2d::TextureCache* cache = cocos2d::Director::getInstance()->getTextureCache();
    for (int i = 0; i < SeriesThumbnails::kCount; ++i) {
        auto* sprite =
            dynamic_cast<cocos2d::Sprite*>(getChildByNameDeep(SeriesThumbnails::pictureName(i)));
        if (sprite == nullptr) {
            continue;
        }
        const std::string file = path + SeriesThumbnails::pictureName(i);
        if (!fileExists(file)) {
            sprite->setVisible(false);
            continue;
        }
        // A picture made again under the same path must not come from the cache.
        cache->removeTextureForKey(file);
        cocos2d::Texture2D* texture = cache->addImage(file);
        if (texture == nullptr) {
            sprite->setVisible(false);
            continue;
        }
        sprite->setTexture(texture);
        sprite->setTextureRect(cocos2d::Rect(cocos2d::Vec2::ZERO, texture->getContentSize()));
        const float pixels =
            static_cast<float>(std::max(texture->getPixelsWide(), texture->getPixelsHigh()));
        sprite->setScale(pixels > 0.0f ? edge / pixels : 1.0f);
        sprite->setVisible(true);
    }
}
