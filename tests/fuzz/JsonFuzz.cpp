// One JSON text as a service reply, a manifest or a layout file brings it: read into engine
// values by the JSON reader, and scanned for the fields the service calls read by the flat JSON
// routines, which then set a field as a request body is built.
#include "engine/base/Value.h"
#include "engine/ui/JsonReader.h"
#include "toolkit/core/UIJson.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    cocos2d::Value value;
    std::string error;
    cocos2d::JsonReader::parse(text, &value, &error);

    using NSUI::UIJson;
    UIJson::getString(text, "Status");
    UIJson::getStringWithDefault(text, "userid", "");
    UIJson::getInt(text, "ads_enable_newVersion", 0);
    UIJson::getFloat(text, "version", 0.0f);
    int start = 0;
    int end = 0;
    for (int kind : {UIJson::kValue, UIJson::kBrackets, UIJson::kBare, UIJson::kQuoted}) {
        UIJson::findToken(text, kind, 0, start, end);
    }
    UIJson::setString(text, "Status", "1");
    UIJson::getString(text, "Status");
    return 0;
}
