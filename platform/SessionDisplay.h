#pragma once

#include <string>

namespace platform {

// Opens SDL's video part on the window systems that the desktop session names, and on no other:
// X11 when DISPLAY is set, Wayland when WAYLAND_DISPLAY is set. SDL on its own falls back to
// drivers that draw where nobody sees (offscreen, dummy), so a display that cannot be reached
// would start a program without a window. Returns true when a window can be shown; the video
// part then stays open for the program's window (SDL counts its users). Otherwise `reason`
// says which display failed and why, and SDL is left as it was.
bool openSessionDisplay(std::string& reason);

}  // namespace platform
