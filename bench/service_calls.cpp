// Sequential service calls on one kept-alive connection against the service
// stand-in, over HTTP and over HTTPS: ServerInvoker::getPushServer (a GET with
// the JSON content type whose answer envelope is decoded) beside a plain
// libcurl loop over one easy handle that sends the same request (the same
// user agent and content type) and decodes the same answer with cJSON. Both are timed in the same run, in blocks that
// alternate which side goes first; every call's decoded address is checked on
// both sides.
//
// Prints each scheme's calls per second (median of the blocks, with the
// spread) and the paired time ratio (ours over the loop's); the last line is
// the larger of the two ratios (the goal is 1.0 or less: at least as many
// calls per second as the loop).
//
//   build/bench/bench_service_calls [calls per block] [blocks]
#include "BenchFigures.h"
#include "PeerProcess.h"
#include "ServerInvoker.h"
#include "TestCertificates.h"
#include "UHttpClient.h"

#include <cjson/cJSON.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

class BenchInvoker : public ServerInvoker {
};

size_t collect(char* data, size_t size, size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// The loop users compare with: one easy handle, its connection kept alive,
// sending the request ours sends (its user agent and JSON content type).
class CurlLoop {
public:
    CurlLoop(const std::string& url, const std::string& userAgent)
    {
        m_easy = curl_easy_init();
        m_headers = curl_slist_append(nullptr, "Content-Type: application/json;charset=UTF-8");
        curl_easy_setopt(m_easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, &m_body);
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_easy, CURLOPT_USERAGENT, userAgent.c_str());
        // The same trust as ours: the test authority, the peer verified.
        if (const char* authority = std::getenv("SSL_CERT_FILE"))
            curl_easy_setopt(m_easy, CURLOPT_CAINFO, authority);
    }
    ~CurlLoop()
    {
        curl_easy_cleanup(m_easy);
        curl_slist_free_all(m_headers);
    }

    // One call: the answer's "extinfo" text when "flag" is true; false when
    // the call or the answer failed.
    bool call(std::string& address)
    {
        m_body.clear();
        long status = 0;
        if (curl_easy_perform(m_easy) != CURLE_OK || curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK
            || status != 200)
            return false;
        cJSON* root = cJSON_ParseWithLength(m_body.data(), m_body.size());
        const cJSON* flag = cJSON_GetObjectItem(root, "flag");
        const cJSON* extinfo = cJSON_GetObjectItem(root, "extinfo");
        const bool ok = cJSON_IsTrue(flag) && cJSON_IsString(extinfo);
        if (ok)
            address = extinfo->valuestring;
        cJSON_Delete(root);
        return ok;
    }

private:
    CURL* m_easy = nullptr;
    curl_slist* m_headers = nullptr;
    std::string m_body;
};

struct SchemeFigures {
    std::vector<double> ours;
    std::vector<double> loop;
};

} // namespace

int main(int argc, char** argv)
{
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int blocks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;

    const std::filesystem::path pki =
        std::filesystem::temp_directory_path() / ("orvex-bench-service-pki-" + std::to_string(getpid()));
    // The certificates go with the run, however it ends.
    struct RemovedAtExit {
        std::filesystem::path folder;
        ~RemovedAtExit()
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } removed {pki};
    test_certificates::make(pki);
    if (!std::filesystem::exists(pki / "server.pem")) {
        std::fprintf(stderr, "could not make the test certificates (openssl)\n");
        return 1;
    }
    setenv("SSL_CERT_FILE", (pki / "ca.pem").c_str(), 1);

    PeerProcess peer;
    if (!peer.start({std::string(ORVEX_PEER_DIR) + "/orvex_service_peer", "--fixtures",
                     std::string(ORVEX_SOURCE_DIR) + "/tests/peers/servicepeer/fixtures", "--cert",
                     (pki / "server.pem").string(), "--key", (pki / "server.key").string()})
        || peer.port("primary") == 0 || peer.port("primary_tls") == 0) {
        std::fprintf(stderr, "the service stand-in did not start\n");
        return 1;
    }

    const char* schemes[] = {"http", "https"};
    SchemeFigures figures[2];
    for (int s = 0; s < 2; ++s) {
        const std::string base = std::string(schemes[s]) + "://127.0.0.1:"
            + std::to_string(peer.port(s == 0 ? "primary" : "primary_tls"));
        BenchInvoker invoker;
        invoker.setCloudUrl(UString(base));
        CurlLoop loop(base + "/api/user/pushserver.rest", UHttpClient::create()->getUserAgent().str());

        // Warm-up: each side's connection is open before the clock starts.
        UString expected;
        std::string theirs;
        const int code = invoker.getPushServer(expected);
        const bool called = loop.call(theirs);
        if (code != 0 || expected.empty() || !called || theirs != expected.str()) {
            std::fprintf(stderr, "%s: the warm-up calls failed or disagree (ours: code %d, \"%s\"; loop: %s, \"%s\")\n",
                         schemes[s], code, expected.c_str(), called ? "answered" : "failed", theirs.c_str());
            return 1;
        }
        int failures = 0;
        const auto runOurs = [&] {
            const auto start = Clock::now();
            for (int i = 0; i < calls; ++i) {
                UString address;
                if (invoker.getPushServer(address) != 0 || address != expected)
                    ++failures;
            }
            figures[s].ours.push_back(seconds(start));
        };
        const auto runLoop = [&] {
            const auto start = Clock::now();
            for (int i = 0; i < calls; ++i) {
                std::string address;
                if (!loop.call(address) || address != expected.str())
                    ++failures;
            }
            figures[s].loop.push_back(seconds(start));
        };
        for (int block = 0; block < blocks; ++block) {
            inTurns(block, runOurs, runLoop);
        }
        if (failures) {
            std::fprintf(stderr, "%s: %d calls failed or decoded another address\n", schemes[s], failures);
            return 1;
        }
    }
    double worst = 0;
    std::printf("getPushServer against a libcurl easy-handle loop with cJSON, %d blocks of %d calls each, kept-alive "
                "loopback, every answer checked:\n", blocks, calls);
    for (int s = 0; s < 2; ++s) {
        std::vector<double> oursRate, loopRate;
        for (double t : figures[s].ours)
            oursRate.push_back(calls / t);
        for (double t : figures[s].loop)
            loopRate.push_back(calls / t);
        const Figure ratio = pairedRatio(figures[s].ours, figures[s].loop);
        std::printf("  %-5s ServerInvoker %s calls/s, libcurl loop %s calls/s, time ratio %s\n", schemes[s],
                    figureOf(oursRate).text("%.0f").c_str(), figureOf(loopRate).text("%.0f").c_str(),
                    ratio.text("%.2f").c_str());
        worst = std::max(worst, ratio.median);
    }
    std::printf("goal: time ratio <= 1.0 for both schemes (as many calls per second as the loop, or more)\n");
    std::printf("ratio: %.2f\n", worst);
    return 0;
}
