/*
 * Checks that response bodies reach a file or a string without loss, using a loopback server whose
 * bodies follow a known byte pattern. One test goes through the client's download call; the other
 * drives the response directly, so a save can be stopped midway and the remaining bytes read from
 * the same transfer.
 */
#include "HttpResponseImpl.h"

#include "HttpTestPeer.h"
#include "Progress.h"
#include "UHttpClient.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <filesystem>
#include <memory>
#include <string>

using test_files::readBytes;
using test_files::sandboxFile;

namespace {

// The bytes the peer's /big and /nolength answers carry: each byte is its offset, modulo 256.
bool isPeerPattern(const std::string& bytes, size_t from = 0)
{
    // The pattern is checked from offset `from`, so the tail of a body can be tested too: with
    // `from` 300 the first byte must be 300 & 0xff = 44.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) != ((from + i) & 0xff))
            return false;
    return true;
}

// A sent GET of the peer's address, read through the response directly.
std::unique_ptr<HttpResponseImpl> sentGet(const std::string& url)
{
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    auto response = std::make_unique<HttpResponseImpl>(easy, nullptr, UString(url));
    CURLcode error = CURLE_OK;
    EXPECT_TRUE(response->send(error)) << error;
    return response;
}

} // namespace

TEST(HttpResponseImplSave, LargeBodiesAreSavedByteForByteWithOrWithoutLength)
{
    HttpTestPeer peer;
    ASSERT_TRUE(peer.ok());
    const std::string paths[] = {"/big?size=20000017", "/nolength?size=9000001"};
    for (const std::string& where : paths) {
        auto client = UHttpClient::create();
        client->setUrl(UString(peer.url(where)));
        const std::string path = sandboxFile("saved.bin");
        int64_t reported = 0;
        ASSERT_EQ(client->download(UString(path), [&](int64_t total, int64_t) { reported = total; }), 0) << where;
        const std::string bytes = readBytes(path);
        // The expected size is the number behind "=" in the request, for example 20000017.
        EXPECT_EQ(bytes.size(), size_t(std::stoll(where.substr(where.find('=') + 1)))) << where;
        // The callback overwrites the value at each call, so this compares the last total it was
        // given.
        EXPECT_EQ(reported, int64_t(bytes.size())) << where;
        EXPECT_TRUE(isPeerPattern(bytes)) << where;
        std::filesystem::remove(path);
    }
}

TEST(HttpResponseImplSave, CancelledSaveLeavesNoFileAndTheRestOfTheBodyReadable)
{
    HttpTestPeer peer;
    ASSERT_TRUE(peer.ok());
    const int64_t size = 12 * 1024 * 1024 + 5;
    auto response = sentGet(peer.url("/big?size=" + std::to_string(size)));
    const std::string path = sandboxFile("cancelled.bin");
    LimitProgress limit(6 * 1024 * 1024);
    int64_t saved = 0;
    // Cancelling is not a failure; it only drops what was saved.
    EXPECT_TRUE(response->saveToFile(UString(path), saved, &limit));
    EXPECT_FALSE(std::filesystem::exists(path));
    // The save stops at or after the limit but before the end, so `saved` lies between 6291456 and
    // 12582916.
    EXPECT_GE(saved, 6 * 1024 * 1024);
    EXPECT_LT(saved, size);
    std::string rest;
    ASSERT_TRUE(response->readAll(rest, nullptr));
    // `saved` counts the bytes taken from the transfer although their file is gone. The rest
    // therefore starts at that offset, and both together make up the whole body.
    EXPECT_EQ(saved + int64_t(rest.size()), size);
    EXPECT_TRUE(isPeerPattern(rest, size_t(saved)));
}
