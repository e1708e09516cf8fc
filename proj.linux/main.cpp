// Entry point of the workstation on Linux. "--help" prints the usage. "--check-resources"
// reports where the program finds its resources and whether the files it starts with are there
// (exit status 0 when they are); "--dump-widgets FILE" makes the program write the rectangles of
// the named widgets of the shown screen to FILE whenever F12 is pressed (for the end-to-end
// tests). Nothing else on the command line is used. The program needs a display for its window:
// without one, or when the one DISPLAY or WAYLAND_DISPLAY names cannot be reached, it says so and
// ends with status 1 before it touches any folder or port. The environment variable
// BRIMVALE_NODE_PORT, when set, replaces the storage node's port 4587 (end-to-end tests run side
// by side). BRIMVALE_DISCOVERY=off (or "discovery=off" in brimvale.conf) stops the sweeps of the
// local subnet. BRIMVALE_PASS_LOG, when set, names a file where the main loop's passes longer
// than a frame are written (the benchmarks read it).
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/AppDelegate.h"
#include "app/ViewerScreenLink.h"
#include "app/WidgetDump.h"
#include "engine/backend/GLViewImpl.h"
#include "engine/platform/FileUtils.h"
#include "favourites/FavouritesScreens.h"
#include "platform/SessionDisplay.h"
#include "studydb/dicomDB.h"
#include "toolkit/core/TextRoutines.h"
#include "viewerscreen/imageViewerPC.h"

namespace {

int checkResources() {
    cocos2d::FileUtils* files = cocos2d::FileUtils::getInstance();
    std::printf("resources: %s\n", files->getDefaultResourceRootPath().c_str());
    int missing = 0;
    for (const char* name :
         {"language.dat", "protocal/protocal.xml", "imageSDK/noClut.plist", "UIRes/white.png",
          "editnormal.png", "res/pad/choosePath.csb", "UIRes/choosePath/button_normal.png"}) {
        if (files->getDataFromFile(name).isNull()) {
            std::printf("missing: %s\n", name);
            ++missing;
        }
    }
    return missing == 0 ? 0 : 1;
}

constexpr const char* kUsage =
    "Usage: brimvale [--help | --check-resources | --dump-widgets FILE]\n"
    "A DICOM review workstation; started without options it opens its window.\n"
    "  --help                 show this text and end\n"
    "  --check-resources      say where the resources are and whether they are complete\n"
    "  --dump-widgets FILE    write the shown screen's named widgets to FILE on F12\n"
    "Environment: BRIMVALE_NODE_PORT (storage node port), BRIMVALE_WRITABLE_PATH (data folder),\n"
    "  BRIMVALE_DISCOVERY=off (no discovery pings or DICOM echoes swept over the local subnet;\n"
    "  also \"discovery=off\" in brimvale.conf), BRIMVALE_PASS_LOG (file for the main loop's\n"
    "  long passes).\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--check-resources") == 0) {
        return checkResources();
    }
    if (argc == 3 && std::strcmp(argv[1], "--dump-widgets") == 0) {
        WidgetDump::enable(argv[2]);
    }
    // One display connection for the run: the desktop query and the window share it instead of
    // each opening its own. Without one there is no window to show, and a start would set up a
    // library, a storage node and discovery that no one can see.
    std::string reason;
    if (!platform::openSessionDisplay(reason)) {
        std::fprintf(stderr,
                     "brimvale: no display to open the window on: %s; nothing was started.\n",
                     reason.c_str());
        return 1;
    }
    if (const char* port = std::getenv("BRIMVALE_NODE_PORT")) {
        dicomDB::setNodePort(port);
    }
    NSUI::createSharedFormattingBuffer();
    registerFavouritesScreens();
    setViewerScreenOpener(&imageViewerPC::open);
    int status = 0;
    {
        AppDelegate app;
        if (const char* passes = std::getenv("BRIMVALE_PASS_LOG")) {
            app.passLog().open(passes);
        }
        AppDelegate::setWindowFactory([](const std::string& title, const cocos2d::Rect& rect) {
            return static_cast<cocos2d::GLView*>(cocos2d::GLViewImpl::createWithRect(title, rect));
        });
        status = cocos2d::Application::getInstance()->run();
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return status;
}
