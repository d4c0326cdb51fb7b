#pragma once

// The stand-in of the maker's REST service (tests/peers/servicepeer) as a test
// sees it: a primary and a backup server over HTTP and HTTPS (with a test
// certificate authority that the process trusts), answering from the shared
// fixture folder and from a folder of the test's own, and the push side's
// WebSocket ports, driven by commands.
#include "Eventually.h"
#include "PeerProcess.h"
#include "TestCertificates.h"
#include "UJsonDocument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// One part of a multipart form, as the peer took it apart.
struct PeerPart {
    std::string name, filename, contentType, content;
};

// One request as the peer saw it.
struct PeerRequest {
    std::string method, server, scheme, path, contentType, contentLength, userAgent, body;
    std::string target;  // path and query as sent
    std::map<std::string, std::string> query;  // decoded values
    std::vector<PeerPart> files;
};

class ServiceTestPeer {
public:
    // `fixtures`: a folder whose files win over the shared fixtures (may be empty).
    // `certificate`: the name of the test certificate its TLS ports present.
    explicit ServiceTestPeer(const std::filesystem::path& fixtures = {}, const std::string& certificate = "server")
    {
        const std::filesystem::path pki = test_certificates::trusted();
        const std::string program = std::string(ORVEX_PEER_DIR) + "/orvex_service_peer";
        std::vector<std::string> args = {program, "--cert", (pki / (certificate + ".pem")).string(), "--key",
                                         (pki / (certificate + ".key")).string()};
        if (!fixtures.empty())
            args.insert(args.end(), {"--fixtures", fixtures.string()});
        args.insert(args.end(), {"--fixtures", std::string(ORVEX_SOURCE_DIR) + "/tests/peers/servicepeer/fixtures"});
        EXPECT_TRUE(m_process.start(args));
    }

    bool ok() const { return port("primary") && port("backup") && port("primary_tls") && port("backup_tls"); }
    int port(const std::string& name) const { return m_process.port(name); }
    // The base address of a server: "primary", "backup", "primary_tls", "backup_tls".
    std::string base(const std::string& server) const
    {
        const bool tls = server.size() > 4 && server.compare(server.size() - 4, 4, "_tls") == 0;
        return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port(server));
    }

    // The push side's address: "ws://127.0.0.1:PORT", or "wss://" over TLS.
    std::string pushBase(bool tls = false) const
    {
        return std::string(tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port(tls ? "push_tls" : "push"));
    }

    // Runs a command of the peer; its reply lines.
    std::string command(const std::string& line)
    {
        if (!m_process.writeLine(line))
            return "error: peer gone";
        std::string reply, current;
        while (m_process.readLine(current)) {
            if (current == ".")
                return reply;
            reply += current + "\n";
        }
        return reply + "error: peer gone";
    }

    // Stops and resumes the whole peer: nothing it serves answers meanwhile.
    // Stops the stand-in, and returns once every thread of it has stopped: a
    // stop takes effect a moment after it is sent, and on a busy machine a
    // thread still running meanwhile would answer what comes next.
    void freeze()
    {
        kill(m_process.pid(), SIGSTOP);
        const std::filesystem::path tasks = "/proc/" + std::to_string(m_process.pid()) + "/task";
        ASSERT_TRUE(eventually([&] {
            std::error_code error;
            for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
                std::ifstream stat(task.path() / "stat");
                std::string line;
                std::getline(stat, line);
                // The state follows the command name in parentheses.
                const size_t close = line.rfind(')');
                if (close == std::string::npos || close + 2 >= line.size())
                    return false;
                const char state = line[close + 2];
                if (state != 'T' && state != 't')
                    return false;
            }
            return !error;
        }));
    }
    void thaw() { kill(m_process.pid(), SIGCONT); }

    void answer(const std::string& path, const std::string& text, const std::string& server = "*")
    {
        command("answer " + server + " " + path + " " + text);
    }
    void fail(const std::string& server, const std::string& mode, const std::string& options = "")
    {
        command("fail " + server + " " + mode + (options.empty() ? "" : " " + options));
    }
    // The Last-Modified time of an image path, in seconds since 1970.
    void modified(const std::string& path, long long seconds)
    {
        command("modified " + path + " " + std::to_string(seconds));
    }
    // The request log lines.
    std::vector<std::string> log()
    {
        std::vector<std::string> lines;
        std::istringstream in(command("log"));
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }
    // The last request for a path as a JSON line (method, server, scheme, path, query, body).
    std::string last(const std::string& path) { return command("last " + path); }
    PeerRequest lastRequest(const std::string& path)
    {
        PeerRequest request;
        auto document = UJsonDocument::create();
        if (!document->parse(UString(last(path))))
            return request;
        UJsonObject* root = document->getRootObject();
        if (!root)
            return request;
        auto text = [root](const char* name) { return root->get(UString(name)).toString().str(); };
        request.method = text("method");
        request.server = text("server");
        request.scheme = text("scheme");
        request.path = text("path");
        request.target = text("target");
        request.contentType = text("contentType");
        request.contentLength = text("contentLength");
        request.userAgent = text("userAgent");
        request.body = text("body");
        if (UJsonArray* files = UJsonItem::asArray(root->get("files"))) {
            for (const UValue& member : *files) {
                if (UJsonObject* part = UJsonItem::asObject(member)) {
                    auto field = [part](const char* name) { return part->get(UString(name)).toString().str(); };
                    request.files.push_back({field("name"), field("filename"), field("contentType"), field("content")});
                }
            }
        }
        if (UJsonArray* query = UJsonItem::asArray(root->get("query"))) {
            for (const UValue& member : *query) {
                UJsonArray* pair = UJsonItem::asArray(member);
                if (pair && pair->size() == 2)
                    request.query[pair->get(0).toString().str()] = pair->get(1).toString().str();
            }
        }
        return request;
    }

private:
    PeerProcess m_process;
};
