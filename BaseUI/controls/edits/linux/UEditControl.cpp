/*
 * Lays a GTK entry or scrolled text view over a window's client area and makes it act like a
 * Windows edit control. open() builds and styles the widget, ties its signals to a heap-allocated
 * Native and places it in the window's overlay; NativeDeleter takes this apart again. Keys go to
 * the listener first, while text changes and an entry's wheel turns reach the window as messages,
 * sent from inside the GTK handler. The widget can die before the control, together with its
 * window: the destroyed flag then keeps the methods off it and lastText stands in for its text.
 */
#include "UEditControl.h"

#include "BaseUI.h"
#include "NativeInput.h"
#include "PaintNative.h"
#include "UFont.h"
#include "UNativeEdit.h"
#include "UWnd.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <string>

// A GtkEntry (single line) or a GtkTextView in a scrolled window (several
// lines), laid over the window's client area like every native field.

struct UEditControl::Native {
    GtkWidget* outer = nullptr;     // what lies in the overlay: the entry or the scrolled window
    GtkWidget* field = nullptr;     // the entry or the text view
    GtkEntry* entry = nullptr;      // single line
    GtkTextView* view = nullptr;    // several lines
    // A handle, looked up again with findWnd for each message, so a window that is already gone
    // yields null and not a dangling pointer.
    UWndHandle window = 0;
    Listener* listener = nullptr;
    // The rectangle last asked for by open() or move(), before the clamping that the widget's
    // margins and size get.
    URect rect;
    bool modified = false;
    // Set while the text changes from code: no modified flag for that.
    int settingText = 0;
    bool destroyed = false;
    // The text as it was when the widget was destroyed under us (its window
    // went first).
    UString lastText;
    // Our own reference to the list of entries; null until the first setCompletions() on a
    // single-line control.
    GtkListStore* completions = nullptr;
    // The ids of the two key handlers, kept so that connectKeys() can drop and reconnect them; 0
    // before the first connection.
    gulong keyPress = 0;
    gulong keyRelease = 0;

    UString text() const;
    void connectKeys();
    void notifyChange();

    static gboolean onKey(GtkWidget* widget, GdkEventKey* event, gpointer data);
    static gboolean onScroll(GtkWidget* widget, GdkEventScroll* event, gpointer data);
    static gboolean onFocusIn(GtkWidget* widget, GdkEventFocus* event, gpointer data);
    static void onChanged(gpointer object, gpointer data);
    static void onDestroy(GtkWidget* widget, gpointer data);
    static gboolean matchCompletion(GtkEntryCompletion* completion, const gchar* key, GtkTreeIter* iter,
                                    gpointer data);
};

namespace {

// Windows' look of an edit control: black on white, the selection in the
// system's highlight, no frame of its own (the edit draws it).
constexpr const char* textColor = "#000000";
constexpr const char* backColor = "#ffffff";
constexpr const char* selectionColor = "#0078d7";

// Builds the CSS declarations for the font, or an empty string when there is no usable one, which
// leaves the font to the theme. The size is rounded to whole points: 10.5 becomes 11pt. Weight and
// style are written out even when normal, so a bold or italic theme setting does not show through.
std::string fontCss(const UFont* font)
{
    if (!font || !font->isValid() || !font->native() || !font->native()->description)
        return std::string();
    const PangoFontDescription* description = font->native()->description;
    const char* family = pango_font_description_get_family(description);
    std::string css;
    if (family && *family)
        css += "font-family: \"" + std::string(family) + "\";";
    css += " font-size: " + std::to_string(static_cast<int>(std::lround(font->getSize()))) + "pt;";
    css += std::string(" font-weight: ") + (font->isBold() ? "bold" : "normal") + ";";
    css += std::string(" font-style: ") + (font->isItalic() ? "italic" : "normal") + ";";
    return css;
}

// Styles this one widget through a provider on its own style context; other entries and text views
// keep the theme's look. The borders, padding and minimum height of an entry are zeroed because
// the theme's values could make it taller than the rectangle it has to fit.
void applyLook(GtkWidget* widget, const std::string& font, bool entry)
{
    const std::string colours = std::string(" color: ") + textColor + "; background-color: " + backColor +
                                "; caret-color: " + textColor + ";";
    std::string css;
    if (entry) {
        css = "entry { " + font + colours +
              " border: none; border-radius: 0; box-shadow: none; outline: none; background-image: none;"
              " padding: 0 1px; min-height: 0; margin: 0; }"
              " entry selection { background-color: " + selectionColor + "; color: #ffffff; }";
    } else {
        css = "textview, textview text { " + font + colours +
              " } textview text selection { background-color: " + selectionColor + "; color: #ffffff; }";
    }
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context holds its own reference to the provider, so ours is given up here.
    g_object_unref(provider);
}

void setSize(GtkWidget* widget, const URect& rect)
{
    // At least 1 pixel each way: GTK reads a size request of -1 as "not set", so an inverted
    // rectangle such as left 10, right 9 would otherwise bring back the natural size.
    gtk_widget_set_size_request(widget, std::max(1, rect.right - rect.left), std::max(1, rect.bottom - rect.top));
}

// The text cut to at most maxChars characters.
UString cut(const UString& text, int32_t maxChars)
{
    // A negative limit means no limit. With a limit of 3, a text of 5 characters is cut to its
    // first 3 and a text of 3 is returned whole.
    if (maxChars < 0 || text.length() <= maxChars)
        return text;
    return text.substring(0, maxChars);
}

// An address without its scheme and a leading "www.".
std::string bareAddress(const std::string& address)
{
    std::string bare = address;
    const size_t scheme = bare.find("://");
    if (scheme != std::string::npos)
        bare = bare.substr(scheme + 3);
    if (bare.compare(0, 4, "www.") == 0)
        bare = bare.substr(4);
    return bare;
}

} // namespace

