// A desktop's launcher, as the freedesktop start-up notification specification
// has it: it begins a start-up sequence ("new:" on the root window, in the
// _NET_STARTUP_INFO_BEGIN and _NET_STARTUP_INFO client messages), starts the
// program with the sequence's id in DESKTOP_STARTUP_ID and watches the root
// window until the sequence is ended ("remove:" with that id), as a launcher's
// busy cursor does.
//
//   orvex_startup_peer [--timeout SECONDS] [--window] [--exit] [--output FILE] -- PROGRAM ARGS...
//
// The program's standard output and error go to FILE (appended; /dev/null
// without), so that a reader of this peer's output never waits for the program.
// Prints one line per fact, for a test script to read:
//   pid: N                  the started program
//   id: ID                  the sequence's id
//   message: TEXT           each message of the sequence, as received
//   complete                the sequence was ended
//   window: NAME CLASS      (--window) the program's mapped top-level window: its
//                           WM_CLASS, then
//   icons: WxH ...          the sizes of its _NET_WM_ICON
//   exit: CODE              (--exit) the program's exit code
// and ends with 0 once the sequence is complete and what --window and --exit ask
// for is seen, or with 1 when the timeout (30 s by default) comes first. The
// program is left running unless it ended.
#include "ProcessWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Atoms {
    Atom begin;
    Atom more;
};

// The message in pieces of 20 bytes, its terminating zero included.
void broadcast(Display* display, Window sender, const Atoms& atoms, const std::string& message)
{
    const std::string text = message + '\0';
    for (size_t at = 0; at < text.size(); at += 20) {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = sender;
        event.xclient.message_type = at == 0 ? atoms.begin : atoms.more;
        event.xclient.format = 8;
        const size_t piece = std::min<size_t>(20, text.size() - at);
        std::memcpy(event.xclient.data.b, text.data() + at, piece);
        XSendEvent(display, DefaultRootWindow(display), False, PropertyChangeMask, &event);
    }
    XFlush(display);
}

// The value of a key in a message's "key=value" list, quotes and backslashes
// taken off; empty when the key is missing.
std::string valueOf(const std::string& message, const std::string& key)
{
    const size_t colon = message.find(':');
    if (colon == std::string::npos)
        return std::string();
    size_t at = colon + 1;
    while (at < message.size()) {
        while (at < message.size() && message[at] == ' ')
            ++at;
        const size_t equals = message.find('=', at);
        if (equals == std::string::npos)
            break;
        const std::string name = message.substr(at, equals - at);
        std::string value;
        bool quoted = false;
        at = equals + 1;
        for (; at < message.size(); ++at) {
            const char c = message[at];
            if (c == '\\' && at + 1 < message.size()) {
                value += message[++at];
            } else if (c == '"') {
                quoted = !quoted;
            } else if (c == ' ' && !quoted) {
                break;
            } else {
                value += c;
            }
        }
        if (name == key)
            return value;
    }
    return std::string();
}

// The X server's time now: the time of a change to a property of our own window.
Time serverTime(Display* display, Window window)
{
    const Atom atom = XInternAtom(display, "_ORVEX_STARTUP_PEER_TIME", False);
    XChangeProperty(display, window, atom, XA_STRING, 8, PropModeReplace, nullptr, 0);
    XEvent event;
    XWindowEvent(display, window, PropertyChangeMask, &event);
    return event.xproperty.time;
}

std::string classOf(Display* display, Window window)
{
    XClassHint hint {};
    if (!XGetClassHint(display, window, &hint))
        return "none";
    std::string text = std::string(hint.res_name ? hint.res_name : "") + " " + (hint.res_class ? hint.res_class : "");
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return text;
}

