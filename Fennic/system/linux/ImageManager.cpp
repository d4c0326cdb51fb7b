#include "ImageManager.h"

#include "AppContext.h"
#include "UHttpClient.h"
#include "UResourceStore.h"
#include "UtilFile.h"
#include "UtilText.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Web images land in the temporary folder of the context; without one, in the
// system's temporary folder.
UString webImageFolder()
{
    AppContext* context = AppContext::getInstance(true);
    UString temp = context ? context->getTempPath() : UString();
    if (temp.empty())
        temp = UString(std::filesystem::temp_directory_path().string());
    return temp + "/images";
}

int readBytes(const UString& path, bool fromDisk, std::unique_ptr<char[]>& holder)
{
    AppContext* context = AppContext::getInstance(false);
    UResourceStore* store = context && !fromDisk ? context->getResourceStore() : nullptr;
    if (store)
        return store->read(path, holder);
    UResourceStore disk{UString()};
    return disk.read(path, holder);
}

// The image format of the common signatures; null for any other (the loader then
// finds the format itself).
const char* formatOf(const unsigned char* bytes, size_t size)
{
    if (size >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0)
        return "png";
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return "jpeg";
    if (size >= 6 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0))
        return "gif";
    return nullptr;
}

void copyFrame(GdkPixbuf* pixbuf, int width, int height, UBitmap::Frame& frame)
{
    frame.pixels.assign(static_cast<size_t>(width) * height, 0);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* base = gdk_pixbuf_read_pixels(pixbuf);
    const int w = std::min(width, gdk_pixbuf_get_width(pixbuf));
    const int h = std::min(height, gdk_pixbuf_get_height(pixbuf));
    for (int y = 0; y < h; ++y) {
        const guchar* p = base + static_cast<size_t>(y) * stride;
        uint32_t* out = frame.pixels.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < w; ++x, p += channels) {
            const uint32_t a = alpha ? p[3] : 255;
            const uint32_t r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
            out[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

// The number of frames of a GIF, read from its block structure (the decoder
// loops an animation forever and does not tell where it starts again).
int countGifFrames(const unsigned char* p, size_t size)
{
    if (size < 13 || std::memcmp(p, "GIF8", 4) != 0)
        return 0;
    size_t at = 13;
    if (p[10] & 0x80)
        at += 3u << ((p[10] & 7) + 1);
    auto skipSubBlocks = [&] {
        while (at < size && p[at] != 0)
            at += p[at] + 1u;
        ++at;
    };
    int frames = 0;
    while (at < size) {
        const unsigned char kind = p[at++];
        if (kind == 0x21) {
            ++at;  // label
            skipSubBlocks();
        } else if (kind == 0x2C) {
            if (at + 9 > size)
                break;
            const unsigned char packed = p[at + 8];
            at += 9;
            if (packed & 0x80)
                at += 3u << ((packed & 7) + 1);
            ++at;  // LZW minimum code size
            skipSubBlocks();
            ++frames;
        } else {
            break;  // the trailer, or something broken
        }
    }
    return frames;
}

// What the structure of PNG bytes says of their decoding, read as the decoder reads them
// but without inflating the image data. The decoder makes its image at the first
// image-data chunk, once the header (and, for a palette image, the palette) has passed;
// from then on it keeps what it has when the file ends early. It fails on a critical
// chunk whose CRC does not hold, on an unknown critical chunk, and on a file that ends,
// or ends its chunks, before the image data. Damage to stored bytes breaks a CRC or the
// chunk framing: this judge then fails where the decoder must and leaves the rest to the
// decoder (Unsure), as it does a file cut inside its image data and every shape it does
// not know to the byte. So only a whole file whose CRCs all hold loads here undecoded;
// what only inflating would show, compressed data that its encoder wrote wrong under
// CRCs that hold, it takes as loading.
enum class PngVerdict { NotPng, Loads, Fails, Unsure };

uint32_t bigEndian32(const unsigned char* p)
{
    return (uint32_t {p[0]} << 24) | (uint32_t {p[1]} << 16) | (uint32_t {p[2]} << 8) | p[3];
}

bool isChunkName(const unsigned char* type)
{
    for (int i = 0; i < 4; ++i)
        if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z')))
            return false;
    return true;
}

// The header's fields as the decoder accepts them: sizes from 1 to its limit, a depth
// the colour type allows, compression and filter method 0, no or Adam7 interlacing.
bool isValidHeader(const unsigned char* data)
{
    const uint32_t width = bigEndian32(data);
    const uint32_t height = bigEndian32(data + 4);
    const unsigned depth = data[8], colourType = data[9];
    if (width == 0 || height == 0 || width > 1000000 || height > 1000000)
        return false;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
        return false;
    switch (colourType) {
    case 0: break;
    case 3: if (depth > 8) return false; break;
    case 2: case 4: case 6: if (depth < 8) return false; break;
    default: return false;
    }
    return data[10] == 0 && data[11] == 0 && data[12] <= 1;
}

PngVerdict judgePng(const unsigned char* p, size_t size)
{
    // The largest side judged here; a larger image may not find the memory to decode.
    constexpr uint32_t kLargestSide = 4096;
    if (size < 8 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0)
        return PngVerdict::NotPng;
    bool header = false, palette = false, imageData = false, imageDataEnded = false;
    uint64_t imageDataBytes = 0;
    unsigned colourType = 0;
    for (size_t at = 8;; ) {
        // The file ends: before the image data nothing is made; within it the decoder keeps
        // what it has unless what it has is damaged, which no CRC can tell here.
        if (size - at < 8)
            return imageData ? PngVerdict::Unsure : PngVerdict::Fails;
        const uint32_t length = bigEndian32(p + at);
        const unsigned char* type = p + at + 4;
        if (length > 0x7fffffffu)
            return PngVerdict::Fails;
        if (!isChunkName(type))
            return PngVerdict::Unsure;
        auto is = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
        const bool critical = (type[0] & 0x20) == 0;
        if (!header && !is("IHDR"))
            return critical ? PngVerdict::Fails : PngVerdict::Unsure;
        if (is("IDAT")) {
            if (imageDataEnded)
                return PngVerdict::Unsure;
            if (colourType == 3 && !palette)
                return PngVerdict::Fails;
            imageData = true;
            imageDataBytes += length;
        } else if (imageData && !imageDataEnded) {
            // Image data that ends without a byte is what the decoder refuses for want
            // of data; only inflating would judge less than that.
            if (imageDataBytes == 0)
                return PngVerdict::Unsure;
            imageDataEnded = true;
        }
        if (size - at - 8 < uint64_t {length} + 4)
            return imageData ? PngVerdict::Unsure : PngVerdict::Fails;
        const unsigned char* data = type + 4;
        // A damaged ancillary chunk is dropped by the decoder, not refused; but the damage
        // may have made it of a chunk that was image data, so the decoder judges.
        if (crc32(crc32(0, type, 4), data, length) != bigEndian32(data + length))
            return critical ? PngVerdict::Fails : PngVerdict::Unsure;
        if (is("IHDR")) {
            if (header)
                return PngVerdict::Unsure;
            if (length != 13 || !isValidHeader(data))
                return PngVerdict::Fails;
            if (bigEndian32(data) > kLargestSide || bigEndian32(data + 4) > kLargestSide)
                return PngVerdict::Unsure;
            header = true;
            colourType = data[9];
        } else if (is("PLTE")) {
            if (palette || imageData || (colourType != 2 && colourType != 3 && colourType != 6) || length == 0
                || length % 3 != 0 || length > 768)
                return PngVerdict::Unsure;
            palette = true;
        } else if (is("IEND")) {
            if (length != 0)
                return PngVerdict::Unsure;
            return imageData ? PngVerdict::Loads : PngVerdict::Fails;
        } else if (critical && !is("IDAT")) {
            return PngVerdict::Fails;
        }
        at += 12 + size_t {length};
    }
}

} // namespace

UImageManager* UImageManager::instance()
{
    // Made during static initialisation, never deleted: images may be held
    // by static objects that go last.
    static ImageManager* manager = new ImageManager();
    return manager;
}

namespace {
// The cache exists before the entry point runs.
[[maybe_unused]] UImageManager* const g_imageManager = UImageManager::instance();
}

UString ImageManager::pathOfName(const UString& name)
{
    const std::string& text = name.str();
    if (!text.empty() && (text[0] == '/' || (text.size() > 2 && text[1] == ':')))
        return name;
    UString path = "theme/images/" + name;
    if (Util::getFileExtension(name).empty())
        path.append(".png");
    return path;
}

UString ImageManager::webImagePath(const UString& folder, const UString& url)
{
    uint32_t h = 0;
    for (const char c : url.str())
        h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    UString path = UString::format("%s/webimage_%x", folder.c_str(), h);
    const UString extension = Util::getFileExtension(url);
    // The extension names a file of ours: nothing that could leave the folder.
    if (!extension.empty() && extension.str().find_first_of("/\\") == std::string::npos)
        path.append(".").append(extension);
    return path;
}

std::shared_ptr<UBitmap> ImageManager::decode(const char* bytes, size_t size)
{
    if (!bytes || size == 0)
        return nullptr;
    // Naming the format from the leading bytes spares the loader its own search
    // through every format module, which costs more than decoding a small icon.
    const char* format = formatOf(reinterpret_cast<const unsigned char*>(bytes), size);
    GdkPixbufLoader* loader = format ? gdk_pixbuf_loader_new_with_type(format, nullptr) : nullptr;
    if (!loader)
        loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes), size, &error);
    if (error) {
        g_error_free(error);
        error = nullptr;
    }
    const bool closed = gdk_pixbuf_loader_close(loader, &error);
    if (error)
        g_error_free(error);
    std::shared_ptr<UBitmap> result;
    GdkPixbufAnimation* animation = written && closed ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
    if (animation) {
        const int width = gdk_pixbuf_animation_get_width(animation);
        const int height = gdk_pixbuf_animation_get_height(animation);
        std::vector<UBitmap::Frame> frames;
        if (width > 0 && height > 0) {
            if (gdk_pixbuf_animation_is_static_image(animation)) {
                frames.emplace_back();
                copyFrame(gdk_pixbuf_animation_get_static_image(animation), width, height, frames.back());
            } else {
                // Walk the animation once, on a clock of our own.
                const int count = std::max(1, countGifFrames(reinterpret_cast<const unsigned char*>(bytes), size));
                G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                GTimeVal clock = {0, 0};
                GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &clock);
                for (int i = 0; i < count; ++i) {
                    GdkPixbuf* pixbuf = gdk_pixbuf_animation_iter_get_pixbuf(iter);
                    const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
                    frames.emplace_back();
                    copyFrame(pixbuf, width, height, frames.back());
                    frames.back().delayMs = delay < 0 ? 0 : delay;
                    if (delay < 0)
                        break;
                    g_time_val_add(&clock, static_cast<glong>(delay) * 1000);
                    gdk_pixbuf_animation_iter_advance(iter, &clock);
                }
                G_GNUC_END_IGNORE_DEPRECATIONS
                g_object_unref(iter);
            }
            result = std::make_shared<UBitmap>(width, height, std::move(frames));
        }
    }
    g_object_unref(loader);
    return result;
}