// Life.

uptr<UEditControl> UEditControl::open(UWnd* wnd, const URect& rect, const UFont* font, const Options& options,
                                      Listener* listener)
{
    if (!wnd || !wnd->getNativeClientContainer())
        return nullptr;
    auto* n = new Native;
    n->window = wnd->getHandle();
    n->listener = listener;
    n->rect = rect;
    const std::string fontText = fontCss(font);
    if (options.multiLine) {
        GtkWidget* view = gtk_text_view_new();
        n->view = GTK_TEXT_VIEW(view);
        n->field = view;
        // A Tab that the listener lets through moves GTK's focus and does not put a tab character
        // into the text.
        gtk_text_view_set_accepts_tab(n->view, FALSE);
        gtk_text_view_set_wrap_mode(n->view, options.hScroll ? GTK_WRAP_NONE : GTK_WRAP_WORD_CHAR);
        gtk_text_view_set_justification(n->view, options.alignment == AlignCenter  ? GTK_JUSTIFY_CENTER
                                                 : options.alignment == AlignRight ? GTK_JUSTIFY_RIGHT
                                                                                   : GTK_JUSTIFY_LEFT);
        // The single stop is given in pixels (TRUE), and Pango repeats its distance for later
        // tabs: a tabStop of 20 gives stops at 20, 40, 60 and so on. The view copies the array, so
        // it is freed at once.
        if (options.tabStop > 0) {
            PangoTabArray* tabs = pango_tab_array_new_with_positions(1, TRUE, PANGO_TAB_LEFT, options.tabStop);
            gtk_text_view_set_tabs(n->view, tabs);
            pango_tab_array_free(tabs);
        }
        applyLook(view, fontText, false);
        GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        // Without a bar of its own the text still scrolls to the caret.
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled),
                                       options.hScroll ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER,
                                       options.vScroll ? GTK_POLICY_AUTOMATIC : GTK_POLICY_EXTERNAL);
        // A minimum of 1 pixel lets the scrolled window shrink to a small rectangle instead of
        // insisting on a larger content size.
        gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), 1);
        gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(scrolled), 1);
        gtk_container_add(GTK_CONTAINER(scrolled), view);
        n->outer = scrolled;
        g_signal_connect(gtk_text_view_get_buffer(n->view), "changed", G_CALLBACK(Native::onChanged), n);
    } else {
        GtkWidget* entry = gtk_entry_new();
        n->entry = GTK_ENTRY(entry);
        n->field = entry;
        n->outer = entry;
        gtk_entry_set_has_frame(n->entry, FALSE);
        gtk_entry_set_visibility(n->entry, !options.password);
        gtk_entry_set_alignment(n->entry, options.alignment == AlignCenter  ? 0.5f
                                          : options.alignment == AlignRight ? 1.0f
                                                                            : 0.0f);
        // The size comes from the edit alone.
        gtk_entry_set_width_chars(n->entry, 1);
        gtk_entry_set_max_width_chars(n->entry, 1);
        applyLook(entry, fontText, true);
        g_signal_connect(entry, "changed", G_CALLBACK(Native::onChanged), n);
    }
    // Held by us until the control closes, whatever the window's container
    // does with it.
    g_object_ref_sink(n->outer);
    gtk_widget_add_events(n->field, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    g_signal_connect(n->field, "scroll-event", G_CALLBACK(Native::onScroll), n);
    g_signal_connect(n->field, "focus-in-event", G_CALLBACK(Native::onFocusIn), n);
    g_signal_connect(n->outer, "destroy", G_CALLBACK(Native::onDestroy), n);
    n->connectKeys();
    setSize(n->outer, rect);
    // When the overlay does not take the widget, no control comes about: the caller gets null, as
    // it does for a window without a native container, and must be ready for it.
    if (!UNativeEdit::placeInOverlay(wnd->getNativeClientContainer(), n->outer, rect)) {
        g_signal_handlers_disconnect_by_data(n->outer, n);
        g_object_unref(n->outer);
        delete n;
        return nullptr;
    }
    gtk_widget_show_all(n->outer);
    return uptr<UEditControl>(new UEditControl(n));
}

