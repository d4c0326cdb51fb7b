/*
 * Lays a native GTK text view over a window, so that a text can be selected, copied or edited
 * there. The handle given out is the widget pointer itself, and the other calls turn it back
 * through viewOf. The widget reaches the window through a callback that must be registered before
 * open is called; placeInOverlay is a ready placement for windows built on a GtkOverlay. A field
 * that was opened holds one reference of its own until close.
 */
#include "UNativeEdit.h"

#include "UFont.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

namespace {

UNativeEdit::PlaceWidget g_place = nullptr;

GtkTextView* viewOf(UWndHandle edit)
{
    // Zero or a widget that is no text view gives null, on which focus and close do nothing and
    // getText answers an empty text.
    auto* widget = reinterpret_cast<GtkWidget*>(edit);
    return edit && GTK_IS_TEXT_VIEW(widget) ? GTK_TEXT_VIEW(widget) : nullptr;
}

// The field's font as CSS (the widget takes fonts through its style).
void applyFont(GtkWidget* widget, const UFont* font)
{
    if (!font || !font->isValid())
        return;
    // The quotes keep a family name with spaces together as one CSS name.
    const std::string family = font->getFamily().isEmpty() ? "sans-serif" : "\"" + font->getFamily().str() + "\"";
    // The size is cut to whole points, so a fraction is lost.
    const std::string css = "textview { font-family: " + family + "; font-size: "
                            + std::to_string(static_cast<int>(font->getSize())) + "pt; font-weight: "
                            + (font->isBold() ? "bold" : "normal") + "; font-style: "
                            + (font->isItalic() ? "italic" : "normal") + "; }";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context holds its own reference to the provider, so ours can go.
    g_object_unref(provider);
}

} // namespace

void UNativeEdit::setPlaceWidget(PlaceWidget place)
{
    g_place = place;
}

bool UNativeEdit::placeInOverlay(void* overlay, void* widget, const URect& rect)
{
    auto* container = static_cast<GtkWidget*>(overlay);
    auto* child = static_cast<GtkWidget*>(widget);
    if (!container || !GTK_IS_OVERLAY(container) || !child)
        return false;
    // With start alignment on both axes the margins become the child's left and top position in
    // the overlay. They may not be negative, so a rectangle at (-5, 20) is placed at (0, 20).
    gtk_widget_set_halign(child, GTK_ALIGN_START);
    gtk_widget_set_valign(child, GTK_ALIGN_START);
    gtk_widget_set_margin_start(child, std::max(0, rect.left));
    gtk_widget_set_margin_top(child, std::max(0, rect.top));
    gtk_overlay_add_overlay(GTK_OVERLAY(container), child);
    return true;
}

UWndHandle UNativeEdit::open(UWnd* wnd, const URect& rect, const UString& text, const UFont* font,
                             const Options& options)
{
    if (!wnd || !g_place)
        return 0;
    GtkWidget* widget = gtk_text_view_new();
    // Held by us until close, whatever the window's container does with it.
    g_object_ref_sink(widget);
    GtkTextView* view = GTK_TEXT_VIEW(widget);
    gtk_text_view_set_editable(view, !options.readOnly);
    gtk_text_view_set_wrap_mode(view, options.multiLine ? GTK_WRAP_WORD_CHAR : GTK_WRAP_NONE);
    gtk_text_view_set_accepts_tab(view, FALSE);
    // GTK wants the length in bytes, not in characters.
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(view), text.c_str(), text.byteLength());
    applyFont(widget, font);
    // An empty or inverted rectangle asks for 1 by 1, since GTK reads -1 as "no size set" and
    // rejects lower values.
    gtk_widget_set_size_request(widget, std::max(1, rect.right - rect.left), std::max(1, rect.bottom - rect.top));
    if (!g_place(wnd, widget, rect)) {
        // Without a place in the window the reference taken above is given back, and the caller
        // gets no handle.
        g_object_unref(widget);
        return 0;
    }
    gtk_widget_show(widget);
    gtk_widget_grab_focus(widget);
    return reinterpret_cast<UWndHandle>(widget);
}

void UNativeEdit::focus(UWndHandle edit)
{
    if (GtkTextView* view = viewOf(edit))
        gtk_widget_grab_focus(GTK_WIDGET(view));
}

UString UNativeEdit::getText(UWndHandle edit)
{
    GtkTextView* view = viewOf(edit);
    if (!view)
        return UString();
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // GTK returns a newly allocated copy, which has to be released with g_free once the string is
    // built.
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    UString result(text);
    g_free(text);
    return result;
}

void UNativeEdit::close(UWndHandle edit)
{
    GtkTextView* view = viewOf(edit);
    if (!view)
        return;
    GtkWidget* widget = GTK_WIDGET(view);
    // Destroying takes the widget out of its container, which drops the container's reference.
    // Ours keeps the memory valid until the next line, so the order matters.
    gtk_widget_destroy(widget);
    g_object_unref(widget);
}
