// A small HTTP/HTTPS server on loopback with scripted answers per path, for the
// HTTP client tests. It prints its ports as one line on standard output
// ("http=N https=N bad=N mtls=N other=N drop=N") and stops when standard input
// closes. "other" is a second plain server on another loopback address,
// 127.0.0.2, for requests that must not leave their server: its requests are
// logged with "other " before them.
//
// Options: --cert F --key F          the trusted server certificate (HTTPS)
//          --bad-cert F --bad-key F  a certificate the client must refuse
//          --client-ca F             CA for the server that requires client certificates
//          --root DIR                serves the files below DIR (see below)
//
// Paths (every server):
//   /echo              method, target, headers (one per line) and body
//   /upload            as /echo, then "file: NAME (N bytes)" per part of a multipart form
//   /status/N          answers status N
//   /bytes?type=T&hex=H   answers the bytes H with Content-Type T (none when T is absent)
//   /lastmod[?date=D]  carries Last-Modified: D, else Wed, 21 Oct 2015 07:28:00 GMT
//   /redirect?to=URL[&status=N]   N (302 unless given) to URL, for GET and POST
//   /slow?ms=N         headers at once, the body after N ms
//   /stall?ms=N        no answer at all for N ms
//   /truncated         announces 100000 bytes, sends 10 and drops the connection
//   /big?size=N        N bytes with Content-Length
//   /nolength?size=N   N bytes chunked, without Content-Length
//   /log               the request log: "METHOD path" lines since start
//   /targets           the same with each request's whole target (path and query)
//   /port              the client's port of the connection the request came on
//   /posts             the bodies of the POST requests to files, one per line
//   any other path     with --root: GET and HEAD answer the file of that path below DIR
//                      with its Last-Modified time; POST answers the file's ".post"
//                      twin (404 when there is none), so a page can answer only a form
//
// With --files DIR (a folder the test fills while the peer runs):
//   /files/REL         the file DIR/REL, read at each request, with Last-Modified
//                      from the file's modification time (or the first line of
//                      DIR/REL.date, as it stands, when that file is there); 404
//                      when missing
//   /plain/REL         the same file without Last-Modified
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex g_lock;
std::condition_variable g_stopped;
bool g_stop = false;
std::vector<std::string> g_log;
std::vector<std::string> g_targets;
std::string g_files;
std::vector<std::string> g_posts;
std::string g_root;

// The file below the root for a request path; empty for a path that leaves it.
std::string rootFile(const std::string& path)
{
    if (g_root.empty() || path.find("..") != std::string::npos)
        return std::string();
    return g_root + path;
}

bool serveFile(const std::string& file, httplib::Response& res)
{
    struct stat info {};
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (file.empty() || stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !*in) {
        res.status = 404;
        return false;
    }
    char date[64];
    std::tm utc {};
    gmtime_r(&info.st_mtime, &utc);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    // A date no file can have (or no date at all) comes from a file beside it.
    std::ifstream given(file + ".date", std::ios::binary);
    std::string text;
    if (given && std::getline(given, text))
        res.set_header("Last-Modified", text);
    else
        res.set_header("Last-Modified", date);
    // The body is read as it is sent: files of some hundred megabytes are served
    // without holding them, and a HEAD request reads none of it.
    const size_t size = static_cast<size_t>(info.st_size);
    res.set_content_provider(
        size,
        file.size() > 4 && file.compare(file.size() - 4, 4, ".jsp") == 0 ? "text/html; charset=utf-8"
                                                                         : "application/octet-stream",
        [in](size_t offset, size_t length, httplib::DataSink& sink) {
            char buffer[256 * 1024];
            in->clear();
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
            const std::streamsize got = in->gcount();
            if (got <= 0)
                return false;
            return sink.write(buffer, static_cast<size_t>(got));
        });
    return true;
}

// Waits up to ms, returning early when the peer is stopping.
void pause(long ms)
{
    std::unique_lock<std::mutex> hold(g_lock);
    g_stopped.wait_for(hold, std::chrono::milliseconds(ms), [] { return g_stop; });
}

std::string fromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

long numberParam(const httplib::Request& req, const char* name, long fallback)
{
    return req.has_param(name) ? std::stol(req.get_param_value(name)) : fallback;
}

