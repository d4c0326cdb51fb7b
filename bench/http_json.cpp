// Throughput of the HTTP client and of the JSON document:
//  - a 200 MB download over loopback through UHttpClient against `curl -s -o`
//    of the same file, as a ratio measured in one run;
//  - parsing a 10 MB service-like JSON answer, in MB/s.
// Prints its figures; run by hand: build/bench/bench_http_json
#include "PeerProcess.h"
#include "UHttpClient.h"
#include "UJsonDocument.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string serviceAnswer(size_t targetBytes)
{
    std::string out = "{\"flag\":true,\"errCode\":0,\"errMsg\":\"\",\"extinfo\":{\"total\":0},\"data\":[";
    for (int i = 0; out.size() < targetBytes; ++i) {
        if (i)
            out += ',';
        out += "{\"appId\":\"app-" + std::to_string(i) + "\",\"name\":\"Application \\u5e94\\u7528 " + std::to_string(i)
            + "\",\"version\":\"2.3." + std::to_string(i % 100) + "\",\"size\":" + std::to_string(1048576 + i)
            + ",\"rating\":" + std::to_string((i % 50) / 10.0) + ",\"free\":" + (i % 2 ? "true" : "false")
            + ",\"tags\":[\"office\",\"tools\",\"erp\"],\"icon\":\"https://cdn.example.org/icons/" + std::to_string(i)
            + ".png\",\"description\":\"A service-like record with a longer text to read, number " + std::to_string(i)
            + ".\",\"owner\":null}";
    }
    return out + "]}";
}

} // namespace

int main()
{
    PeerProcess peer;
    if (!peer.start({std::string(ORVEX_PEER_DIR) + "/orvex_http_peer"}) || peer.port("http") == 0) {
        std::fprintf(stderr, "the HTTP peer did not start\n");
        return 1;
    }
    const long long size = 200LL * 1024 * 1024;
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.port("http")) + "/big?size=" + std::to_string(size);
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string ours = (folder / "orvex-bench-client.bin").string();
    const std::string theirs = (folder / "orvex-bench-curl.bin").string();

    auto client = UHttpClient::create();
    client->setUrl(UString(url));
    auto start = Clock::now();
    const int result = client->download(UString(ours), nullptr);
    const double clientSeconds = seconds(start);

    start = Clock::now();
    const int curlResult = std::system(("curl -s -o " + theirs + " '" + url + "'").c_str());
    const double curlSeconds = seconds(start);

    const bool sizesMatch = std::filesystem::file_size(ours) == static_cast<uintmax_t>(size)
        && std::filesystem::file_size(theirs) == static_cast<uintmax_t>(size);
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    std::printf("download 200 MB: UHttpClient %.3f s (%.0f MB/s, code %d), curl -s -o %.3f s (%.0f MB/s, exit %d), "
                "ratio client/curl %.2f%s\n",
                clientSeconds, 200 / clientSeconds, result, curlSeconds, 200 / curlSeconds, curlResult,
                clientSeconds / curlSeconds, sizesMatch ? "" : " (SIZE MISMATCH)");

    const std::string answer = serviceAnswer(10 * 1024 * 1024);
    const UString text(answer);
    const int rounds = 10;
    auto document = UJsonDocument::create();
    start = Clock::now();
    bool parsed = true;
    for (int i = 0; i < rounds; ++i)
        parsed = document->parse(text) && parsed;
    const double parseSeconds = seconds(start) / rounds;
    const int records = document->getRootObject() ? static_cast<UJsonArray*>(static_cast<UJsonItem*>(
                            document->getRootObject()->get("data", UValue()).toPointer()))->size() : 0;
    std::printf("JSON parse of a %.1f MB service answer (%d records): %.1f ms, %.0f MB/s%s\n",
                answer.size() / 1048576.0, records, parseSeconds * 1000, answer.size() / 1048576.0 / parseSeconds,
                parsed ? "" : " (PARSE FAILED)");
    return result == 0 && parsed ? 0 : 1;
}
