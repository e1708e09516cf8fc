#include "platform/SessionDisplay.h"

#include <SDL2/SDL.h>

#include <cstdlib>

namespace platform {

namespace {

const char* setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

bool openSessionDisplay(std::string& reason) {
    const char* x11 = setting("DISPLAY");
    const char* wayland = setting("WAYLAND_DISPLAY");
    if (x11 == nullptr && wayland == nullptr) {
        reason = "DISPLAY and WAYLAND_DISPLAY are unset";
        return false;
    }
    // X11 first, as SDL itself orders them when both are offered.
    std::string drivers;
    std::string named;
    if (x11 != nullptr) {
        drivers = "x11";
        named = std::string("DISPLAY=") + x11;
    }
    if (wayland != nullptr) {
        drivers += drivers.empty() ? "wayland" : ",wayland";
        named += (named.empty() ? "WAYLAND_DISPLAY=" : ", WAYLAND_DISPLAY=") + std::string(wayland);
    }
    // Above any SDL_VIDEODRIVER of the environment, which could name a driver that shows nothing.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        return true;
    }
    reason = named + " cannot be reached (" + SDL_GetError() + ")";
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    return false;
}

}  // namespace platform
