// A stand-in for the maker's REST service on loopback: a primary and a backup
// server, each over HTTP and (with --cert) HTTPS. Every request is answered
// from fixture data with the service's envelope ("flag", "errCode", "errMsg",
// "extinfo"), logged, and on request failed in the ways a client must survive.
//
//   orvex_service_peer [--fixtures DIR]... [--script FILE] [--cert F --key F]
//                      [--commands SOCKET] [--ports FILE]
//   orvex_service_peer --send SOCKET COMMAND
//
// It prints its ports as one line ("primary=N backup=N primary_tls=N
// backup_tls=N push=N push_tls=N") and then reads commands, one per line, from
// standard input; each command's reply ends with a line holding a single ".".
// The peer stops when standard input closes. With --commands it also takes
// commands on a Unix socket at SOCKET, from processes of its own user, with the
// same replies (CommandSocket.h); "--send SOCKET COMMAND" sends one command
// there and prints its reply. With --ports the HTTP servers take the ports
// FILE names ("primary=N backup=N", as an earlier run wrote it) where they are
// free, so that the service keeps its address from run to run; a FILE that
// does not exist yet is written with this run's ports.
//
// The push side is the service's event bus: WebSocket ports, plain ("push") and
// over TLS with the same certificate ("push_tls"), at any path. It logs each
// connection and every frame it receives, and keeps the addresses each
// connection registered ({"type": "register", "address": A}).
//
// Answers. A request for "/api/<path>" (repeated slashes count as one; a path
// outside "/api/" is taken whole) is answered with, in this order:
//   - the text set by an "answer" command for that server or for every server;
//   - while accounts are set, their answer for the account paths
//     (AccountSide.h: logins, activation checks, registrations, activations);
//   - while the identity side is on, its answer for its paths (IdentitySide.h:
//     image codes, SMS codes and QR codes, with their commands);
//   - the file "<path>.json" or else "<path>" of the first fixture folder that
//     has it, as it is stored;
//   - status 404.
// In a text answer, "{{base}}" stands for the base address of the server that
// answers ("http://127.0.0.1:PORT"), and "{{push}}" for the push side's address
// of the same security ("ws://127.0.0.1:PORT", or "wss://" from a TLS server).
// A request whose query has "typeId" (a market category's list) is answered
// first from "<path>/<typeId>", when one of the folders has that and no "answer"
// is set for the path. A market app's detail ("app/listmarketappdetail.rest")
// is answered the same way from "<path>/<key>" by the "key" of its JSON body.
// The method does not matter. A fixture folder with one file per path is all a
// data set needs; a demo data set is just another folder. A fixture whose name
// ends in ".png", ".jpg" or ".gif" is an image: it goes out with its image type
// and a Last-Modified time (1700000000 unless a "modified" command set
// another), and a HEAD request gets its headers alone.
//
// The message list ("message/myreceivemessages.rest") is the answer found as
// above with the messages added by "pushmsg" after its own; when the request's
// JSON body has an "afterdate", message objects whose "displayTime" is before it
// are left out (a message at that very time is in).
// A message's detail ("message/messagedetail.rest") not set by "answer" is the
// fixture's when its "extinfo" has the requested "msgid" as its "id"; else the
// message of that id in the message list (as just said), when it holds one.
// A help article ("history/detail.rest") not set by "answer" is the fixture
// "history/articles/<pk>" for the "pk" of the query, when there is one.
// The identity server's "cas/login" not set by "answer" redirects (302) a request
// with a "token" to its "service" address with "ticket=ST-N-demo" added; without
// a token or a service it answers a sign-in page. A fixture ending in ".html"
// goes out as text/html.
//
// Commands (SERVER is "primary", "backup" or "*"):
//   answer SERVER PATH TEXT    answer PATH with TEXT (the rest of the line)
//   fail SERVER MODE [path=P] [count=N] [status=N] [ms=N] [to=URL]
//       the next N requests (every request without count) of SERVER, or only
//       those for P, fail in MODE:
//         drop     the connection closes without a byte of answer
//         empty    status 200 with an empty body
//         notjson  an HTML page
//         array    a JSON array at the top level
//         slow     the answer comes after ms milliseconds (default 3000)
//         status   the HTTP status N (default 500) with a refusing envelope
//         redirect the status N (307 unless N is a 3xx) to the address given
//                  with to=URL
//         hold     the answer waits until the next "release" command
//   down SERVER                the server's ports refuse connections
//   up SERVER                  the server listens again on the same ports
//   modified PATH SECONDS      the Last-Modified time of an image path, in
//                              seconds since 1970
//   account NAME PASSWORD [OPTIONS]
//                              from now on the stand-in keeps accounts: logins,
//                              activation checks, registrations and activations
//                              are answered by them (AccountSide.h); and a
//                              message call ("message/...") without a
//                              "sessionid" is refused (errCode 10002)
//   release                    lets every answer held so far go
//   searchbyname on|off        while on, the keyword search ("app/searchkey.rest")
//                              not set by "answer" lists only the fixture's
//                              entries whose "name" holds the request's "key"
//                              (letters of either case), as the service does
//   clear                      forgets answers, failures, image times, accounts,
//                              pushed messages and the identity side's codes
//                              (switching it off); every server up, the
//                              search by name off
//   log                        the request log, one line per request:
//                              "SERVER SCHEME METHOD PATH query=NAMES body=KEYS"
//   clearlog                   empties the log and the push log
//   last PATH                  the last request for PATH as one JSON line:
//                              method, server, scheme, path, target (path
//                              and query as sent), query (pairs of
//                              name and decoded value), body, contentType
//                              (every Content-Type line, one per line),
//                              contentLength, userAgent, and the parts of a multipart
//                              form as the server took it apart ("files":
//                              name, filename, contentType, content)
// Push commands:
//   push ADDRESS JSON          sends {"address":A,"body":JSON,"type":"rec"} on
//                              every connection that registered ADDRESS;
//                              replies "sent N"
//   pushmany COUNT ADDRESS JSON
//                              sends the frame of "push" COUNT times, back to
//                              back, on every connection that registered ADDRESS;
//                              replies "sent N" (the connections)
//   pushraw TEXT               sends TEXT (the rest of the line) as it is, as one
//                              text frame, on every connection; replies "sent N"
//   pusherr JSON               sends {"body":JSON,"type":"err"} on every
//                              connection; replies "sent N"
//   pushclose                  closes every connection normally (1000)
//   pushdrop                   ends every connection's transport without a
//                              closing handshake
//   pushdown                   stops listening and drops every connection
//   pushup                     listens again on the same ports
//   pushmsg ADDRESS JSON       adds the message object JSON to the message
//                              list and sends its notice
//                              {"category":0,"message":"<JSON as text>"} to
//                              ADDRESS as "push" does; replies "sent N".
//                              "{{now}}" in JSON is the local time as the
//                              service writes it ("2024-05-04 08:00:00"),
//                              "{{stamp}}" the same in digits only
//   pushlog                    one line per event: milliseconds since the peer
//                              started, the connection's number (from 1; 0 for
//                              a failed handshake), and "open ws|wss RESOURCE",
//                              "text FRAME", "closed CODE" (1006: no closing
//                              handshake) or "failed MESSAGE"
//   after SECONDS ADDRESS COMMAND
//                              runs COMMAND (any command; its reply is dropped)
//                              SECONDS after the first register of ADDRESS,
//                              at once when that time has passed
// A script file given with --script holds commands run before the ports are
// announced (their replies are dropped); lines starting with '#' are notes.
#include "AccountSide.h"
#include "CommandSocket.h"
#include "IdentitySide.h"
#include "PushSide.h"

