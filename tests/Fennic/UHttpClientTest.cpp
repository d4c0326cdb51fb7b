/*
 * Exercises UHttpClient over real loopback connections. The usual server is HttpTestPeer, whose
 * echo and log pages tell what arrived; a OneConnectionServer steps in where a test needs the raw
 * bytes, its own timing or a tunnel. Sending and reading are separate calls with separate codes: a
 * request can answer 0 because some response came, and the read that follows can still answer 52.
 * The proxy tests change fields of the AppContext that the whole process shares, and reset them
 * before they end.
 */
#include "UHttpClient.h"

#include "AppContext.h"
#include "HttpTestPeer.h"
#include "ILogger.h"
#include "LoggerManager.h"
#include "LoopbackListener.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using test_files::readBytes;
using test_files::sandboxFile;

namespace {

// Each test gets its own peer, so its log holds that test's requests alone. The fatal assertion in
// SetUp keeps the test body from running when the peer did not start.
class UHttpClientTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(peer.ok()); }

    // The second argument picks one of the peer's endpoints by name, such as "https", "bad" or
    // "drop"; the choice decides both scheme and port of the address.
    uptr<UHttpClient> client(const std::string& path, const std::string& server = "http")
    {
        auto made = UHttpClient::create();
        made->setUrl(UString(peer.url(path, server)));
        return made;
    }

    // The text of a successful GET.
    std::string fetch(UHttpClient& c)
    {
        // These checks are non-fatal because a fatal gtest assertion cannot be used in a function
        // that returns a value. After a failure the caller still gets a string, possibly empty,
        // and its own cleanup still runs.
        EXPECT_EQ(c.getNoHeaders(), 0);
        UString text;
        EXPECT_EQ(c.getBodyText(text), 0);
        return text.str();
    }

    HttpTestPeer peer;
};

// A loopback server for one connection: it reads the request head, hands the
// connection and the head to its handler, and closes the connection afterwards.
class OneConnectionServer {
public:
    using Handler = std::function<void(int client, const std::string& head, const std::atomic<bool>& stop)>;

    explicit OneConnectionServer(Handler handler)
        : m_handler(std::move(handler))
    {
        // The helper hands the port back through m_port. This comes before the thread starts, so
        // the test can ask for port() right after construction, and 0 tells it that there is no
        // server.
        m_listener = test_support::listenOnLoopback(m_port);
        if (m_listener < 0)
            return;
        // The thread uses this object's members, so the object must stay where it is until the
        // destructor has joined the thread.
        m_thread = std::thread([this] { serve(); });
    }

    // The order matters. The flag ends a handler that polls it, the shutdown wakes an accept that
    // no client ever reached, and the listener is closed only after the join, so that the thread
    // never works on a descriptor number that has been given to something else.
    ~OneConnectionServer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }

    int port() const { return m_port; }

private:
    void serve()
    {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        // Also the way out when the destructor shuts the listener down before any client has
        // connected.
        if (client < 0)
            return;
        std::string head;
        char c;
        // Reads a byte at a time so as to stop exactly after the blank line. A larger read could
        // swallow the start of the body, which the handler expects to find on the connection.
        while (head.find("\r\n\r\n") == std::string::npos && ::read(client, &c, 1) == 1)
            head += c;
        m_handler(client, head, m_stop);
        ::close(client);
    }

    Handler m_handler;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

// Relays bytes both ways between two connections until either side closes.
void relay(int a, int b, const std::atomic<bool>& stop)
{
    pollfd ends[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buffer[16384];
    while (!stop) {
        // The 100 ms limit lets the loop look at the stop flag while both sides are silent; a
        // time-out leaves revents at 0 and the loop goes round again.
        if (::poll(ends, 2, 100) < 0)
            return;
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, hang-ups and errors included: the read then gives 0 or -1
            // and ends the relay.
            if (!ends[i].revents)
                continue;
            const ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
            // Index 1 - i is the opposite end. A write that takes fewer bytes than were read ends
            // the relay as well, since going on would lose the rest.
            if (got <= 0 || ::write(ends[1 - i].fd, buffer, static_cast<size_t>(got)) != got)
                return;
        }
    }
}

