#pragma once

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

    UBitmap(int width, int height, std::vector<Frame> frames)
        : m_width(width), m_height(height), m_frames(std::move(frames))
    {
    }

private:
    int m_width;
    int m_height;
    std::vector<Frame> m_frames;
};