#include <httplib.h>
#include <json/json.h>

#include <dirent.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Failure {
    std::string server;  // "*" for every server
    std::string mode;
    std::string path;    // empty: every path
    long count = -1;     // -1: without end
    int status = 500;
    long ms = 3000;
    std::string to;  // where a redirect sends the request
};

struct Part {
    std::string name, filename, contentType, content;
};

struct Record {
    std::string server;
    std::string scheme;
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> query;
    std::string body;
    std::string contentType;
    std::string contentLength;
    std::string userAgent;
    std::vector<Part> files;
    std::string target;  // the path and query as the request line had them
};

struct Endpoint {
    std::string server;  // "primary" or "backup"
    bool tls = false;
    int port = 0;
    std::unique_ptr<httplib::Server> http;
    std::thread thread;
};

std::mutex g_lock;  // guards everything below
std::condition_variable g_stopped;
bool g_stop = false;
std::vector<std::string> g_fixtures;
std::map<std::pair<std::string, std::string>, std::string> g_answers;
std::vector<Failure> g_failures;
std::vector<std::string> g_log;
std::map<std::string, Record> g_last;
std::map<std::string, bool> g_down;
std::map<std::string, long long> g_modified;  // image path -> Last-Modified, seconds
std::vector<Json::Value> g_pushedMessages;     // added to the message list, in order
uint64_t g_releases = 0;                       // "release" commands so far
bool g_searchByName = false;                   // "searchbyname on"
constexpr long long kDefaultModified = 1700000000;
std::string g_cert, g_key;
std::vector<std::unique_ptr<Endpoint>> g_endpoints;
std::vector<std::thread> g_finished;  // listen loops of stopped servers

