// Throughput of the HTTP client and of the JSON document:
//  - a 200 MB download over loopback through UHttpClient against `curl -s -o`
//    of the same file (curl started directly, no shell), in runs that alternate
//    which side goes first; each run compares the two files byte for byte;
//  - parsing a 10 MB service-like JSON answer, in MB/s.
// The last line is the paired ratio of the download times, ours over curl's.
//
//   build/bench/bench_http_json [rounds]
#include "BenchFigures.h"
#include "PeerProcess.h"
#include "UHttpClient.h"
#include "UJsonDocument.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// curl -s -o FILE URL, started directly (no shell between); its exit status.
int runCurl(const std::string& url, const std::string& file)
{
    // The argument array takes pointers to writable char, so each word is copied into a local
    // string; these must stay alive until posix_spawnp has returned.
    std::string program = "curl";
    std::string silent = "-s";
    std::string output = "-o";
    std::string path = file;
    std::string address = url;
    char* argv[] = {program.data(), silent.data(), output.data(), path.data(), address.data(), nullptr};
    pid_t pid = -1;
    // posix_spawnp looks curl up on the PATH and reports failure through its return value. The -1
    // returned here and below cannot be mistaken for an exit status, which lies between 0 and 255.
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    // Waiting here keeps curl's whole run inside the caller's timing and leaves no zombie behind.
    // A curl ended by a signal has no exit status and gives -1.
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Compares in chunks of 1 MiB, so memory use doesn't grow with the files. A file that cannot be
// opened reads as empty, which is why the caller checks the size first.
bool sameBytes(const std::string& a, const std::string& b)
{
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    std::vector<char> x(1 << 20), y(1 << 20);
    for (;;) {
        first.read(x.data(), std::streamsize(x.size()));
        second.read(y.data(), std::streamsize(y.size()));
        // The last chunk may be short, and the buffer's tail then still holds older bytes, so only
        // the count just read is compared. Once both files are at their end the next read yields
        // 0, which ends the loop.
        if (first.gcount() != second.gcount() || std::memcmp(x.data(), y.data(), std::size_t(first.gcount())) != 0)
            return false;
        if (first.gcount() == 0)
            return true;
    }
}

// Whole records are added until the target is reached, so the answer exceeds it by at most one
// record and the closing brackets.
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

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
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

    // Each run makes a new client, and the clock starts only after the URL is set, so download()
    // alone is timed.
    const auto client = [&] {
        auto http = UHttpClient::create();
        http->setUrl(UString(url));
        const auto start = Clock::now();
        const int result = http->download(UString(ours), nullptr);
        const double elapsed = seconds(start);
        if (result != 0) {
            std::fprintf(stderr, "download failed with code %d\n", result);
            std::exit(1);
        }
        return elapsed;
    };
    // The time covers starting the curl process and waiting for its end as well as the transfer.
    const auto curl = [&] {
        const auto start = Clock::now();
        const int status = runCurl(url, theirs);
        const double elapsed = seconds(start);
        if (status != 0) {
            std::fprintf(stderr, "curl failed with status %d\n", status);
            std::exit(1);
        }
        return elapsed;
    };

    // Rounds alternate which side goes first; each compares the two files.
    std::vector<double> clientSeconds, curlSeconds;
    for (int round = 0; round < rounds; ++round) {
        // Either order adds one time to each list, so equal indexes belong to the same round, as
        // the paired ratio needs.
        if (round % 2 == 0) {
            clientSeconds.push_back(client());
            curlSeconds.push_back(curl());
        } else {
            curlSeconds.push_back(curl());
            clientSeconds.push_back(client());
        }
        // Checking against the requested size first catches two downloads cut short alike, which
        // would still match each other.
        if (std::filesystem::file_size(ours) != static_cast<uintmax_t>(size) || !sameBytes(ours, theirs)) {
            std::fprintf(stderr, "the downloaded files differ\n");
            return 1;
        }
        std::filesystem::remove(ours);
        std::filesystem::remove(theirs);
    }
    const Figure ratio = pairedRatio(clientSeconds, curlSeconds);
    // MB here means 1,048,576 bytes, as in the requested size: 0.25 s gives 800 MB/s.
    std::vector<double> clientRates, curlRates;
    for (double s : clientSeconds)
        clientRates.push_back(200 / s);
    for (double s : curlSeconds)
        curlRates.push_back(200 / s);
    std::printf("download 200 MB over loopback (%d runs, bytes compared):\n", rounds);
    std::printf("  UHttpClient::download %s s, %s MB/s\n", figureOf(clientSeconds).text("%.3f").c_str(),
                figureOf(clientRates).text("%.0f").c_str());
    std::printf("  curl -s -o            %s s, %s MB/s\n", figureOf(curlSeconds).text("%.3f").c_str(),
                figureOf(curlRates).text("%.0f").c_str());
    std::printf("  ratio client/curl: %s\n", ratio.text("%.2f").c_str());

    const std::string answer = serviceAnswer(10 * 1024 * 1024);
    // Converted before the clock starts, so the parse time excludes it.
    const UString text(answer);
    const int parses = 10;
    auto document = UJsonDocument::create();
    const auto start = Clock::now();
    bool parsed = true;
    // parse() stands left of && so that every pass runs even after a failed one, and the division
    // by the number of passes holds.
    for (int i = 0; i < parses; ++i)
        parsed = document->parse(text) && parsed;
    const double parseSeconds = seconds(start) / parses;
    // The casts are unchecked and rely on serviceAnswer making "data" an array; without a root
    // object the count is 0.
    const int records = document->getRootObject() ? static_cast<UJsonArray*>(static_cast<UJsonItem*>(
                            document->getRootObject()->get("data", UValue()).toPointer()))->size() : 0;
    std::printf("JSON parse of a %.1f MB service answer (%d records): %.1f ms, %.0f MB/s%s\n",
                answer.size() / 1048576.0, records, parseSeconds * 1000, answer.size() / 1048576.0 / parseSeconds,
                parsed ? "" : " (PARSE FAILED)");
    std::printf("ratio: %.2f\n", ratio.median);
    // Only a failed parse changes the status here; a high ratio doesn't fail the run.
    return parsed ? 0 : 1;
}
