/*
 * Keeps one snapshot of modifiers, mouse buttons and pointer position, and translates GDK key
 * values into virtual-key codes. The event handlers in UWndEvents.cpp pass an input event to
 * noteEvent before they send its window message, so that code run by the message reads the state
 * with that event counted in. isKeyDown, mouseKeys and cursorPos answer from the snapshot. The key
 * translation uses none of it and depends on its argument and, for a whole event, on the keymap.
 */
#include "NativeInput.h"

#include "UWndMessages.h"

namespace {

// UI thread only, like the events that set them.
guint g_state = 0;
// Set by the first pointer event and not cleared again; until then g_cursor holds no reported
// position.
bool g_cursorKnown = false;
UPoint g_cursor;

// An unlisted button gives 0, which leaves the state unchanged whether noteEvent adds or removes
// it.
guint buttonMask(guint button)
{
    switch (button) {
    case 1: return GDK_BUTTON1_MASK;
    case 2: return GDK_BUTTON2_MASK;
    case 3: return GDK_BUTTON3_MASK;
    default: return 0;
    }
}

guint modifierMaskOfKey(guint keyval)
{
    switch (keyval) {
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return GDK_SHIFT_MASK;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return GDK_CONTROL_MASK;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R: return GDK_MOD1_MASK;
    default: return 0;
    }
}

// The casts drop the fraction toward zero, so 10.9 becomes 10.
void notePosition(double xRoot, double yRoot)
{
    g_cursor = UPoint {static_cast<int32_t>(xRoot), static_cast<int32_t>(yRoot)};
    g_cursorKnown = true;
}

} // namespace

namespace NativeInput {

// GDK reports the state from just before a button or key event, so the event's own bit is added on
// a press and removed on a release. A left press with nothing else held arrives with state 0 and
// is stored as GDK_BUTTON1_MASK; its release arrives with that bit set and is stored as 0.
void noteEvent(const GdkEvent* event)
{
    if (!event)
        return;
    switch (event->type) {
    case GDK_BUTTON_PRESS:
        g_state = event->button.state | buttonMask(event->button.button);
        notePosition(event->button.x_root, event->button.y_root);
        break;
    case GDK_BUTTON_RELEASE:
        g_state = event->button.state & ~buttonMask(event->button.button);
        notePosition(event->button.x_root, event->button.y_root);
        break;
    case GDK_MOTION_NOTIFY:
        g_state = event->motion.state;
        notePosition(event->motion.x_root, event->motion.y_root);
        break;
    case GDK_SCROLL:
        g_state = event->scroll.state;
        notePosition(event->scroll.x_root, event->scroll.y_root);
        break;
    // Key events update the state but leave the last pointer position alone.
    case GDK_KEY_PRESS:
        g_state = event->key.state | modifierMaskOfKey(event->key.keyval);
        break;
    case GDK_KEY_RELEASE:
        g_state = event->key.state & ~modifierMaskOfKey(event->key.keyval);
        break;
    default:
        break;
    }
}

// GDK numbers the middle button 2 and the right button 3. A key outside these six reports false
// even while held, since the snapshot has no bit for it.
bool isKeyDown(uint32_t virtualKey)
{
    switch (virtualKey) {
    case VK_LBUTTON: return (g_state & GDK_BUTTON1_MASK) != 0;
    case VK_MBUTTON: return (g_state & GDK_BUTTON2_MASK) != 0;
    case VK_RBUTTON: return (g_state & GDK_BUTTON3_MASK) != 0;
    case VK_SHIFT: return (g_state & GDK_SHIFT_MASK) != 0;
    case VK_CONTROL: return (g_state & GDK_CONTROL_MASK) != 0;
    case VK_MENU: return (g_state & GDK_MOD1_MASK) != 0;
    default: return false;
    }
}

// Builds the wParam flags of client mouse messages: the left button with Shift gives 0x0001 |
// 0x0004 = 0x0005. Alt has no flag here.
uint32_t mouseKeys()
{
    uint32_t keys = 0;
    if (g_state & GDK_BUTTON1_MASK)
        keys |= MK_LBUTTON;
    if (g_state & GDK_BUTTON3_MASK)
        keys |= MK_RBUTTON;
    if (g_state & GDK_BUTTON2_MASK)
        keys |= MK_MBUTTON;
    if (g_state & GDK_SHIFT_MASK)
        keys |= MK_SHIFT;
    if (g_state & GDK_CONTROL_MASK)
        keys |= MK_CONTROL;
    return keys;
}

UPoint cursorPos()
{
    if (!g_cursorKnown) {
        // No pointer event yet: ask the pointer itself.
        if (GdkDisplay* display = gdk_display_get_default()) {
            if (GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display))) {
                int x = 0;
                int y = 0;
                // The answer is not stored, so each call asks again until a pointer event arrives.
                gdk_device_get_position(pointer, nullptr, &x, &y);
                return UPoint {x, y};
            }
        }
    }
    return g_cursor;
}

