#pragma once

// The stand-in of the maker's REST service (tests/peers/servicepeer) as a test
// sees it: a primary and a backup server over HTTP and HTTPS (with a test
// certificate authority that the process trusts), answering from the shared
// fixture folder and from a folder of the test's own, driven by commands.
#include "TestCertificates.h"
#include "UJsonDocument.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

// One part of a multipart form, as the peer took it apart.
struct PeerPart {
    std::string name, filename, contentType, content;
};

// One request as the peer saw it.
struct PeerRequest {
    std::string method, server, scheme, path, contentType, contentLength, body;
    std::map<std::string, std::string> query;  // decoded values
    std::vector<PeerPart> files;
};

class ServiceTestPeer {
public:
    // `fixtures`: a folder whose files win over the shared fixtures (may be empty).
    explicit ServiceTestPeer(const std::filesystem::path& fixtures = {})
    {
        const std::filesystem::path pki = test_certificates::trusted();
        const std::string program = std::string(ORVEX_PEER_DIR) + "/orvex_service_peer";
        std::vector<std::string> args = {program, "--cert", (pki / "server.pem").string(), "--key",
                                         (pki / "server.key").string()};
        if (!fixtures.empty())
            args.insert(args.end(), {"--fixtures", fixtures.string()});
        args.insert(args.end(), {"--fixtures", std::string(ORVEX_SOURCE_DIR) + "/tests/peers/servicepeer/fixtures"});
        start(program, args);
    }

    ~ServiceTestPeer()
    {
        if (m_input >= 0)
            ::close(m_input);
        if (m_output >= 0)
            ::close(m_output);
        if (m_pid > 0) {
            int status = 0;
            for (int i = 0; i < 3000 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
                usleep(10000);
            if (waitpid(m_pid, &status, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
        }
    }

    bool ok() const { return port("primary") && port("backup") && port("primary_tls") && port("backup_tls"); }
    int port(const std::string& name) const
    {
        auto found = m_ports.find(name);
        return found == m_ports.end() ? 0 : found->second;
    }
    // The base address of a server: "primary", "backup", "primary_tls", "backup_tls".
    std::string base(const std::string& server) const
    {
        const bool tls = server.size() > 4 && server.compare(server.size() - 4, 4, "_tls") == 0;
        return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port(server));
    }

    // Runs a command of the peer; its reply lines.
    std::string command(const std::string& line)
    {
        const std::string text = line + "\n";
        if (::write(m_input, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return "error: peer gone";
        std::string reply, current;
        char c;
        while (::read(m_output, &c, 1) == 1) {
            if (c != '\n') {
                current += c;
                continue;
            }
            if (current == ".")
                return reply;
            reply += current + "\n";
            current.clear();
        }
        return reply + "error: peer gone";
    }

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
        request.contentType = text("contentType");
        request.contentLength = text("contentLength");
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
    void start(const std::string& program, std::vector<std::string>& args)
    {
        int toPeer[2], fromPeer[2];
        ASSERT_EQ(pipe(toPeer), 0);
        ASSERT_EQ(pipe(fromPeer), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
        posix_spawn_file_actions_addclose(&actions, toPeer[1]);
        posix_spawn_file_actions_addclose(&actions, fromPeer[0]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toPeer[0]);
        ::close(fromPeer[1]);
        m_input = toPeer[1];
        m_output = fromPeer[0];
        fcntl(m_input, F_SETFD, FD_CLOEXEC);
        fcntl(m_output, F_SETFD, FD_CLOEXEC);
        std::string line;
        char c;
        while (::read(m_output, &c, 1) == 1 && c != '\n')
            line += c;
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            const size_t eq = word.find('=');
            if (eq != std::string::npos)
                m_ports[word.substr(0, eq)] = std::atoi(word.c_str() + eq + 1);
        }
    }

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::map<std::string, int> m_ports;
};