UEditControl::UEditControl(Native* native)
    : m_native(native)
{
}

UEditControl::~UEditControl() = default;

// Runs when the control is deleted, which may be in the middle of one of its own key or wheel
// handlers. The handlers carry the Native as their data, so they are disconnected before the
// widget is destroyed; otherwise onDestroy would run during the teardown. The reference taken in
// open() is released last, after the final use of the widget.
void UEditControl::NativeDeleter::operator()(Native* n) const
{
    if (!n)
        return;
    if (n->completions)
        g_object_unref(n->completions);
    if (n->outer) {
        g_signal_handlers_disconnect_by_data(n->outer, n);
        g_signal_handlers_disconnect_by_data(n->field, n);
        if (n->view)
            g_signal_handlers_disconnect_by_data(gtk_text_view_get_buffer(n->view), n);
        if (!n->destroyed)
            gtk_widget_destroy(n->outer);
        g_object_unref(n->outer);
    }
    delete n;
}

// GLib runs the handlers of a signal in the order they were connected. Dropping ours and
// connecting them again therefore moves them behind any handler added in the meantime, which
// setCompletions() relies on.
void UEditControl::Native::connectKeys()
{
    if (keyPress)
        g_signal_handler_disconnect(field, keyPress);
    if (keyRelease)
        g_signal_handler_disconnect(field, keyRelease);
    keyPress = g_signal_connect(field, "key-press-event", G_CALLBACK(onKey), this);
    keyRelease = g_signal_connect(field, "key-release-event", G_CALLBACK(onKey), this);
}

void UEditControl::Native::onDestroy(GtkWidget*, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    if (n->destroyed)
        return;
    // The text must be read before the flag is set, since text() answers with lastText once
    // destroyed is true. GTK emits "destroy" to connected handlers before the widget's own
    // cleanup, so the text is still there to read.
    n->lastText = n->text();
    n->destroyed = true;
}

// Events.

gboolean UEditControl::Native::onFocusIn(GtkWidget*, GdkEventFocus*, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    if (n->listener && !n->destroyed)
        n->listener->onControlFocused();
    // FALSE lets GTK go on with its own focus handling, such as showing the caret.
    return FALSE;
}

gboolean UEditControl::Native::onKey(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    const uint32_t key = NativeInput::virtualKeyOf(event);
    // Keys without a virtual-key code go straight to GTK, unseen by the listener.
    if (key == 0 || !n->listener)
        return FALSE;
    const bool down = event->type == GDK_KEY_PRESS;
    const bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    // Read before the listener is called, because n may be deleted by the time the return value is
    // worked out.
    const bool singleLine = n->entry != nullptr;
    // The listener may close the control: nothing of it is touched after.
    if (n->listener->onControlKey(key, down, ctrl))
        return TRUE;
    // An entry has no lines to move between: the arrows would move GTK's
    // focus out of it.
    return singleLine && (key == VK_UP || key == VK_DOWN);
}

