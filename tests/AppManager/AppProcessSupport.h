#pragma once

// Shared helpers of the tests that start real programs through an app: a tab manager
// that records what arrives on the app model's IPC channels, an app whose records the
// test can see, the stand-in programs, and windows on the test display.
#include "App.h"
#include "AppProcess.h"
#include "AppTestSupport.h"
#include "LightArgsInfo.h"
#include "PageEntry.h"
#include "TabUIManager.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace process_test {

inline std::string peerPath(const char* name)
{
    return std::string(ORVEX_PEER_DIR) + "/" + name;
}

// Asks until the answer is yes or the time is up; for states another process or
// thread brings about without telling us.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline std::vector<std::string> readCommandLine(unsigned pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(file, argument, '\0'))
        arguments.push_back(argument);
    return arguments;
}

inline bool processGone(unsigned pid)
{
    if (pid == 0)
        return true;
    // A zombie has ended too: its parent (the watcher) has not reaped it yet.
    std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(status, text);
    const size_t close = text.rfind(')');
    return text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
}

// The arguments a running process was started with. The kernel shows none from the
// moment the spawn returns until the new program's arguments are in place (and again
// once it has ended), so a process started just now is waited for.
inline std::vector<std::string> commandLineOf(unsigned pid)
{
    std::vector<std::string> arguments;
    waitUntil([&] {
        arguments = readCommandLine(pid);
        return !arguments.empty() || processGone(pid);
    });
    return arguments;
}

inline bool hasArgument(const std::vector<std::string>& arguments, const std::string& wanted)
{
    return std::find(arguments.begin(), arguments.end(), wanted) != arguments.end();
}

inline unsigned pidOf(const AppProcessPtr& record)
{
    std::shared_ptr<UProcess> process = record ? record->process.get() : nullptr;
    return process ? process->getProcessId() : 0;
}


// The tab manager of the tests. Channels keep the handler they were made with, so it
// lives as long as the program; each test starts it empty.
class TestTabs : public TabUIManager {
public:
    static TestTabs& instance()
    {
        static TestTabs* tabs = new TestTabs;
        return *tabs;
    }

    void reset()
    {
        std::lock_guard lock(mutex);
        pages.clear();
        messages.clear();
    }

    std::shared_ptr<PageEntry> findPage(const UString& key) override
    {
        std::lock_guard lock(mutex);
        auto found = pages.find(key.str());
        return found == pages.end() ? nullptr : found->second;
    }

    std::shared_ptr<PageEntry> addPage(const std::string& key, unsigned long window = 0,
                                       int kind = PageEntry::kAppPage)
    {
        auto page = std::make_shared<PageEntry>();
        page->key = UString(key);
        page->pageWindow = window;
        page->mainWindow = 0x51;
        page->kind = kind;
        std::lock_guard lock(mutex);
        pages[key] = page;
        return page;
    }

    // Everything the started programs send: the stand-ins report what they receive.
    void onMessage(const std::string& data, std::string& reply, bool isSync) override
    {
        if (isSync)
            reply = "tabs:" + data;
        std::lock_guard lock(mutex);
        messages.push_back(data);
        changed.notify_all();
    }

    // The first message that begins with the prefix, waited for; empty when none came.
    std::string waitMessage(const std::string& prefix, int timeoutMs = 30000)
    {
        std::unique_lock lock(mutex);
        std::string found;
        changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const std::string& message : messages)
                if (message.rfind(prefix, 0) == 0) {
                    found = message;
                    return true;
                }
            return false;
        });
        return found;
    }

    // Waits for a message of exactly this text. Messages of programs of earlier
    // tests may still come in, so tests wait for what only theirs can send.
    bool waitExact(const std::string& text, int timeoutMs = 30000)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return std::find(messages.begin(), messages.end(), text) != messages.end();
        });
    }

    // The program on the channel has connected (started with --ready or --report).
    bool waitReady(const UString& channel) { return waitExact("ready:" + channel.str()); }

    std::vector<std::string> messagesWith(const std::string& prefix)
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> result;
        for (const std::string& message : messages)
            if (message.rfind(prefix, 0) == 0)
                result.push_back(message);
        return result;
    }

private:
    std::mutex mutex; // guards pages and messages
    std::condition_variable changed;
    std::map<std::string, std::shared_ptr<PageEntry>> pages;
    std::vector<std::string> messages;
};

// An app whose records the test can look at. Its web entries read their browser from
// the descriptor and start the given browser program with the page address; its
// launch commands can name a warm-port file.
class ProcessApp : public App {
public:
    UString browserProgram;
    UString warmPort;

