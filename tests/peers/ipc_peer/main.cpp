// Stand-in for the browser program: the client end of an IPC channel, written
// straight on the pipe and the wire format so that it checks the server from
// outside. It is driven by what the server sends:
//
//   notices   "notify:X"     send the notice X
//             "request:X"    send the synchronous request X, wait for its reply
//                            (answering the server's requests meanwhile), then
//                            send the notice "answer:<reply>" or "answer-failed"
//             "tellid"       send the notice "id:<record id of this notice>"
//             "glue:N"       send N notices "glued-1".."glued-N" in one write
//             "split:X"      send the notice X one byte per write
//             "cut-record"   send a synchronous request whose record is cut
//                            short; notice "reply-error" or "reply-ok" after
//             "huge"         announce a payload of 0xFFFFFFF0 bytes, then wait
//                            for the server to hang up (exit 0) or not (exit 4)
//             "cut-stream"   send half a message and exit
//             "flood:N:SIZE" send N notices of SIZE bytes, then "flood-done"
//             "exit", "crash" leave cleanly, or die at once (exit 3)
//   requests  "whatid"       answered with the request's record id
//             "never-reply"  not answered
//             "hold"         not answered; the peer dies (exit 3) once it holds three
//             "slow:MS:X"    answered "echo:X" after MS milliseconds
//             "nest"         sends the notice "block" and the request "trigger" in
//                            one write, answers what the server asks meanwhile,
//                            and answers "echo:nest" once "trigger" is answered
//             "nest-early"   the same, but answers "echo:nest-early" as soon as
//                            the server's next request arrives, before that one
//             anything else  answered "echo:" + the text
//
// Usage: orvex_ipc_peer <channel id> [--no-hello | --garbage-before-hello |
//        --never-reply | --count-sockets | --serve-and-die]
// --no-hello waits for the server's hello and leaves without sending its own;
// --garbage-before-hello sends a notice first and waits for the server to hang up.
// --serve-and-die takes the channel's pipe name as a server and dies holding it.
//
// Started by the app model as the browser program or an embedded app, it finds its
// channel as those do, and other arguments are ignored:
//   -Dpipe.name=NAME   the channel of an embedded Java app
//   --shm=NAME         the browser program's shared memory block, which names the
//                      channel; once connected it sends the notice "shm:" with the
//                      block's fields: "wnd=0x..|url=...|key=...|ipc=...|workdir=...|
//                      access=...|proxy=...", and reports as with --report
//                      (with --browser only when asked to, see there)
//   --ready            once connected, sends the notice "ready:" + its channel name
//   --report           sends the notice "got:" + X for each notice X it receives and
//                      "got-request:" + X for each request; after answering an
//                      "appexit" request it ends (exit 0); implies --ready
//   --window, --hidden-window  also shows (or only creates) a top-level X11 window
//                      of this process
//   --answer=X:TEXT    answers the requests whose "identifier" is X with TEXT
//                      (repeatable), instead of "echo:" + the request
//   --browser          plays the browser program: for its block's page and for
//                      each "openpage" it receives, it loads the address (an http
//                      address of this machine, following redirects; any other
//                      address it only shows), puts a window titled by the page's
//                      title into the page window ("wnd") and sends the notices
//                      "browserwnd", "setUrl" (where the load ended), "setTitle"
//                      (the document's title, else the address),
//                      "setFaviconIcon" (a picture in the block's work folder) and
//                      "loadState" (loaded) for that page; "navigate_url" loads
//                      another address into the page and reports it the same way.
//                      The window follows the page window's size and those of
//                      "resize" and "showframe"; "setFocus" is answered "handled";
//                      "detachwnd" takes the page's window back (answered "1").
//                      Serving several pages, it ends at an "appexit" only when no
//                      page is left or when the exit is not a graceful one (an exit
//                      code other than 0): a graceful "appexit" for one page closes
//                      that page alone, as the shared browser program does.
//                      It sends nothing but what the browser
//                      program sends: with a block, it reports only when --report
//                      or --ready asks for it
// Before X11's headers, whose macros (Success, None) its names would meet.
#include <httplib.h>

