/*
 * Runs one table of texts with known digests through the whole-text calls of two digest classes
 * and through UDigestStream, which takes its input in pieces. A row may carry a digest for just
 * one algorithm, so the loops skip the null side. The other tests cover byte input with a NUL
 * inside it and a digest class that turns byte input down.
 */
#include "UCryptMD5.h"
#include "UCryptSha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct DigestCase {
    std::string text;
    const char* md5;
    const char* sha1; // null where no published value is checked
};

// Both algorithms pad to 64-byte blocks with at least nine bytes, one marker and eight of length.
// So 55 bytes still fit one block, while 56 need a second.
const DigestCase kCases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"a", "0cc175b9c0f1b6a831c399e269772661", nullptr},
    {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", nullptr},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", nullptr},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a", nullptr},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", nullptr,
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    // A two-byte character counts two bytes.
    {"\xc3\xa9", "66ddcd97cfdeabb2f6fb8a999b4bc76f", "bf15be717ac1b080b4f1c456692825891ff5073d"},
    // Lengths where the final block changes.
    {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65", "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
    {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218", "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
    {std::string(63, 'a'), "b06521f39153d618550606be297466d5", "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
    {std::string(64, 'a'), "014842d480b571495a4a0363793f7367", "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
};

} // namespace

TEST(UCryptDigest, PublishedTestTextsGiveLowerCaseHexDigests)
{
    for (const DigestCase& c : kCases) {
        SCOPED_TRACE(c.text);
        if (c.md5) {
            UCryptMD5 md5;
            EXPECT_STREQ(md5.digest(UString(c.text)).c_str(), c.md5);
        }
        if (c.sha1) {
            UCryptSha1 sha1;
            EXPECT_STREQ(sha1.digest(UString(c.text)).c_str(), c.sha1);
        }
    }
}

TEST(UCryptDigest, OneSha1ObjectDigestsTextsInTurnLikeFreshObjects)
{
    // One object serves all the rows, so state left over from one text would spoil the digest of
    // the next.
    UCryptSha1 shared;
    for (const DigestCase& c : kCases) {
        if (!c.sha1)
            continue;
        EXPECT_STREQ(shared.digest(UString(c.text)).c_str(), c.sha1);
    }
}

TEST(UCryptDigest, Md5OfBytesFillsTheOutputAndAnswersItsLength)
{
    const unsigned char bytes[] = {'a', 'b', 'c', 0, 'd'};
    UCryptMD5 md5;
    UString output;
    // The answer counts hex digits: 16 digest bytes at two digits each give 32.
    EXPECT_EQ(md5.digestBytes(bytes, 3, output), 32);
    EXPECT_STREQ(output.c_str(), "900150983cd24fb0d6963f7d28e17f72");
    // Bytes after a NUL count too.
    EXPECT_EQ(md5.digestBytes(bytes, sizeof(bytes), output), 32);
    // A digest that stopped at the NUL would see just "abc" again and repeat the earlier value.
    EXPECT_STRNE(output.c_str(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(UCryptDigest, Sha1OfBytesIsNotOfferedAndLeavesTheOutput)
{
    const unsigned char bytes[] = {'a', 'b', 'c'};
    UCryptSha1 sha1;
    UString output("unchanged");
    EXPECT_EQ(sha1.digestBytes(bytes, sizeof(bytes), output), 0);
    EXPECT_STREQ(output.c_str(), "unchanged");
}

TEST(UCryptDigest, PiecesGiveTheDigestOfTheWhole)
{
    for (const DigestCase& c : kCases) {
        for (const char* algorithm : {"MD5", "SHA1"}) {
            const char* whole = std::string(algorithm) == "MD5" ? c.md5 : c.sha1;
            if (!whole)
                continue;
            // Cut before, inside and after the first 64-byte block.
            for (size_t cut : {size_t(0), size_t(1), c.text.size() / 2, size_t(63), c.text.size()}) {
                // Short texts pull the cut back to their end: 63 becomes 3 for "abc", which leaves
                // an empty second piece that must not change the digest.
                cut = std::min(cut, c.text.size());
                SCOPED_TRACE(std::string(algorithm) + " of \"" + c.text + "\" cut at " + std::to_string(cut));
                UDigestStream stream(algorithm);
                EXPECT_TRUE(stream.update(c.text.data(), cut));
                EXPECT_TRUE(stream.update(c.text.data() + cut, c.text.size() - cut));
                // Sized for SHA-1, the longer of the two; MD5 needs 16 of the 20 bytes.
                unsigned char raw[20] = {};
                EXPECT_EQ(stream.finish(raw).str(), whole);
                // Compares the top four bits of the first raw byte with the first hex digit: MD5
                // of "abc" starts with 0x90, and both sides give 9.
                EXPECT_EQ(raw[0] >> 4, std::stoi(std::string(whole, 1), nullptr, 16));
                // A spent stream takes nothing more.
                EXPECT_FALSE(stream.update("x", 1));
                EXPECT_TRUE(stream.finish().empty());
            }
        }
    }
    UDigestStream unknown("NO-SUCH-DIGEST");
    EXPECT_FALSE(unknown.update("x", 1));
    EXPECT_TRUE(unknown.finish().empty());
}