    uptr<LaunchCommand> buildLaunchCommand(int startFlags, const UString& argsOverride, const UString& extraArgs,
                                           int embedMode) override
    {
        uptr<LaunchCommand> command = App::buildLaunchCommand(startFlags, argsOverride, extraArgs, embedMode);
        if (!command)
            return command;
        command->warmPortFile = warmPort;
        command->workDir = UString(std::getenv("ORVEX_TEST_SANDBOX"));
        if (command->kind == "url" && !browserProgram.isEmpty()) {
            ExecuteInfo* entry = getExecuteInfo(startFlags);
            command->arguments = argsOverride.isEmpty() ? entry->main : argsOverride;
            if (!extraArgs.isEmpty())
                command->arguments = command->arguments + " " + extraArgs;
            command->program = browserProgram;
            command->viewer = LaunchCommand::PageViewer::BrowserProgram;
        }
        return command;
    }

    uptr<ArgsInfo> readArgs(UXmlNode* execute, int profileIndex, int execIndex, bool installedCopy) override
    {
        if (execute->getName() != "url")
            return App::readArgs(execute, profileIndex, execIndex, installedCopy);
        auto web = std::make_unique<LightArgsInfo>();
        web->browser = execute->getAttribute(UString("browser"), UValue(UString())).toString();
        web->options = execute->getAttribute(UString("options"), UValue(UString())).toString();
        web->useFlash = execute->getAttribute(UString("flash"), UValue(UString())).toString() == "true";
        return web;
    }

    size_t startedCount()
    {
        std::lock_guard lock(processMutex);
        return processes.size();
    }
    size_t pageCount()
    {
        std::lock_guard lock(processMutex);
        return tabProcesses.size();
    }
    // The records started without a page, in handle order.
    std::vector<AppProcessPtr> startedRecords()
    {
        std::lock_guard lock(processMutex);
        std::vector<AppProcessPtr> records;
        for (const auto& entry : processes)
            records.push_back(entry.second);
        return records;
    }
    AppProcessPtr onlyStarted()
    {
        std::vector<AppProcessPtr> records = startedRecords();
        return records.size() == 1 ? records.front() : nullptr;
    }
    size_t watcherCount()
    {
        std::lock_guard lock(processMutex);
        return processWatchers.size();
    }

    // Ends every program the app started, so that no test leaves one behind.
    void killAll()
    {
        std::vector<AppProcessPtr> records;
        {
            std::lock_guard lock(processMutex);
            for (const auto& entry : processes)
                records.push_back(entry.second);
            for (const auto& entry : tabProcesses)
                records.push_back(entry.second);
        }
        for (const AppProcessPtr& record : records)
            if (std::shared_ptr<UProcess> process = record->process.get())
                process->terminate();
    }
};

inline std::string escapeXml(const std::string& text)
{
    std::string result;
    for (char c : text) {
        if (c == '"')
            result += "&quot;";
        else if (c == '&')
            result += "&amp;";
        else if (c == '<')
            result += "&lt;";
        else
            result += c;
    }
    return result;
}

// One execute entry of a descriptor's profile.
struct Entry {
    Entry(std::string kind, std::string program, std::string commandLine = {}, int warmable = -1,
          std::string extra = {})
        : kind(std::move(kind))
        , program(std::move(program))
        , commandLine(std::move(commandLine))
        , warmable(warmable)
        , extra(std::move(extra))
    {
    }
    std::string kind;
    std::string program;
    std::string commandLine;
    int warmable;
    std::string extra; // further attributes, written as they are
};

inline std::unique_ptr<ProcessApp> makeApp(const std::string& id, const std::vector<Entry>& entries,
                                           const std::string& openMode = "embed",
                                           const std::string& more = std::string())
{
    std::ostringstream text;
    text << "<app><id>" << id << "</id><name>" << id << "</name><openMode>" << openMode << "</openMode>" << more
         << "<start><profile>";
    for (const Entry& entry : entries) {
        text << "<" << entry.kind << " main=\"" << escapeXml(entry.program) << "\"";
        if (!entry.commandLine.empty())
            text << " commandline=\"" << escapeXml(entry.commandLine) << "\"";
        if (entry.warmable >= 0)
            text << " warmable=\"" << entry.warmable << "\"";
        text << " " << entry.extra << "/>";
    }
    text << "</profile></start></app>";
    auto app = std::make_unique<ProcessApp>();
    uptr<UXmlDocument> document = UXmlDocument::create();
    EXPECT_TRUE(document->parse(UString(text.str()))) << text.str();
    EXPECT_TRUE(app->load(document->getRoot())) << text.str();
    return app;
}