#include "ChannelImpl.h"
#include "NamedPipe.h"
#include "OxIpcMessages.h"
#include "base/Logging.h"

#include "UString.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <deque>
#include <utility>
#include <vector>

namespace {

constexpr int kWaitMs = 30000;

std::unique_ptr<NamedPipe> peerPipe;
std::string input;
bool neverReply = false;
bool browser = false;
// Notices that came while a request of ours waited for its reply.
std::deque<std::unique_ptr<IPC::Message>> laterNotices;
// Identifier -> the reply to its requests.
std::vector<std::pair<std::string, std::string>> answers;
bool report = false;
bool ready = false;
int held = 0;

void send(const IPC::Message& message)
{
    if (!peerPipe->write(message.data(), message.size()))
        std::_Exit(5);
}

void sendNotice(const std::string& text, int id = 5)
{
    OX_IPC_MESSAGE_PARAM param;
    param.id = id;
    param.data = text;
    send(OX_IPC_MESSAGE(param));
}

// Set when a read ended because nothing came within its time, not because the
// server hung up.
bool timedOut = false;

// The X connection of the browser's page windows, once one is shown.
Display* g_pageDisplay = nullptr;
// The page windows and the browser's window in each, by the page window's text ("0x...").
struct PageWindow {
    std::string page;
    Window pageWindow = 0;
    Window window = 0;
    // The page's key, which its icon notices name.
    std::string key;
    // The pages shown in it before the current one.
    int history = 0;
};
std::vector<PageWindow> pageWindows;

// An embedded window follows its page window's size, as the window system applies
// it (later than the host asks for it).
void followPageWindows()
{
    if (!g_pageDisplay)
        return;
    while (XPending(g_pageDisplay) > 0) {
        XEvent event;
        XNextEvent(g_pageDisplay, &event);
        if (event.type != ConfigureNotify)
            continue;
        for (const PageWindow& shown : pageWindows) {
            if (shown.pageWindow == event.xconfigure.window && event.xconfigure.width > 0
                && event.xconfigure.height > 0)
                XResizeWindow(g_pageDisplay, shown.window, unsigned(event.xconfigure.width),
                              unsigned(event.xconfigure.height));
        }
    }
    XFlush(g_pageDisplay);
}

// The next whole message, or null when the server hung up (or nothing came in time).
std::unique_ptr<IPC::Message> readMessage(int timeoutMs = kWaitMs)
{
    for (;;) {
        if (input.size() >= 16) {
            std::uint32_t payload = 0;
            std::memcpy(&payload, input.data(), 4);
            if (input.size() - 16 >= payload) {
                auto message = std::make_unique<IPC::Message>(IPC::Message(input.data(), int(16 + payload)));
                input.erase(0, 16 + std::size_t(payload));
                return message;
            }
        }
        // Waiting first and then reading spares the read that would find nothing.
        followPageWindows();
        pollfd ready[2] = {{peerPipe->handle(), POLLIN, 0}, {-1, POLLIN, 0}};
        if (g_pageDisplay)
            ready[1].fd = ConnectionNumber(g_pageDisplay);
        const int polled = ::poll(ready, g_pageDisplay ? 2 : 1, timeoutMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0) {
            timedOut = polled == 0;
            return nullptr;
        }
        if (!(ready[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[65536];
        std::size_t got = 0;
        if (peerPipe->read(buffer, sizeof buffer, got, 0) != NamedPipe::Result::Done)
            return nullptr;
        input.append(buffer, got);
    }
}

std::unique_ptr<IPC::Message> request(const IPC::Message& message, const IPC::Message* before = nullptr,
                                      std::unique_ptr<IPC::Message>* deferred = nullptr);
std::string member(const std::string& json, const std::string& key);
bool closePage(const std::string& pageWindow);

void answer(const IPC::Message& incoming)
{
    OX_IPC_MESSAGE_PARAM param;
    auto reply = IPC::SyncMessage::GenerateReply(incoming);
    if (!OX_IPC_MESSAGE_SYNC::ReadSendParam(incoming, &param)) {
        reply->set_reply_error();
        send(*reply);
        return;
    }
    if (param.data == "nest" || param.data == "nest-early") {
        OX_IPC_MESSAGE_PARAM blockParam;
        blockParam.data = "block";
        OX_IPC_MESSAGE_PARAM triggerParam;
        triggerParam.data = "trigger";
        OX_IPC_MESSAGE_PARAM ignored;
        std::unique_ptr<IPC::Message> deferred;
        if (param.data == "nest-early")
            deferred = std::make_unique<IPC::Message>(incoming);
        const OX_IPC_MESSAGE blockNotice(blockParam);
        request(OX_IPC_MESSAGE_SYNC(triggerParam, &ignored), &blockNotice, &deferred);
        if (param.data == "nest-early" && !deferred)
            return; // already answered
    }
    if (param.data == "hold" && ++held == 3)
        std::_Exit(3);
    if (neverReply || param.data == "never-reply" || param.data == "hold")
        return;
    OX_IPC_MESSAGE_PARAM answerParam;
    for (const auto& [identifier, text] : answers) {
        if (param.data.find("\"identifier\":\"" + identifier + "\"") != std::string::npos) {
            answerParam.reply = text;
            OX_IPC_MESSAGE_SYNC::WriteReplyParams(reply.get(), answerParam);
            send(*reply);
            return;
        }
    }
    if (browser && param.data.find("\"identifier\":\"setFocus\"") != std::string::npos) {
        answerParam.reply = "handled";
    } else if (browser && param.data.find("\"identifier\":\"detachwnd\"") != std::string::npos) {
        closePage(member(param.data, "hwnd"));
        answerParam.reply = "1";
    } else if (param.data == "whatid") {
        answerParam.reply = std::to_string(param.id);
    } else if (param.data.rfind("slow:", 0) == 0) {
        const std::size_t colon = param.data.find(':', 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(param.data.c_str() + 5)));
        answerParam.reply = "echo:" + param.data.substr(colon + 1);
    } else {
        answerParam.reply = "echo:" + param.data;
    }
    OX_IPC_MESSAGE_SYNC::WriteReplyParams(reply.get(), answerParam);
    send(*reply);
}

// Sends a synchronous request (after another message, in the same write) and
// waits for its reply, answering what the server asks meanwhile; a deferred
// request is answered first. Null when the channel ended first.
std::unique_ptr<IPC::Message> request(const IPC::Message& message, const IPC::Message* before,
                                      std::unique_ptr<IPC::Message>* deferred)
{
    const int id = IPC::SyncMessage::GetMessageId(message);
    std::string bytes;
    if (before)
        bytes.append(static_cast<const char*>(before->data()), before->size());
    bytes.append(static_cast<const char*>(message.data()), message.size());
    if (!peerPipe->write(bytes))
        std::_Exit(5);
    for (;;) {
        auto incoming = readMessage();
        if (!incoming)
            return nullptr;
        if (IPC::SyncMessage::IsMessageReplyTo(*incoming, id))
            return incoming;
        if (incoming->type() == OX_IPC_MESSAGE_SYNC::ID) {
            if (deferred && *deferred) {
                std::unique_ptr<IPC::Message> early = std::move(*deferred);
                OX_IPC_MESSAGE_PARAM earlyParam;
                OX_IPC_MESSAGE_SYNC::ReadSendParam(*early, &earlyParam);
                auto reply = IPC::SyncMessage::GenerateReply(*early);
                OX_IPC_MESSAGE_PARAM answerParam;
                answerParam.reply = "echo:" + earlyParam.data;
                OX_IPC_MESSAGE_SYNC::WriteReplyParams(reply.get(), answerParam);
                send(*reply);
            }
            answer(*incoming);
        } else if (incoming->type() == OX_IPC_MESSAGE::ID) {
            // Handled once the request is answered, as a browser handles it.
            laterNotices.push_back(std::move(incoming));
        }
    }
}

void handleNotice(const std::string& text, int id)
{
    if (text.rfind("notify:", 0) == 0) {
        sendNotice(text.substr(7));
    } else if (text.rfind("request:", 0) == 0) {
        OX_IPC_MESSAGE_PARAM param;
        param.id = 9;
        param.data = text.substr(8);
        OX_IPC_MESSAGE_PARAM replyParam;
        auto reply = request(OX_IPC_MESSAGE_SYNC(param, &replyParam));
        if (reply && !reply->is_reply_error() && OX_IPC_MESSAGE_SYNC::ReadSendParam(*reply, &replyParam))
            sendNotice("answer:" + replyParam.reply);
        else
            sendNotice("answer-failed");
    } else if (text == "tellid") {
        sendNotice("id:" + std::to_string(id));
    } else if (text.rfind("glue:", 0) == 0) {
        std::string glued;
        const int count = std::atoi(text.c_str() + 5);
        for (int i = 1; i <= count; ++i) {
            OX_IPC_MESSAGE_PARAM param;
            param.data = "glued-" + std::to_string(i);
            OX_IPC_MESSAGE message(param);
            glued.append(static_cast<const char*>(message.data()), message.size());
        }
        if (!peerPipe->write(glued))
            std::_Exit(5);
    } else if (text.rfind("split:", 0) == 0) {
        OX_IPC_MESSAGE_PARAM param;
        param.data = text.substr(6);
        OX_IPC_MESSAGE message(param);
        const char* bytes = static_cast<const char*>(message.data());
        for (std::size_t i = 0; i < message.size(); ++i) {
            if (!peerPipe->write(bytes + i, 1))
                std::_Exit(5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else if (text.rfind("flood:", 0) == 0) {
        const int count = std::atoi(text.c_str() + 6);
        const std::size_t size = std::size_t(std::atol(text.c_str() + text.find(':', 6) + 1));
        OX_IPC_MESSAGE_PARAM param;
        param.data.assign(size, 'f');
        for (int i = 0; i < count; ++i)
            send(OX_IPC_MESSAGE(param));
        sendNotice("flood-done");
    } else if (text == "cut-record") {
        // A sync message whose data string claims 100 bytes but brings 3.
        IPC::Message message(IPC::Message::MSG_ROUTING_NONE, OX_IPC_MESSAGE_SYNC::ID, IPC::Message::PRIORITY_NORMAL);
        message.set_sync();
        message.set_unblock(true);
        message.WriteInt(777777);
        message.WriteInt(4);
        message.WriteInt(100);
        message.WriteBytes("abc", 3);
        auto reply = request(message);
        sendNotice(reply && reply->is_reply_error() ? "reply-error" : "reply-ok");
    } else if (text == "huge") {
        const unsigned char header[16] = {0xF0, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF,
                                          0x0F, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00};
        if (!peerPipe->write(header, sizeof header))
            std::_Exit(5);
        while (readMessage()) {
        }
        std::_Exit(peerPipe->isOpen() ? 0 : 4);
    } else if (text == "cut-stream") {
        OX_IPC_MESSAGE_PARAM param;
        param.data = "never complete";
        OX_IPC_MESSAGE message(param);
        peerPipe->write(message.data(), message.size() / 2);
        std::_Exit(0);
    } else if (text == "exit") {
        std::exit(0);
    } else if (text == "crash") {
        std::_Exit(3);
    }
}

int countInheritedSockets()
{
    int sockets = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.string().rfind("socket:", 0) == 0)
            ++sockets;
    }
    return sockets;
}

// The browser program's view of the block: offsets and widths as the host writes them.
struct ShmBlock {
    std::string wnd, url, key, ipc, workdir, access, proxy;
};

std::string wideField(const unsigned char* block, std::size_t offset, std::size_t units)
{
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
        char16_t unit;
        std::memcpy(&unit, block + offset + 2 * i, 2);
        if (!unit)
            break;
        text += unit;
    }
    return UString(text.c_str()).str();
}

std::string byteField(const unsigned char* block, std::size_t offset, std::size_t bytes)
{
    const char* start = reinterpret_cast<const char*>(block + offset);
    return std::string(start, strnlen(start, bytes));
}

bool readShm(const std::string& name, ShmBlock& out)
{
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    void* view = mmap(nullptr, 6796, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED)
        return false;
    const auto* block = static_cast<const unsigned char*>(view);
    std::uint32_t window = 0;
    std::memcpy(&window, block, 4);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", window);
    out.wnd = hex;
    out.url = wideField(block, 8, 2048);
    out.key = wideField(block, 4104, 256);
    out.ipc = byteField(block, 4616, 256);
    out.workdir = wideField(block, 5900, 256);
    out.access = byteField(block, 6412, 128);
    out.proxy = byteField(block, 6540, 256);
    munmap(view, 6796);
    return true;
}

// A top-level window of this process, as a desktop program has: its process id and a
// normal window type. Kept open until the program ends.
bool openWindow(bool shown)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    const Atom normal = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&normal), 1);
    if (shown)
        XMapWindow(display, window);
    XSync(display, False);
    return true;
}

