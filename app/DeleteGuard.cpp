/*
 * Implements DeleteGuard's checks. A replaceable process-wide clock times the repeat interval.
 * admit consumes the recorded press, then refuses a moved press, a running deletion and a too-soon
 * repeat, in that order, before counting the new deletion as running.
 */
#include "app/DeleteGuard.h"

namespace {

DeleteGuard::Clock& replacedClock() {
    static DeleteGuard::Clock current;
    return current;
}

std::chrono::steady_clock::time_point now() {
    return replacedClock() ? replacedClock()() : std::chrono::steady_clock::now();
}

}  // namespace

void DeleteGuard::setClock(Clock replacement) {
    replacedClock() = std::move(replacement);
}

void DeleteGuard::pressBegan(const std::string& target) {
    pressedTarget = target;
}

DeleteGuard::Verdict DeleteGuard::admit(const std::string& target,
                                        std::function<void()>& finished) {
    // A moved-from optional still holds a value, so the explicit reset makes every verdict forget
    // the press.
    const std::optional<std::string> pressed = std::move(pressedTarget);
    pressedTarget.reset();
    if (pressed.has_value() && *pressed != target) {
        return Verdict::PressMoved;
    }
    if (isRunning()) {
        return Verdict::Running;
    }
    const auto at = now();
    // Refusals leave lastAdmitted alone: after an admission at 0 ms, a press at 300 ms is TooSoon
    // and one at 500 ms passes.
    if (admittedBefore && at - lastAdmitted < kRepeatInterval) {
        return Verdict::TooSoon;
    }
    admittedBefore = true;
    lastAdmitted = at;
    running->fetch_add(1);
    // The finisher keeps its own share of the count, so it stays valid even if the guard is
    // destroyed first.
    std::shared_ptr<std::atomic<int>> count = running;
    finished = [count] { count->fetch_sub(1); };
    return Verdict::Admitted;
}

const char* DeleteGuard::refusalText(Verdict verdict) {
    switch (verdict) {
    case Verdict::PressMoved:
        return "deletePressMoved";
    case Verdict::Running:
        return "deleteRunning";
    case Verdict::TooSoon:
        return "deleteTooSoon";
    case Verdict::Admitted:
        break;
    }
    return nullptr;
}