// A plain top-level window on the test display, standing in for a page's native
// window, and the questions the tests ask of the window tree.
class TestDisplay {
public:
    TestDisplay()
        : m_display(std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr)
    {
    }
    ~TestDisplay()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }

    unsigned long createWindow(int width, int height)
    {
        const Window window =
            XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, width, height, 0, 0, 0xFFFFFF);
        XMapWindow(m_display, window);
        XSync(m_display, False);
        return window;
    }
    void resize(unsigned long window, int width, int height)
    {
        XResizeWindow(m_display, window, width, height);
        XSync(m_display, False);
    }
    void reparent(unsigned long window, unsigned long parent)
    {
        XReparentWindow(m_display, window, parent, 0, 0);
        XSync(m_display, False);
    }
    void destroy(unsigned long window)
    {
        XDestroyWindow(m_display, window);
        XSync(m_display, False);
    }
    unsigned long parentOf(unsigned long window)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        return parent;
    }
    std::vector<unsigned long> childrenOf(unsigned long window)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::vector<unsigned long> result;
        if (XQueryTree(m_display, window, &root, &parent, &children, &count) && children) {
            result.assign(children, children + count);
            XFree(children);
        }
        return result;
    }
    // x, y, width, height; all -1 when the window does not exist.
    std::vector<int> geometry(unsigned long window)
    {
        Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (!XGetGeometry(m_display, window, &root, &x, &y, &width, &height, &border, &depth))
            return {-1, -1, -1, -1};
        return {x, y, static_cast<int>(width), static_cast<int>(height)};
    }
    bool isViewable(unsigned long window)
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable;
    }
    unsigned long rootWindow() const { return DefaultRootWindow(m_display); }
    // A window manager manages the window: it is on the manager's list of clients.
    bool isManaged(unsigned long window)
    {
        const Atom clients = XInternAtom(m_display, "_NET_CLIENT_LIST", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool managed = false;
        if (XGetWindowProperty(m_display, rootWindow(), clients, 0, 4096, False, XA_WINDOW, &type, &format, &count,
                               &after, &data) == Success && data) {
            const auto* ids = reinterpret_cast<const unsigned long*>(data);
            managed = std::find(ids, ids + count, window) != ids + count;
        }
        if (data)
            XFree(data);
        return managed;
    }

    // From now on, where the window is moved and when it goes.
    void watchStructure(unsigned long window)
    {
        XSelectInput(m_display, window, StructureNotifyMask);
        XSync(m_display, False);
    }
    // The parents a watched window was moved into, in order, ending with 0 when it
    // went; waits for its end up to the time.
    std::vector<unsigned long> movesUntilGone(unsigned long window, int timeoutMs = 30000)
    {
        std::vector<unsigned long> moves;
        waitUntil([&] {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == ReparentNotify && event.xreparent.window == window)
                    moves.push_back(event.xreparent.parent);
                else if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
                    moves.push_back(0);
                    return true;
                }
            }
            return false;
        }, timeoutMs);
        return moves;
    }

private:
    Display* m_display;
};

// Every test starts with an empty catalogue and tab manager, no waiting in the
// process records' pauses, and leaves no program running.
class ProcessTest : public app_test::CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        TestTabs::instance().reset();
        TabUIManager::setInstance(&TestTabs::instance());
        AppProcess::setPauseFunction([this](int32_t ms) {
            std::lock_guard lock(pauseMutex);
            pauses.push_back(ms);
        });
    }
    void TearDown() override
    {
        for (ProcessApp* app : apps)
            app->killAll();
        // Before the catalogue goes: exit callbacks of the apps reach it.
        owned.clear();
        apps.clear();
        AppProcess::setPauseFunction(nullptr);
        TabUIManager::setInstance(nullptr);
        CatalogueTest::TearDown();
    }

    // The test keeps the app; its programs are ended at the end of the test.
    ProcessApp* keep(std::unique_ptr<ProcessApp> app)
    {
        ProcessApp* raw = app.get();
        apps.push_back(raw);
        owned.push_back(std::move(app));
        return raw;
    }

    static TestTabs& tabs() { return TestTabs::instance(); }

    std::mutex pauseMutex;
    std::vector<int32_t> pauses; // guarded by pauseMutex
    std::vector<ProcessApp*> apps;
    std::vector<std::unique_ptr<ProcessApp>> owned;
};

} // namespace process_test