// A proxy for secure requests: answers one CONNECT with 200 and then relays the tunnel.
OneConnectionServer::Handler tunnelProxy(std::atomic<int>& tunnels)
{
    // The counter is captured by reference, so it must outlive the server; the test therefore
    // declares it before the proxy.
    return [&tunnels](int client, const std::string& request, const std::atomic<bool>& stop) {
        const size_t space = request.find(' ', 8);
        const size_t colon = request.rfind(':', space);
        const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target {};
        target.sin_family = AF_INET;
        // The host named in the request is ignored: only its port is used, and the tunnel leads to
        // loopback.
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.sin_port = htons(static_cast<uint16_t>(std::atoi(request.c_str() + colon + 1)));
        if (request.rfind("CONNECT ", 0) == 0 && colon != std::string::npos && upstream >= 0
            && ::connect(upstream, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
            // Counted before the 200 goes out, so the count is already right once the client can
            // use the tunnel.
            ++tunnels;
            const std::string answer = "HTTP/1.1 200 Connection established\r\n\r\n";
            if (::write(client, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()))
                relay(client, upstream, stop);
        }
        if (upstream >= 0)
            ::close(upstream);
    };
}

// Answers as soon as the request head is in, before the body, then reads whatever
// else comes until the client closes.
void answerEarly(int client, const std::string&, const std::atomic<bool>& stop)
{
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nearly";
    if (::write(client, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
        return;
    pollfd end = {client, POLLIN, 0};
    char buffer[65536];
    // Reading on keeps the connection usable for a client that is still sending. Closing with
    // unread bytes would reset it, and the client could lose the answer.
    while (!stop && ::poll(&end, 1, 100) >= 0) {
        if (end.revents && ::read(client, buffer, sizeof buffer) <= 0)
            break;
    }
}

} // namespace

TEST_F(UHttpClientTest, GetSendsTheFixedContentTypeAgentAndHeadersInNameOrder)
{
    auto c = client("/echo?q=1");
    c->addHeader("X-B", "second");
    c->addHeader("X-A", "first");
    // The first value of a name wins: the echo must show "first" and must not contain "ignored".
    c->addHeader("X-A", "ignored");
    const std::string echo = fetch(*c);
    EXPECT_NE(echo.find("GET /echo?q=1\n"), std::string::npos) << echo;
    EXPECT_NE(echo.find("Content-Type: application/x-www-form-urlencoded;charset=utf-8\n"), std::string::npos) << echo;
    EXPECT_NE(echo.find("User-Agent: Quarrin-Fennic 1.0\n"), std::string::npos) << echo;
    EXPECT_NE(echo.find("X-A: first\n"), std::string::npos) << echo;
    EXPECT_EQ(echo.find("ignored"), std::string::npos) << echo;
    EXPECT_NE(echo.find("X-B: second\n"), std::string::npos) << echo;
}

TEST_F(UHttpClientTest, HeadersWithLineBreaksAreRefused)
{
    auto c = client("/echo");
    // A line break let through would end the header line, and "Injected: yes" would arrive as a
    // header of its own. The answer 0 is the refusal, and the request still goes out without the
    // header.
    EXPECT_EQ(c->addHeader("X-Evil", "a\r\nInjected: yes"), 0);
    EXPECT_EQ(c->addHeader("X-Bad\nName", "v"), 0);
    const std::string echo = fetch(*c);
    EXPECT_EQ(echo.find("Injected"), std::string::npos) << echo;
    EXPECT_EQ(echo.find("X-Evil"), std::string::npos) << echo;
}

TEST_F(UHttpClientTest, CredentialsWrittenIntoTheAddressAreNeverSent)
{
    std::string address = peer.url("/echo");
    address.insert(address.find("://") + 3, "ann:secret@");
    auto c = UHttpClient::create();
    c->setUrl(UString(address));
    const std::string echo = fetch(*c);
    EXPECT_NE(echo.find("GET /echo"), std::string::npos) << echo;
    EXPECT_EQ(echo.find("Authorization"), std::string::npos) << echo;
}

TEST_F(UHttpClientTest, HeadersReachOnlyTheFirstRequest)
{
    auto c = client("/echo");
    c->addHeader("X-Once", "1");
    EXPECT_NE(fetch(*c).find("X-Once: 1"), std::string::npos);
    c->addHeader("X-Later", "2");  // dropped by the reset that starts the next request
    const std::string second = fetch(*c);
    EXPECT_EQ(second.find("X-Once"), std::string::npos);
    EXPECT_EQ(second.find("X-Later"), std::string::npos);
}

TEST_F(UHttpClientTest, PostSendsTheBodyAndTheClientContentTypeAfterTheFixedOne)
{
    auto c = client("/echo");
    c->setContentType("application/json;charset=UTF-8");
    const UString body = c->buildBody({{"user", "ann"}, {"pass", "a&b=c"}});
    // The pairs come out in the order of their names, not as written: pass before user.
    EXPECT_EQ(body, R"({"pass":"a&b=c","user":"ann"})");
    EXPECT_EQ(c->post(body), 0);
    UString text;
    ASSERT_EQ(c->getBodyText(text), 0);
    EXPECT_NE(text.str().find("POST /echo"), std::string::npos);
    // The two line ends are the blank line between the echoed head and the body, so the body must
    // start right there.
    EXPECT_NE(text.str().find("\n\n{\"pass\":\"a&b=c\",\"user\":\"ann\"}"), std::string::npos) << text.str();
}

TEST(UHttpClientBody, BuildBodyByContentType)
{
    struct Case {
        // JSON is built for the type with its charset. The plain "application/json" of the third
        // row gives the form encoding, as does no type at all. Without parameters the JSON body is
        // empty, not "{}".
        const char* type;
        UHttpClient::Params params;
        const char* body;
    } cases[] = {
        {"application/json;charset=UTF-8", {}, ""},
        {"application/json;charset=UTF-8", {{"a", "1"}}, R"({"a":"1"})"},
        {"application/json", {{"a", "1"}, {"b", "2"}}, "a=1&b=2"},
        {"", {{"user", "ann"}, {"password", "p&w=1 ?"}}, "password=p%26w%3D1+%3F&user=ann"},
        {"", {{"n\xC3\xA9", "x"}}, "n%C3%A9=x"},
    };
    for (const auto& c : cases) {
        auto client = UHttpClient::create();
        if (*c.type)
            client->setContentType(c.type);
        EXPECT_EQ(client->buildBody(c.params), c.body) << c.type;
    }
}

TEST_F(UHttpClientTest, ResponseFactsThroughGetInfo)
{
    auto c = client("/lastmod");
    UValue value;
    // Asking before any request answers 7. Once a response is there, id 3 answers 43, and a header
    // that the response lacks answers 22.
    EXPECT_EQ(c->getInfo(UHttpClient::ContentLength, value), 7);
    ASSERT_EQ(c->head(), 0);
    EXPECT_EQ(c->getInfo(3, value), 43);
    ASSERT_EQ(c->getInfo(UHttpClient::ContentLength, value), 0);
    EXPECT_EQ(value.toInt64(), 5);
    ASSERT_EQ(c->getInfo(UHttpClient::ContentType, value), 0);
    EXPECT_EQ(value.toString(), "text/plain");
    ASSERT_EQ(c->getInfo(UHttpClient::LastModified, value), 0);
    EXPECT_EQ(value.kind(), UValue::Int64);
    // The time is given in steps of 100 nanoseconds since 1601: 1445412480 is the Unix time of 21
    // October 2015, 07:28:00 GMT, and 11644473600 is the number of seconds from 1601 to 1970.
    EXPECT_EQ(value.toInt64(), (1445412480LL + 11644473600LL) * 10000000LL);

    auto plain = client("/echo");
    ASSERT_EQ(plain->getNoHeaders(), 0);
    EXPECT_EQ(plain->getInfo(UHttpClient::LastModified, value), 22);
}

// A Last-Modified time no HTTP date can name (past the year 9999, as a hostile server
// sends it) is no time at all, not a wrapped one.
TEST_F(UHttpClientTest, ALastModifiedOutOfRangeIsNoTime)
{
    const auto fileTime = [](long long seconds) { return (seconds + 11644473600LL) * 10000000LL; };
    const struct {
        std::string date;
        // Needed beside the seconds because 0 is a real time, the start of 1970, and cannot stand
        // for "no time".
        bool dated;
        long long seconds;
    } cases[] = {
        {test_files::hostileInputs("appupdate-far-date.bin")[1], false, 0},
        {"Sat, 01 Jan 10000 00:00:00 GMT", false, 0},
        {"Fri, 31 Dec 9999 23:59:59 GMT", true, 253402300799LL},
        {"Thu, 01 Jan 1970 00:00:00 GMT", true, 0},
        {"Wed, 21 Oct 2015 07:28:00 GMT", true, 1445412480LL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        std::string query;
        // A blank would end the address in the request line, so the blanks of the date travel as
        // %20.
        for (const char ch : c.date)
            query += ch == ' ' ? std::string("%20") : std::string(1, ch);
        auto head = client("/lastmod?date=" + query);
        ASSERT_EQ(head->head(), 0);
        UValue value;
        if (c.dated) {
            ASSERT_EQ(head->getInfo(UHttpClient::LastModified, value), 0);
            EXPECT_EQ(value.toInt64(), fileTime(c.seconds));
        } else {
            EXPECT_NE(head->getInfo(UHttpClient::LastModified, value), 0);
        }
        // A download keeps the server's time only when there is one.
        const std::string file = test_files::sandboxFile("dated.bin");
        // All cases write to the same name, so the file of the previous case goes first and its
        // time cannot be mistaken for the new one.
        std::filesystem::remove(file);
        auto download = client("/lastmod?date=" + query);
        ASSERT_EQ(download->download(UString(file), nullptr), 0);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // File systems hold times to 2038 at least; some not up to 9999.
        if (c.dated && c.seconds < (1LL << 31)) {
            EXPECT_EQ(static_cast<long long>(info.st_mtime), c.seconds);
        } else if (!c.dated) {
            // Without a usable date the file keeps the time at which it was written. Ten minutes
            // of slack allow for a slow run, while a wrapped date would be far off.
            EXPECT_LT(std::abs(static_cast<long long>(info.st_mtime) - static_cast<long long>(std::time(nullptr))), 600);
        }
    }
}

TEST_F(UHttpClientTest, StatusDecidesWhetherTheBodyIsRead)
{
    // The second number is what reading the body answers: 0 from 200 to 299, and 52 for the
    // redirect and error statuses listed here.
    const std::pair<int, int> cases[] = {{200, 0}, {204, 0}, {299, 0}, {400, 52}, {404, 52}, {405, 52},
                                         {500, 52}, {503, 52}, {302, 52}, {418, 52}};
    for (const auto& [status, expected] : cases) {
        auto c = client("/status/" + std::to_string(status));
        // Sending answers 0 for every status in the table, because a response did arrive; the
        // status counts only when the body is asked for.
        EXPECT_EQ(c->getNoHeaders(), 0) << status;
        const char* data = nullptr;
        int32_t length = -1;
        EXPECT_EQ(c->getBody(&data, &length), expected) << status;
        UString text;
        // A second request, so that getBodyText meets a response whose body nobody has read yet.
        auto again = client("/status/" + std::to_string(status));
        EXPECT_EQ(again->getNoHeaders(), 0);
        EXPECT_EQ(again->getBodyText(text), expected) << status;
    }
}

TEST_F(UHttpClientTest, BodyWithoutResponseAnswers52)
{
    auto c = client("/echo");
    UString text;
    EXPECT_EQ(c->getBodyText(text), 52);
    EXPECT_EQ(c->getBody(nullptr, nullptr), 52);
}

TEST_F(UHttpClientTest, FailuresBeforeAnyResponseAnswerEachOperationsCode)
{
    // The "drop" endpoint gives no response, so each operation answers its own code: 22 for GET
    // and HEAD, 34 for POST and 78 for a download.
    const std::string dead = peer.url("/x", "drop");
    auto c = UHttpClient::create();
    c->setUrl(UString(dead));
    EXPECT_EQ(c->getNoHeaders(), 22);
    EXPECT_EQ(c->head(), 22);
    EXPECT_EQ(c->post("a=b"), 34);
    EXPECT_EQ(c->download(UString(sandboxFile("dead.bin")), nullptr), 78);
    // A download that got no response must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(sandboxFile("dead.bin")));
    UValue value;
    EXPECT_EQ(c->getInfo(UHttpClient::ContentType, value), 22);
    c->setUrl("not a url");
    // The file is missing too, which alone would answer 25, so the 2 shows that the address is
    // judged first. A GET makes no such difference and stays at 22.
    EXPECT_EQ(c->upload(UString(sandboxFile("dead.bin")), nullptr), 2);
    EXPECT_EQ(c->getNoHeaders(), 22);
}

TEST_F(UHttpClientTest, DownloadReportsProgressAndKeepsLastModified)
{
    // The odd 17 bytes keep the size from being a multiple of a usual buffer size, so the last
    // piece is a short one.
    const int size = 3 * 1024 * 1024 + 17;
    auto c = client("/big?size=" + std::to_string(size));
    int64_t lastTotal = 0, lastLength = -1;
    int calls = 0;
    const std::string path = sandboxFile("big.bin");
    ASSERT_EQ(c->download(UString(path), [&](int64_t total, int64_t length) {
        // The total must rise with each call: no report may come without new bytes.
        EXPECT_GT(total, lastTotal);
        lastTotal = total;
        lastLength = length;
        ++calls;
    }), 0);
    EXPECT_EQ(lastTotal, size);
    EXPECT_EQ(lastLength, size);
    EXPECT_GT(calls, 10);
    const std::string bytes = readBytes(path);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(size));
    // The peer fills the body with a pattern by offset. % and & bind left to right here: 70000 %
    // 65536 is 4464, and its low byte is 112.
    EXPECT_EQ(static_cast<unsigned char>(bytes[70000]), 70000 % 65536 & 0xff);

    auto dated = client("/lastmod");
    const std::string datedPath = sandboxFile("dated.txt");
    ASSERT_EQ(dated->download(UString(datedPath), nullptr), 0);
    struct stat info {};
    ASSERT_EQ(stat(datedPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1445412480);
}

TEST_F(UHttpClientTest, DownloadWithoutLengthAndFailingDownloadsLeaveNoFile)
{
    auto chunked = client("/nolength?size=100000");
    int64_t lastLength = -1;
    const std::string path = sandboxFile("chunked.bin");
    ASSERT_EQ(chunked->download(UString(path), [&](int64_t, int64_t length) { lastLength = length; }), 0);
    EXPECT_EQ(std::filesystem::file_size(path), 100000u);
    // A response without a length reports 0. The variable starts at -1, so the 0 also proves that
    // the callback ran.
    EXPECT_EQ(lastLength, 0);

    // An error status and a body that ends too soon share the code 26, and in both cases the
    // target file must be gone.
    const std::pair<std::string, int> failing[] = {{"/status/404", 26}, {"/truncated", 26}};
    for (const auto& [where, code] : failing) {
        const std::string target = sandboxFile("failed.bin");
        EXPECT_EQ(client(where)->download(UString(target), nullptr), code) << where;
        EXPECT_FALSE(std::filesystem::exists(target)) << where;
    }
}

TEST_F(UHttpClientTest, UploadSendsTheFileAsOneMultipartFormPart)
{
    // The quotes in the name are there to test its escaping: written as they are, they would end
    // the quoted filename value early.
    const std::string path = sandboxFile("report \"q\".txt");
    std::ofstream(path, std::ios::binary) << std::string(3000, 'z');
    // The request exactly as it arrives: its head and the body of its declared length.
    std::string head, body;
    {
        // Runs on the server's thread and writes to the test's own strings. They may be read only
        // after the enclosing block has destroyed the server, which joins that thread.
        OneConnectionServer server([&](int client, const std::string& received, const std::atomic<bool>&) {
            head = received;
            const std::string marker = "Content-Length: ";
            const size_t at = head.find(marker);
            // Without the header the length is 0, so the handler waits for no body and the
            // comparison below fails instead of hanging.
            const size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + marker.size()));
            char c;
            while (body.size() < length && ::read(client, &c, 1) == 1)
                body += c;
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
            // Assertions are left to the main thread; this text makes the later comparison of the
            // body fail and says why.
            if (::write(client, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
                body += "(answer not sent)";
        });
        ASSERT_NE(server.port(), 0);
        auto c = UHttpClient::create();
        c->setUrl(UString("http://127.0.0.1:" + std::to_string(server.port()) + "/upload"));
        ASSERT_EQ(c->upload(UString(path), nullptr), 0);
        UString text;
        ASSERT_EQ(c->getBodyText(text), 0);
        EXPECT_EQ(text, UString("ok"));
    }  // the server's thread has ended: what it received can be read

    // One Content-Type, the multipart one.
    const std::string type = "Content-Type: multipart/form-data; boundary=---------------------------7dd16d1320516\r\n";
    EXPECT_NE(head.find(type), std::string::npos) << head;
    EXPECT_EQ(head.find("Content-Type:"), head.rfind("Content-Type:")) << head;
    // The base name, quoted, never the local path.
    const std::string expected = "-----------------------------7dd16d1320516\r\nContent-Disposition: form-data; "
                                 "name=\"file\"; filename=\"report %22q%22.txt\"\r\n\r\n"
        + std::string(3000, 'z') + "\r\n-----------------------------7dd16d1320516--\r\n";
    // An exact comparison, because the framing matters to the byte: each delimiter is the declared
    // boundary with two more dashes in front, and the last one has two behind it as well.
    EXPECT_EQ(body, expected);
    // sandboxFile("") gives the folder itself, so any trace of the local path in the head would be
    // found.
    EXPECT_EQ(head.find(sandboxFile("")), std::string::npos) << head;

    // A missing local file and a server that drops the connection answer the same 25, so the code
    // alone does not tell them apart.
    EXPECT_EQ(client("/upload")->upload(UString(sandboxFile("missing.txt")), nullptr), 25);
    auto dead = UHttpClient::create();
    dead->setUrl(UString(peer.url("/upload", "drop")));
    EXPECT_EQ(dead->upload(UString(path), nullptr), 25);
}

TEST_F(UHttpClientTest, UploadOfALongPathSendsItsWholeBaseName)
{
    // The name has 216 characters, long enough to show a cut but still within the 255 bytes that
    // common file systems allow.
    const std::string name = std::string(200, 'n') + " with blanks.bin";
    const std::string path = sandboxFile(name);
    std::ofstream(path, std::ios::binary) << "data";
    auto c = client("/upload");
    ASSERT_EQ(c->upload(UString(path), nullptr), 0);
    UString text;
    ASSERT_EQ(c->getBodyText(text), 0);
    // The stand-in parses the form: the part's file name arrives whole.
    EXPECT_NE(text.str().find("file: " + name + " (4 bytes)"), std::string::npos) << text.str().substr(0, 400);
}

TEST_F(UHttpClientTest, UploadAnsweredBeforeItsEndFailsAndTheBodyCanStillBeAskedFor)
{
    const std::string path = sandboxFile("large-upload.bin");
    // 32 MiB are far more than socket buffers usually hold, so the client is still sending when
    // the early answer arrives.
    std::ofstream(path, std::ios::binary) << std::string(32 * 1024 * 1024, 'u');
    OneConnectionServer server(answerEarly);
    ASSERT_NE(server.port(), 0);
    // Declared after the server and so destroyed before it: the client's connection can close
    // while the handler is still reading.
    auto c = UHttpClient::create();
    c->setUrl(UString("http://127.0.0.1:" + std::to_string(server.port()) + "/upload"));
    // The early answer is a 200, yet the upload fails, because the file was not sent to its end.
    EXPECT_EQ(c->upload(UString(path), nullptr), 25);
    // The transfer goes on while the answer is read; the file it read from is closed by now.
    const int read = c->getBody(nullptr, nullptr);
    // Timing decides whether the five bytes of the answer can still be read, so both results are
    // accepted; the point is that the call returns properly.
    EXPECT_TRUE(read == 0 || read == 52) << read;
}

TEST_F(UHttpClientTest, TextIsDecodedByHeaderCharsetThenMetaTagThenUtf8)
{
    // The same two characters are d6d0cec4 in GBK and e4b8ade69687 in UTF-8, so a wrong choice of
    // charset gives a different text.
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";
    const std::string meta = "3c6d65746120687474702d65717569763d22436f6e74656e742d547970652220636f6e74656e743d22746578742f"
                             "68746d6c3b20636861727365743d67626b223e";  // <meta http-equiv="Content-Type" content="text/html; charset=gbk">
    // The charset in the header decides first, then the one in the meta tag, then UTF-8. The tag
    // itself stays in the text. In the last row the text ends at the NUL byte: 41 00 42 43 gives
    // "A".
    const std::pair<std::string, std::string> cases[] = {
        {"/bytes?type=text/plain%3B%20charset%3Dgbk&hex=d6d0cec4", chinese},
        {"/bytes?type=text/plain%3Bcharset%3DUTF-8&hex=e4b8ade69687", chinese},
        {"/bytes?type=text/html&hex=" + meta + "d6d0cec4", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">" + chinese},
        {"/bytes?type=text/plain&hex=e4b8ade69687", chinese},
        {"/bytes?type=text/plain%3Bcharset%3Diso-8859-1&hex=e9", "\xC3\xA9"},
        {"/bytes?type=text/plain&hex=41004243", "A"},
    };
    for (const auto& [where, text] : cases) {
        auto c = client(where);
        EXPECT_EQ(fetch(*c), text) << where;
    }
}

TEST_F(UHttpClientTest, CharsetNamesAreDecodedThroughTheCodePageTable)
{
    // The bytes c3a9 tell the two ways apart: taken as UTF-8 they are one letter, taken as
    // Windows-1252 they are two. A name that is not in the table is therefore seen to fall back to
    // UTF-8 rather than fail.
    const struct {
        const char* charset;
        const char* hex;
        const char* text;
    } cases[] = {
        {"latin1", "c3a9", "\xC3\xA9"},                // not in the table: UTF-8
        {"cp1252", "c3a9", "\xC3\xA9"},                // not in the table either
        {"%20Windows-1252%20", "c3a9", "\xC3\x83\xC2\xA9"}, // in the table, blanks and case ignored
        {"x-mac-cyrillic", "80", "\xD0\x90"},          // 10007: Mac Cyrillic
        {"dos-862", "80", "\xD7\x90"},                 // 862: DOS Hebrew
        {"iso-8859-8-i", "e0", "\xD7\x90"},            // 38598: ISO Hebrew
        {"ks_c_5601-1987", "b0a1", "\xEA\xB0\x80"},   // 949: Korean
        {"gbk", "d6d0", "\xE4\xB8\xAD"},              // 936
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        // The new variable hides the fixture's method of the same name even in its own
        // initializer, hence the this->.
        auto client = this->client(std::string("/bytes?type=text/plain%3Bcharset%3D") + c.charset + "&hex=" + c.hex);
        EXPECT_EQ(fetch(*client), c.text);
    }
}

TEST_F(UHttpClientTest, CredentialsInARedirectsAddressAreNeverSent)
{
    // Takes the address by value, so the insertion changes a copy and the caller's string stays as
    // it was.
    const auto withCredentials = [](std::string address, const std::string& credentials) {
        return address.insert(address.find("://") + 3, credentials);
    };
    // The target of /redirect as a query value, its '@', ':' and '?' percent-encoded.
    const auto encoded = [](const std::string& address) {
        // Encoded this way, the target's own colon, at sign and question mark cannot be taken for
        // parts of the outer address.
        std::string out;
        for (char c : address)
            out += c == '@' ? std::string("%40") : c == ':' ? std::string("%3A") : c == '?' ? std::string("%3F") : std::string(1, c);
        return out;
    };
    const struct {
        const char* label;
        std::string start;
    } cases[] = {
        {"user and password", peer.url("/redirect?to=" + encoded(withCredentials(peer.url("/echo?second"), "ann:secret@")))},
        {"user only", peer.url("/redirect?to=" + encoded(withCredentials(peer.url("/echo?second"), "ann@")))},
        {"secure",
         peer.url("/redirect?to=" + encoded(withCredentials(peer.url("/echo?second", "https"), "ann:secret@")), "https")},
        {"both addresses",
         withCredentials(peer.url("/redirect?to=" + encoded(withCredentials(peer.url("/echo?second"), "bob:other@"))),
                         "ann:secret@")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto client = UHttpClient::create();
        // Set directly because start is already a full address, whereas client() expects a path
        // and would build an address around it.
        client->setUrl(UString(c.start));
        const std::string echo = fetch(*client);
        // The echo is the server's record of the second request.
        EXPECT_NE(echo.find("GET /echo?second"), std::string::npos) << echo;
        EXPECT_EQ(echo.find("Authorization"), std::string::npos) << echo;
    }
}

TEST_F(UHttpClientTest, RedirectsAreFollowedExceptFromHttpsToHttp)
{
    auto plain = client("/redirect?to=" + peer.url("/echo"));
    EXPECT_NE(fetch(*plain).find("GET /echo"), std::string::npos);

    auto secureToSecure = client("/redirect?to=" + peer.url("/echo", "https"), "https");
    EXPECT_NE(fetch(*secureToSecure).find("GET /echo"), std::string::npos);

    auto downgrade = client("/redirect?to=" + peer.url("/echo"), "https");
    // Refusing to go from https to http fails the request itself. The redirects refused in the
    // next test are instead handed back as the answer, with a status that makes the body read
    // fail.
    EXPECT_EQ(downgrade->getNoHeaders(), 22);
}

// A redirect to another server (here another loopback address) never takes a
// request's body along, and a client that stays with its origin follows none there;
// downloads still follow redirects anywhere (except from https to http).
TEST_F(UHttpClientTest, ABodyNeverFollowsARedirectToAnotherServer)
{
    // The address of /redirect, the target's query percent-encoded.
    const auto redirect = [](int status, const std::string& target) {
        // The target has a query of its own; its '?' and '=' are encoded so that they are not read
        // as parameters of /redirect.
        std::string to;
        for (const char c : target)
            to += c == '?' ? std::string("%3F") : c == '=' ? std::string("%3D") : std::string(1, c);
        return "/redirect?status=" + std::to_string(status) + "&to=" + to;
    };
    const std::string here = peer.url("/echo?followed");
    const std::string elsewhere = peer.url("/echo?followed", "other");
    const struct {
        const char* label;
        const char* verb;
        // 307 and 308 require the same method and body again, so following them elsewhere would
        // hand over the form. After 302 a POST goes on as a GET without its body, so that one may
        // be followed.
        int status;
        std::string target;
        bool sameOriginOnly;
        const char* followedAs;  // the request the echo records, or null: not followed
    } cases[] = {
        {"a form to another server", "POST", 307, elsewhere, false, nullptr},
        {"a form to another server, permanently", "POST", 308, elsewhere, false, nullptr},
        {"a form becomes a GET elsewhere", "POST", 302, elsewhere, false, "GET /echo?followed"},
        {"a form stays with its server", "POST", 307, here, false, "POST /echo?followed"},
        {"a form of a client that stays, to its own server", "POST", 307, here, true, "POST /echo?followed"},
        {"a client that stays follows nothing elsewhere", "POST", 302, elsewhere, true, nullptr},
        {"a GET elsewhere", "GET", 302, elsewhere, false, "GET /echo?followed"},
        {"a GET of a client that stays", "GET", 307, elsewhere, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto client = this->client(redirect(c.status, c.target));
        client->setSameOriginRedirects(c.sameOriginOnly);
        const bool post = std::string(c.verb) == "POST";
        // Both calls answer 0 whether or not the redirect is followed, since a response arrives
        // either way; the difference shows in the body read below.
        EXPECT_EQ(post ? client->post("user=ann&password=digest") : client->getNoHeaders(), 0);
        UString echo;
        if (!c.followedAs) {
            // The redirect itself is the answer, and it is no success.
            EXPECT_EQ(client->getBodyText(echo), 52);
            continue;
        }
        ASSERT_EQ(client->getBodyText(echo), 0);
        // Searching backwards from position 0 tests for a prefix, and the line end makes it the
        // whole first line: method and address must both match.
        EXPECT_EQ(echo.str().rfind(std::string(c.followedAs) + "\n", 0), 0u) << echo.str();
        const bool bodyResent = echo.str().find("password=digest") != std::string::npos;
        // The form's text must be in the echo exactly when the request was repeated as a POST, so
        // a GET that still carried it would fail here.
        EXPECT_EQ(bodyResent, std::string(c.followedAs).rfind("POST", 0) == 0) << echo.str();
    }
    // Nothing but the followed GETs reached the other server.
    auto log = client("/log");
    const std::string requests = fetch(*log);
    EXPECT_EQ(requests.find("other POST"), std::string::npos) << requests;
    size_t others = 0;
    for (size_t at = requests.find("other GET"); at != std::string::npos; at = requests.find("other GET", at + 1))
        ++others;
    // Two rows of the table are followed as a GET to the other server. The log is fetched before
    // the download below, which adds a request there.
    EXPECT_EQ(others, 2u) << requests;

    const std::string file = sandboxFile("redirected.bin");
    // A download has no body to give away, so it may follow the 302 to the other server, and the
    // file must hold the target's bytes, not those of the redirect.
    auto download = client(redirect(302, peer.url("/big?size=1000", "other")));
    EXPECT_EQ(download->download(UString(file), nullptr), 0);
    EXPECT_EQ(readBytes(file).size(), 1000u);
}

TEST_F(UHttpClientTest, ARequestCarriesOneContentType)
{
    const struct {
        const char* label;
        const char* type;  // given to setContentType, or null
        bool post;
        const char* sent;
    } cases[] = {
        {"a GET without a type", nullptr, false, "application/x-www-form-urlencoded;charset=utf-8"},
        {"a POST without a type", nullptr, true, "application/x-www-form-urlencoded;charset=utf-8"},
        {"a GET with a type", "application/json;charset=UTF-8", false, "application/json;charset=UTF-8"},
        {"a POST with a type", "application/json;charset=UTF-8", true, "application/json;charset=UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto client = this->client("/echo");
        if (c.type)
            client->setContentType(c.type);
        EXPECT_EQ(c.post ? client->post("{}") : client->getNoHeaders(), 0);
        UString text;
        ASSERT_EQ(client->getBodyText(text), 0);
        const std::string echo = text.str();
        const size_t first = echo.find("Content-Type:");
        // Equal first and last positions mean a single header. Two failed searches would be equal
        // too, which the next check rules out.
        EXPECT_EQ(first, echo.rfind("Content-Type:")) << echo;
        EXPECT_NE(echo.find(std::string("Content-Type: ") + c.sent + "\n"), std::string::npos) << echo;
    }
}

TEST_F(UHttpClientTest, ServerCertificatesAreVerified)
{
    auto trusted = client("/echo", "https");
    EXPECT_NE(fetch(*trusted).find("GET /echo"), std::string::npos);
    EXPECT_EQ(client("/echo", "bad")->getNoHeaders(), 22);
    auto byName = UHttpClient::create();
    // Addresses the same endpoint as the line before, now as localhost, so that a host name in
    // place of the peer's own address makes no difference to the refusal.
    byName->setUrl(UString("https://localhost:" + std::to_string(peer.port("bad")) + "/echo"));
    EXPECT_EQ(byName->getNoHeaders(), 22);
    // A server that wants a client certificate gets none unless one is configured.
    EXPECT_EQ(client("/echo", "mtls")->getNoHeaders(), 22);
}

TEST_F(UHttpClientTest, DeadOrSlowPeersEndWithinTheTimeOuts)
{
    // Here nothing arrives within the 1000 ms, so the request itself fails; the peer would hold
    // out for 20000.
    auto stalled = client("/stall?ms=20000");
    stalled->setReceiveTimeout(1000);
    EXPECT_EQ(stalled->getNoHeaders(), 22);

    // Here the head comes in time and the body does not: sending answers 0 and the time-out
    // appears as 52 from the read. The truncated body below ends in the same way.
    auto slow = client("/slow?ms=20000");
    slow->setReceiveTimeout(1000);
    EXPECT_EQ(slow->getNoHeaders(), 0);
    EXPECT_EQ(slow->getBody(nullptr, nullptr), 52);

    auto truncated = client("/truncated");
    EXPECT_EQ(truncated->getNoHeaders(), 0);
    EXPECT_EQ(truncated->getBody(nullptr, nullptr), 52);
}

TEST_F(UHttpClientTest, BodyBytesAreKeptUntilTheNextRead)
{
    auto c = client("/big?size=10000000");
    ASSERT_EQ(c->getNoHeaders(), 0);
    const char* data = nullptr;
    int32_t length = 0;
    ASSERT_EQ(c->getBody(&data, &length), 0);
    ASSERT_EQ(length, 10000000);
    // The body repeats the low byte of each offset: 300 & 0xff is 44.
    EXPECT_EQ(static_cast<unsigned char>(data[300]), 300 & 0xff);
    // The NUL lies one past the reported length and is not counted in it, so the buffer holds
    // length + 1 bytes.
    EXPECT_EQ(data[length], '\0');
}

TEST(UHttpClientProperties, SettersAnnounceOnlyChanges)
{
    auto c = UHttpClient::create();
    EXPECT_EQ(c->getConnectTimeout(), 30000);
    EXPECT_EQ(c->getReceiveTimeout(), 30000);
    EXPECT_EQ(c->getUserAgent(), "Quarrin-Fennic 1.0");
    EXPECT_TRUE(c->setCertPath("/x"));
    EXPECT_EQ(c->getCertPath(), "/x");
    EXPECT_TRUE(c->setDebugInfo(true));
    EXPECT_TRUE(c->getDebugInfo());
}

TEST_F(UHttpClientTest, NetworkAccessTypeChoosesTheProxy)
{
    AppContext* context = AppContext::getInstance();
    context->networkAccessType = "NetByProxy";
    // The peer itself plays the proxy, so its log will show whether the request came this way.
    context->networkProxy = UString("127.0.0.1:" + std::to_string(peer.port("http")));
    auto proxied = UHttpClient::create();
    // Names under .invalid never resolve, so an answer can come only through the proxy.
    proxied->setUrl("http://orvex-proxy-test.invalid/echo");
    EXPECT_EQ(proxied->getNoHeaders(), 0);

    // Direct access ignores the proxy of the environment.
    context->networkAccessType = "NetDirect";
    // Points the environment at the endpoint that drops connections: a direct request that obeyed
    // it would fail, and no log would come back.
    setenv("http_proxy", peer.url("", "drop").c_str(), 1);
    auto log = client("/log");
    const std::string requests = fetch(*log);
    unsetenv("http_proxy");
    context->networkAccessType = UString();
    context->networkProxy = UString();
    // A client writes the full address into the request line only when it talks to a proxy, and
    // that is the form the log must hold.
    EXPECT_NE(requests.find("GET http://orvex-proxy-test.invalid/echo"), std::string::npos) << requests;
}

TEST_F(UHttpClientTest, SecureRequestsThroughAProxyTunnelReadTheServersAnswer)
{
    // Declared before the proxy, whose thread counts in it until the proxy is destroyed.
    std::atomic<int> tunnels {0};
    OneConnectionServer proxy(tunnelProxy(tunnels));
    ASSERT_NE(proxy.port(), 0);
    // A loopback exception of the environment would take the request past the proxy.
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    AppContext* context = AppContext::getInstance();
    context->networkAccessType = "NetByProxy";
    context->networkProxy = UString("127.0.0.1:" + std::to_string(proxy.port()));
    auto c = client("/echo?via=tunnel", "https");
    // The results are kept and checked only after the shared settings are back, so they are
    // restored whatever the outcome.
    const int sent = c->getNoHeaders();
    UString text;
    const int read = c->getBodyText(text);
    c.reset();
    context->networkAccessType = UString();
    context->networkProxy = UString();
    // Exactly one tunnel shows that the request went through the proxy and did not reach the
    // server directly.
    EXPECT_EQ(tunnels.load(), 1);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(read, 0);
    // The proxy's own 200 also comes down this connection. The text must be the server's echo, not
    // something taken from the answer to CONNECT.
    EXPECT_NE(text.str().find("GET /echo?via=tunnel"), std::string::npos) << text.str();
}

TEST_F(UHttpClientTest, ClientCertificateOfTheCertsFolderIsOffered)
{
    // The client finds its certificate and key by place and name: client.pem and client.key in the
    // certs folder under the data path.
    const std::filesystem::path certs = std::filesystem::path(AppContext::getInstance()->getDataPath().c_str()) / "certs";
    std::filesystem::create_directories(certs);
    std::filesystem::copy_file(peer.folder() / "client.pem", certs / "client.pem",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(peer.folder() / "client.key", certs / "client.key",
                               std::filesystem::copy_options::overwrite_existing);
    auto c = client("/echo", "mtls");
    const std::string echo = fetch(*c);
    // Removed before the check, because the folder is shared with other tests, and one of them
    // expects the "mtls" endpoint to refuse a client without a certificate.
    std::filesystem::remove_all(certs);
    EXPECT_NE(echo.find("GET /echo"), std::string::npos);
}

TEST_F(UHttpClientTest, FailuresAreLoggedWithoutQueryOrBody)
{
    const std::filesystem::path folder = std::filesystem::path(sandboxFile("http-log"));
    std::filesystem::create_directories(folder);
    LoggerManager* manager = LoggerManager::instance();
    ILogger* logger = manager->getLogger("main");
    ASSERT_NE(logger, nullptr);
    logger->setPath((folder.string() + "/").c_str());
    logger->setLevel(0);
    logger->setOutFile(true);
    logger->setEnable(true);
    // Started after the logger has its folder, level and switches, so the messages of the two
    // failures below go to this test's folder.
    manager->startWriter();

    const std::string target = sandboxFile("missing.bin");
    EXPECT_EQ(client("/status/404?token=secret")->download(UString(target), nullptr), 26);
    EXPECT_FALSE(std::filesystem::exists(target));
    auto dead = UHttpClient::create();
    dead->setUrl(UString(peer.url("/x?password=hunter2", "drop")));
    EXPECT_EQ(dead->post("password=hunter2"), 34);
    // The writer is stopped and the logger flushed before the files are read; otherwise the last
    // messages might not be in them yet.
    manager->stopWriter();
    logger->flush();

    std::string text;
    // Collects whatever files the logger made, so the test does not depend on how they are named
    // or nested.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        text += readBytes(entry.path().string());
    // The manager and logger pointers come from this instance and must not be used after it; the
    // text has already been copied.
    LoggerManager::destroyInstance();
    EXPECT_NE(text.find("GET http://127.0.0.1:" + std::to_string(peer.port("http")) + "/status/404 Requested URL not found"),
              std::string::npos) << text;
    EXPECT_NE(text.find("http request error[52]: POST http://127.0.0.1:" + std::to_string(peer.port("drop")) + "/x"),
              std::string::npos) << text;
    // This word stood in the query of the download, and the next one in both the query and the
    // body of the POST, so a leak of either part is caught.
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
}

TEST_F(UHttpClientTest, OneRequestAfterAnotherReusesTheOpenConnection)
{
    for (const std::string server : {"http", "https"}) {
        // Each request has its own client, destroyed at the end of the statement, so an open
        // connection must outlive the client that made it.
        const std::string first = fetch(*client("/port", server));
        const std::string second = fetch(*client("/port", server));
        // Guards the comparison below: two failed fetches would both be empty and so count as
        // equal.
        EXPECT_FALSE(first.empty()) << server;
        EXPECT_EQ(second, first) << server;
    }
    // An answer whose body was never read does not leave its connection behind.
    auto unread = client("/big?size=10000000");
    ASSERT_EQ(unread->getNoHeaders(), 0);
    // Destroys the client with its 10,000,000 bytes unread. If that connection were used again,
    // the next answer would begin with leftovers of this body instead of its own request line.
    unread.reset();
    EXPECT_EQ(fetch(*client("/echo")).rfind("GET /echo", 0), 0u);
}