// The text with "{{now}}" as the local time ("2024-05-04 08:00:00", the
// service's time text) and "{{stamp}}" as the same time in digits only.
std::string withNow(std::string text)
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char time[32], stamp[32];
    std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    for (const auto& [name, value] : {std::pair<std::string, std::string> {"{{now}}", time}, {"{{stamp}}", stamp}}) {
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    }
    return text;
}

// Waits up to ms, returning early when the peer is stopping.
void pause(long ms)
{
    std::unique_lock<std::mutex> hold(g_lock);
    g_stopped.wait_for(hold, std::chrono::milliseconds(ms), [] { return g_stop; });
}

// Holds an answer until a "release" command comes after the request arrived.
void waitForRelease(uint64_t releasesAtArrival)
{
    std::unique_lock<std::mutex> hold(g_lock);
    g_stopped.wait(hold, [releasesAtArrival] { return g_stop || g_releases != releasesAtArrival; });
}

bool parseJson(const std::string& text, Json::Value& value)
{
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    return Json::parseFromStream(builder, in, &value, &errors);
}

// With accounts set, a message call ("message/...") without a session is
// refused, as the service refuses a user it does not know.
bool refusedWithoutSession(const std::string& path, const std::string& body)
{
    if (path.rfind("message/", 0) != 0)
        return false;
    if (!account_side::any())
        return false;
    Json::Value value;
    return !parseJson(body, value) || !value.isObject() || !value["sessionid"].isString()
           || value["sessionid"].asString().empty();
}

std::string jsonLine(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

// The message list answer: the pushed messages after the answer's own, without the
// messages before the request's "afterdate".
std::string messageList(const std::string& answer, const std::string& body)
{
    Json::Value envelope, request;
    if (!parseJson(answer, envelope) || !envelope.isObject() || !envelope["extinfo"].isArray())
        return answer;
    std::string after;
    if (parseJson(body, request) && request.isObject() && request["afterdate"].isString())
        after = request["afterdate"].asString();
    std::vector<Json::Value> pushed;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        pushed = g_pushedMessages;
    }
    if (pushed.empty() && after.empty())
        return answer;
    Json::Value list(Json::arrayValue);
    for (const Json::Value& item : envelope["extinfo"])
        list.append(item);
    for (const Json::Value& item : pushed)
        list.append(item);
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& item : list) {
        const bool before = item.isObject() && item["displayTime"].isString() && !after.empty()
                            && item["displayTime"].asString() < after;
        if (!before)
            kept.append(item);
    }
    envelope["extinfo"] = kept;
    return jsonLine(envelope);
}

// The keyword search's answer with only the entries whose name holds the
// request's key, compared without case.
std::string searchByName(const std::string& answer, const std::string& body)
{
    Json::Value envelope, request;
    if (!parseJson(answer, envelope) || !envelope.isObject() || !envelope["extinfo"].isArray())
        return answer;
    auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::string key;
    if (parseJson(body, request) && request.isObject() && request["key"].isString())
        key = lower(request["key"].asString());
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& item : envelope["extinfo"]) {
        if (item.isObject() && item["name"].isString() && lower(item["name"].asString()).find(key) != std::string::npos)
            kept.append(item);
    }
    envelope["extinfo"] = kept;
    return jsonLine(envelope);
}

// The detail answer for the request's "msgid": the fixture's own, or the
// message of that id in the list answer.
std::string messageDetail(const std::string& fixture, const std::string& list, const std::string& body)
{
    Json::Value request, envelope, listed;
    if (!parseJson(body, request) || !request.isObject() || !request["msgid"].isString())
        return fixture;
    const std::string id = request["msgid"].asString();
    if (parseJson(fixture, envelope) && envelope.isObject() && envelope["extinfo"].isObject()
        && envelope["extinfo"]["id"].isString() && envelope["extinfo"]["id"].asString() == id)
        return fixture;
    if (!parseJson(messageList(list, "{}"), listed) || !listed.isObject() || !listed["extinfo"].isArray())
        return fixture;
    for (const Json::Value& item : listed["extinfo"]) {
        if (item.isObject() && item["id"].isString() && item["id"].asString() == id) {
            Json::Value answer(Json::objectValue);
            answer["flag"] = true;
            answer["errCode"] = 0;
            answer["errMsg"] = "";
            answer["extinfo"] = item;
            return jsonLine(answer);
        }
    }
    return fixture;
}