// The ranges rely on consecutive key values: F5 gives 0x70 + 4 = 0x74, and both c and C give 0x43.
uint32_t virtualKeyOf(guint keyval)
{
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z)
        return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z)
        return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
        return '0' + (keyval - GDK_KEY_0);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24)
        return VK_F1 + (keyval - GDK_KEY_F1);
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9)
        return VK_NUMPAD0 + (keyval - GDK_KEY_KP_0);
    struct Entry {
        guint keyval;
        uint32_t virtualKey;
    };
    static const Entry table[] = {
        {GDK_KEY_BackSpace, VK_BACK},       {GDK_KEY_Tab, VK_TAB},
        {GDK_KEY_ISO_Left_Tab, VK_TAB},     {GDK_KEY_Return, VK_RETURN},
        {GDK_KEY_KP_Enter, VK_RETURN},      {GDK_KEY_Shift_L, VK_SHIFT},
        {GDK_KEY_Shift_R, VK_SHIFT},        {GDK_KEY_Control_L, VK_CONTROL},
        {GDK_KEY_Control_R, VK_CONTROL},    {GDK_KEY_Alt_L, VK_MENU},
        {GDK_KEY_Alt_R, VK_MENU},           {GDK_KEY_Pause, VK_PAUSE},
        {GDK_KEY_Caps_Lock, VK_CAPITAL},    {GDK_KEY_Escape, VK_ESCAPE},
        {GDK_KEY_space, VK_SPACE},          {GDK_KEY_Page_Up, VK_PRIOR},
        {GDK_KEY_Page_Down, VK_NEXT},       {GDK_KEY_End, VK_END},
        {GDK_KEY_Home, VK_HOME},            {GDK_KEY_Left, VK_LEFT},
        {GDK_KEY_Up, VK_UP},                {GDK_KEY_Right, VK_RIGHT},
        {GDK_KEY_Down, VK_DOWN},            {GDK_KEY_Insert, VK_INSERT},
        {GDK_KEY_Delete, VK_DELETE},        {GDK_KEY_KP_Multiply, VK_MULTIPLY},
        {GDK_KEY_KP_Add, VK_ADD},           {GDK_KEY_KP_Subtract, VK_SUBTRACT},
        {GDK_KEY_KP_Decimal, VK_DECIMAL},   {GDK_KEY_KP_Divide, VK_DIVIDE},
        {GDK_KEY_Num_Lock, VK_NUMLOCK},     {GDK_KEY_Scroll_Lock, VK_SCROLL},
        // The punctuation keys of a US keyboard.
        {GDK_KEY_semicolon, 0xBA},          {GDK_KEY_equal, 0xBB},
        {GDK_KEY_comma, 0xBC},              {GDK_KEY_minus, 0xBD},
        {GDK_KEY_period, 0xBE},             {GDK_KEY_slash, 0xBF},
        {GDK_KEY_grave, 0xC0},              {GDK_KEY_bracketleft, 0xDB},
        {GDK_KEY_backslash, 0xDC},          {GDK_KEY_bracketright, 0xDD},
        {GDK_KEY_apostrophe, 0xDE},
    };
    for (const Entry& entry : table) {
        if (entry.keyval == keyval)
            return entry.virtualKey;
    }
    // UWnd::Native::onKey sends no key message for 0.
    return 0;
}

uint32_t virtualKeyOf(const GdkEventKey* event)
{
    guint keyval = event->keyval;
    // The key's first level, as a Windows virtual key names the key and not
    // the character; a synthesized event without a key code keeps its keyval.
    guint base = 0;
    // State 0 asks for the unmodified level while the group keeps the active layout. If that level
    // has no code, the event's own keyval stays: with Num Lock on, keypad 7 usually has KP_Home as
    // its first level, which is not in the table, so KP_7 is kept and gives 0x67.
    if (event->hardware_keycode != 0 &&
        gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gdk_display_get_default()),
                                            event->hardware_keycode, static_cast<GdkModifierType>(0), event->group,
                                            &base, nullptr, nullptr, nullptr) &&
        virtualKeyOf(base) != 0)
        keyval = base;
    return virtualKeyOf(keyval);
}

} // namespace NativeInput
