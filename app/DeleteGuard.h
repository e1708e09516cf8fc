#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Keeps one press on a delete button to one deletion of the row the reader chose. A press is
// refused when the row it acts on is not the one it began on, while a deletion it let through
// still runs, and within kRepeatInterval of the previous deletion, so that a double click never
// reaches another row. A refused press says why (refusalText). Main thread, but for the function
// that `admit` hands out, which the deletion's worker calls when it is done.
class DeleteGuard {
public:
    // A desktop double click's second press comes well within this.
    static constexpr std::chrono::milliseconds kRepeatInterval{500};

    enum class Verdict { Admitted, PressMoved, Running, TooSoon };

    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Replaces the clock that times the repeat interval; an empty clock restores the steady one.
    static void setClock(Clock clock);

    // A press on a delete button began while `target` was what it acts on ("" for nothing).
    void pressBegan(const std::string& target);
    // The press went without a deletion to decide on.
    void forgetPress() { pressedTarget.reset(); }
    // The deletion of `target` is about to start. Admitted: it counts as running until the
    // returned function is called (once, from any thread). Any other verdict: nothing starts.
    Verdict admit(const std::string& target, std::function<void()>& finished);
    bool isRunning() const { return running->load() > 0; }

    // The language key of what a refused press says; null for Admitted.
    static const char* refusalText(Verdict verdict);

private:
    std::shared_ptr<std::atomic<int>> running = std::make_shared<std::atomic<int>>(0);
    std::chrono::steady_clock::time_point lastAdmitted;
    bool admittedBefore = false;
    // The row a press began on; none for a deletion that no press started.
    std::optional<std::string> pressedTarget;
};
