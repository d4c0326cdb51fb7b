#pragma once

// The loopback HTTP/HTTPS peer of the HTTP tests (tests/peers/httppeer), with a
// test certificate authority made at test time: "https" serves a certificate of
// that authority (trusted through SSL_CERT_FILE), "bad" a self-signed one that
// must be refused, "mtls" asks for a client certificate of the authority.
#include "TestCertificates.h"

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

extern char** environ;

class HttpTestPeer {
public:
    HttpTestPeer()
    {
        const char* sandbox = std::getenv("ORVEX_TEST_SANDBOX");
        m_folder = std::filesystem::path(sandbox ? sandbox : "/tmp") / "pki";
        test_certificates::make(m_folder);
        setenv("SSL_CERT_FILE", (m_folder / "ca.pem").c_str(), 1);
        start();
    }

    ~HttpTestPeer()
    {
        if (m_input >= 0)
            ::close(m_input);
        if (m_pid > 0) {
            // The peer ends when its input closes; one that does not within 30 s is killed.
            int status = 0;
            for (int i = 0; i < 3000 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
                usleep(10000);
            if (waitpid(m_pid, &status, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
        }
    }

    bool ok() const { return m_ports.count("http") && m_ports.count("https"); }
    int port(const std::string& name) const
    {
        auto found = m_ports.find(name);
        return found == m_ports.end() ? 0 : found->second;
    }
    std::string url(const std::string& path, const std::string& server = "http") const
    {
        const std::string scheme = server == "http" || server == "drop" ? "http" : "https";
        return scheme + "://127.0.0.1:" + std::to_string(port(server)) + path;
    }
    const std::filesystem::path& folder() const { return m_folder; }

private:
    void start()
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
        const std::string program = std::string(ORVEX_PEER_DIR) + "/orvex_http_peer";
        const std::string dir = m_folder.string();
        std::vector<std::string> args = {program, "--cert", dir + "/server.pem", "--key", dir + "/server.key",
                                         "--bad-cert", dir + "/bad.pem", "--bad-key", dir + "/bad.key",
                                         "--client-ca", dir + "/ca.pem"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toPeer[0]);
        ::close(fromPeer[1]);
        m_input = toPeer[1];
        fcntl(m_input, F_SETFD, FD_CLOEXEC);
        std::string line;
        char c;
        while (::read(fromPeer[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(fromPeer[0]);
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            const size_t eq = word.find('=');
            if (eq != std::string::npos)
                m_ports[word.substr(0, eq)] = std::atoi(word.c_str() + eq + 1);
        }
    }

    std::filesystem::path m_folder;
    pid_t m_pid = -1;
    int m_input = -1;
    std::map<std::string, int> m_ports;
};
