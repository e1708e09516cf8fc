/*
 * Runs the Linux application. The one registered instance launches the delegate, then loops: it
 * polls window events and calls the director's main loop once per animation interval, waits for
 * events between frames, and times each pass in the pass log. Locale environment variables decide
 * the reported language, and addresses open in a detached xdg-open process.
 */
#include "engine/platform/Application.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/base/Director.h"
#include "engine/platform/GLView.h"

namespace cocos2d {

namespace {

// Each constructor sets this, so the application built last is the instance.
Application* s_sharedApplication = nullptr;

struct LanguageCode {
    const char* code;
    LanguageType language;
};

// Matched against the lowercased language part of a locale. Three Norwegian codes share one
// language.
const LanguageCode kLanguageCodes[] = {
    {"en", LanguageType::ENGLISH},   {"zh", LanguageType::CHINESE},
    {"fr", LanguageType::FRENCH},    {"it", LanguageType::ITALIAN},
    {"de", LanguageType::GERMAN},    {"es", LanguageType::SPANISH},
    {"nl", LanguageType::DUTCH},     {"ru", LanguageType::RUSSIAN},
    {"ko", LanguageType::KOREAN},    {"ja", LanguageType::JAPANESE},
    {"hu", LanguageType::HUNGARIAN}, {"pt", LanguageType::PORTUGUESE},
    {"ar", LanguageType::ARABIC},    {"nb", LanguageType::NORWEGIAN},
    {"nn", LanguageType::NORWEGIAN}, {"no", LanguageType::NORWEGIAN},
    {"pl", LanguageType::POLISH},    {"tr", LanguageType::TURKISH},
    {"uk", LanguageType::UKRAINIAN}, {"ro", LanguageType::ROMANIAN},
    {"bg", LanguageType::BULGARIAN},
};

std::string currentLocale() {
    // Takes the first of these that is set and non-empty; with none set the result is empty, which
    // leads to English.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return "";
}

std::string languagePart(const std::string& locale) {
    // Cuts at the first '_', '.' or '@' and lowercases, so "de_DE.UTF-8" gives "de" and "C" gives
    // "c".
    std::string code = locale.substr(0, locale.find_first_of("_.@"));
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return code;
}

}  // namespace

Application::Application() {
    s_sharedApplication = this;
}

Application::~Application() {
    if (s_sharedApplication == this) {
        s_sharedApplication = nullptr;
    }
}

Application* Application::getInstance() {
    return s_sharedApplication;
}

int Application::run() {
    initGLContextAttrs();
    if (!applicationDidFinishLaunching()) {
        return 1;
    }
    Director* director = Director::getInstance();
    GLView* view = director->getOpenGLView();
    if (view == nullptr) {
        return 0;
    }
    // The delegate's view is autoreleased; the loop keeps it past the first frame's pool drain.
    view->retain();
    using Clock = std::chrono::steady_clock;
    // Starting an hour back makes the first pass draw at once instead of waiting one interval.
    auto lastFrame = Clock::now() - std::chrono::hours(1);
    while (!view->windowShouldClose()) {
        const auto passStart = Clock::now();
        view->pollEvents();
        // The events just polled may have asked to close, and no frame should follow that.
        if (view->windowShouldClose()) {
            break;
        }
        const auto interval = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<float>(director->getAnimationInterval()));
        const auto now = Clock::now();
        // At 1/60 s (about 16.7 ms) with 10 ms gone, no frame is due, and the wait below is 6 ms
        // after truncation.
        if (now - lastFrame >= interval) {
            lastFrame = now;
            director->mainLoop();
            _passLog.record(passStart, Clock::now());
        } else {
            _passLog.record(passStart, now);
            // Until the next frame is due or input comes: an idle program wakes once a frame.
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(lastFrame + interval - now);
            view->waitForEvent(std::max(1, static_cast<int>(wait.count())));
        }
    }
    applicationWillExit();
    view->end();
    if (Director::getInstance()->getOpenGLView() == view) {
        Director::getInstance()->setOpenGLView(nullptr);
    }
    view->release();
    _passLog.close();
    return 0;
}

void Application::setAnimationInterval(float interval) {
    Director::getInstance()->setAnimationInterval(interval);
}

LanguageType Application::languageForLocale(const std::string& locale) {
    const std::string code = languagePart(locale);
    for (const auto& entry : kLanguageCodes) {
        if (code == entry.code) {
            return entry.language;
        }
    }
    return LanguageType::ENGLISH;
}

LanguageType Application::getCurrentLanguage() {
    return languageForLocale(currentLocale());
}

const char* Application::getCurrentLanguageCode() {
    const std::string code = languagePart(currentLocale());
    // Only a two-letter code is kept, so "C.UTF-8" or no locale gives "en"; the pointer lives
    // until the next call.
    _languageCode = code.size() == 2 ? code : "en";
    return _languageCode.c_str();
}

bool Application::openURL(const std::string& url) {
    if (url.empty()) {
        return false;
    }
    // The intermediate child exits at once, so the opener is never left as a zombie and the
    // caller does not wait for the browser.
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        const pid_t opener = fork();
        if (opener == 0) {
            execlp("xdg-open", "xdg-open", url.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Exits 0 whenever the second fork succeeded, so true means xdg-open was started, not that
        // it opened the address.
        _exit(opener < 0 ? 1 : 0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace cocos2d