void provideBytes(httplib::Response& res, size_t size, bool withLength)
{
    static const std::string block = [] {
        std::string b(65536, '\0');
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<char>(i & 0xff);
        return b;
    }();
    if (withLength) {
        res.set_content_provider(size, "application/octet-stream",
            [](size_t offset, size_t length, httplib::DataSink& sink) {
                size_t start = offset % block.size();
                size_t n = std::min(length, block.size() - start);
                return sink.write(block.data() + start, n);
            });
    } else {
        res.set_chunked_content_provider("application/octet-stream",
            [size](size_t offset, httplib::DataSink& sink) {
                if (offset >= size) {
                    sink.done();
                    return true;
                }
                size_t start = offset % block.size();
                size_t n = std::min(size - offset, block.size() - start);
                return sink.write(block.data() + start, n);
            });
    }
}

// Answers a file of the --files folder, dated or not; a name that could leave the
// folder is not found.
void serveFolderFile(const httplib::Request& req, httplib::Response& res, bool dated)
{
    const std::string relative = req.matches[1];
    if (g_files.empty() || relative.empty() || relative[0] == '/' || relative.find("..") != std::string::npos) {
        res.status = 404;
        return;
    }
    if (serveFile(g_files + "/" + relative, res) && !dated)
        res.headers.erase("Last-Modified");
}

void route(httplib::Server& server, const std::string& name)
{
    // Logged on arrival, so that a request is in the log before its answer leaves.
    const std::string mark = name == "other" ? "other " : "";
    server.set_pre_routing_handler([mark](const httplib::Request& req, httplib::Response&) {
        std::lock_guard<std::mutex> hold(g_lock);
        g_log.push_back(mark + req.method + " " + req.path);
        g_targets.push_back(req.method + " " + req.target);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get(R"(/files/(.*))", [](const httplib::Request& req, httplib::Response& res) { serveFolderFile(req, res, true); });
    server.Get(R"(/plain/(.*))", [](const httplib::Request& req, httplib::Response& res) { serveFolderFile(req, res, false); });
    server.Get("/targets", [](const httplib::Request&, httplib::Response& res) {
        std::string out;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            for (const auto& line : g_targets)
                out += line + "\n";
        }
        res.set_content(out, "text/plain");
    });
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        std::string out = req.method + " " + req.target + "\n";
        for (const auto& [name, value] : req.headers)
            out += name + ": " + value + "\n";
        out += "\n" + req.body;
        res.set_content(out, "text/plain; charset=utf-8");
    };
    server.Get("/echo", echo);
    server.Post("/echo", echo);
    // An upload is a multipart form, which the server takes apart: each part is
    // echoed with its file name and size after the request's headers.
    server.Post("/upload", [echo](const httplib::Request& req, httplib::Response& res) {
        echo(req, res);
        for (const auto& [name, part] : req.files)
            res.body += "\nfile: " + part.filename + " (" + std::to_string(part.content.size()) + " bytes)";
    });
    server.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        // A 204 or 304 answer has no body: one would be read as the start of the
        // next answer on the kept-alive connection.
        if (res.status != 204 && res.status != 304)
            res.set_content("status " + std::string(req.matches[1]), "text/plain");
    });
    server.Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
        res.body = fromHex(req.get_param_value("hex"));
        if (req.has_param("type"))
            res.set_header("Content-Type", req.get_param_value("type"));
        res.status = 200;
    });
    server.Get("/lastmod", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Last-Modified",
                       req.has_param("date") ? req.get_param_value("date") : "Wed, 21 Oct 2015 07:28:00 GMT");
        res.set_content("dated", "text/plain");
    });
    auto redirect = [](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(req.get_param_value("to"), static_cast<int>(numberParam(req, "status", 302)));
    };
    server.Get("/redirect", redirect);
    server.Post("/redirect", redirect);
    server.Get("/slow", [](const httplib::Request& req, httplib::Response& res) {
        long ms = numberParam(req, "ms", 1000);
        res.set_chunked_content_provider("text/plain", [ms](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) {
                sink.write("a", 1);
                pause(ms);
                return true;
            }
            sink.write("late", 4);
            sink.done();
            return true;
        });
    });
    server.Get("/stall", [](const httplib::Request& req, httplib::Response& res) {
        pause(numberParam(req, "ms", 10000));
        res.set_content("late", "text/plain");
    });
    server.Get("/truncated", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(100000, "application/octet-stream",
            [](size_t, size_t, httplib::DataSink& sink) {
                sink.write("0123456789", 10);
                return false;  // drops the connection
            });
    });
    server.Get("/big", [](const httplib::Request& req, httplib::Response& res) {
        provideBytes(res, numberParam(req, "size", 1024), true);
    });
    server.Get("/nolength", [](const httplib::Request& req, httplib::Response& res) {
        provideBytes(res, numberParam(req, "size", 1024), false);
    });
    server.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    server.Get("/posts", [](const httplib::Request&, httplib::Response& res) {
        std::string out;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            for (const auto& body : g_posts)
                out += body + "\n";
        }
        res.set_content(out, "text/plain");
    });
    server.Get("/log", [](const httplib::Request&, httplib::Response& res) {
        std::string out;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            for (const auto& line : g_log)
                out += line + "\n";
        }
        res.set_content(out, "text/plain");
    });
    if (g_root.empty())
        return;
    server.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
        serveFile(rootFile(req.path), res);
    });
    server.Post(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> hold(g_lock);
            g_posts.push_back(req.body);
        }
        const std::string file = rootFile(req.path);
        serveFile(file.empty() ? file : file + ".post", res);
    });
}