gboolean UEditControl::Native::onScroll(GtkWidget*, GdkEventScroll* event, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    // A text view that can scroll keeps its wheel.
    if (n->view)
        return FALSE;
    // Wheel steps become Windows units, positive for up. GTK's smooth delta_y is positive for
    // down, hence the minus: with a WHEEL_DELTA of 120, a delta_y of 0.5 gives -60. Sideways turns
    // and movements that round to 0 are swallowed without a message.
    int delta = 0;
    if (event->direction == GDK_SCROLL_UP)
        delta = WHEEL_DELTA;
    else if (event->direction == GDK_SCROLL_DOWN)
        delta = -WHEEL_DELTA;
    else if (event->direction == GDK_SCROLL_SMOOTH)
        delta = static_cast<int>(std::lround(-event->delta_y * WHEEL_DELTA));
    // The edit closes its control when the wheel turns in its window, so n must not be used after
    // the message is sent. The pointer position is passed in root coordinates, and floor keeps a
    // position such as -0.5 on pixel -1, where a plain cast would give 0.
    UWnd* wnd = BaseUI::findWnd(n->window);
    if (delta == 0 || !wnd)
        return TRUE;
    // The wheel goes to the window, as an edit control hands it to its parent.
    wnd->sendMessage(WM_MOUSEWHEEL, makeWheelParam(delta, 0),
                     makePointParam(static_cast<int>(std::floor(event->x_root)), static_cast<int>(std::floor(event->y_root))));
    return TRUE;
}

void UEditControl::Native::onChanged(gpointer, gpointer data)
{
    auto* n = static_cast<Native*>(data);
    // The flag is set before the notice goes out, so a receiver of EN_CHANGE can already tell
    // typing from a setText() by asking getModify().
    if (n->settingText == 0)
        n->modified = true;
    n->notifyChange();
}

void UEditControl::Native::notifyChange()
{
    UWnd* wnd = BaseUI::findWnd(window);
    if (!wnd)
        return;
    // Packed as Windows does it: the notice code in the upper 16 bits, the control's ID 1001 in
    // the lower 16, and the control's handle as the second parameter. The handle is the same value
    // getHandle() returns, so the receiver can compare the two.
    wnd->sendMessage(WM_COMMAND, (static_cast<uintptr_t>(EN_CHANGE) << 16) | controlId,
                     static_cast<intptr_t>(reinterpret_cast<UWndHandle>(outer)));
}

// Text, selection, flags.

UString UEditControl::Native::text() const
{
    if (destroyed)
        return lastText;
    if (entry)
        return UString(gtk_entry_get_text(entry));
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // GTK returns a newly allocated copy here, which has to be freed; the entry's text above
    // belongs to the entry and must not be.
    char* chars = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    UString result(chars);
    g_free(chars);
    return result;
}

UWndHandle UEditControl::getHandle() const
{
    // The outer widget serves as the handle, so for several lines this is the scrolled window and
    // not the text view inside it.
    return reinterpret_cast<UWndHandle>(m_native->outer);
}

void UEditControl::focus()
{
    if (m_native->destroyed)
        return;
    // GTK selects an entry's whole text when it takes the focus, so the next key would replace
    // it; the edit keeps its caret as the user left it, and selects only where it is told to.
    if (m_native->entry)
        gtk_entry_grab_focus_without_selecting(m_native->entry);
    else
        gtk_widget_grab_focus(m_native->field);
}

bool UEditControl::hasFocus() const
{
    // True only while the keyboard really goes to the field; a field that is merely the focus
    // widget of an inactive window does not count.
    return !m_native->destroyed && gtk_widget_has_focus(m_native->field);
}

UString UEditControl::getText(int32_t maxChars) const
{
    return cut(m_native->text(), maxChars);
}

void UEditControl::setText(const UString& text)
{
    Native* n = m_native.get();
    if (n->destroyed) {
        n->lastText = text;
        return;
    }
    // A counter and not a flag, because the change notice is sent from inside these calls and its
    // receiver may call setText() again; the inner call must not end the outer one's protection.
    // The receiver must not delete the control here, since the counter is written afterwards.
    ++n->settingText;
    if (n->entry)
        gtk_entry_set_text(n->entry, text.c_str());
    else
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(n->view), text.c_str(), text.byteLength());
    --n->settingText;
}

bool UEditControl::getModify() const
{
    return m_native->modified;
}

void UEditControl::setModify(bool modified)
{
    m_native->modified = modified;
}

