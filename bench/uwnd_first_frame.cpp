// The time from creating a toolkit window with a root group of 1,000 shapes
// (rectangles, rounded rectangles, lines and texts) to its first frame on the
// X server, beside a bare GTK window (a drawing area filling its background)
// measured in the same run; and the peak memory of each.
//
// Both are timed the same way: from right after the toolkit (GTK) is up to
// the end of the first frame in which the window's content was drawn (the
// window's frame clock says "after-paint"), plus a round trip to the X server
// so that the server has done everything asked of it.
//
// Every sample runs in a process of its own (this program started again with
// "toolkit" or "bare"), so that each starts cold the same way and its peak
// resident memory is its own. Needs a display: run it under xvfb-run.
//
//   bench_uwnd_first_frame [samples]
#include "AppContext.h"
#include "BenchFigures.h"
#include "BaseUI.h"
#include "UGroup.h"
#include "ULine.h"
#include "URectangle.h"
#include "UResourceStore.h"
#include "UText.h"
#include "UWnd.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int windowWidth = 1280;
constexpr int windowHeight = 800;
constexpr int shapeCount = 1000;
constexpr int columns = 40;    // 40 x 25 cells of 32 x 32 pixels

// Peak resident memory of this process in kilobytes.
long peakMemoryKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

// The first frame of a window: its content was drawn in it, and the frame
// ended.
struct FirstFrame {
    bool drawn = false;
    bool ended = false;
};

void afterPaint(GdkFrameClock*, gpointer data)
{
    auto* frame = static_cast<FirstFrame*>(data);
    if (frame->drawn)
        frame->ended = true;
}

// Runs the main loop until the window's first frame ended, then waits until
// the X server has done everything asked of it (the frame is on the screen).
void runUntilFirstFrame(GdkWindow* window, FirstFrame& frame)
{
    GdkFrameClock* clock = gdk_window_get_frame_clock(window);
    const gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), &frame);
    while (!frame.ended)
        g_main_context_iteration(nullptr, TRUE);
    g_signal_handler_disconnect(clock, handler);
    gdk_display_sync(gdk_display_get_default());
}

class FrameWnd : public UWnd {
public:
    int onPaint() override
    {
        const int answer = UWnd::onPaint();
        frame.drawn = true;
        return answer;
    }
    FirstFrame frame;
};

void buildShapes(UGroup* root)
{
    const uint32_t palette[] = {0xFFE60012u, 0xFF0052CCu, 0xFF36B37Eu, 0xFFFFAB00u, 0xFF6554C0u};
    for (int i = 0; i < shapeCount; ++i) {
        const int x = (i % columns) * 32;
        const int y = (i / columns) * 32;
        UShape* shape = nullptr;
        switch (i % 4) {
        case 0: shape = new UShape; break;
        case 1: {
            auto* rounded = new URectangle;
            rounded->setRX(4);
            rounded->setRY(4);
            shape = rounded;
            break;
        }
        case 2: {
            auto* line = new ULine;
            line->setLineColor(static_cast<int32_t>(palette[i % 5]));
            shape = line;
            break;
        }
        default: {
            auto* text = new UText(std::to_string(i).c_str());
            text->setFontFamily("DejaVu Sans");
            text->setFontSize(8);
            shape = text;
            break;
        }
        }
        if (i % 4 < 2) {
            shape->setFill(static_cast<int32_t>(palette[i % 5]));
            shape->setStroke(static_cast<int32_t>(palette[(i + 2) % 5]));
        }
        shape->setBounds(URect(x + 2, y + 2, x + 30, y + 30));
        root->addChild(shape);
    }
}

// One sample of the toolkit: a running program (service up, theme table
// read) opens its window.
void toolkitSample()
{
    AppContext::getInstance()->setResourceStore(UResourceStore::createFromResource(UResourceStore::MainArchiveId));
    BaseUI* service = BaseUI::getInstance();
    service->init();
    service->getThemeTable();

    const Clock::time_point start = Clock::now();
    auto* wnd = new FrameWnd;
    wnd->create(WS_POPUP, 0, nullptr);
    wnd->moveWindow(URect(0, 0, windowWidth, windowHeight));
    buildShapes(wnd->getRootGroup());
    wnd->showWindow(SW_SHOW);
    GdkWindow* window = gdk_x11_window_lookup_for_display(gdk_display_get_default(), wnd->getHandle());
    if (!window)
        std::exit(1);
    runUntilFirstFrame(window, wnd->frame);
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    std::printf("%.0f %ld\n", micros, peakMemoryKb());
}

