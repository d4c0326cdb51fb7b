#pragma once

// Helpers of the catalogue tests: a clean work directory, descriptor texts, a small
// image, and the HTTP stand-in serving a folder that the test fills.
#include "AppContext.h"
#include "AppTestSupport.h"
#include "PeerProcess.h"
#include "ServiceTestPeer.h"
#include "TestFiles.h"
#include "UHttpClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace catalogue_test {

inline std::filesystem::path workPath()
{
    return AppContext::getInstance(true)->getWorkPath().str();
}

// Empties what the catalogue reads and writes in the work directory, so that every
// test starts from a fresh installation.
inline void clearWorkDirectory()
{
    const std::filesystem::path work = workPath();
    for (const char* name : {"apps", "users", "exts", "downloads", "temp/downloads", "Orvex.db", "Orvex.db-journal"})
        std::filesystem::remove_all(work / name);
}

// An app descriptor with one start profile that fits every system.
inline std::string descriptor(const std::string& id, const std::string& extra = "",
                              const std::string& rootAttributes = "", const std::string& entry = "exe")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<app" + rootAttributes + ">\n  <name>" + id
           + " app</name>\n  <id>" + id + "</id>\n" + extra + "  <start><profile><" + entry
           + " main=\"/opt/" + id + "/run\"/></profile></start>\n</app>\n";
}

// A descriptor whose only start profile is for another system.
inline std::string foreignDescriptor(const std::string& id)
{
    return "<app><name>" + id + "</name><id>" + id
           + "</id><start><profile><match><os family=\"windows\"/></match><exe main=\"c:/x.exe\"/></profile></start></app>";
}

// A plug-in descriptor ("ext.esc").
inline std::string pluginDescriptor(const std::string& id)
{
    return "<ext><exttype>java</exttype><name>" + id + "</name><id>" + id
           + "</id><Orvex version=\"1\"/><start><profile><java main=\"p.Main\"/></profile></start></ext>";
}

// A 2x2 red PNG image.
inline std::string pngBytes()
{
    static const unsigned char bytes[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x11, 0x49,
        0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x84, 0x19, 0x60, 0x0c, 0x00, 0x47, 0xca, 0x07,
        0xf9, 0x67, 0x59, 0x6e, 0xb7, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The HTTP stand-in (tests/peers/httppeer) serving the test's folder: "/files/REL"
// with Last-Modified from the file's time, "/plain/REL" without.
class DescriptorServer {
public:
    // Serves a folder of its own, emptied first (apart from the test's fresh folder,
    // which the test may empty again).
    DescriptorServer()
        : m_folder(servedFolder())
    {
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        EXPECT_TRUE(m_process.start({std::string(ORVEX_PEER_DIR) + "/orvex_http_peer", "--files", m_folder.string()}));
    }

    bool ok() const { return m_process.port("http") != 0; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_process.port("http")); }
    // A server of the same stand-in that takes each request and closes without a word.
    std::string silentBase() const { return "http://127.0.0.1:" + std::to_string(m_process.port("drop")); }
    // The same server by a host name without a dot.
    std::string localhostBase() const { return "http://localhost:" + std::to_string(m_process.port("http")); }
    std::string url(const std::string& relative) const { return base() + "/files/" + relative; }
    std::string plainUrl(const std::string& relative) const { return base() + "/plain/" + relative; }

    void put(const std::string& relative, const std::string& bytes) const
    {
        test_files::writeBytes(m_folder / relative, bytes);
    }
    void setTime(const std::string& relative, std::time_t seconds) const
    {
        std::filesystem::last_write_time(
            m_folder / relative,
            std::filesystem::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(seconds)));
    }
    const std::filesystem::path& folder() const { return m_folder; }

    // Every request so far as "METHOD target" (path with its query).
    std::vector<std::string> targets() const
    {
        uptr<UHttpClient> client = UHttpClient::create();
        client->setUrl(UString(base() + "/targets"));
        UString text;
        if (client->get({}) != 0 || client->getBodyText(text) != 0)
            return {};
        std::vector<std::string> lines;
        std::istringstream in(text.str());
        std::string line;
        while (std::getline(in, line))
            if (line != "GET /targets")
                lines.push_back(line);
        return lines;
    }

private:
    static std::filesystem::path servedFolder()
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        return test_files::sandbox() / "served" / (std::string(info->test_suite_name()) + "." + info->name());
    }

    std::filesystem::path m_folder;
    PeerProcess m_process;
};

// The statistics address of the service stand-in, and its accepting answer.
inline const char* const kUsagePath = "statistics/statisticsinfo.rest";
inline const char* const kUsageAccepted = R"({"flag":true,"errCode":0,"errMsg":"","extinfo":true})";

// Sends the catalogue's queued usage records to the stand-in (which must accept them,
// see kUsageAccepted) and answers the app ids of those of the operation, in order.
inline std::vector<std::string> sentUsageIds(ServiceTestPeer& peer, int operation)
{
    EXPECT_TRUE(AppManager::getInstance()->uploadUsageRecords());
    const std::string body = peer.lastRequest(kUsagePath).body;
    static const std::regex record(R"re(\{"id":"([^"]*)"[^}]*"operationType":(\d+))re");
    std::vector<std::string> ids;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), record); it != std::sregex_iterator(); ++it)
        if (std::stoi((*it)[2]) == operation)
            ids.push_back((*it)[1]);
    return ids;
}

} // namespace catalogue_test
