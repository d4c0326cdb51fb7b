// Opens one top-level window on X11 and prints its window id once it is mapped.
// With "hidden" it prints the id of a realized window that is never shown.
// Quits when standard input closes. With "detached" (last argument) it ignores its
// input and runs until it is ended, as a program started by the app model does; with
// "stay" (anywhere among arguments the app model adds) the same, and it also quits
// once its parent process has gone. With "delay=MS" the window comes only after that
// many milliseconds. "title=TEXT" names the window ("Orvex window peer" without
// it) and "color=RRGGBB" fills it with that colour (hex digits), so that the windows
// of two peers tell apart on the screen. Other arguments (embedding arguments) are
// ignored.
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

gboolean paintFill(GtkWidget*, cairo_t* cr, gpointer data)
{
    const unsigned long rgb = reinterpret_cast<unsigned long>(data);
    cairo_set_source_rgb(cr, (rgb >> 16 & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
    cairo_paint(cr);
    return TRUE;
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
    const char* title = "Orvex window peer";
    const char* color = nullptr;
    for (int i = 1; i < argc; ++i) {
        stay = stay || std::strcmp(argv[i], "stay") == 0;
        if (std::strncmp(argv[i], "title=", 6) == 0)
            title = argv[i] + 6;
        if (std::strncmp(argv[i], "color=", 6) == 0)
            color = argv[i] + 6;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    if (color) {
        GtkWidget* area = gtk_drawing_area_new();
        g_signal_connect(area, "draw", G_CALLBACK(paintFill),
                         reinterpret_cast<gpointer>(std::strtoul(color, nullptr, 16)));
        gtk_container_add(GTK_CONTAINER(window), area);
    }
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
