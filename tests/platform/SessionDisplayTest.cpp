#include "platform/SessionDisplay.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/support/lib/TempDir.h"

namespace {

// Sets the display settings of a case and puts the test's own back afterwards.
class SessionSettings {
public:
    explicit SessionSettings(const std::map<std::string, std::string>& settings) {
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"}) {
            const char* value = std::getenv(name);
            saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(name);
        }
        for (const auto& [name, value] : settings) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~SessionSettings() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// An X display number that no server on this machine serves.
std::string unservedDisplay() {
    for (int number = 297; number < 400; ++number) {
        const std::string n = std::to_string(number);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + n) &&
            !std::filesystem::exists("/tmp/.X" + n + "-lock")) {
            return ":" + n;
        }
    }
    return ":297";
}

// A session whose display cannot be reached opens nothing, even where SDL_VIDEODRIVER names a
// driver that draws where nobody sees; the reason names the display. SDL is left as it was: a
// headless user of the same process still gets the driver it asks for.
TEST(SessionDisplayTest, ADisplayThatCannotBeReachedOpensNothingAndSaysWhich) {
    bvtest::TempDir runtime("session");
    const std::string x11 = unservedDisplay();
    struct Case {
        std::map<std::string, std::string> settings;
        std::string named;
    };
    const Case cases[] = {
        {{}, "DISPLAY and WAYLAND_DISPLAY are unset"},
        {{{"DISPLAY", x11}}, "DISPLAY=" + x11},
        {{{"WAYLAND_DISPLAY", "wayland-97"}}, "WAYLAND_DISPLAY=wayland-97"},
        {{{"DISPLAY", x11}, {"WAYLAND_DISPLAY", "wayland-97"}},
         "DISPLAY=" + x11 + ", WAYLAND_DISPLAY=wayland-97"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        std::map<std::string, std::string> settings = c.settings;
        settings["XDG_RUNTIME_DIR"] = runtime.path().string();
        settings["SDL_VIDEODRIVER"] = "offscreen";
        const SessionSettings session(settings);
        std::string reason;
        EXPECT_FALSE(platform::openSessionDisplay(reason));
        EXPECT_NE(reason.find(c.named), std::string::npos) << reason;
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);

        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

}  // namespace