// The text of a string member of a flat JSON object, its escapes undone (\uXXXX
// only for ASCII, all the host writes).
std::string member(const std::string& json, const std::string& key)
{
    const std::string opening = "\"" + key + "\":\"";
    const std::size_t start = json.find(opening);
    if (start == std::string::npos)
        return std::string();
    std::string out;
    for (std::size_t i = start + opening.size(); i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"')
            return out;
        if (c != '\\' || i + 1 >= json.size()) {
            out += c;
            continue;
        }
        const char escaped = json[++i];
        switch (escaped) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u':
            if (i + 4 < json.size()) {
                out += static_cast<char>(std::strtol(json.substr(i + 1, 4).c_str(), nullptr, 16) & 0x7F);
                i += 4;
            }
            break;
        default: out += escaped; break;
        }
    }
    return std::string();
}

// The text as the inside of a JSON string.
std::string jsonEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// The browser's cache folder (the block's work folder), where its page icons go.
std::string cacheFolder;

// A 16 x 16 blue picture: the icon of every page this browser shows.
const unsigned char pageIcon[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x91, 0x68,
    0x36, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xb0, 0xad, 0x3b, 0x41,
    0x12, 0x62, 0x18, 0xd5, 0x30, 0xaa, 0x61, 0xf8, 0x6a, 0x00, 0x00, 0x32, 0xc0, 0x83, 0x10, 0xb4,
    0x60, 0x23, 0xa0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The page icon's file in the cache folder, written on first use; empty without one.
std::string pageIconFile()
{
    static std::string path;
    if (!path.empty() || cacheFolder.empty())
        return path;
    std::error_code error;
    std::filesystem::create_directories(cacheFolder, error);
    const std::string file = cacheFolder + "/favicon.png";
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        return path;
    const bool written = std::fwrite(pageIcon, 1, sizeof pageIcon, out) == sizeof pageIcon;
    if (std::fclose(out) == 0 && written)
        path = file;
    return path;
}

Display* pageDisplay()
{
    static Display* display = XOpenDisplay(nullptr);
    g_pageDisplay = display;
    return display;
}

// A page that went meanwhile is no reason to end: X errors are ignored.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// What loading an address gave: where the load ended and the document's title.
struct Loaded {
    std::string address;
    std::string title;
};

// The characters HTML writes as entities in a title, back.
std::string htmlText(std::string text)
{
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities) {
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::strlen(entity), plain);
    }
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Loads the address as a browser does: an http address of this machine is fetched,
// redirects followed (at most five), and the title is that of the document it ends
// at. A document without a title, an address that cannot be loaded and every other
// address (the stand-in reaches no other host) show the address itself.
Loaded load(const std::string& address)
{
    Loaded loaded {address, address};
    std::string current = address;
    for (int redirects = 0; redirects <= 5; ++redirects) {
        const std::string scheme = "http://";
        if (current.rfind(scheme, 0) != 0)
            return loaded;
        const std::size_t pathStart = current.find_first_of("/?#", scheme.size());
        const std::string authority = current.substr(scheme.size(), pathStart - scheme.size());
        std::string target = pathStart == std::string::npos ? "/" : current.substr(pathStart);
        target = target.substr(0, target.find('#'));
        if (target.empty() || target[0] != '/')
            target = "/" + target;
        const std::size_t colon = authority.rfind(':');
        const std::string host = authority.substr(0, colon);
        if (host != "127.0.0.1" && host != "localhost")
            return loaded;
        const int port = colon == std::string::npos ? 80 : std::atoi(authority.c_str() + colon + 1);
        httplib::Client client(host, port);
        client.set_connection_timeout(3);
        client.set_read_timeout(3);
        const httplib::Result result = client.Get(target);
        if (!result)
            return loaded;
        loaded.address = current;
        loaded.title = current;
        if (result->status / 100 == 3 && result->has_header("Location")) {
            std::string next = result->get_header_value("Location");
            if (!next.empty() && next[0] == '/')
                next = scheme + authority + next;
            current = next;
            continue;
        }
        const std::string& body = result->body;
        const std::size_t open = body.find("<title>");
        const std::size_t close = open == std::string::npos ? open : body.find("</title>", open);
        if (close != std::string::npos) {
            const std::string title = htmlText(body.substr(open + 7, close - open - 7));
            if (!title.empty())
                loaded.title = title;
        }
        return loaded;
    }
    return loaded;
}

