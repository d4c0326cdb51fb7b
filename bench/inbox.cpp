// The inbox with 10,000 stored messages, in the real main window on an X server
// of its own, against the service stand-in:
//
// (a) "Messages" to the painted list: from the root action to the moment the
//     X server shows the top row's unread dot, through the message manager's
//     load of the store on a worker, the 10,000 rows and the window's paint.
//     Anchor: the same rows read with plain SQLite (the same statement, every
//     column copied out), in the same run.
// (b) A notice to its row painted: from the command that makes the stand-in
//     push a new message to the moment the X server shows that message's dot at
//     the top, through our push client, the shell's notice handler, the
//     manager's fetch and store, and the list's reload. Anchor: the stand-in's
//     notice plus the message fetch, bare: a websocketpp client registered on
//     the stand-in receives the notice and libcurl then fetches the message
//     list after the latest time, in the same run.
//
// Samples of ours and of the anchor alternate; the results are compared (the
// row count with the anchor's, the pushed id with the fetched one). Prints the
// medians with their spread and the medians of the paired ratios, and ends with
// "ratio: X", the larger of the two (ours over the anchor's). Goals: (a) and (b)
// each within 1 s.
//
//   build/bench/bench_inbox [samples] [messages]
#include "AppContext.h"
#include "BenchFigures.h"
#include "BenchFiles.h"
#include "BenchWindows.h"
#include "BaseUI.h"
#include "InboxModule.h"
#include "InboxView.h"
#include "MainController.h"
#include "MainView.h"
#include "MainWnd.h"
#include "MessageItemView.h"
#include "MessagesView.h"
#include "PeerProcess.h"
#include "PrivateDisplay.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "UMessageDAO.h"
#include "UNavigationView.h"
#include "UPageView.h"
#include "UResourceStore.h"
#include "UScrollView.h"
#include "WebSocketClient.h"

#include <curl/curl.h>
#include <sqlite3.h>

#include <gdk/gdk.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench_windows::pumpUntil;
using Clock = std::chrono::steady_clock;

constexpr uint32_t mainStyle = WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The screen's pixel as the X server shows it, 0xRRGGBB.
uint32_t screenPixel(int x, int y)
{
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (!shot)
        return 0;
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    const uint32_t rgb = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    g_object_unref(shot);
    return rgb;
}

bool isRed(uint32_t rgb)
{
    return (rgb >> 16 & 0xFF) > 0xD0 && (rgb >> 8 & 0xFF) < 0x40 && (rgb & 0xFF) < 0x40;
}

