// Start-up loading of installed apps: AppManager::loadApps over N app folders of the
// work directory (the installed "app.esc" and the client's "client.esc", its 48x48 icon
// and "logo.png" each) and N rows of the user-app table, as a user with thousands of
// apps meets it when the program starts. The anchor, timed in the same run, is the
// floor of that work: reading the same descriptor files and the user's rows, nothing
// more.
// Prints both times, the load's peak memory, and "ratio: X" (ours over the anchor).
// Run by hand: build/bench/bench_app_loading [apps] [rounds]
#include "App.h"
#include "AppContext.h"
#include "BenchFiles.h"
#include "AppManager.h"
#include "UImageManager.h"
#include "USQLite.h"
#include "UserAppDao.h"
#include "UserAppManager.h"
#include "Util.h"

#include <sys/resource.h>
#include <zlib.h>

#include <ctime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Processor time of the process, every thread of the load included: on a busy machine
// the wall time also counts the waits for a processor, this does not.
double processorSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long peakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long currentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

void appendChunk(std::string& png, const char* type, const std::string& data)
{
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(static_cast<char>((length >> shift) & 0xff));
    const std::string body = std::string(type, 4) + data;
    png += body;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(static_cast<char>((crc >> shift) & 0xff));
}

// A 48x48 RGBA image with a gradient, as an app's tile icon.
std::string iconPng()
{
    const int side = 48;
    std::string raw;
    for (int y = 0; y < side; ++y) {
        raw.push_back('\0');
        for (int x = 0; x < side; ++x) {
            raw.push_back(static_cast<char>(x * 5));
            raw.push_back(static_cast<char>(y * 5));
            raw.push_back(static_cast<char>(128));
            raw.push_back(static_cast<char>(255));
        }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(size);
    std::string header = {0, 0, 0, side, 0, 0, 0, side, 8, 6, 0, 0, 0};
    std::string png = "\x89PNG\r\n\x1a\n";
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", "");
    return png;
}

// An installed app's client descriptor, about 2 KB, as the installer writes it.
std::string clientDescriptor(int index)
{
    const std::string id = "app" + std::to_string(index);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<app codebase=\"http://apps.example.test/" + id
                       + "/\" byversion=\"true\">\n"
                         "  <name lang=\"zh-Hans\">应用 " + std::to_string(index) + "</name>\n"
                         "  <name lang=\"EN\">App " + std::to_string(index) + "</name>\n"
                         "  <description lang=\"zh-Hans\">企业应用客户端</description>\n"
                         "  <description lang=\"EN\">The enterprise client of department " + std::to_string(index % 40)
                       + "</description>\n  <id>" + id + "</id>\n  <serverId>" + std::to_string(100000 + index)
                       + "</serverId>\n  <version>6.5." + std::to_string(index % 10)
                       + "</version>\n  <category>JAVA</category>\n  <openMode>embed</openMode>\n"
                         "  <address>http://apps.example.test/" + id + "/</address>\n  <icon>icon.png</icon>\n"
                         "  <enterprise>Example Ltd</enterprise>\n  <sso>false</sso>\n  <ipv6>false</ipv6>\n"
                         "  <autoUpdate>true</autoUpdate>\n  <resources>\n";
    for (int jar = 0; jar < 12; ++jar)
        text += "    <jar href=\"lib/part" + std::to_string(jar) + ".jar\" version=\"6.5\" digest=\"0f3c" + std::to_string(jar)
                + "\" sharable=\"true\" file=\"lib/part" + std::to_string(jar) + ".jar\"/>\n";
    text += "  </resources>\n  <start>\n    <profile>\n      <java main=\"com.example." + id
            + ".Main\">\n        <args commandline=\"-user {username} -server books\"/>\n      </java>\n"
              "    </profile>\n  </start>\n</app>\n";
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

    // A work directory of its own, as the tests have.
    const std::filesystem::path root = bench_files::isolatedRoot("orvex-bench-app-loading");

    const std::filesystem::path work = AppContext::getInstance(true)->getWorkPath().str();
    const std::string icon = iconPng();
    std::vector<std::string> descriptors;
    for (int i = 0; i < count; ++i) {
        const std::filesystem::path folder = work / "apps" / ("app" + std::to_string(i));
        std::filesystem::create_directories(folder);
        // The installed copy beside the client's: a Java app's start-up reads it back.
        std::ofstream(folder / "app.esc", std::ios::binary) << clientDescriptor(i);
        std::ofstream(folder / "client.esc", std::ios::binary) << clientDescriptor(i);
        // The icon the descriptor names, and the folder's picture the installer made of it.
        std::ofstream(folder / "icon.png", std::ios::binary) << icon;
        std::ofstream(folder / "logo.png", std::ios::binary) << icon;
        descriptors.push_back((folder / "app.esc").string());
        descriptors.push_back((folder / "client.esc").string());
    }
    {
        UserAppDao dao;
        dao.createTable();
    }
    {
        // One transaction for the set-up rows; the program adds them one by one over time.
        uptr<USQLite> database = USQLite::create(UString((work / "Orvex.db").string()));
        UString error;
        database->exec(UString("BEGIN"), error);
        for (int i = 0; i < count; ++i)
            database->exec(UString("insert into UserApps (appid, userid, status) values (?, 'anonymous', 0)"),
                           {UValue(UString("app" + std::to_string(i)))}, error);
        database->exec(UString("COMMIT"), error);
    }

    std::vector<double> anchorTimes, oursTimes, oursProcessor;
    long loadPeak = 0, loadGrowth = 0;
    size_t listed = 0;
    for (int round = 0; round < rounds; ++round) {
        // The anchor: the same descriptor files (both of each app) and the user's rows,
        // read and dropped.
        auto start = Clock::now();
        size_t bytes = 0;
        std::vector<UString> ids;
        UserAppManager::getInstance()->getUserApps("anonymous", ids);
        for (const std::string& path : descriptors)
            bytes += Util::readFile(UString(path)).str().size();
        anchorTimes.push_back(seconds(start));
        if (ids.size() != static_cast<size_t>(count) || bytes == 0) {
            std::fprintf(stderr, "the anchor read %zu rows and %zu bytes\n", ids.size(), bytes);
            return 1;
        }

        // Ours, from an empty catalogue and an empty image cache, as at start-up.
        AppManager::release();
        for (int i = 0; i < count; ++i)
            UImageManager::instance()->removeImage(
                UString((work / "apps" / ("app" + std::to_string(i)) / "icon.png").string()));
        const long before = currentKiB();
        start = Clock::now();
        const double processorStart = processorSeconds();
        AppManager::instance()->loadApps();
        oursTimes.push_back(seconds(start));
        oursProcessor.push_back(processorSeconds() - processorStart);
        listed = 0;
        AppManager::instance()->forEachApp([&listed](App*) {
            ++listed;
            return true;
        });
        loadPeak = std::max(loadPeak, peakKiB());
        loadGrowth = std::max(loadGrowth, currentKiB() - before);
    }
    AppManager::release();
    std::filesystem::remove_all(root);
    if (listed != static_cast<size_t>(count)) {
        std::fprintf(stderr, "%zu of %d apps were listed\n", listed, count);
        return 1;
    }

    std::sort(anchorTimes.begin(), anchorTimes.end());
    std::sort(oursTimes.begin(), oursTimes.end());
    std::sort(oursProcessor.begin(), oursProcessor.end());
    const double anchor = anchorTimes[anchorTimes.size() / 2];
    const double ours = oursTimes[oursTimes.size() / 2];
    std::printf("loadApps, %d apps (table rows; app.esc, client.esc, 48x48 icon and logo.png each), median of %d: "
                "%.3f s (fastest %.3f, slowest %.3f); goal under 0.5 s\n",
                count, rounds, ours, oursTimes.front(), oursTimes.back());
    std::printf("processor time of the load, all its threads, median: %.3f s (fastest %.3f, slowest %.3f)\n",
                oursProcessor[oursProcessor.size() / 2], oursProcessor.front(), oursProcessor.back());
    std::printf("peak memory of the process: %.1f MiB; the loaded catalogue with its icons: %.1f MiB; goal under "
                "100 MiB\n",
                loadPeak / 1024.0, loadGrowth / 1024.0);
    std::printf("anchor, reading the same %zu descriptor files and the user's rows, median: %.3f s\n",
                descriptors.size(), anchor);
    std::printf("ratio: %.2f\n", ours / anchor);
    return 0;
}
