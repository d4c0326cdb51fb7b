#pragma once

#include <functional>

// The one background thread on which the icons of listed apps are brought into their
// local place, one at a time, in the order they were asked for. It stands where the
// UI toolkit's task manager runs such bodies; a body answers 5 for success and 4 for
// failure, as a toolkit task does.
class IconTasks {
public:
    using Body = std::function<int()>;

    // Queues the body; the thread starts on first use.
    static void add(Body body);
    // Bodies not yet started are dropped, the running one is waited for. The catalogue
    // shuts the thread down at release; a later add starts a new one.
    static void shutdown();
};
