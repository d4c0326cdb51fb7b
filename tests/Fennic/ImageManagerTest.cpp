/*
 * Checks image decoding, the mapping of names to files, the image cache and the cheap test of
 * whether a file can be loaded. The helpers build small images in memory, partly with gdk-pixbuf
 * and partly chunk by chunk, so that a test can cut, damage or misorder them. The cache is one
 * shared instance, so entries and the resource store set by one test outlast it. The probe tests
 * take a full decode of the same bytes as the right answer.
 */
#include "ImageManager.h"

#include "AppContext.h"
#include "HttpTestPeer.h"
#include "UHttpClient.h"
#include "UResourceStore.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

namespace {

// A red 4x3 image, encoded by gdk-pixbuf in the given format.
std::string encoded(const char* format, int width = 4, int height = 3)
{
    // The pixbuf has an alpha channel and the fill colour is in RGBA order, so 0xff0000ff is
    // opaque red.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0xff0000ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    gboolean ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, &error, nullptr);
    g_object_unref(pixbuf);
    if (!ok) {
        // An empty string reports the failure; the tests that need the bytes would then fail on
        // it.
        if (error)
            g_error_free(error);
        return std::string();
    }
    std::string bytes(buffer, size);
    g_free(buffer);
    return bytes;
}

// Two 1x1 frames shown 100 ms and 200 ms, looping.
std::string animatedGif()
{
    const unsigned char bytes[] = {
        'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
        0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0,
        0x21, 0xF9, 4, 0, 10, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0,
        0x21, 0xF9, 4, 0, 20, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 1, 0,
        0x3B};
    // The length is passed explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Gives two lower-case digits for each byte, so 0x89 becomes "89". The unsigned loop variable
// matters: a negative char would index outside the digits.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::filesystem::path sandbox()
{
    const char* root = std::getenv("ORVEX_TEST_SANDBOX");
    return root ? root : "/tmp";
}

// Counts the GET requests the peer has logged for a path, or gives -1 when the log itself cannot
// be fetched, so that a broken peer is not mistaken for "no request". The path is given without
// its query.
int requestsFor(const HttpTestPeer& peer, const std::string& path)
{
    auto client = UHttpClient::create();
    client->setUrl(UString(peer.url("/log")));
    UString log;
    if (client->getNoHeaders() != 0 || client->getBodyText(log) != 0)
        return -1;
    int count = 0;
    // The line break in the search text ends the match at the end of the path, so a longer path
    // with the same beginning is not counted. Moving on by one character is enough to leave the
    // match just found.
    for (size_t at = 0; (at = log.str().find("GET " + path + "\n", at)) != std::string::npos; ++at)
        ++count;
    return count;
}

// One PNG chunk: length, type, data and the CRC of type and data (`crcFlip` spoils it).
std::string pngChunk(const std::string& type, const std::string& data, uint32_t crcFlip = 0)
{
    std::string chunk;
    // PNG stores its numbers with the highest byte first, so the shifts run 24, 16, 8, 0: the
    // value 6 becomes the bytes 0, 0, 0, 6.
    auto put32 = [&chunk](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back(static_cast<char>((value >> shift) & 0xff));
    };
    put32(static_cast<uint32_t>(data.size()));
    chunk += type + data;
    // The checksum covers the type and the data but not the length in front of them.
    const std::string covered = type + data;
    put32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(covered.data()),
                                      static_cast<uInt>(covered.size())))
          ^ crcFlip);
    return chunk;
}

// Builds the header chunk. The last three bytes, for compression, filter and interlacing, stay
// zero, which means the standard methods and no interlacing.
std::string pngHeader(uint32_t width, uint32_t height, int depth, int colourType)
{
    std::string data;
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            data.push_back(static_cast<char>((value >> shift) & 0xff));
    data += {static_cast<char>(depth), static_cast<char>(colourType), 0, 0, 0};
    return pngChunk("IHDR", data);
}

std::string deflated(const std::string& raw)
{
    // compressBound gives the worst-case size for the buffer. compress then stores the real size
    // in the same variable, and the string is cut to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(size);
    return packed;
}

// There is no zero byte among these, so the conversion from a literal keeps the signature whole.
const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