// What the browser program says once a page has loaded: where it is, its title and
// its state.
void reportLoaded(const std::string& pageWindow, const Loaded& loaded, int history)
{
    sendNotice("{\"identifier\":\"setUrl\",\"hWnd\":\"" + pageWindow + "\",\"url\":\"" + jsonEscaped(loaded.address)
               + "\"}");
    sendNotice("{\"identifier\":\"setTitle\",\"hWnd\":\"" + pageWindow + "\",\"title\":\"" + jsonEscaped(loaded.title)
               + "\"}");
    sendNotice("{\"identifier\":\"loadState\",\"hWnd\":\"" + pageWindow + "\",\"canGoBack\":"
               + std::string(history > 0 ? "1" : "0") + ",\"canGoForward\":0,\"loading\":0}");
}

// Every page of this browser has the same icon.
void reportIcon(const std::string& tabKey)
{
    const std::string icon = pageIconFile();
    if (!icon.empty() && !tabKey.empty())
        sendNotice("{\"identifier\":\"setFaviconIcon\",\"ico\":\"" + jsonEscaped(icon) + "\",\"tabId\":\""
                   + jsonEscaped(tabKey) + "\"}");
}

// A window of this "browser" in the page: the page's size, a pale blue ground,
// the page's title as its name.
void showPage(const std::string& pageWindow, const std::string& address, const std::string& tabKey)
{
    Display* display = pageDisplay();
    XSetErrorHandler(ignoreXError);
    const Window page = static_cast<Window>(std::strtoul(pageWindow.c_str(), nullptr, 16));
    const Loaded loaded = load(address);
    Window window = 0;
    if (display && page) {
        Window root = 0;
        int x = 0, y = 0;
        unsigned width = 200, height = 100, border = 0, depth = 0;
        XGetGeometry(display, page, &root, &x, &y, &width, &height, &border, &depth);
        XSelectInput(display, page, StructureNotifyMask);
        window = XCreateSimpleWindow(display, page, 0, 0, width, height, 0, 0, 0xDCE8F5);
        XStoreName(display, window, loaded.title.c_str());
        XMapWindow(display, window);
        // The page's size as it is now: it may have changed before the selection.
        XGetGeometry(display, page, &root, &x, &y, &width, &height, &border, &depth);
        XResizeWindow(display, window, width, height);
        XSync(display, False);
        pageWindows.push_back(PageWindow {pageWindow, page, window, tabKey});
    }
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(window));
    sendNotice("{\"identifier\":\"browserwnd\",\"hwnd\":\"" + std::string(hex) + "\"}");
    reportIcon(tabKey);
    reportLoaded(pageWindow, loaded, 0);
}