void UEditControl::setSelection(int32_t start, int32_t end)
{
    Native* n = m_native.get();
    if (n->destroyed)
        return;
    if (n->entry) {
        gtk_editable_select_region(GTK_EDITABLE(n->entry), start, end);
        return;
    }
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(n->view);
    GtkTextIter from;
    GtkTextIter to;
    gtk_text_buffer_get_iter_at_offset(buffer, &from, start);
    gtk_text_buffer_get_iter_at_offset(buffer, &to, end);
    // The first iterator becomes the caret and the second the fixed end, so the caret lands at the
    // end of the selection, and the scrolling below brings that end into view. An offset of -1
    // stands for the end of the text in GTK.
    gtk_text_buffer_select_range(buffer, &to, &from);
    // A selection further down than the view shows is scrolled into it.
    gtk_text_view_scroll_mark_onscreen(n->view, gtk_text_buffer_get_insert(buffer));
}

void UEditControl::getSelection(int32_t& start, int32_t& end) const
{
    const Native* n = m_native.get();
    // Both stay 0 when the widget is gone. Otherwise GTK hands the bounds back in ascending order,
    // so they do not tell at which end the caret is.
    start = end = 0;
    if (n->destroyed)
        return;
    if (n->entry) {
        gint from = 0;
        gint to = 0;
        gtk_editable_get_selection_bounds(GTK_EDITABLE(n->entry), &from, &to);
        start = from;
        end = to;
        return;
    }
    GtkTextIter from;
    GtkTextIter to;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(n->view);
    gtk_text_buffer_get_selection_bounds(buffer, &from, &to);
    start = gtk_text_iter_get_offset(&from);
    end = gtk_text_iter_get_offset(&to);
}

void UEditControl::move(const URect& rect)
{
    Native* n = m_native.get();
    n->rect = rect;
    if (n->destroyed)
        return;
    // The margins place the widget within the overlay. GTK margins cannot be negative, so an edge
    // left of or above the client area is held at 0 while the size stays whole: left -5 and right
    // 95 give margin 0 and width 100.
    gtk_widget_set_margin_start(n->outer, std::max(0, rect.left));
    gtk_widget_set_margin_top(n->outer, std::max(0, rect.top));
    setSize(n->outer, rect);
}

URect UEditControl::getRect() const
{
    return m_native->rect;
}

// Completion.

gboolean UEditControl::Native::matchCompletion(GtkEntryCompletion*, const gchar* key, GtkTreeIter* iter,
                                               gpointer data)
{
    auto* n = static_cast<Native*>(data);
    gchar* value = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(n->completions), iter, 0, &value, -1);
    // A row is appended before its text is set, so the filter may ask about one that has no text
    // yet.
    if (!value)
        return FALSE;
    // The key comes folded to lower case; addresses compare so.
    gchar* folded = g_utf8_casefold(value, -1);
    const std::string candidate(folded);
    g_free(folded);
    g_free(value);
    const std::string typed(key ? key : "");
    // An empty key would count as the beginning of every entry, so it is made to match none.
    if (typed.empty())
        return FALSE;
    return candidate.compare(0, typed.size(), typed) == 0 || bareAddress(candidate).compare(0, typed.size(), typed) == 0;
}

void UEditControl::setCompletions(const std::vector<UString>& entries)
{
    Native* n = m_native.get();
    if (!n->entry || n->destroyed)
        return;
    // The list and its completion are set up once; later calls just refill the list. The
    // completion and the entry take their own references, so the local one is dropped after the
    // hand-over.
    if (!n->completions) {
        n->completions = gtk_list_store_new(1, G_TYPE_STRING);
        GtkEntryCompletion* completion = gtk_entry_completion_new();
        gtk_entry_completion_set_model(completion, GTK_TREE_MODEL(n->completions));
        gtk_entry_completion_set_text_column(completion, 0);
        gtk_entry_completion_set_match_func(completion, Native::matchCompletion, n, nullptr);
        gtk_entry_completion_set_popup_single_match(completion, TRUE);
        gtk_entry_set_completion(n->entry, completion);
        g_object_unref(completion);
        // The completion's own keys (choosing in its list) come before ours.
        n->connectKeys();
    }
    // Old entries are replaced, not added to, and the rows keep the order of the vector.
    gtk_list_store_clear(n->completions);
    for (const UString& entry : entries) {
        GtkTreeIter iter;
        gtk_list_store_append(n->completions, &iter);
        gtk_list_store_set(n->completions, &iter, 0, entry.c_str(), -1);
    }
}