// A 6x5 RGBA image with text chunks before and after its image data, which is split in
// two chunks.
std::string rgbaPng()
{
    std::string raw;
    for (int y = 0; y < 5; ++y) {
        // Each row starts with a filter byte, here 0 for "no filter". A row is 1 + 6 * 4 = 25
        // bytes, and the five rows make 125 before packing.
        raw.push_back('\0');
        for (int x = 0; x < 6; ++x)
            raw += {static_cast<char>(x * 40), static_cast<char>(y * 50), '\x80', '\xff'};
    }
    const std::string data = deflated(raw);
    // The text chunks contain a zero byte between keyword and text, so their lengths are given:
    // "Title", the zero and "icon" make 10.
    return kPngSignature + pngHeader(6, 5, 8, 6) + pngChunk("tEXt", std::string("Title\0icon", 10))
           + pngChunk("IDAT", data.substr(0, data.size() / 2)) + pngChunk("IDAT", data.substr(data.size() / 2))
           + pngChunk("tEXt", std::string("Author\0me", 9)) + pngChunk("IEND", "");
}

// A 4x4 palette image of three colours with transparency.
std::string palettePng()
{
    std::string raw;
    for (int y = 0; y < 4; ++y) {
        raw.push_back('\0');
        // The index runs through 0, 1 and 2 only, matching the three palette entries written
        // below.
        for (int x = 0; x < 4; ++x)
            raw.push_back(static_cast<char>((x + y) % 3));
    }
    // Two alpha values for three colours are allowed: the third colour has none and counts as
    // opaque.
    return kPngSignature + pngHeader(4, 4, 8, 3) + pngChunk("PLTE", std::string("\xff\0\0\0\xff\0\0\0\xff", 9))
           + pngChunk("tRNS", std::string("\xff\x80", 2)) + pngChunk("IDAT", deflated(raw)) + pngChunk("IEND", "");
}

// An image object without height counts as a failure as well, so this is stricter than a null
// check. The probe tests use it as their reference.
bool decodes(const std::string& bytes)
{
    const auto image = ImageManager::decode(bytes.data(), bytes.size());
    return image && image->getHeight() != 0;
}

} // namespace

TEST(ImageManagerDecode, EveryFormatDecodesToItsSize)
{
    const char* formats[] = {"png", "jpeg", "bmp", "ico"};
    for (const char* format : formats) {
        const std::string bytes = encoded(format);
        ASSERT_FALSE(bytes.empty()) << format;
        auto image = ImageManager::decode(bytes.data(), bytes.size());
        ASSERT_NE(image, nullptr) << format;
        EXPECT_EQ(image->getWidth(), 4) << format;
        EXPECT_EQ(image->getHeight(), 3) << format;
        ASSERT_EQ(image->getFrameCount(), 1) << format;
        const uint32_t topLeft = image->getFrame(0).pixels[0];
        // Red sits in bits 16 to 23 and blue in the lowest byte. Bounds are used instead of exact
        // values because JPEG does not keep colours exactly.
        EXPECT_GT((topLeft >> 16) & 0xff, 200u) << format;
        EXPECT_LT(topLeft & 0xff, 60u) << format;
    }
}

TEST(ImageManagerDecode, AnimatedGifGivesEveryFrameWithItsDelay)
{
    const std::string gif = animatedGif();
    auto image = ImageManager::decode(gif.data(), gif.size());
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->getFrameCount(), 2);
    // The delays are expected in milliseconds, while GIF itself stores hundredths of a second.
    EXPECT_EQ(image->getFrame(0).delayMs, 100);
    EXPECT_EQ(image->getFrame(1).delayMs, 200);
}

TEST(ImageManagerDecode, BytesThatAreNoImageGiveNothing)
{
    // The last case has a valid PNG signature but ends 12 bytes into the header chunk, so the
    // refusal cannot rest on the signature alone.
    const std::string cases[] = {"", "not an image at all", encoded("png").substr(0, 20)};
    for (const auto& bytes : cases)
        EXPECT_EQ(ImageManager::decode(bytes.data(), bytes.size()), nullptr) << bytes.size();
}

TEST(ImageManagerNames, PlainNamesBecomeThemePaths)
{
    // A bare name gets the theme folder and ".png", a name with an extension keeps it, and a path
    // starting with "/" or a drive letter is left unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"forward", "theme/images/forward.png"},
        {"anim.gif", "theme/images/anim.gif"},
        {"icons/app", "theme/images/icons/app.png"},
        {"/abs/file.png", "/abs/file.png"},
        {"C:/x.png", "C:/x.png"},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(ImageManager::pathOfName(name), path) << name;
    EXPECT_EQ(ImageManager::webImagePath("/f", "http://h/a.png"),
              UString::format("/f/webimage_%x.png", [] {
                  // The file name is a hash of the address, modulo 2^32: after "ht" it is 104 * 33
                  // + 116 = 3548. The cast to signed char fixes the result for bytes above 0x7f,
                  // whatever sign plain char has on the platform.
                  uint32_t h = 0;
                  for (char c : std::string("http://h/a.png"))
                      h = h * 33 + static_cast<uint32_t>(static_cast<signed char>(c));
                  return h;
              }()));
}

