#pragma once

// The input state of the UI thread as the platform's events report it: which
// keys and mouse buttons are down and where the mouse is, as of the event
// being handled. The window code reads it where a message does not carry it.
#include "UGeometry.h"

#include <gdk/gdk.h>

#include <cstdint>

namespace NativeInput {

// Takes the state of an input event: the modifiers and buttons, counting the
// button or modifier key the event itself presses or releases, and the mouse
// position of pointer events.
void noteEvent(const GdkEvent* event);
// Whether the key or button (VK_LBUTTON, VK_SHIFT, ...) is down.
bool isKeyDown(uint32_t virtualKey);
// The MK_* flags of the current state.
uint32_t mouseKeys();
// The mouse position in screen coordinates.
UPoint cursorPos();

// The virtual-key code of a key, by its keyval without modifiers; 0 for a key
// without one.
uint32_t virtualKeyOf(guint keyval);
// The virtual-key code of a key event: the key's unshifted keyval decides, so
// that Shift+1 is '1' and Shift+Tab is Tab.
uint32_t virtualKeyOf(const GdkEventKey* event);

} // namespace NativeInput
