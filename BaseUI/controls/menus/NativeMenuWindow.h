#pragma once

class UWnd;

// The platform's side of a native popup menu's window.
namespace NativeMenuWindow {

// Makes the window a popup menu for the window manager (no taskbar entry,
// kept above the others); before the window is first shown.
void prepare(UWnd& wnd);

} // namespace NativeMenuWindow