TEST(ImageManagerCache, ThemeImagesAreCachedPerText)
{
    const std::filesystem::path base = sandbox() / "store";
    std::filesystem::create_directories(base / "theme/images");
    std::ofstream(base / "theme/images/forward.png", std::ios::binary) << encoded("png");
    std::ofstream(base / "theme/images/anim.gif", std::ios::binary) << animatedGif();
    // Theme names turn into relative paths, so the store with this base folder is set before the
    // first lookup. The base is passed with its closing slash.
    AppContext::getInstance()->setResourceStore(std::make_unique<UResourceStore>(UString(base.string() + "/")));

    UImageManager* cache = UImageManager::instance();
    // An empty name and the word "none" both stand for no image.
    EXPECT_FALSE(cache->hasImage(""));
    EXPECT_FALSE(cache->hasImage("none"));
    auto first = cache->getImage("forward");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache->getImage("forward"), first);
    // Both texts lead to the same file, but the cache goes by the text asked for, so this is a
    // second entry with an image of its own.
    auto withExtension = cache->getImage("forward.png");
    ASSERT_NE(withExtension, nullptr);
    EXPECT_NE(withExtension, first);
    ASSERT_NE(cache->getImage("anim.gif"), nullptr);
    EXPECT_EQ(cache->getImage("anim.gif")->getFrameCount(), 2);
    EXPECT_FALSE(cache->hasImage("missing"));
    // The result is the number of entries removed, so a second call for the same name gives 0.
    EXPECT_EQ(cache->removeImage("forward"), 1);
    EXPECT_EQ(cache->removeImage("forward"), 0);

    const std::string target = (sandbox() / "copy.gif").string();
    ASSERT_TRUE(cache->saveImage("anim.gif", UString(target)));
    std::ifstream copy(target, std::ios::binary);
    // The copy must equal the source file byte for byte, both frames included.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), animatedGif());
    EXPECT_FALSE(cache->saveImage("none", UString(target)));
}

TEST(ImageManagerCache, WebImagesAreFetchedOncePerUrlAndFailuresRemembered)
{
    HttpTestPeer peer;
    ASSERT_TRUE(peer.ok());
    UImageManager* cache = UImageManager::instance();
    // The image travels inside the address as hex digits, and the peer answers with those bytes
    // under the given type.
    const std::string path = "/bytes?type=image/png&hex=" + hex(encoded("png"));
    const UString url(peer.url(path));
    auto image = cache->getImage(url);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(cache->getImage(url), image);
    EXPECT_EQ(requestsFor(peer, "/bytes"), 1);
    // The downloaded file serves a later run without the network.
    cache->removeImage(url);
    EXPECT_NE(cache->getImage(url), nullptr);
    EXPECT_EQ(requestsFor(peer, "/bytes"), 1);

    // A failed download leaves an entry too: the second lookup gives null without a request, and
    // removeImage counts that entry. Only after the removal does a lookup ask the peer again,
    // which makes two requests.
    const UString missing(peer.url("/status/404"));
    EXPECT_EQ(cache->getImage(missing), nullptr);
    EXPECT_EQ(cache->getImage(missing), nullptr);
    EXPECT_EQ(requestsFor(peer, "/status/404"), 1);
    EXPECT_EQ(cache->removeImage(missing), 1);
    EXPECT_EQ(cache->getImage(missing), nullptr);
    EXPECT_EQ(requestsFor(peer, "/status/404"), 2);

    // Nothing in this test creates the "web" folder first, yet the save is expected to succeed.
    const std::string saved = (sandbox() / "web/copy.png").string();
    EXPECT_TRUE(cache->saveImage(url, UString(saved)));
    EXPECT_EQ(std::filesystem::file_size(saved), encoded("png").size());
}

