/*
 * Sets the GTK window hints that make a top-level window act as a popup menu.
 */
#include "NativeMenuWindow.h"

#include "UWnd.h"

#include <gtk/gtk.h>

namespace NativeMenuWindow {

void prepare(UWnd& wnd)
{
    auto* client = static_cast<GtkWidget*>(wnd.getNativeClientContainer());
    GtkWidget* top = client ? gtk_widget_get_toplevel(client) : nullptr;
    // For a widget that is not yet in a window, GTK answers with the topmost widget it has, so the
    // type is checked before the cast.
    if (!top || !GTK_IS_WINDOW(top))
        return;
    GtkWindow* window = GTK_WINDOW(top);
    // The hint only takes before the window is mapped.
    if (!gtk_widget_get_mapped(top))
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_POPUP_MENU);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_keep_above(window, TRUE);
}

} // namespace NativeMenuWindow
