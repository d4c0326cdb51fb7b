#pragma once

#include "URect.h"
#include "UString.h"
#include "UWndHandle.h"
#include "uptr.h"

#include <cstdint>
#include <memory>
#include <vector>

class UFont;
class UWnd;

// The platform's text-entry control that an edit lays over its client area
// while it edits (a single-line entry, or a multi-line text view), placed in
// the window's client area above the drawing. The edit talks to it as to a
// native edit control: it reads and sets the text, the selection and the
// modified flag; the control sends its change notices to its window as
// WM_COMMAND with EN_CHANGE (which routes them to the window's editing focus
// shape), passes the mouse wheel on to its window, and asks its listener
// about every key before handling it.
//
// The modified flag is set by what the user types, never by setText, and
// cleared by setModify(false).
class UEditControl {
public:
    // The control's ID in its WM_COMMAND notices.
    static constexpr uint16_t controlId = 1001;

    enum Alignment {
        AlignLeft = 0,
        AlignCenter = 1,
        AlignRight = 2,
    };

    struct Options {
        // Several lines; they wrap at the width unless the control scrolls
        // sideways.
        bool multiLine = false;
        bool hScroll = false;
        bool vScroll = false;
        // The text shows as bullets.
        bool password = false;
        int alignment = AlignLeft;
        // Tab stops of a multi-line control, in pixels; 0 keeps the default.
        int tabStop = 0;
    };

    // Hears the keys of the control before the control does; it may close
    // (delete) the control from inside the call.
    class Listener {
    public:
        virtual ~Listener() = default;
        // A key (virtual-key code) went down or up, Ctrl held or not. True
        // takes the key: the control does not see it.
        virtual bool onControlKey(uint32_t virtualKey, bool down, bool ctrl) = 0;
        // The control took the keyboard focus (a click into it, or its window
        // became active again).
        virtual void onControlFocused() {}
    };

    // Opens a control over the rectangle (client coordinates of the window)
    // in the font (the platform's without one); null when the window has no
    // native side to hold it.
    static uptr<UEditControl> open(UWnd* wnd, const URect& rect, const UFont* font, const Options& options,
                                   Listener* listener);
    // Destroys the control.
    ~UEditControl();
    UEditControl(const UEditControl&) = delete;
    UEditControl& operator=(const UEditControl&) = delete;

    // Names the control in WM_COMMAND notices.
    UWndHandle getHandle() const;
    // Gives the control the keyboard focus.
    void focus();
    bool hasFocus() const;
    // At most maxChars characters of the text.
    UString getText(int32_t maxChars) const;
    // Replaces the text (no change to the modified flag; a change notice
    // follows).
    void setText(const UString& text);
    bool getModify() const;
    void setModify(bool modified);
    // Selects the characters from start to end; an end of -1 selects to the
    // end of the text. A multi-line control scrolls the selection's end into
    // view.
    void setSelection(int32_t start, int32_t end);
    // The selected characters from start to end (both equal: the caret).
    void getSelection(int32_t& start, int32_t& end) const;
    // Moves the control to the rectangle (client coordinates).
    void move(const URect& rect);
    // The rectangle the control covers (client coordinates).
    URect getRect() const;
    // Offers the entries (newest first) as completions of what is typed:
    // entries that begin with it, also without their scheme and "www.". A
    // single-line control only.
    void setCompletions(const std::vector<UString>& entries);

    // The platform's side, defined there.
    struct Native;

private:
    explicit UEditControl(Native* native);

    struct NativeDeleter {
        void operator()(Native* native) const;
    };
    std::unique_ptr<Native, NativeDeleter> m_native;
};
