#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A decoded image: one frame for still images, every frame with its delay for
// animations. Pixels are 32-bit ARGB with premultiplied alpha, row by row
// (the layout cairo paints from).
class UBitmap {
public:
    struct Frame {
        std::vector<uint32_t> pixels;  // width * height
        int delayMs = 0;               // how long the frame shows; 0 for a still image
    };

    virtual ~UBitmap() = default;

    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    int getFrameCount() const { return static_cast<int>(m_frames.size()); }
    const Frame& getFrame(int index) const { return m_frames.at(index); }
    const std::vector<Frame>& frames() const { return m_frames; }
    // The colour of one pixel of a frame with straight alpha (0xAARRGGBB); 0
    // outside the image or the frames.
    uint32_t getPixel(int frame, int x, int y) const
    {
        if (frame < 0 || frame >= getFrameCount() || x < 0 || y < 0 || x >= m_width || y >= m_height)
            return 0;
        const std::vector<uint32_t>& pixels = m_frames[frame].pixels;
        const size_t at = static_cast<size_t>(y) * m_width + x;
        if (at >= pixels.size())
            return 0;
        return unpremultiply(pixels[at]);
    }

    // A premultiplied pixel with straight alpha, each colour to the nearest
    // value; a transparent pixel is 0.
    static uint32_t unpremultiply(uint32_t pixel)
    {
        const uint32_t a = pixel >> 24;
        if (a == 0)
            return 0;
        if (a == 255)
            return pixel;
        const auto straight = [a](uint32_t c) {
            const uint32_t v = (c * 255 + a / 2) / a;
            return v > 255 ? 255u : v;
        };
        return a << 24 | straight(pixel >> 16 & 0xFF) << 16 | straight(pixel >> 8 & 0xFF) << 8 | straight(pixel & 0xFF);
    }

    UBitmap(int width, int height, std::vector<Frame> frames)
        : m_width(width), m_height(height), m_frames(std::move(frames))
    {
    }

private:
    int m_width;
    int m_height;
    std::vector<Frame> m_frames;
};