// The sizes of the images in _NET_WM_ICON: width, height and that many pixels each.
std::string iconSizesOf(Display* display, Window window)
{
    const Atom atom = XInternAtom(display, "_NET_WM_ICON", False);
    Atom type;
    int format;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string sizes;
    if (XGetWindowProperty(display, window, atom, 0, 1 << 24, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success && data && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long at = 0; at + 2 <= items;) {
            const unsigned long width = values[at];
            const unsigned long height = values[at + 1];
            if (width == 0 || height == 0 || at + 2 + width * height > items)
                break;
            sizes += (sizes.empty() ? "" : " ") + std::to_string(width) + "x" + std::to_string(height);
            at += 2 + width * height;
        }
    }
    if (data)
        XFree(data);
    return sizes;
}

} // namespace

int main(int argc, char** argv)
{
    int timeoutSeconds = 30;
    bool wantWindow = false;
    bool wantExit = false;
    std::string output = "/dev/null";
    int first = 1;
    for (; first < argc; ++first) {
        const std::string option = argv[first];
        if (option == "--timeout" && first + 1 < argc)
            timeoutSeconds = std::atoi(argv[++first]);
        else if (option == "--window")
            wantWindow = true;
        else if (option == "--exit")
            wantExit = true;
        else if (option == "--output" && first + 1 < argc)
            output = argv[++first];
        else if (option == "--") {
            ++first;
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: orvex_startup_peer [--timeout SECONDS] [--window] [--exit] [--output FILE] -- "
                             "PROGRAM ARGS...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "orvex_startup_peer: no X server\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const Window root = DefaultRootWindow(display);
    const Window sender = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display, sender, PropertyChangeMask);
    // The messages of every client reach those who listen on the root window.
    XSelectInput(display, root, PropertyChangeMask);
    const Atoms atoms {XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False),
                       XInternAtom(display, "_NET_STARTUP_INFO", False)};

    const std::string program = argv[first];
    const std::string name = program.substr(program.rfind('/') + 1);
    const std::string id = "orvex-startup-peer-" + std::to_string(getpid()) + "_TIME"
        + std::to_string(serverTime(display, sender));
    std::printf("id: %s\n", id.c_str());
    broadcast(display, sender, atoms,
              "new: ID=" + id + " NAME=" + name + " BIN=" + name + " SCREEN=" + std::to_string(DefaultScreen(display)));

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "DESKTOP_STARTUP_ID=", 19) != 0)
            environment.emplace_back(*entry);
    }
    environment.push_back("DESKTOP_STARTUP_ID=" + id);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[first], &actions, nullptr, argv + first, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "orvex_startup_peer: %s does not start\n", argv[first]);
        return 2;
    }
    std::printf("pid: %d\n", static_cast<int>(pid));

    std::map<Window, std::string> pieces;
    bool complete = false;
    bool windowSeen = false;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (!(complete && (!wantWindow || windowSeen) && (!wantExit || exited))) {
        if (std::chrono::steady_clock::now() > deadline)
            break;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != ClientMessage || event.xclient.format != 8)
                continue;
            const bool begins = event.xclient.message_type == atoms.begin;
            if (!begins && event.xclient.message_type != atoms.more)
                continue;
            std::string& text = pieces[event.xclient.window];
            if (begins)
                text.clear();
            const char* bytes = event.xclient.data.b;
            const size_t length = strnlen(bytes, 20);
            text.append(bytes, length);
            if (length == 20)
                continue;
            const std::string message = text;
            pieces.erase(event.xclient.window);
            if (valueOf(message, "ID") != id)
                continue;
            std::printf("message: %s\n", message.c_str());
            if (message.rfind("remove:", 0) == 0 && !complete) {
                complete = true;
                std::printf("complete\n");
            }
        }
        if (wantWindow && !windowSeen) {
            if (const Window window = x11_test::windowOfProcess(display, pid)) {
                windowSeen = true;
                std::printf("window: %s\n", classOf(display, window).c_str());
                std::printf("icons: %s\n", iconSizesOf(display, window).c_str());
            }
        }
        if (!exited) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                std::printf("exit: %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
            }
        }
        pollfd connection {ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, 50);
    }
    XCloseDisplay(display);
    return complete && (!wantWindow || windowSeen) && (!wantExit || exited) ? 0 : 1;
}
