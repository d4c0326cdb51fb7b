#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace base {

// The process's at-exit manager: the program's entry makes one for the whole
// run, and whatever registered a callback meanwhile is called back when it
// goes, the last registered first. Only one is
// current at a time: a second one made while the first lives stays inactive
// (it takes no callbacks and runs none). Callbacks run one at a time, without
// the manager's lock, so that one may register another.
class AtExitManager {
public:
    using Callback = std::function<void()>;

    AtExitManager();
    // Runs the callbacks (when it is the current manager) and ends its term.
    ~AtExitManager();
    AtExitManager(const AtExitManager&) = delete;
    AtExitManager& operator=(const AtExitManager&) = delete;

    // Registers with the current manager; false while there is none.
    static bool RegisterCallback(Callback callback);
    // Runs the current manager's callbacks now, last registered first, and
    // forgets them; a callback may register another, which runs in turn.
    static void ProcessCallbacksNow();

    // This manager is the current one.
    bool IsActive() const { return active_; }

private:
    std::mutex lock_;    // guards callbacks_
    std::vector<Callback> callbacks_;
    bool active_ = false;
};

} // namespace base