// The cheap check must refuse exactly what decoding refuses when a file is cut short or
// damaged: every length the file can be cut to, every byte spoiled in three ways.
TEST(ImageManagerProbe, CutAndDamagedPngFilesAreJudgedAsTheDecoderJudgesThem)
{
    const std::string file = (sandbox() / "probe" / "icon.png").string();
    std::filesystem::create_directories(sandbox() / "probe");
    UImageManager* cache = UImageManager::instance();
    // The two files differ in kind: one has full colour with alpha and split image data, the other
    // a palette with its own transparency chunk.
    for (const std::string& png : {rgbaPng(), palettePng()}) {
        ASSERT_TRUE(decodes(png));
        std::vector<std::string> variants;
        // The bound is inclusive, so the uncut file is among the variants and at least one of them
        // loads.
        for (size_t length = 0; length <= png.size(); ++length)
            variants.push_back(png.substr(0, length));
        // Each mask flips a single bit, and 0x20 turns a chunk type's letter from upper to lower
        // case or back. A file of 100 bytes gives 101 cut variants and 300 damaged ones.
        for (size_t at = 0; at < png.size(); ++at)
            for (const char mask : {'\x01', '\x20', '\x80'}) {
                variants.push_back(png);
                variants.back()[at] = static_cast<char>(variants.back()[at] ^ mask);
            }
        int loads = 0;
        for (size_t i = 0; i < variants.size(); ++i) {
            // The temporary stream is closed at the end of this statement, so the whole variant is
            // on disk before the check reads it.
            std::ofstream(file, std::ios::binary | std::ios::trunc) << variants[i];
            const bool expected = decodes(variants[i]);
            loads += expected ? 1 : 0;
            // The comparison stops at the first difference and names the variant. Indexes up to
            // the size of the image are cuts; the later ones are damaged bytes, three for each
            // position.
            ASSERT_EQ(cache->canLoadImage(UString(file)), expected)
                << "variant " << i << " of " << variants.size() << ", " << variants[i].size() << " bytes";
        }
        // Both answers occur: the table tells loading files from failing ones.
        EXPECT_GT(loads, 0);
        EXPECT_LT(loads, static_cast<int>(variants.size()));
    }
    // Nothing was kept decoded.
    EXPECT_EQ(cache->removeImage(UString(file)), 0);
}

TEST(ImageManagerProbe, OtherFilesAreDecodedAndDroppedAndCachedImagesAnswerThemselves)
{
    const std::filesystem::path folder = sandbox() / "probe-kinds";
    std::filesystem::create_directories(folder);
    // One row of 5000 grey pixels needs 5001 bytes before packing, the additional one being the
    // filter byte.
    const std::string wide = kPngSignature + pngHeader(5000, 1, 8, 0) + pngChunk("IDAT", deflated(std::string(5001, '\0')))
                             + pngChunk("IEND", "");
    // A text chunk stands between the two image data chunks, although PNG wants those to follow
    // each other directly.
    const std::string gap = kPngSignature + pngHeader(2, 2, 8, 0) + pngChunk("IDAT", "x") + pngChunk("tEXt", "a")
                            + pngChunk("IDAT", "y") + pngChunk("IEND", "");
    const std::pair<std::string, std::string> files[] = {
        {"photo.jpg", encoded("jpeg")},
        {"anim.gif", animatedGif()},
        {"text.png", "not an image at all"},
        {"cut.jpg", encoded("jpeg").substr(0, 10)},
        {"wide.png", wide},
        {"gap.png", gap},
        {"no-data.png", kPngSignature + pngHeader(2, 2, 8, 0) + pngChunk("IDAT", "") + pngChunk("IEND", "")},
    };
    UImageManager* cache = UImageManager::instance();
    for (const auto& [name, bytes] : files) {
        const UString path((folder / name).string());
        std::ofstream(path.str(), std::ios::binary) << bytes;
        // The expected answer comes from decoding the same bytes, so the table does not state
        // which files load. The removal giving 0 then shows that the check left nothing in the
        // cache.
        EXPECT_EQ(cache->canLoadImage(path), decodes(bytes)) << name;
        EXPECT_EQ(cache->removeImage(path), 0) << name;
    }
    EXPECT_FALSE(cache->canLoadImage(""));
    EXPECT_FALSE(cache->canLoadImage("none"));
    EXPECT_FALSE(cache->canLoadImage(UString((folder / "missing.png").string())));

    // An image the cache holds answers from the cache, whatever its file has become.
    const UString kept((folder / "kept.png").string());
    std::ofstream(kept.str(), std::ios::binary) << encoded("png");
    ASSERT_NE(cache->getImage(kept), nullptr);
    std::filesystem::remove(kept.str());
    EXPECT_TRUE(cache->canLoadImage(kept));
    // Once the entry is removed the check has to go back to the file, which no longer exists, so
    // the answer changes to false.
    EXPECT_EQ(cache->removeImage(kept), 1);
    EXPECT_FALSE(cache->canLoadImage(kept));
}