// A name that stays one file name: letters, digits, '-' and '_' only.
bool plainName(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
    }
    return true;
}

std::string relativePath(const std::string& path)
{
    std::string collapsed;
    for (char c : path) {
        if (c == '/' && !collapsed.empty() && collapsed.back() == '/')
            continue;
        collapsed += c;
    }
    if (collapsed.rfind("/api/", 0) == 0)
        return collapsed.substr(5);
    return collapsed.empty() ? collapsed : collapsed.substr(1);
}

std::string readFile(const std::string& path, bool& found)
{
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    std::ostringstream text;
    if (found)
        text << in.rdbuf();
    return text.str();
}

// The answer text of a path for a server; false when there is none.
bool lookUp(const std::string& server, const std::string& path, std::string& text)
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (const std::string& key : {server, std::string("*")}) {
            auto found = g_answers.find({key, path});
            if (found != g_answers.end()) {
                text = found->second;
                return true;
            }
        }
    }
    if (path.empty() || path.find("..") != std::string::npos)
        return false;
    for (const std::string& folder : g_fixtures) {
        for (const std::string& name : {folder + "/" + path + ".json", folder + "/" + path}) {
            bool found = false;
            text = readFile(name, found);
            if (found)
                return true;
        }
    }
    return false;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const auto& name : names)
        out += (out.empty() ? "" : ",") + name;
    return out;
}

std::string bodyKeys(const std::string& body)
{
    if (body.empty())
        return std::string();
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(body);
    if (!Json::parseFromStream(builder, in, &value, &errors) || !value.isObject())
        return "(text)";
    return joined(value.getMemberNames());
}

// The socket of the connection a request came on.
int socketOf(const httplib::Request& req)
{
    if (req.ssl)
        return SSL_get_fd(req.ssl);
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int result = -1;
    while (dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in local {}, remote {};
        socklen_t localLength = sizeof local, remoteLength = sizeof remote;
        if (fd <= 2 || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0
            || getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0)
            continue;
        if (local.sin_family == AF_INET && ntohs(local.sin_port) == req.local_port
            && ntohs(remote.sin_port) == req.remote_port) {
            result = fd;
            break;
        }
    }
    closedir(dir);
    return result;
}

// Ends the connection without a byte of answer.
void drop(const httplib::Request& req)
{
    const int fd = socketOf(req);
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
}

std::string decoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
                   && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The name and value pairs of a request target's query, decoded, in order.
std::vector<std::pair<std::string, std::string>> queryOf(const std::string& target)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    const size_t question = target.find('?');
    if (question == std::string::npos)
        return pairs;
    std::istringstream members(target.substr(question + 1));
    std::string member;
    while (std::getline(members, member, '&')) {
        if (member.empty())
            continue;
        const size_t eq = member.find('=');
        pairs.emplace_back(decoded(member.substr(0, eq)),
                           eq == std::string::npos ? std::string() : decoded(member.substr(eq + 1)));
    }
    return pairs;
}

// The image type of a fixture path, or empty for the service's JSON answers.
std::string imageType(const std::string& path)
{
    const size_t dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    if (extension == "png")
        return "image/png";
    if (extension == "jpg")
        return "image/jpeg";
    if (extension == "gif")
        return "image/gif";
    return std::string();
}

