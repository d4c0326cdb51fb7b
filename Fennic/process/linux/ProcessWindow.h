#pragma once

#include "UProcess.h"

// The top-level window of a process on the X11 desktop, and what can be done with it.
// Without a display every question answers none or false.
class ProcessWindow {
public:
    static UProcess::WindowHandle find(unsigned processId);
    // Mapped and viewable, or minimised.
    static bool isVisible(UProcess::WindowHandle window);
    // Maps it when hidden, restores it when minimised and makes it the active window.
    static bool show(UProcess::WindowHandle window);
    static void activate(UProcess::WindowHandle window);
};
