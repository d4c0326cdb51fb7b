#include "base/WaitableEventWatcher.h"

#include "base/MessageLoop.h"
#include "base/WaitableEvent.h"

namespace base {

WaitableEventWatcher::~WaitableEventWatcher()
{
    StopWatching();
}

bool WaitableEventWatcher::StartWatching(WaitableEvent* event, Callback callback)
{
    MessageLoop* loop = MessageLoop::current();
    if (!loop || !event)
        return false;
    StopWatching();
    event_ = event;
    runner_ = loop->task_runner();
    loop->WatchFileDescriptor(event->handle(), true, false, [this, event, callback](bool, bool) {
        if (event_ != event || !event->IsSignaled())
            return;
        StopWatching();
        callback(event);
    });
    return true;
}

void WaitableEventWatcher::StopWatching()
{
    if (!event_)
        return;
    // Only the loop's own thread touches its watches; once the loop has ended
    // there is nothing left to stop.
    auto runner = runner_.lock();
    MessageLoop* loop = MessageLoop::current();
    if (runner && runner->RunsTasksOnCurrentThread() && loop && loop->task_runner() == runner)
        loop->StopWatchingFileDescriptor(event_->handle());
    event_ = nullptr;
    runner_.reset();
}

} // namespace base