gboolean drawBare(GtkWidget* widget, cairo_t* cr, gpointer data)
{
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    (void)widget;
    static_cast<FirstFrame*>(data)->drawn = true;
    return TRUE;
}

void bareSample()
{
    gtk_init(nullptr, nullptr);
    FirstFrame frame;
    const Clock::time_point start = Clock::now();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_window_set_default_size(GTK_WINDOW(window), windowWidth, windowHeight);
    GtkWidget* area = gtk_drawing_area_new();
    g_signal_connect(area, "draw", G_CALLBACK(drawBare), &frame);
    gtk_container_add(GTK_CONTAINER(window), area);
    gtk_widget_show_all(window);
    runUntilFirstFrame(gtk_widget_get_window(window), frame);
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    std::printf("%.0f %ld\n", micros, peakMemoryKb());
}

struct Sample {
    double micros = 0;
    long memoryKb = 0;
};

// Starts this program again for one sample of the kind.
bool runSample(const char* self, const char* kind, Sample& sample)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(self, self, kind, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(out.c_str(), "%lf %ld", &sample.micros, &sample.memoryKb) == 2;
}

// The value below which the fraction of the values lies (0.5: the median).
double quantile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

double median(const std::vector<double>& values)
{
    return quantile(values, 0.5);
}

} // namespace

int main(int argc, char** argv)
{
    // No accessibility bus: it only delays both kinds alike.
    setenv("NO_AT_BRIDGE", "1", 1);
    if (argc > 1 && std::strcmp(argv[1], "toolkit") == 0) {
        const std::filesystem::path home =
            std::filesystem::temp_directory_path() / ("orvex-bench-window-" + std::to_string(getpid()));
        std::filesystem::create_directories(home);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        toolkitSample();
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "bare") == 0) {
        bareSample();
        return 0;
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs a display: run it under xvfb-run\n");
        return 1;
    }
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::vector<double> toolkitTimes, bareTimes, toolkitMemory, bareMemory;
    // Interleaved, so that both see the same machine load.
    for (int i = 0; i < samples; ++i) {
        Sample toolkit, bare;
        if (!runSample("/proc/self/exe", "toolkit", toolkit) || !runSample("/proc/self/exe", "bare", bare)) {
            std::fprintf(stderr, "a sample failed\n");
            return 1;
        }
        toolkitTimes.push_back(toolkit.micros);
        bareTimes.push_back(bare.micros);
        toolkitMemory.push_back(static_cast<double>(toolkit.memoryKb));
        bareMemory.push_back(static_cast<double>(bare.memoryKb));
    }
    const double toolkitMs = median(toolkitTimes) / 1000;
    const double bareMs = median(bareTimes) / 1000;
    const double toolkitMb = median(toolkitMemory) / 1024;
    const double bareMb = median(bareMemory) / 1024;
    const auto ms = [](const std::vector<double>& micros) {
        std::vector<double> values;
        for (double us : micros)
            values.push_back(us / 1000);
        return figureOf(values).text("%.1f");
    };
    // Each toolkit sample against the bare one made right after it.
    const Figure ratio = pairedRatio(toolkitTimes, bareTimes);
    std::printf("first frame, %d paired samples: toolkit window with %d shapes %s ms, bare GTK window %s ms\n",
                samples, shapeCount, ms(toolkitTimes).c_str(), ms(bareTimes).c_str());
    std::printf("quartiles: toolkit %.1f..%.1f ms, bare GTK %.1f..%.1f ms; ratio of the medians %.2f\n",
                quantile(toolkitTimes, 0.25) / 1000, quantile(toolkitTimes, 0.75) / 1000,
                quantile(bareTimes, 0.25) / 1000, quantile(bareTimes, 0.75) / 1000, toolkitMs / bareMs);
    std::printf("peak memory, median: toolkit %.1f MB, bare GTK %.1f MB, memory ratio: %.2f (goal <= 1.5)\n",
                toolkitMb, bareMb, toolkitMb / bareMb);
    std::printf("paired time ratio %s (goal <= 1.5)\n", ratio.text("%.2f").c_str());
    std::printf("ratio: %.2f\n", ratio.median);
    return 0;
}
