#pragma once

#include "base/TaskRunner.h"

#include <functional>
#include <memory>

namespace base {

class WaitableEvent;

// Calls back on the watching thread's message loop once the event is signalled.
// One shot: the watch ends before the callback runs.
class WaitableEventWatcher {
public:
    using Callback = std::function<void(WaitableEvent*)>;

    WaitableEventWatcher() = default;
    ~WaitableEventWatcher();
    WaitableEventWatcher(const WaitableEventWatcher&) = delete;
    WaitableEventWatcher& operator=(const WaitableEventWatcher&) = delete;

    // Must be called on a thread with a message loop; the event must outlive the watch.
    bool StartWatching(WaitableEvent* event, Callback callback);
    void StopWatching();
    bool IsWatching() const { return event_ != nullptr; }

private:
    WaitableEvent* event_ = nullptr;
    std::weak_ptr<TaskRunner> runner_;
};

} // namespace base
