// The time from starting the program `orvex` to its main window's first painted
// frame on the X server, beside a bare GTK program (a window whose drawing area
// fills itself with the same red) measured in the same run the same way.
//
// Both sides are whole processes started the same way (this program forks and
// executes the program), with fresh data folders each, and timed from the
// start to the moment the X server shows the window's red caption pixel: the
// screen is polled, so both sides include process start, program set-up, the
// window, its first paint and the server's drawing. Samples alternate between
// the two; the ratio is the median of the paired ratios. Needs a display: run
// it under xvfb-run.
//
//   bench_orvex_first_frame [samples]
#include "BenchFigures.h"
#include "ProcessWindows.h"

#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The main window's caption colour; the bare window fills itself with it.
constexpr unsigned long captionRed = 0xB40014;
constexpr int timeoutMs = 60000;

gboolean drawBare(GtkWidget*, cairo_t* cr, gpointer)
{
    cairo_set_source_rgb(cr, 0xB4 / 255.0, 0x00, 0x14 / 255.0);
    cairo_paint(cr);
    return TRUE;
}

// The bare program: a maximized undecorated window, red.
int runBare()
{
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    GdkRectangle area {};
    gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
    gtk_window_move(GTK_WINDOW(window), area.x, area.y);
    gtk_window_set_default_size(GTK_WINDOW(window), area.width, area.height);
    GtkWidget* drawing = gtk_drawing_area_new();
    g_signal_connect(drawing, "draw", G_CALLBACK(drawBare), nullptr);
    gtk_container_add(GTK_CONTAINER(window), drawing);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

// The window shows its red caption on the screen (a point near its top right).
bool showsRed(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 400)
        return false;
    Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XImage* image = XGetImage(display, DefaultRootWindow(display), x + attributes.width - 300, y + 20, 1, 1, AllPlanes,
                              ZPixmap);
    if (!image)
        return false;
    const bool red = (XGetPixel(image, 0, 0) & 0xFFFFFF) == captionRed;
    XDestroyImage(image);
    return red;
}

// Starts the program with fresh folders of its own and answers the
// milliseconds to its first red frame; negative when it never came.
double sample(Display* display, const std::vector<std::string>& command, int index)
{
    const fs::path root = fs::temp_directory_path() / ("orvex-first-frame-" + std::to_string(getpid()) + "-"
                                                       + std::to_string(index));
    std::error_code ignored;
    fs::remove_all(root, ignored);
    for (const char* sub : {"data", "config", "cache", "run"})
        fs::create_directories(root / sub);
    fs::permissions(root / "run", fs::perms::owner_all);
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        std::vector<char*> argv;
        for (const std::string& part : command)
            argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    double elapsed = -1;
    while (std::chrono::duration<double, std::milli>(Clock::now() - start).count() < timeoutMs) {
        const Window window = x11_test::windowOfProcess(display, pid);
        if (window && showsRed(display, window)) {
            elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Helpers the program started may still be writing there.
    fs::remove_all(root, ignored);
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "bare") == 0)
        return runBare();
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display: run it under xvfb-run\n");
        return 2;
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string orvex = std::string(ORVEX_BINARY_DIR) + "/Orvex/orvex";
    std::vector<double> ours, anchor;
    for (int i = 0; i < samples; ++i) {
        const double program = sample(display, {orvex}, 2 * i);
        const double bare = sample(display, {self, "bare"}, 2 * i + 1);
        if (program < 0 || bare < 0) {
            std::fprintf(stderr, "sample %d: no first frame (orvex %.0f ms, bare %.0f ms)\n", i, program, bare);
            return 1;
        }
        ours.push_back(program);
        anchor.push_back(bare);
    }
    XCloseDisplay(display);
    std::printf("orvex: start to first frame, ms: %s\n", figureOf(ours).text("%.0f").c_str());
    std::printf("bare GTK program, ms: %s\n", figureOf(anchor).text("%.0f").c_str());
    std::printf("paired ratio: %s\n", pairedRatio(ours, anchor).text("%.2f").c_str());
    std::printf("ratio: %.2f\n", pairedRatio(ours, anchor).median);
    return 0;
}
