#pragma once

// The loopback HTTP/HTTPS peer of the HTTP tests (tests/peers/httppeer), with a
// test certificate authority made at test time: "https" serves a certificate of
// that authority (trusted through SSL_CERT_FILE), "bad" a self-signed one that
// must be refused, "mtls" asks for a client certificate of the authority.
#include "PeerProcess.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

    bool ok() const { return port("http") && port("https") && port("other"); }
    int port(const std::string& name) const { return m_process.port(name); }
    // "other" is a plain server on another loopback address, 127.0.0.2.
    std::string url(const std::string& path, const std::string& server = "http") const
    {
        const bool plain = server == "http" || server == "drop" || server == "other";
        const std::string host = server == "other" ? "127.0.0.2" : "127.0.0.1";
        return std::string(plain ? "http" : "https") + "://" + host + ":" + std::to_string(port(server)) + path;
    }
    const std::filesystem::path& folder() const { return m_folder; }

private:
    void start()
    {
        const std::string dir = m_folder.string();
        ASSERT_TRUE(m_process.start({std::string(ORVEX_PEER_DIR) + "/orvex_http_peer", "--cert", dir + "/server.pem",
                                     "--key", dir + "/server.key", "--bad-cert", dir + "/bad.pem", "--bad-key",
                                     dir + "/bad.key", "--client-ca", dir + "/ca.pem"}));
    }

    std::filesystem::path m_folder;
    PeerProcess m_process;
};