// "navigate_url" for one page: the address is loaded into it.
void navigatePage(const std::string& pageWindow, const std::string& address)
{
    for (PageWindow& shown : pageWindows) {
        if (shown.page != pageWindow)
            continue;
        const Loaded loaded = load(address);
        if (Display* display = pageDisplay()) {
            XStoreName(display, shown.window, loaded.title.c_str());
            XSync(display, False);
        }
        reportIcon(shown.key);
        reportLoaded(pageWindow, loaded, ++shown.history);
        return;
    }
}

// The page's window goes (its page closes or takes it back); false when the
// browser shows no such page.
bool closePage(const std::string& pageWindow)
{
    for (auto shown = pageWindows.begin(); shown != pageWindows.end(); ++shown) {
        if (shown->page != pageWindow)
            continue;
        if (Display* display = pageDisplay()) {
            XDestroyWindow(display, shown->window);
            XSync(display, False);
        }
        pageWindows.erase(shown);
        return true;
    }
    return false;
}

// "appexit" ends the browser when it is not graceful or no page of it is left;
// a graceful one for one of several pages closes that page alone.
bool endsBrowser(const std::string& text)
{
    if (member(text, "exitCode") != "0")
        return true;
    closePage(member(text, "hwnd"));
    return pageWindows.empty();
}

