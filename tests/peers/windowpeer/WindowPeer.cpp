// Opens one top-level window on X11 and prints its window id once it is mapped.
// With "hidden" it prints the id of a realized window that is never shown.
// Quits when standard input closes. With "detached" (last argument) it ignores its
// input and runs until it is ended, as a program started by the app model does; with
// "stay" (anywhere among arguments the app model adds) the same, and it also quits
// once its parent process has gone. With "delay=MS" the window comes only after that
// many milliseconds. Other arguments (embedding arguments) are ignored.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

pid_t parentAtStart = 0;

gboolean onInput(GIOChannel*, GIOCondition, gpointer)
{
    gtk_main_quit();
    return FALSE;
}

gboolean checkParent(gpointer)
{
    if (getppid() != parentAtStart) {
        gtk_main_quit();
        return FALSE;
    }
    return TRUE;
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
    // Before the toolkit starts: it makes windows of its own at once.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "delay=", 6) == 0)
            usleep(static_cast<useconds_t>(std::atoi(argv[i] + 6)) * 1000);
    }
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "orvex_window_peer: cannot open the display\n");
        return 2;
    }
    const bool hidden = argc > 1 && std::strcmp(argv[1], "hidden") == 0;
    const bool detached = argc > 1 && std::strcmp(argv[argc - 1], "detached") == 0;
    bool stay = false;
    for (int i = 1; i < argc; ++i)
        stay = stay || std::strcmp(argv[i], "stay") == 0;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Orvex window peer");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    if (stay) {
        parentAtStart = getppid();
        g_timeout_add(200, checkParent, nullptr);
    } else if (!detached) {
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
