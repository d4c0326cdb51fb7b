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
// With "apps N" the program is measured against itself: with N web apps in its
// work folder (a first start: the user-app table is not there yet) against an
// empty work folder. Both sides then also time the moment the apps' rows are all
// in the table, which the program writes just before it reports the apps loaded
// ("loadApps_OK"); the ratio stays that of the first frames.
//
//   bench_orvex_first_frame [samples] [apps N]
#include "BenchFigures.h"
// X11 after the units' headers: its macros (Bool) would break them.
#include "ProcessWindows.h"

#include <gtk/gtk.h>
#include <sqlite3.h>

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

// The web apps of a work folder, each in a folder of its own.
void placeApps(const fs::path& work, int count)
{
    for (int i = 0; i < count; ++i) {
        const std::string id = "app" + std::to_string(i);
        fs::create_directories(work / "apps" / id);
        FILE* file = std::fopen((work / "apps" / id / "client.esc").c_str(), "w");
        if (!file)
            continue;
        std::fprintf(file,
                     "<app><name>App %d</name><id>%s</id><start><profile><url main=\"http://%s.example.test/\" "
                     "browser=\"chrome\"/></profile></start></app>",
                     i, id.c_str(), id.c_str());
        std::fclose(file);
    }
}

// The user-app table holds the rows of every app of the work folder. Read
// without taking SQLite's file locks: a reader's shared lock would make the
// program's commit wait (its busy handler retries every 100 ms), so polling
// with locks would slow down what it measures. Each poll opens the file anew;
// a read that meets a commit half written fails or counts short, and the next
// poll reads again.
// The rows of the apps with status 0, or -1 when the table cannot be read.
int listedRows(const fs::path& database)
{
    std::error_code missing;
    if (!fs::exists(database, missing))
        return -1;
    const std::string uri = "file:" + database.string() + "?immutable=1";
    sqlite3* connection = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(uri.c_str(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "select count(*) from UserApps where status = 0", -1, &statement, nullptr)
                == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(connection);
    return rows;
}

bool tableComplete(const fs::path& database, int count)
{
    return listedRows(database) == count;
}

struct Timing {
    double firstFrame = -1;
    double tableReady = -1;    // only with apps
};

// Starts the program with fresh folders of its own (and `apps` web apps in its
// work folder, when not negative) and answers the milliseconds to its first red
// frame and, with apps, to its complete user-app table; negative when it never came.
Timing sample(Display* display, const std::vector<std::string>& command, int index, int apps = -1)
{
    const fs::path root = fs::temp_directory_path() / ("orvex-first-frame-" + std::to_string(getpid()) + "-"
                                                       + std::to_string(index));
    std::error_code ignored;
    fs::remove_all(root, ignored);
    for (const char* sub : {"data", "config", "cache", "run"})
        fs::create_directories(root / sub);
    fs::permissions(root / "run", fs::perms::owner_all);
    if (apps >= 0)
        placeApps(root / "data" / "Orvex", apps);
    const fs::path database = root / "data" / "Orvex" / "Orvex.db";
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
    Timing timing;
    const auto since = [&start] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    while (since() < timeoutMs && (timing.firstFrame < 0 || (apps >= 0 && timing.tableReady < 0))) {
        if (timing.firstFrame < 0) {
            const Window window = x11_test::windowOfProcess(display, pid);
            if (window && showsRed(display, window))
                timing.firstFrame = since();
        }
        if (apps >= 0 && timing.tableReady < 0 && tableComplete(database, apps))
            timing.tableReady = since();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (apps >= 0 && timing.tableReady < 0) {
        // What was there when the wait gave up, to tell a program that ended or
        // hung from one that wrote other rows.
        int status = 0;
        const bool ended = waitpid(pid, &status, WNOHANG) == pid;
        std::fprintf(stderr, "apps not listed: %d rows with status 0 of %d; the program %s\n", listedRows(database), apps,
                     !ended ? "still runs"
                     : WIFSIGNALED(status) ? ("ended by signal " + std::to_string(WTERMSIG(status))).c_str()
                                           : ("ended with " + std::to_string(WEXITSTATUS(status))).c_str());
        if (ended) {
            fs::remove_all(root, ignored);
            return timing;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Helpers the program started may still be writing there.
    fs::remove_all(root, ignored);
    return timing;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "bare") == 0)
        return runBare();
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const int apps = argc > 3 && std::strcmp(argv[2], "apps") == 0 ? std::max(0, std::atoi(argv[3])) : -1;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display: run it under xvfb-run\n");
        return 2;
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string orvex = std::string(ORVEX_BINARY_DIR) + "/Orvex/orvex";
    std::vector<double> ours, anchor, oursTable, anchorTable, later;
    for (int i = 0; i < samples; ++i) {
        const Timing program = sample(display, {orvex}, 2 * i, apps);
        const Timing other =
            apps >= 0 ? sample(display, {orvex}, 2 * i + 1, 0) : sample(display, {self, "bare"}, 2 * i + 1);
        if (program.firstFrame < 0 || other.firstFrame < 0) {
            std::fprintf(stderr, "sample %d: no first frame (ours %.0f ms, anchor %.0f ms)\n", i, program.firstFrame,
                         other.firstFrame);
            return 1;
        }
        if (apps >= 0 && (program.tableReady < 0 || other.tableReady < 0)) {
            std::fprintf(stderr, "sample %d: the apps were not all listed (ours %.0f ms, anchor %.0f ms)\n", i,
                         program.tableReady, other.tableReady);
            return 1;
        }
        ours.push_back(program.firstFrame);
        anchor.push_back(other.firstFrame);
        if (apps >= 0) {
            oursTable.push_back(program.tableReady);
            anchorTable.push_back(other.tableReady);
            later.push_back(program.tableReady - other.tableReady);
        }
    }
    XCloseDisplay(display);
    if (apps >= 0) {
        std::printf("orvex with %d apps: start to first frame, ms: %s\n", apps, figureOf(ours).text("%.0f").c_str());
        std::printf("orvex without apps, ms: %s\n", figureOf(anchor).text("%.0f").c_str());
        std::printf("orvex with %d apps: start to apps listed, ms: %s\n", apps, figureOf(oursTable).text("%.0f").c_str());
        std::printf("orvex without apps: start to apps listed, ms: %s\n", figureOf(anchorTable).text("%.0f").c_str());
        std::printf("apps listed later by, ms: %s\n", figureOf(later).text("%.0f").c_str());
    } else {
        std::printf("orvex: start to first frame, ms: %s\n", figureOf(ours).text("%.0f").c_str());
        std::printf("bare GTK program, ms: %s\n", figureOf(anchor).text("%.0f").c_str());
    }
    std::printf("paired ratio: %s\n", pairedRatio(ours, anchor).text("%.2f").c_str());
    std::printf("ratio: %.2f\n", pairedRatio(ours, anchor).median);
    return 0;
}
