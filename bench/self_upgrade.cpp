// The self-upgrade download of a 100 MB program over https from the HTTP stand-in
// `orvex_http_peer` (loopback, the run's own certificate authority): ours is
// AppManager::upgradeClient with a fresh manifest read, the program's and its
// signature's download, the signature check with the setting "UpgradePublicKey" and
// the product version read from the program; the anchor, in the same run, is
// `curl -s -o` of the program and its signature (one curl process, one connection)
// followed by `openssl dgst -sha256 -verify` of the same files. Both must accept the
// download, and both downloads must be the served file.
// Runs in pairs whose order alternates; prints the medians (lowest..highest) and the
// median of the paired ratios, ours over the anchor's, last as "ratio: X".
// Run by hand: build/bench/bench_self_upgrade [megabytes] [pairs]
#include "AppContext.h"
#include "AppManager.h"
#include "BenchFigures.h"
#include "PeerProcess.h"
#include "ServerInvoker.h"
#include "TestCertificates.h"
#include "USignature.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

const char kVersion[] = "1000.0.0";

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

bool run(const std::string& command)
{
    return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

// A program of the size that carries the release's version in its marker; its bytes
// do not compress, as a real program's mostly do not.
void writeProgram(const fs::path& path, size_t megabytes)
{
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(42);
    std::vector<uint64_t> block(1 << 17);
    for (size_t written = 0; written < megabytes; ++written) {
        for (uint64_t& word : block)
            word = random();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    const std::string marker = std::string("@(#)OrvexProductVersion:") + kVersion;
    out.write(marker.c_str(), static_cast<std::streamsize>(marker.size() + 1));
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv)
{
    const size_t megabytes = argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : 100;
    const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    // A data folder of the run's own: nothing of the user's is read or written.
    const fs::path root = fs::temp_directory_path() / ("orvex-bench-upgrade-" + std::to_string(getpid()));
    struct RemovedAtExit {
        fs::path folder;
        ~RemovedAtExit()
        {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } removed {root};
    fs::create_directories(root / "data");
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    fs::current_path(root);
    const fs::path served = root / "served";
    const fs::path pki = root / "pki";
    const fs::path anchor = root / "anchor";
    fs::create_directories(served);
    fs::create_directories(anchor);

    test_certificates::make(pki);
    setenv("SSL_CERT_FILE", (pki / "ca.pem").c_str(), 1);
    const std::string key = (root / "signing.key").string();
    if (!run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + key)
        || !run("openssl pkey -in " + key + " -pubout -out " + (root / "signing.pem").string())
        || !run("openssl pkey -in " + key + " -pubout -outform DER | base64 -w0 > " + (root / "signing.b64").string())) {
        std::fprintf(stderr, "could not make the signing key (openssl)\n");
        return 1;
    }
    writeProgram(served / "orvex.bin", megabytes);
    if (!run("openssl dgst -sha256 -sign " + key + " -out " + (served / "orvex.bin.sig").string() + " "
             + (served / "orvex.bin").string())) {
        std::fprintf(stderr, "could not sign the program\n");
        return 1;
    }

    PeerProcess peer;
    if (!peer.start({std::string(ORVEX_PEER_DIR) + "/orvex_http_peer", "--cert", (pki / "server.pem").string(),
                     "--key", (pki / "server.key").string(), "--files", served.string()})
        || peer.port("https") == 0) {
        std::fprintf(stderr, "the HTTP stand-in did not start\n");
        return 1;
    }
    const std::string base = "https://127.0.0.1:" + std::to_string(peer.port("https")) + "/files";
    const std::string address = base + "/orvex.bin";
    std::ofstream(served / "update.xml") << "<m><release><version>" << kVersion << "</version><resource href=\""
                                         << address << "\"/></release></m>";

    AppContext* context = AppContext::getInstance(true);
    context->setSetting(UString("UpgradePublicKey"), UValue(UString(readText(root / "signing.b64"))));
    ServerInvoker::getInstance()->setCloudUrl(UString(base));
    ServerInvoker::getInstance()->setCloudBackupUrl(UString(base));
    AppManager* manager = AppManager::getInstance();
    const fs::path temp = context->getTempPath().str();
    const std::string servedDigest = USignature::fileSha256(UString((served / "orvex.bin").string())).str();

    const std::string curl = "curl -s --cacert " + (pki / "ca.pem").string() + " -o " + (anchor / "p").string() + " "
                             + address + " -o " + (anchor / "p.sig").string() + " " + address + ".sig";
    const std::string verify = "openssl dgst -sha256 -verify " + (root / "signing.pem").string() + " -signature "
                               + (anchor / "p.sig").string() + " " + (anchor / "p").string();

    std::vector<double> ours, loop;
    for (int pair = 0; pair < pairs; ++pair) {
        for (int side = 0; side < 2; ++side) {
            const bool oursNow = (side == 0) == (pair % 2 == 0);
            if (oursNow) {
                fs::remove_all(temp);
                UString bundle, program;
                const Clock::time_point start = Clock::now();
                const bool ready = manager->upgradeClient(true, UString(address), bundle, program);
                ours.push_back(seconds(start));
                if (!ready || USignature::fileSha256(program).str() != servedDigest) {
                    std::printf("pair %d: our upgrade did not make the served program ready\n", pair);
                    return 1;
                }
            } else {
                fs::remove(anchor / "p");
                fs::remove(anchor / "p.sig");
                const Clock::time_point start = Clock::now();
                const bool ready = run(curl) && run(verify);
                loop.push_back(seconds(start));
                if (!ready || USignature::fileSha256(UString((anchor / "p").string())).str() != servedDigest) {
                    std::printf("pair %d: curl and openssl did not accept the served program\n", pair);
                    return 1;
                }
            }
        }
    }

    const Figure oursFigure = figureOf(ours);
    const Figure anchorFigure = figureOf(loop);
    const Figure ratio = pairedRatio(ours, loop);
    std::printf("%zu MB program over https, RSA-2048 SHA-256 signature; %d pairs, order alternating\n", megabytes,
                pairs);
    std::printf("upgradeClient:           %s s, %.0f MB/s\n", oursFigure.text("%.3f").c_str(),
                megabytes / oursFigure.median);
    std::printf("curl + openssl dgst:     %s s, %.0f MB/s\n", anchorFigure.text("%.3f").c_str(),
                megabytes / anchorFigure.median);
    std::printf("paired ratio: %s\n", ratio.text("%.3f").c_str());
    std::printf("ratio: %.3f\n", ratio.median);
    AppManager::release();
    return 0;
}
