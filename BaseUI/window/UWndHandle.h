#pragma once

#include <cstdint>

// The native handle of a toolkit window, as the window registry and every shape
// of a window's trees know it. The platform layer decides what it holds (a
// toplevel widget's address, an X11 window id); 0 means no window.
using UWndHandle = uintptr_t;
