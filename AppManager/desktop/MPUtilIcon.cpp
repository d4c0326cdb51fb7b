// The ".ico" file written for a shortcut whose icon is a picture: one image, its 32-bit
// colour part and 1-bit mask as a bitmap header and bottom-up rows, the layout every icon
// reader takes.
#include "MPUtil.h"

#include "UBitmap.h"
#include "UFile.h"

#include <cstdlib>
#include <vector>

namespace {

// Icon files store numbers low byte first; writing byte by byte keeps that order whatever the
// machine's own.
void put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// The header's bytes, padded with zeros (colour masks) to `size`.
void putHeader(std::vector<uint8_t>& out, const MPUtil::BitmapInfoHeader& header, uint32_t size)
{
    // `size` must be at least 40, as the final resize would otherwise cut off fields just written.
    // The size field stays 40 even when masks follow, because they are not part of the header
    // proper.
    const size_t start = out.size();
    put32(out, 40);
    put32(out, static_cast<uint32_t>(header.width));
    put32(out, static_cast<uint32_t>(header.height));
    put16(out, header.planes);
    put16(out, header.bitCount);
    put32(out, header.compression);
    put32(out, header.sizeImage);
    put32(out, static_cast<uint32_t>(header.xPelsPerMeter));
    put32(out, static_cast<uint32_t>(header.yPelsPerMeter));
    put32(out, header.clrUsed);
    put32(out, header.clrImportant);
    out.resize(start + size, 0);
}

} // namespace

namespace MPUtil {

void fillBitmapInfoHeader(const IconBitmap& bitmap, int forcedBitCount, BitmapInfoHeader& header)
{
    // A header shorter than 40 bytes lacks some of the fields used here, so the values then come
    // from the bitmap itself.
    if (bitmap.dibHeader && bitmap.dibHeader->size >= 40) {
        header = *bitmap.dibHeader;
    } else {
        header = BitmapInfoHeader();
        header.width = bitmap.width;
        header.height = bitmap.height;
        header.bitCount = static_cast<uint16_t>(bitmap.planes * bitmap.bitsPerPixel);
    }
    header.size = 40;
    if (forcedBitCount > 0)
        header.bitCount = static_cast<uint16_t>(forcedBitCount);
    // Palette images get a full palette: 1 bit gives 2 colours, 8 bits give 256.
    if (header.bitCount <= 8)
        header.clrUsed = 1u << header.bitCount;
    if (header.clrImportant > header.clrUsed)
        header.clrImportant = header.clrUsed;
    header.planes = 1;
    if (header.sizeImage == 0) {
        // Rows are padded to whole 32-bit words: 33 pixels of 1 bit give (33 + 31) / 32 = 2 words,
        // or 8 bytes. The absolute values are needed because a negative height marks a top-down
        // bitmap.
        const uint64_t rowWords = (static_cast<uint64_t>(header.bitCount) * std::abs(header.width) + 31) / 32;
        header.sizeImage = static_cast<uint32_t>(rowWords * std::abs(header.height) * 4);
    }
}

void getBitmapInfoSizes(const IconBitmap& bitmap, int forcedBitCount, uint32_t& headerSize, uint32_t& pixelSize)
{
    BitmapInfoHeader header;
    fillBitmapInfoHeader(bitmap, forcedBitCount, header);
    // A palette takes 4 bytes per colour, so a 1-bit image has a 48-byte header. Above 8 bits
    // there is no palette, but a compression value with one of its two low bits set adds three
    // 4-byte masks, giving 52.
    if (header.bitCount <= 8)
        headerSize = 40 + 4 * header.clrUsed;
    else
        headerSize = (header.compression & 3) ? 52 : 40;
    pixelSize = header.sizeImage;
}

void saveIconFile(const UBitmap* icon, const UString& path)
{
    if (!icon || path.isEmpty() || icon->getWidth() <= 0 || icon->getHeight() <= 0)
        return;
    const int width = icon->getWidth();
    const int height = icon->getHeight();
    IconBitmap colour;
    colour.width = width;
    colour.height = height;
    IconBitmap mask = colour;
    mask.bitsPerPixel = 1;

    uint32_t maskHeaderSize = 0, maskPixelSize = 0, colourHeaderSize = 0, colourPixelSize = 0;
    // The mask has no header of its own in the file; only its pixel size is used further down.
    getBitmapInfoSizes(mask, 1, maskHeaderSize, maskPixelSize);
    getBitmapInfoSizes(colour, 32, colourHeaderSize, colourPixelSize);
    BitmapInfoHeader header;
    fillBitmapInfoHeader(colour, 32, header);

    // Rows bottom-up: 32-bit colour with straight alpha (blue, green, red, alpha), and
    // one mask bit per pixel, set where the picture is transparent, rows padded to 32 bits.
    std::vector<uint8_t> colourPixels(colourPixelSize, 0);
    std::vector<uint8_t> maskPixels(maskPixelSize, 0);
    const size_t colourStride = static_cast<size_t>(width) * 4;
    // Must agree with the row size behind maskPixelSize: a width of 48 gives 8 bytes per row.
    const size_t maskStride = (static_cast<size_t>(width) + 31) / 32 * 4;
    for (int y = 0; y < height; ++y) {
        // The top row of the picture, y = 0, lands in the last row of the buffer.
        const size_t row = static_cast<size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = icon->getPixel(0, x, y);
            uint8_t* out = &colourPixels[row * colourStride + static_cast<size_t>(x) * 4];
            out[0] = static_cast<uint8_t>(pixel);
            out[1] = static_cast<uint8_t>(pixel >> 8);
            out[2] = static_cast<uint8_t>(pixel >> 16);
            out[3] = static_cast<uint8_t>(pixel >> 24);
            // The leftmost pixel is the highest bit: x = 10 sets 0x20 in the second byte of its
            // row.
            if ((pixel >> 24) == 0)
                maskPixels[row * maskStride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }

    std::vector<uint8_t> bytes;
    // The file header: a reserved 0, type 1 for an icon, and one image.
    put16(bytes, 0);
    put16(bytes, 1);
    put16(bytes, 1);
    // A side of 256 does not fit in the byte and becomes 0, which the format reads as 256.
    bytes.push_back(static_cast<uint8_t>(width));
    bytes.push_back(static_cast<uint8_t>(height));
    const uint32_t depth = static_cast<uint32_t>(colour.planes) * colour.bitsPerPixel;
    bytes.push_back(static_cast<uint8_t>(depth));
    bytes.push_back(static_cast<uint8_t>(depth >> 8));
    put16(bytes, 0);
    put16(bytes, 0);
    // The size of the image data without the directory. With a 40-byte header, a 16 by 16 picture
    // gives 40 + 1024 + 64 = 1128.
    put32(bytes, colourHeaderSize + colourPixelSize + maskPixelSize);
    // The image starts right after the 6-byte file header and the single 16-byte directory entry.
    put32(bytes, 22);
    // Doubled only now, after the sizes were worked out from the single height, so sizeImage still
    // covers the colour part alone.
    header.height *= 2; // the colour part and the mask part
    putHeader(bytes, header, colourHeaderSize);
    bytes.insert(bytes.end(), colourPixels.begin(), colourPixels.end());
    bytes.insert(bytes.end(), maskPixels.begin(), maskPixels.end());

    // Opened only once all bytes are ready, since "wb" empties an existing file. A failure to open
    // is not reported to the caller.
    UFile file(path, "wb");
    if (!file.isOpen())
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), file.handle());
}

} // namespace MPUtil