std::string httpDate(long long seconds)
{
    const time_t time = static_cast<time_t>(seconds);
    tm parts {};
    gmtime_r(&time, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

bool takeFailure(const std::string& server, const std::string& path, Failure& taken)
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (auto it = g_failures.begin(); it != g_failures.end(); ++it) {
        if ((it->server != "*" && it->server != server) || (!it->path.empty() && it->path != path))
            continue;
        taken = *it;
        if (it->count > 0 && --it->count == 0)
            g_failures.erase(it);
        return true;
    }
    return false;
}

// Addresses in answers name the server that answers: its ports are chosen at
// start. "{{base}}" and "{{push}}" are replaced.
std::string withAddresses(std::string text, const Endpoint& endpoint)
{
    const std::string base = std::string(endpoint.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(endpoint.port);
    const std::string push = std::string(endpoint.tls ? "wss" : "ws") + "://127.0.0.1:"
                             + std::to_string(push_side::port(endpoint.tls));
    const std::pair<std::string, std::string> places[] = {{"{{base}}", base}, {"{{push}}", push}};
    for (const auto& [name, value] : places) {
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    }
    return text;
}

// Whether an "answer" command set the path's answer for the server.
bool answerSet(const std::string& server, const std::string& path)
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_answers.count({server, path}) || g_answers.count({"*", path});
}

std::string firstQueryValue(const std::string& target, const std::string& name)
{
    for (const auto& [key, value] : queryOf(target))
        if (key == name)
            return value;
    return std::string();
}

void handle(const Endpoint& endpoint, const httplib::Request& req, httplib::Response& res)
{
    const std::string path = relativePath(req.path);
    Record record {endpoint.server, endpoint.tls ? "https" : "http", req.method, req.path, {}, req.body, {}, {}, {}, {},
                   req.target};
    // Every Content-Type line, in order: clients may send more than one.
    for (size_t i = 0; i < req.get_header_value_count("Content-Type"); ++i)
        record.contentType += (i ? "\n" : "") + req.get_header_value("Content-Type", i);
    record.contentLength = req.get_header_value("Content-Length");
    record.userAgent = req.get_header_value("User-Agent");
    for (const auto& [name, part] : req.files)
        record.files.push_back({part.name, part.filename, part.content_type, part.content});
    // The query of the address alone: a form body would add its fields to params.
    std::vector<std::string> names;
    for (const auto& [name, value] : queryOf(req.target)) {
        record.query.emplace(name, value);
        names.push_back(name);
    }
    // A request that came on a connection opened before the server went down
    // is not seen by the service: the connection just ends.
    bool down = false;
    uint64_t releasesAtArrival = 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        releasesAtArrival = g_releases;
        down = g_down[endpoint.server];
        if (!down) {
            g_log.push_back(record.server + " " + record.scheme + " " + req.method + " " + req.path
                            + " query=" + joined(names) + " body=" + bodyKeys(req.body));
            g_last[path] = record;
        }
    }
    if (down) {
        drop(req);
        return;
    }
    const char* json = "application/json;charset=UTF-8";
    Failure failure;
    if (takeFailure(endpoint.server, path, failure)) {
        if (failure.mode == "drop") {
            drop(req);
            return;
        }
        if (failure.mode == "empty") {
            res.set_content("", json);
            return;
        }
        if (failure.mode == "notjson") {
            res.set_content("<html><body>Service unavailable</body></html>", "text/html");
            return;
        }
        if (failure.mode == "array") {
            res.set_content("[{\"flag\":true,\"extinfo\":\"\"}]", json);
            return;
        }
        if (failure.mode == "status") {
            res.status = failure.status;
            res.set_content("{\"flag\":false,\"errCode\":" + std::to_string(failure.status)
                                + ",\"errMsg\":\"status\"}", json);
            return;
        }
        if (failure.mode == "redirect") {
            res.set_redirect(failure.to, failure.status / 100 == 3 ? failure.status : 307);
            return;
        }
        if (failure.mode == "slow")
            pause(failure.ms);
        if (failure.mode == "hold")
            waitForRelease(releasesAtArrival);
    }
    if (refusedWithoutSession(path, req.body)) {
        res.set_content("{\"flag\":false,\"errCode\":10002,\"errMsg\":\"Please sign in first\",\"extinfo\":\"\"}",
                        json);
        return;
    }
    account_side::Reply account;
    if (!answerSet(endpoint.server, path) && account_side::answer(path, req.body, account) && !account.fromFixture) {
        res.set_content(account.text, json);
        return;
    }
    std::string text;
    identity_side::Reply identity;
    if (!answerSet(endpoint.server, path) && identity_side::answer(path, firstQueryValue(req.target, "ts"), req.body, identity)
        && !identity.fromFixture) {
        res.status = identity.status;
        if (identity.contentType.rfind("image/", 0) == 0)
            res.set_content(identity.text, identity.contentType.c_str());
        else
            res.set_content(withAddresses(identity.text, endpoint), identity.contentType.c_str());
        return;
    }
    // The identity server's sign-on of a web page: a request with the user's
    // ticket-granting token is sent on to the page with a service ticket, as the
    // identity server does; one without a token gets its sign-in page.
    if (path == "cas/login" && !answerSet(endpoint.server, path)) {
        const std::string service = firstQueryValue(req.target, "service");
        if (service.empty() || firstQueryValue(req.target, "token").empty()) {
            res.set_content("<html><head><title>Sign in</title></head><body>Sign in first.</body></html>",
                            "text/html");
            return;
        }
        static std::atomic<unsigned> tickets {0};
        res.set_redirect(service + (service.find('?') == std::string::npos ? "?" : "&") + "ticket=ST-"
                             + std::to_string(++tickets) + "-demo",
                         302);
        return;
    }
    // A category's list: "<path>/<typeId>" first, when a fixture folder has one;
    // a market app's detail likewise by the key it asks for.
    std::string typeId = firstQueryValue(req.target, "typeId");
    if (path == "app/listmarketappdetail.rest") {
        Json::Value request;
        typeId = parseJson(req.body, request) && request.isObject() && request["key"].isString()
                     ? request["key"].asString()
                     : std::string();
    }
    const bool plainId = !typeId.empty() && !answerSet(endpoint.server, path) && typeId.find_first_not_of(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
    if ((!plainId || !lookUp(endpoint.server, path + "/" + typeId, text)) && !lookUp(endpoint.server, path, text)) {
        res.status = 404;
        res.set_content("no fixture for " + path, "text/plain");
        return;
    }
    const std::string image = imageType(path);
    if (image.empty()) {
        identity_side::finish(path, req.body, text);
        if (account.fromFixture)
            account_side::finish(path, req.body, text);
        text = withAddresses(text, endpoint);
        if (path == "message/myreceivemessages.rest") {
            text = messageList(text, req.body);
        } else if (path == "message/messagedetail.rest" && !answerSet(endpoint.server, path)) {
            std::string list;
            if (lookUp(endpoint.server, "message/myreceivemessages.rest", list))
                text = messageDetail(text, withAddresses(list, endpoint), req.body);
        } else if (path == "app/searchkey.rest" && !answerSet(endpoint.server, path)) {
            bool byName;
            {
                std::lock_guard<std::mutex> hold(g_lock);
                byName = g_searchByName;
            }
            if (byName)
                text = searchByName(text, req.body);
        } else if (path == "history/detail.rest" && !answerSet(endpoint.server, path)) {
            std::string article;
            const std::string pk = firstQueryValue(req.target, "pk");
            if (plainName(pk) && lookUp(endpoint.server, "history/articles/" + pk, article))
                text = withAddresses(article, endpoint);
        }
        // Pages (the demo's web apps) go out as the documents they are.
        const bool page = path.size() > 5 && path.compare(path.size() - 5, 5, ".html") == 0;
        res.set_content(text, page ? "text/html;charset=UTF-8" : json);
        return;
    }
    long long modified = kDefaultModified;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto found = g_modified.find(path);
        if (found != g_modified.end())
            modified = found->second;
    }
    res.set_header("Last-Modified", httpDate(modified));
    res.set_content(text, image.c_str());
}