// A listener that accepts and closes at once: a peer that answers nothing.
int startDropListener(std::thread& worker)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0)
        return 0;
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    worker = std::thread([fd] {
        for (;;) {
            int client = accept(fd, nullptr, nullptr);
            if (client < 0)
                return;
            char buf[4096];
            // Read the request, then close without a word.
            (void)recv(client, buf, sizeof buf, 0);
            close(client);
        }
    });
    return ntohs(addr.sin_port);
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> opt;
    for (int i = 1; i + 1 < argc; i += 2)
        opt[argv[i]] = argv[i + 1];

    if (opt.count("--root"))
        g_root = opt["--root"];
    if (opt.count("--files"))
        g_files = opt["--files"];

    std::vector<std::unique_ptr<httplib::Server>> servers;
    std::vector<std::pair<std::string, int>> ports;
    auto add = [&](const std::string& name, std::unique_ptr<httplib::Server> server) {
        if (!server->is_valid()) {
            std::cerr << "httppeer: " << name << " server not valid\n";
            std::exit(2);
        }
        route(*server, name);
        server->set_tcp_nodelay(true);
        server->set_read_timeout(30, 0);
        int port = server->bind_to_any_port(name == "other" ? "127.0.0.2" : "127.0.0.1");
        ports.emplace_back(name, port);
        servers.push_back(std::move(server));
    };
    add("http", std::make_unique<httplib::Server>());
    if (opt.count("--cert"))
        add("https", std::make_unique<httplib::SSLServer>(opt["--cert"].c_str(), opt["--key"].c_str()));
    if (opt.count("--bad-cert"))
        add("bad", std::make_unique<httplib::SSLServer>(opt["--bad-cert"].c_str(), opt["--bad-key"].c_str()));
    if (opt.count("--client-ca"))
        add("mtls", std::make_unique<httplib::SSLServer>(opt["--cert"].c_str(), opt["--key"].c_str(),
                                                         opt["--client-ca"].c_str()));
    add("other", std::make_unique<httplib::Server>());

    std::thread dropper;
    int dropPort = startDropListener(dropper);

    std::vector<std::thread> threads;
    for (auto& server : servers)
        threads.emplace_back([&server] { server->listen_after_bind(); });

    // Ports are announced once every server listens, so that a stop never comes
    // before its listen loop started.
    for (auto& server : servers) {
        while (!server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string line;
    for (const auto& [name, port] : ports)
        line += name + "=" + std::to_string(port) + " ";
    line += "drop=" + std::to_string(dropPort) + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);

    // Standard input closing (the test ending) stops the peer.
    char buf[256];
    while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
    }
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_stop = true;
    }
    g_stopped.notify_all();
    for (auto& server : servers)
        server->stop();
    // Kept-alive connections of the test would hold the listen loops for seconds;
    // the drop listener stays blocked in accept: the process ends without them.
    std::_Exit(0);
}