// "resize" and "showframe" give the page's size as "WIDTH-HEIGHT": the browser's
// window in that page takes it.
void followPageSize(const std::string& text)
{
    const std::string size = member(text, "size");
    const std::size_t dash = size.find('-');
    if (dash == std::string::npos)
        return;
    const int width = std::atoi(size.c_str());
    const int height = std::atoi(size.c_str() + dash + 1);
    const std::string page = member(text, "hwnd");
    Display* display = pageDisplay();
    if (!display || width <= 0 || height <= 0)
        return;
    for (const PageWindow& shown : pageWindows) {
        if (shown.page == page) {
            XResizeWindow(display, shown.window, unsigned(width), unsigned(height));
            XSync(display, False);
        }
    }
}

bool isAppExit(const std::string& text)
{
    return text.find("\"identifier\":\"appexit\"") != std::string::npos;
}

} // namespace

int main(int argc, char** argv)
{
    std::string channelId;
    std::string option;
    std::string shmName;
    std::string window;
    static const char* const options[] = {"--no-hello", "--garbage-before-hello", "--never-reply",
                                          "--count-sockets", "--serve-and-die"};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("-Dpipe.name=", 0) == 0)
            channelId = argument.substr(12);
        else if (argument.rfind("--shm=", 0) == 0)
            shmName = argument.substr(6);
        else if (argument == "--report")
            report = ready = true;
        else if (argument == "--ready")
            ready = true;
        else if (argument == "--browser")
            browser = true;
        else if (argument.rfind("--answer=", 0) == 0 && argument.find(':') != std::string::npos)
            answers.emplace_back(argument.substr(9, argument.find(':') - 9), argument.substr(argument.find(':') + 1));
        else if (argument == "--window" || argument == "--hidden-window")
            window = argument;
        else if (std::find(std::begin(options), std::end(options), argument) != std::end(options))
            option = argument;
        else if (channelId.empty() && argument.rfind("-", 0) != 0)
            channelId = argument;
    }
    // The block's number alone names "/QVTM." and the number.
    if (!shmName.empty() && shmName.find_first_not_of("0123456789") == std::string::npos)
        shmName = "/QVTM." + shmName;
    ShmBlock block;
    if (!shmName.empty()) {
        if (!readShm(shmName, block)) {
            std::fprintf(stderr, "cannot read the shared memory block %s\n", shmName.c_str());
            return 1;
        }
        channelId = block.ipc;
        cacheFolder = block.workdir;
        // The browser program itself sends nothing of the kind.
        if (!browser)
            report = ready = true;
    }
    if (channelId.empty()) {
        std::fprintf(stderr, "usage: %s <channel id> [option]\n", argv[0]);
        return 2;
    }
    if (!window.empty() && !openWindow(window == "--window"))
        return 1;
    neverReply = option == "--never-reply";
    if (option == "--count-sockets")
        return countInheritedSockets();

    std::int32_t secret = 0;
    const std::string name = IPC::Channel::ChannelImpl::PipeName(channelId, &secret);
    if (option == "--serve-and-die") {
        auto server = NamedPipe::listen(name, NamedPipe::Mode::Byte);
        std::_Exit(server ? 0 : 1); // leaves its socket file behind
    }

    int error = 0;
    peerPipe = NamedPipe::connect(name, NamedPipe::Mode::Byte, kWaitMs, &error);
    if (!peerPipe) {
        std::fprintf(stderr, "cannot connect to %s: %s\n", name.c_str(), std::strerror(error));
        return 1;
    }
    if (option == "--no-hello") {
        // Leaves without a hello of its own, but only once the server's hello shows that
        // the server took this connection: a test that starts the next peer after this
        // one has ended then knows the server has dealt with it.
        auto first = readMessage();
        return first && first->IsHelloMessage() ? 0 : 4;
    }
    if (option == "--garbage-before-hello") {
        sendNotice("before hello");
        // The server must hang up instead of dispatching it; one that only waits
        // fails the peer.
        while (readMessage()) {
        }
        return timedOut || peerPipe->error() == EAGAIN ? 4 : 0;
    }

    IPC::Message hello(IPC::Message::MSG_ROUTING_NONE, IPC::Message::HELLO_MESSAGE_TYPE,
                       IPC::Message::PRIORITY_NORMAL);
    hello.WriteInt(base::GetCurrentProcId());
    if (secret != 0)
        hello.WriteInt(secret);
    send(hello);

    auto first = readMessage();
    if (!first || !first->IsHelloMessage()) {
        std::fprintf(stderr, "no hello from the server\n");
        return 1;
    }
    if (ready)
        sendNotice("ready:" + channelId);
    if (report && !shmName.empty())
        sendNotice("shm:wnd=" + block.wnd + "|url=" + block.url + "|key=" + block.key + "|ipc=" + block.ipc
                   + "|workdir=" + block.workdir + "|access=" + block.access + "|proxy=" + block.proxy);
    if (browser && !shmName.empty())
        showPage(block.wnd, block.url, block.key);
    for (;;) {
        std::unique_ptr<IPC::Message> message;
        if (!laterNotices.empty()) {
            message = std::move(laterNotices.front());
            laterNotices.pop_front();
        } else {
            message = readMessage(-1);
        }
        if (!message)
            return 0;
        if (message->type() == OX_IPC_MESSAGE::ID) {
            OX_IPC_MESSAGE_PARAM param;
            if (OX_IPC_MESSAGE::Read(*message, &param)) {
                if (report)
                    sendNotice("got:" + param.data);
                if (browser && param.data.find("\"identifier\":\"openpage\"") != std::string::npos)
                    showPage(member(param.data, "wnd"), member(param.data, "url"), member(param.data, "id"));
                // The page's own "navigate_url" names its window; the tab
                // manager's names none (no page of this browser has an association).
                if (browser && param.data.find("\"identifier\":\"navigate_url\"") != std::string::npos)
                    navigatePage(member(param.data, "hwnd"), member(param.data, "url"));
                if (browser
                    && (param.data.find("\"identifier\":\"resize\"") != std::string::npos
                        || param.data.find("\"identifier\":\"showframe\"") != std::string::npos))
                    followPageSize(param.data);
                handleNotice(param.data, param.id);
            }
        } else if (message->type() == OX_IPC_MESSAGE_SYNC::ID) {
            OX_IPC_MESSAGE_PARAM param;
            const bool readable = OX_IPC_MESSAGE_SYNC::ReadSendParam(*message, &param);
            if (report && readable)
                sendNotice("got-request:" + param.data);
            answer(*message);
            if (readable && isAppExit(param.data) && (browser ? endsBrowser(param.data) : report))
                return 0;
        }
    }
}