bool startEndpoint(Endpoint& endpoint)
{
    if (endpoint.tls)
        endpoint.http = std::make_unique<httplib::SSLServer>(g_cert.c_str(), g_key.c_str());
    else
        endpoint.http = std::make_unique<httplib::Server>();
    httplib::Server& server = *endpoint.http;
    if (!server.is_valid())
        return false;
    auto handler = [&endpoint](const httplib::Request& req, httplib::Response& res) { handle(endpoint, req, res); };
    server.Get(".*", handler);
    server.Post(".*", handler);
    // Small answers go out at once instead of waiting for the ACK of the previous write.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000000);
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(30, 0);
    if (endpoint.port == 0)
        endpoint.port = server.bind_to_any_port("127.0.0.1");
    else if (!server.bind_to_port("127.0.0.1", endpoint.port))
        return false;
    if (endpoint.port <= 0)
        return false;
    endpoint.thread = std::thread([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void stopEndpoint(Endpoint& endpoint)
{
    if (!endpoint.http)
        return;
    endpoint.http->stop();
    // The listen loop ends once its open connections end; it is joined at exit.
    g_finished.push_back(std::move(endpoint.thread));
    // The server object stays alive with its loop: it is kept beside it.
    static std::vector<std::unique_ptr<httplib::Server>> stopped;
    stopped.push_back(std::move(endpoint.http));
}

std::vector<Endpoint*> endpointsOf(const std::string& server)
{
    std::vector<Endpoint*> found;
    for (auto& endpoint : g_endpoints) {
        if (server == "*" || endpoint->server == server)
            found.push_back(endpoint.get());
    }
    return found;
}

void setDown(const std::string& server, bool down)
{
    for (Endpoint* endpoint : endpointsOf(server)) {
        {
            std::lock_guard<std::mutex> hold(g_lock);
            g_down[endpoint->server] = down;
        }
        if (down)
            stopEndpoint(*endpoint);
        else if (!endpoint->http && !startEndpoint(*endpoint))
            std::cerr << "servicepeer: cannot listen again on " << endpoint->port << "\n";
    }
}

// Runs one command; its reply lines (without the closing ".").
std::string run(const std::string& line)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command.empty() || command[0] == '#')
        return std::string();
    if (command == "answer") {
        std::string server, path;
        words >> server >> path;
        std::string text;
        std::getline(words, text);
        if (!text.empty() && text[0] == ' ')
            text.erase(0, 1);
        std::lock_guard<std::mutex> hold(g_lock);
        g_answers[{server, path}] = text;
        return std::string();
    }
    if (command == "fail") {
        Failure failure;
        words >> failure.server >> failure.mode;
        std::string option;
        while (words >> option) {
            const size_t eq = option.find('=');
            const std::string name = option.substr(0, eq);
            const std::string value = eq == std::string::npos ? std::string() : option.substr(eq + 1);
            if (name == "path")
                failure.path = value;
            else if (name == "count")
                failure.count = std::stol(value);
            else if (name == "status")
                failure.status = std::stoi(value);
            else if (name == "ms")
                failure.ms = std::stol(value);
            else if (name == "to")
                failure.to = value;
        }
        std::lock_guard<std::mutex> hold(g_lock);
        g_failures.push_back(failure);
        return std::string();
    }
    if (command == "down" || command == "up") {
        std::string server;
        words >> server;
        setDown(server, command == "down");
        return std::string();
    }
    if (command == "modified") {
        std::string path;
        long long seconds = kDefaultModified;
        words >> path >> seconds;
        std::lock_guard<std::mutex> hold(g_lock);
        g_modified[path] = seconds;
        return std::string();
    }
    if (command == "clear") {
        {
            std::lock_guard<std::mutex> hold(g_lock);
            g_answers.clear();
            g_failures.clear();
            g_modified.clear();
            g_pushedMessages.clear();
            g_searchByName = false;
            ++g_releases;
        }
        g_stopped.notify_all();
        identity_side::clear();
        account_side::clear();
        setDown("*", false);
        return std::string();
    }
    if (command == "searchbyname") {
        std::string state;
        words >> state;
        if (state != "on" && state != "off")
            return "error: searchbyname on|off\n";
        std::lock_guard<std::mutex> hold(g_lock);
        g_searchByName = state == "on";
        return std::string();
    }
    if (command == "release") {
        {
            std::lock_guard<std::mutex> hold(g_lock);
            ++g_releases;
        }
        g_stopped.notify_all();
        return std::string();
    }
    if (command == "pushmsg") {
        std::string address, text;
        words >> address;
        std::getline(words >> std::ws, text);
        Json::Value message;
        if (!parseJson(withNow(text), message) || !message.isObject())
            return "error: the message is not a JSON object\n";
        {
            std::lock_guard<std::mutex> hold(g_lock);
            g_pushedMessages.push_back(message);
        }
        Json::Value notice(Json::objectValue);
        notice["category"] = 0;
        notice["message"] = jsonLine(message);
        std::string reply;
        push_side::command("push", " " + address + " " + jsonLine(notice), reply);
        return reply;
    }
    if (command == "log") {
        std::lock_guard<std::mutex> hold(g_lock);
        std::string out;
        for (const auto& entry : g_log)
            out += entry + "\n";
        return out;
    }
    if (command == "clearlog") {
        {
            std::lock_guard<std::mutex> hold(g_lock);
            g_log.clear();
            g_last.clear();
        }
        push_side::clearLog();
        return std::string();
    }
    if (command == "last") {
        std::string path;
        words >> path;
        std::lock_guard<std::mutex> hold(g_lock);
        auto found = g_last.find(path);
        if (found == g_last.end())
            return "{}\n";
        Json::Value value(Json::objectValue);
        value["method"] = found->second.method;
        value["server"] = found->second.server;
        value["scheme"] = found->second.scheme;
        value["path"] = found->second.path;
        value["target"] = found->second.target;
        value["body"] = found->second.body;
        value["contentType"] = found->second.contentType;
        value["contentLength"] = found->second.contentLength;
        value["userAgent"] = found->second.userAgent;
        value["files"] = Json::Value(Json::arrayValue);
        for (const Part& part : found->second.files) {
            Json::Value file(Json::objectValue);
            file["name"] = part.name;
            file["filename"] = part.filename;
            file["contentType"] = part.contentType;
            file["content"] = part.content;
            value["files"].append(file);
        }
        value["query"] = Json::Value(Json::arrayValue);
        for (const auto& [name, text] : found->second.query) {
            Json::Value pair(Json::arrayValue);
            pair.append(name);
            pair.append(text);
            value["query"].append(pair);
        }
        return jsonLine(value) + "\n";
    }
    std::string rest, reply;
    std::getline(words, rest);
    if (push_side::command(command, rest, reply))
        return reply;
    if (identity_side::command(command, rest, reply))
        return reply;
    if (account_side::command(command, rest, reply))
        return reply;
    return "error: unknown command " + command + "\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--send")
        return command_socket::send(argv[2], argv[3]);
    std::vector<std::string> scripts;
    std::string commandSocket;
    std::string portsFile;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--fixtures")
            g_fixtures.push_back(argv[i + 1]);
        else if (name == "--script")
            scripts.push_back(argv[i + 1]);
        else if (name == "--cert")
            g_cert = argv[i + 1];
        else if (name == "--key")
            g_key = argv[i + 1];
        else if (name == "--commands")
            commandSocket = argv[i + 1];
        else if (name == "--ports")
            portsFile = argv[i + 1];
    }
    std::map<std::string, int> keptPorts;
    if (!portsFile.empty()) {
        std::ifstream in(portsFile);
        std::string pair;
        while (in >> pair) {
            const size_t equals = pair.find('=');
            if (equals != std::string::npos)
                keptPorts[pair.substr(0, equals)] = std::atoi(pair.c_str() + equals + 1);
        }
    }
    for (const std::string& script : scripts) {
        std::ifstream in(script);
        std::string line;
        while (std::getline(in, line))
            run(line);
    }

    for (const char* server : {"primary", "backup"}) {
        for (bool tls : {false, true}) {
            if (tls && g_cert.empty())
                continue;
            auto endpoint = std::make_unique<Endpoint>();
            endpoint->server = server;
            endpoint->tls = tls;
            // A kept port another program holds now: any other.
            const auto kept = keptPorts.find(tls ? std::string(server) + "_tls" : std::string(server));
            if (kept != keptPorts.end() && kept->second > 0) {
                endpoint->port = kept->second;
                if (!startEndpoint(*endpoint))
                    endpoint->port = 0;
            }
            if (endpoint->port == 0 && !startEndpoint(*endpoint)) {
                std::cerr << "servicepeer: " << server << (tls ? " https" : " http") << " server not valid\n";
                return 2;
            }
            g_endpoints.push_back(std::move(endpoint));
        }
    }
    // The commands that "after" runs come on the push side's thread.
    if (!push_side::start(g_cert, g_key, [](const std::string& line) { run(line); })) {
        std::cerr << "servicepeer: push side cannot listen\n";
        return 2;
    }
    std::string ports;
    for (const auto& endpoint : g_endpoints)
        ports += endpoint->server + (endpoint->tls ? "_tls=" : "=") + std::to_string(endpoint->port) + " ";
    if (!portsFile.empty() && keptPorts.empty())
        std::ofstream(portsFile) << ports << "\n";
    ports += "push=" + std::to_string(push_side::port(false)) + " ";
    if (!g_cert.empty())
        ports += "push_tls=" + std::to_string(push_side::port(true)) + " ";
    ports.back() = '\n';
    // Commands of the socket and of standard input run one at a time, as
    // though they came on one input. A socket another stand-in holds stays its
    // own: this one goes on with its standard input alone.
    static std::mutex commandLock;
    if (!commandSocket.empty())
        command_socket::listen(commandSocket, [](const std::string& line) {
            std::lock_guard<std::mutex> hold(commandLock);
            return run(line);
        });
    std::fputs(ports.c_str(), stdout);
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::string reply;
        {
            std::lock_guard<std::mutex> hold(commandLock);
            reply = run(line) + ".\n";
        }
        std::fputs(reply.c_str(), stdout);
        std::fflush(stdout);
    }
    command_socket::remove();
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_stop = true;
    }
    g_stopped.notify_all();
    // Open keep-alive connections would hold the listen loops for seconds: the
    // process ends without waiting for them.
    std::_Exit(0);
}