std::shared_ptr<UBitmap> ImageManager::getImage(const UString& name)
{
    if (name.empty() || name == "none")
        return nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_images.find(name);
        if (found != m_images.end())
            return found->second;
    }
    UString path;
    bool fromDisk = false;
    if (Util::isUrl(name)) {
        const UString folder = webImageFolder();
        Util::createDirectory(folder);
        path = webImagePath(folder, name);
        fromDisk = true;
        std::error_code ignored;
        if (!std::filesystem::exists(path.c_str(), ignored)) {
            uptr<UHttpClient> client = UHttpClient::create();
            client->setUrl(name.trim());
            if (client->download(path, nullptr) != 0) {
                std::lock_guard<std::mutex> hold(m_lock);
                return m_images.emplace(name, nullptr).first->second;
            }
        }
    } else {
        path = pathOfName(name);
    }
    std::unique_ptr<char[]> bytes;
    const int size = readBytes(path, fromDisk, bytes);
    if (size <= 0)
        return nullptr;
    std::shared_ptr<UBitmap> image = decode(bytes.get(), static_cast<size_t>(size));
    if (!image || image->getWidth() == 0)
        return nullptr;
    std::lock_guard<std::mutex> hold(m_lock);
    // Another thread may have loaded the same text meanwhile: the first one stays.
    return m_images.emplace(name, image).first->second;
}

