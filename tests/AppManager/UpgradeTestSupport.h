#pragma once

// Helpers of the self-upgrade tests: signing keys made with the openssl command, tiny
// programs that carry a product version, and the HTTP stand-in serving a folder over
// https with the test certificate authority.
#include "AppContext.h"
#include "PeerProcess.h"
#include "TestCertificates.h"
#include "TestFiles.h"
#include "UHttpClient.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace upgrade_test {

inline bool run(const std::string& command)
{
    return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

// The folder of the program's signing keys: "rsa", "ec" and "other" (another RSA
// key), each as NAME.key (private, PEM) and NAME.pub (the public key's DER as one
// line of base64). Made once per test program.
inline std::filesystem::path keyFolder()
{
    const std::filesystem::path folder = test_files::sandbox() / "upgrade-keys";
    if (std::filesystem::exists(folder / "other.pub"))
        return folder;
    std::filesystem::create_directories(folder);
    const std::string dir = folder.string();
    const std::pair<const char*, const char*> kinds[] = {
        {"rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"},
        {"ec", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"},
        {"other", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"},
    };
    for (const auto& [name, options] : kinds) {
        const std::string key = dir + "/" + name;
        EXPECT_TRUE(run("openssl genpkey " + std::string(options) + " -out " + key + ".key"));
        EXPECT_TRUE(run("openssl pkey -in " + key + ".key -pubout -outform DER | base64 -w0 > " + key + ".pub"));
    }
    return folder;
}

// The public key of a name as the setting "UpgradePublicKey" holds it.
inline std::string publicKey(const std::string& name)
{
    return test_files::readBytes(keyFolder() / (name + ".pub"));
}

// Writes the file's detached signature (SHA-256) by the named key to `signature`.
inline void sign(const std::filesystem::path& file, const std::string& key, const std::filesystem::path& signature)
{
    EXPECT_TRUE(run("openssl dgst -sha256 -sign " + (keyFolder() / (key + ".key")).string() + " -out "
                    + signature.string() + " " + file.string()));
}

// A tiny program that carries the product version as a built program does, in its
// version marker; `filler` bytes make it as big as a test needs.
inline std::string program(const std::string& version, size_t filler = 0)
{
    std::string bytes = "#!/bin/sh\nexit 0\n";
    bytes += std::string(filler, 'x');
    bytes += '\0';
    bytes += "@(#)OrvexProductVersion:" + version;
    bytes += '\0';
    return bytes;
}

// The HTTP stand-in (tests/peers/httppeer) serving a folder of the test's own over
// http and https: "/files/REL".
class ReleaseServer {
public:
    explicit ReleaseServer(const std::filesystem::path& folder)
        : m_folder(folder)
    {
        std::filesystem::create_directories(m_folder);
        const std::filesystem::path pki = test_certificates::trusted();
        EXPECT_TRUE(m_process.start({std::string(ORVEX_PEER_DIR) + "/orvex_http_peer", "--cert",
                                     (pki / "server.pem").string(), "--key", (pki / "server.key").string(),
                                     "--files", m_folder.string()}));
    }

    bool ok() const { return m_process.port("http") != 0 && m_process.port("https") != 0; }
    std::string url(const std::string& relative, bool https = true) const
    {
        return std::string(https ? "https" : "http") + "://127.0.0.1:"
               + std::to_string(m_process.port(https ? "https" : "http")) + "/files/" + relative;
    }
    std::filesystem::path path(const std::string& relative) const { return m_folder / relative; }

    // Serves the bytes under the name, with their signature by `key` ("" for none)
    // under the name + ".sig".
    void put(const std::string& relative, const std::string& bytes, const std::string& key) const
    {
        test_files::writeBytes(path(relative), bytes);
        std::filesystem::remove(path(relative + ".sig"));
        if (!key.empty())
            sign(path(relative), key, path(relative + ".sig"));
    }

    // The GET requests so far, as their paths.
    std::vector<std::string> gets() const
    {
        uptr<UHttpClient> client = UHttpClient::create();
        client->setUrl(UString("http://127.0.0.1:" + std::to_string(m_process.port("http")) + "/log"));
        UString text;
        if (client->get({}) != 0 || client->getBodyText(text) != 0)
            return {};
        std::vector<std::string> lines;
        std::istringstream in(text.str());
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("GET /files/", 0) == 0)
                lines.push_back(line.substr(4));
        return lines;
    }

private:
    std::filesystem::path m_folder;
    PeerProcess m_process;
};

// The number of lines the text holds with the level ERROR.
inline int errorLines(const std::string& log)
{
    int count = 0;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line))
        count += line.find(" ERROR ") != std::string::npos || line.find("[ERROR]") != std::string::npos;
    return count;
}

} // namespace upgrade_test
