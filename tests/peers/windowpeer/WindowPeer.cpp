// Opens one top-level window on X11 and prints its window id once it is mapped.
// With "hidden" it prints the id of a realized window that is never shown.
// Quits when standard input closes; with "detached" (last argument) it ignores its
// input and runs until it is ended, as a program started by the app model does.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

namespace {

gboolean onInput(GIOChannel*, GIOCondition, gpointer)
{
    gtk_main_quit();
    return FALSE;
}

void printId(GtkWidget* window)
{
    // The window's properties (_NET_WM_PID, its type) must be on the server before a
    // test that reads the id goes looking for them.
    gdk_display_sync(gtk_widget_get_display(window));
    std::printf("%lu\n", static_cast<unsigned long>(GDK_WINDOW_XID(gtk_widget_get_window(window))));
    std::fflush(stdout);
}

gboolean onMapped(GtkWidget* window, GdkEvent*, gpointer)
{
    printId(window);
    return FALSE;
}

} // namespace

int main(int argc, char** argv)
{
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "orvex_window_peer: cannot open the display\n");
        return 2;
    }
    const bool hidden = argc > 1 && std::strcmp(argv[1], "hidden") == 0;
    const bool detached = argc > 1 && std::strcmp(argv[argc - 1], "detached") == 0;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Orvex window peer");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    if (!detached) {
        GIOChannel* input = g_io_channel_unix_new(0);
        g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, nullptr);
    }
    if (hidden) {
        gtk_widget_realize(window);
        printId(window);
    } else {
        g_signal_connect(window, "map-event", G_CALLBACK(onMapped), nullptr);
        gtk_widget_show_all(window);
    }
    gtk_main();
    return 0;
}