bool ImageManager::hasImage(const UString& name)
{
    std::shared_ptr<UBitmap> image = getImage(name);
    return image && image->getHeight() != 0;
}

bool ImageManager::canLoadImage(const UString& name)
{
    if (name.empty() || name == "none")
        return false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_images.find(name);
        if (found != m_images.end())
            return found->second && found->second->getHeight() != 0;
    }
    // A web image is fetched and kept as getImage keeps it, failures included.
    if (Util::isUrl(name))
        return hasImage(name);
    std::unique_ptr<char[]> bytes;
    const int size = readBytes(pathOfName(name), false, bytes);
    if (size <= 0)
        return false;
    switch (judgePng(reinterpret_cast<const unsigned char*>(bytes.get()), static_cast<size_t>(size))) {
    case PngVerdict::Loads: return true;
    case PngVerdict::Fails: return false;
    case PngVerdict::NotPng:
    case PngVerdict::Unsure: break;
    }
    const std::shared_ptr<UBitmap> image = decode(bytes.get(), static_cast<size_t>(size));
    return image && image->getWidth() != 0 && image->getHeight() != 0;
}

int ImageManager::removeImage(const UString& name)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<int>(m_images.erase(name));
}

bool ImageManager::saveImage(const UString& name, const UString& target)
{
    if (name.empty() || name == "none")
        return false;
    if (Util::isUrl(name)) {
        const std::string& text = target.str();
        size_t cut = text.rfind('/');
        if (cut == std::string::npos)
            cut = text.rfind('\\');
        if (cut != std::string::npos)
            Util::createDirectory(UString(text.substr(0, cut)));
        uptr<UHttpClient> client = UHttpClient::create();
        client->setUrl(name.trim());
        return client->download(target, nullptr) == 0;
    }
    // Read as getImage reads it: through the program's archive when there is one, and
    // a disk path (or any name without an archive) from the disk.
    std::unique_ptr<char[]> bytes;
    const int size = readBytes(pathOfName(name), false, bytes);
    if (size <= 0)
        return false;
    std::FILE* file = std::fopen(target.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.get(), 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    return std::fclose(file) == 0 && written;
}