// The message time of the n-th message, one second apart.
std::string timeOf(int n)
{
    const std::time_t base = 1704067200; // 2024-01-01 00:00:00 UTC
    const std::time_t at = base + n;
    std::tm utc {};
    gmtime_r(&at, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

std::string messageJson(const std::string& id, const std::string& time)
{
    return R"({"id":")" + id + R"(","title":"Pushed )" + id + R"(","content":"A <p>pushed</p> **message**",)"
           R"("displayTime":")" + time + R"(","senderId":"ops","senderName":"Operations","type":"notice","hasRead":0})";
}

// The anchor of (a): the rows the store lists, read with plain SQLite.
size_t readRowsPlainly(const std::string& database, const std::string& table)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    const std::string sql = "select * from " + table + " where hasRead != -1 and msgtype = 0 order by time asc";
    sqlite3_stmt* statement = nullptr;
    std::vector<std::vector<std::string>> rows;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        const int columns = sqlite3_column_count(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < columns; ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                row.emplace_back(text ? text : "");
            }
            rows.push_back(std::move(row));
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows.size();
}

size_t collect(char* data, size_t size, size_t count, void* into)
{
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

// The anchor's fetch of (b): the message list after the time, on a kept connection.
std::string fetchAfter(CURL* curl, const std::string& url, const std::string& session, const std::string& after)
{
    std::string answer;
    const std::string body = R"({"sessionid":")" + session + R"(","afterdate":")" + after + R"("})";
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json;charset=UTF-8");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    return code == CURLE_OK ? answer : std::string();
}

bool readUntilDot(PeerProcess& peer, std::string& last)
{
    std::string line;
    last.clear();
    while (peer.readLine(line)) {
        if (line == ".")
            return true;
        last = line;
    }
    return false;
}

std::string command(PeerProcess& peer, const std::string& line)
{
    std::string reply;
    peer.writeLine(line);
    readUntilDot(peer, reply);
    return reply;
}

} // namespace

int main(int argc, char** argv)
{
    const int samples = argc > 1 ? std::atoi(argv[1]) : 7;
    const int stored = argc > 2 ? std::atoi(argv[2]) : 10000;

    // A work folder of its own, and an X server of its own.
    const fs::path root = bench_files::isolatedRoot("orvex-bench-inbox");
    setenv("GSETTINGS_BACKEND", "memory", 1);
    const auto finish = [&root](int code) {
        std::error_code ignored;
        fs::remove_all(root, ignored);
        return code;
    };
    if (!ui_test::usePrivateDisplay()) {
        std::fprintf(stderr, "no X server\n");
        return finish(1);
    }

    PeerProcess peer;
    if (!peer.start({std::string(ORVEX_PEER_DIR) + "/orvex_service_peer", "--fixtures",
                     std::string(ORVEX_SOURCE_DIR) + "/tests/peers/servicepeer/fixtures"})
        || peer.port("primary") == 0 || peer.port("push") == 0) {
        std::fprintf(stderr, "the service stand-in did not start\n");
        return finish(1);
    }
    // Nothing changed at the service, and its list holds only what is pushed.
    command(peer, R"(answer * update/check.rest {"flag":true,"errCode":0,"extinfo":""})");
    command(peer, R"(answer * message/myreceivemessages.rest {"flag":true,"errCode":0,"extinfo":[]})");
    const std::string base = "http://127.0.0.1:" + std::to_string(peer.port("primary"));

    AppContext* context = AppContext::getInstance(true);
    context->setResourceStore(UResourceStore::createFromResource(UResourceStore::MainArchiveId));
    BaseUI::getInstance()->init();
    UMessageDAO::installFactory();
    ServerInvoker* invoker = ServerInvoker::getInstance();
    invoker->setCloudUrl(UString(base));
    invoker->setCloudBackupUrl(UString(base));
    UString challenge;
    if (invoker->loginWithPassword(UString("demo"), UString("pw"), challenge) != 0) {
        std::fprintf(stderr, "the sign-in failed\n");
        return finish(1);
    }

    // The stored messages: all read but the newest, whose dot shows the list painted.
    const UString key = MessageStore::keyOf(UString("demo"));
    {
        UMessageDAO store(key);
        std::vector<Message> messages;
        for (int i = 0; i < stored; ++i) {
            Message m;
            m.id = UString("m" + std::to_string(i));
            m.title = UString("Message number " + std::to_string(i));
            m.content = UString("<p>The **content** of message " + std::to_string(i) + ", with a line\nor two.</p>");
            m.displayTime = UString(timeOf(i));
            m.senderName = UString("Sender");
            m.type = UString(i % 7 == 0 ? "task" : "notice");
            m.hasRead = i == stored - 1 ? StateUnread : StateRead;
            messages.push_back(m);
        }
        if (store.saveNewMessages(messages) != stored) {
            std::fprintf(stderr, "the messages were not stored\n");
            return finish(1);
        }
    }
    const std::string database = context->getWorkPath().str() + "/Orvex.db";
    const std::string table = "messages_" + key.str();

    MainController::setRandomFunction([] { return 0; });
    auto controller = std::make_unique<MainController>();
    auto wnd = std::make_unique<MainWnd>(UString("Quarrin Orvex"));
    if (!wnd->create(mainStyle, 0, nullptr)) {
        std::fprintf(stderr, "no main window\n");
        return finish(1);
    }
    const auto home = [&]() -> MainView* {
        return wnd->navigationView && !wnd->navigationView->getStack().empty()
            ? dynamic_cast<MainView*>(UNavigationView::controllerViewOf(wnd->navigationView->getStack().front()))
            : nullptr;
    };
    if (!pumpUntil([&] { return home() && !home()->getModules().empty() && wnd->isVisible() && wnd->isMaximized(); })) {
        std::fprintf(stderr, "the launch did not end\n");
        return finish(1);
    }
    const UPoint origin = wnd->clientToScreen(UPoint {0, 0});
    ThreadPool* pool = context->getThreadPool();
    const auto idle = [&] {
        return pumpUntil([&] { return pool->pendingCount() == 0 && pool->busyCount() == 0; });
    };
    const auto list = [&]() -> MessagesView* {
        auto* module = dynamic_cast<InboxModule*>(home()->getModules().front().get());
        InboxView* inbox = module ? module->getInboxView() : nullptr;
        auto* scroll = inbox && inbox->getPageView() ? dynamic_cast<UScrollView*>(inbox->getPageView()->getPage(0))
                                                     : nullptr;
        return scroll ? dynamic_cast<MessagesView*>(scroll->getContentView()) : nullptr;
    };
    const auto topRow = [&]() -> MessageItemView* {
        MessagesView* view = list();
        return view && view->getChildCount() > 0 ? dynamic_cast<MessageItemView*>(view->getChild(0)) : nullptr;
    };
    // Where the top row's dot shows on the screen (the row's first 10 x 20 pixels).
    const auto topDot = [&]() -> UPoint {
        MessageItemView* row = topRow();
        if (!row)
            return UPoint {-1, -1};
        const URect r = row->toWindowRect(row->getRect());
        return UPoint {origin.x + r.left + 5, origin.y + r.top + 10};
    };
    const auto dotShown = [&](const std::string& id) {
        MessageItemView* row = topRow();
        if (!row || row->getMessage().id.str() != id)
            return false;
        const UPoint at = topDot();
        return isRed(screenPixel(at.x, at.y));
    };

    int mismatches = 0;
    // (a) "Messages" to the painted list.
    std::vector<double> showOurs, showAnchor;
    const std::string newest = "m" + std::to_string(stored - 1);
    for (int sample = 0; sample < samples; ++sample) {
        // The rows the action's own load builds: the rows shown so far carry a mark.
        if (MessageItemView* before = list() ? topRow() : nullptr)
            before->setAttribute(UString("BenchSeen"), UValue(true));
        const auto start = Clock::now();
        controller->execAction(UString("Messages"));
        const bool shown = pumpUntil([&] {
            MessagesView* view = list();
            return view && view->getRowCount() == stored && topRow()
                && !topRow()->getAttribute(UString("BenchSeen")).toBool() && dotShown(newest);
        });
        showOurs.push_back(milliseconds(Clock::now() - start));
        mismatches += shown ? 0 : 1;

        const auto anchorStart = Clock::now();
        const size_t rows = readRowsPlainly(database, table);
        showAnchor.push_back(milliseconds(Clock::now() - anchorStart));
        mismatches += rows == static_cast<size_t>(list()->getRowCount()) ? 0 : 1;

        // Hidden again; the hiding reloads the list, which ends before the next sample.
        controller->execAction(UString("Messages"));
        idle();
        pumpUntil([&] { return list()->getRowCount() == stored; });
    }

    // (b) A notice to its row painted.
    controller->execAction(UString("Messages"));
    pumpUntil([&] { return list()->getRowCount() == stored && dotShown(newest); });
    controller->onLoginChanged(false, nullptr);
    idle();
    WebSocketClient anchorListener("ws://127.0.0.1:" + std::to_string(peer.port("push")) + "/websocket");
    anchorListener.send(R"({"type":"register","address":"qxpush.anchor"})");
    // Both registrations are in before the first notice.
    const auto registered = [&](const std::string& address) {
        for (int i = 0; i < 2000; ++i) {
            peer.writeLine("pushlog");
            std::string line;
            bool found = false;
            while (peer.readLine(line) && line != ".")
                found = found || line.find("\"address\": \"" + address + "\"") != std::string::npos
                        || line.find("\"address\":\"" + address + "\"") != std::string::npos;
            if (found)
                return true;
            pumpUntil([] { return true; });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    if (!anchorListener.ok() || !registered("qxpush.E1") || !registered("qxpush.anchor")) {
        std::fprintf(stderr, "the push listeners were not registered\n");
        return finish(1);
    }
    CURL* curl = curl_easy_init();
    const std::string session = invoker->getSessionId().str();
    std::vector<double> pushOurs, pushAnchor;
    int serial = stored;
    for (int sample = 0; sample < samples; ++sample) {
        // The row pushed last is read: only the new one carries a dot.
        if (MessageItemView* row = topRow()) {
            UMessageDAO(key).setReadState(row->getMessage().id, StateRead);
            controller->execAction(UString("refreshMessageData"));
            pumpUntil([&] {
                const UPoint at = topDot();
                return topRow() && topRow()->getMessage().hasRead == StateRead && !isRed(screenPixel(at.x, at.y));
            });
        }
        const std::string id = "b" + std::to_string(++serial);
        const std::string time = timeOf(serial);
        const auto start = Clock::now();
        std::string reply;
        peer.writeLine("pushmsg qxpush.E1 " + messageJson(id, time));
        const bool painted = pumpUntil([&] { return dotShown(id); });
        pushOurs.push_back(milliseconds(Clock::now() - start));
        readUntilDot(peer, reply);
        mismatches += painted && reply == "sent 1" ? 0 : 1;
        idle();

        const std::string anchorId = "a" + std::to_string(++serial);
        const std::string anchorTime = timeOf(serial);
        anchorListener.expect();
        const auto anchorStart = Clock::now();
        peer.writeLine("pushmsg qxpush.anchor " + messageJson(anchorId, anchorTime));
        const std::string frame = anchorListener.next();
        const std::string answer = fetchAfter(curl, base + "/api/message/myreceivemessages.rest", session, time);
        pushAnchor.push_back(milliseconds(Clock::now() - anchorStart));
        readUntilDot(peer, reply);
        mismatches += frame.find(anchorId) != std::string::npos && answer.find("\"" + anchorId + "\"") != std::string::npos
            ? 0
            : 1;
    }
    curl_easy_cleanup(curl);

    const Figure a = pairedRatio(showOurs, showAnchor);
    const Figure b = pairedRatio(pushOurs, pushAnchor);
    std::printf("inbox with %d stored messages, %d samples of each side in turns (medians, paired ratios)\n", stored,
                samples);
    std::printf("(a) \"Messages\" to the painted list: ours %s ms; anchor (plain SQLite read of the rows) %s ms; "
                "ratio %s\n",
                figureOf(showOurs).text().c_str(), figureOf(showAnchor).text().c_str(), a.text("%.1f").c_str());
    std::printf("(b) a notice to its row painted: ours %s ms; anchor (bare notice and fetch) %s ms; ratio %s\n",
                figureOf(pushOurs).text().c_str(), figureOf(pushAnchor).text().c_str(), b.text("%.1f").c_str());
    std::printf("goals: (a) %s, (b) %s within 1 s; mismatches: %d\n", figureOf(showOurs).median <= 1000 ? "met" : "MISSED",
                figureOf(pushOurs).median <= 1000 ? "met" : "MISSED", mismatches);
    std::printf("ratio: %.1f\n", std::max(a.median, b.median));

    wnd->destroyWindow();
    wnd.reset();
    controller.reset();
    idle();
    return finish(mismatches == 0 ? 0 : 1);
}
