#pragma once

// A test certificate authority made with openssl at test time, and server and
// client certificates of it for 127.0.0.1 and localhost. The authority becomes
// the trusted one of the process through SSL_CERT_FILE.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace test_certificates {

inline void run(const std::string& command)
{
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    ASSERT_EQ(rc, 0) << command;
}

// Makes in `folder`: ca.pem/ca.key, server.pem/server.key and client.pem/client.key
// signed by the authority, other.pem/other.key signed by it for another name only
// ("push.example.test"), and bad.pem/bad.key self-signed (a certificate to refuse).
inline void make(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    const std::string dir = folder.string();
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::FILE* ext = std::fopen((folder / "ext.cnf").c_str(), "w");
    ASSERT_NE(ext, nullptr);
    std::fputs("subjectAltName=IP:127.0.0.1,DNS:localhost\n", ext);
    std::fclose(ext);
    run("openssl req -x509" + ec + " -keyout " + dir + "/ca.key -out " + dir
        + "/ca.pem -days 2 -subj /CN=OrvexTestCA");
    for (const std::string name : {"server", "client"}) {
        run("openssl req" + ec + " -keyout " + dir + "/" + name + ".key -out " + dir + "/" + name
            + ".csr -subj /CN=localhost");
        run("openssl x509 -req -in " + dir + "/" + name + ".csr -CA " + dir + "/ca.pem -CAkey " + dir
            + "/ca.key -CAcreateserial -days 2 -out " + dir + "/" + name + ".pem -extfile " + dir + "/ext.cnf");
    }
    std::FILE* otherExt = std::fopen((folder / "other.cnf").c_str(), "w");
    ASSERT_NE(otherExt, nullptr);
    std::fputs("subjectAltName=DNS:push.example.test\n", otherExt);
    std::fclose(otherExt);
    run("openssl req" + ec + " -keyout " + dir + "/other.key -out " + dir + "/other.csr -subj /CN=push.example.test");
    run("openssl x509 -req -in " + dir + "/other.csr -CA " + dir + "/ca.pem -CAkey " + dir
        + "/ca.key -CAcreateserial -days 2 -out " + dir + "/other.pem -extfile " + dir + "/other.cnf");
    run("openssl req -x509" + ec + " -keyout " + dir + "/bad.key -out " + dir
        + "/bad.pem -days 2 -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1");
}

// Makes the certificates once per test program in the sandbox's "pki" folder and
// trusts the authority; answers the folder.
inline std::filesystem::path trusted()
{
    const char* sandbox = std::getenv("ORVEX_TEST_SANDBOX");
    const std::filesystem::path folder = std::filesystem::path(sandbox ? sandbox : "/tmp") / "pki";
    if (!std::filesystem::exists(folder / "bad.pem"))
        make(folder);
    setenv("SSL_CERT_FILE", (folder / "ca.pem").c_str(), 1);
    return folder;
}

} // namespace test_certificates
