#pragma once

#include "UShape.h"

#include <atomic>
#include <memory>
#include <vector>

class UBitmap;

// The image shape: draws the images named by "Src" (theme image names or web
// addresses from the image cache; several separated by ";" are drawn in order,
// each over the previous) in one of twelve placement modes ("Anchor"), with
// brightness ("Bright") and opacity ("Alpha") in percent, or as a nine-grid
// frame (anchor 11: "Corner" insets, "Fade", "Hole", "XTiled", "YTiled",
// "Center"), with an optional cover image ("CoverSrc") on top. A single
// animated image in a window plays its frames by their delays: each paint
// shows the frame of the moment, and a one-shot UI timer asks for the paint
// that shows the next one.
//
// Placement modes: 0 natural size centred, 1 top-left, 2 stretched, 3 tiled,
// 4 bottom-left, 5 top-right, 6 bottom-right, 7 left edge centred vertically,
// 8 fitted inside keeping the aspect ratio, 9 fitted to the width from the
// top, 10 stretched smoothly when narrower than the image else centred,
// 11 nine-grid.
class UImage : public UShape {
    U_DECLARE_CLASS(UImage)
public:
    // The nine-grid settings: the insets of the frame's border in image
    // pixels (left, top, right, bottom), the opacity byte (255 unchanged,
    // otherwise alpha x fade / 255), the centre cell left out, tiled across
    // or down, or drawn at its own width in the middle of a wider frame.
    struct NineGrid {
        int32_t insets[4] = {};
        int32_t fade = 0;
        bool hole = false;
        bool xTiled = false;
        bool yTiled = false;
        bool center = false;
    };

    // "Src" set when not empty; "Bright" and "Alpha" 100.
    explicit UImage(const UString& src = UString(), const UString& name = UString());
    // Stops a pending frame timer.
    ~UImage() override;

    // A new "Src" in a window starts its animation from the first frame.
    void onAttributeChanged(const UString& name) override;
    void paint(UPainter& painter) override;
    // The size of the first image; (0, 0) without one.
    USize getNaturalSize() override;
    // Starts an animated image.
    void onCreated() override;

    virtual bool setSrc(const UString& src);
    virtual UString getSrc();
    virtual bool setCoverSrc(const UString& src);
    virtual UString getCoverSrc();
    virtual bool setBright(int32_t percent);
    virtual int32_t getBright();
    virtual bool setAlpha(int32_t percent);
    virtual int32_t getAlpha();
    virtual bool setAnchor(int32_t anchor);
    virtual int32_t getAnchor();
    virtual bool setCorner(const UString& insets);
    virtual UString getCorner();
    virtual bool setCoverSrcCorner(const UString& insets);
    virtual UString getCoverSrcCorner();
    virtual bool setFade(int32_t fade);
    virtual int32_t getFade();
    virtual bool setAlphaChannel(bool alphaChannel);
    virtual bool getAlphaChannel();
    virtual bool setHole(bool hole);
    virtual bool getHole();
    virtual bool setXTiled(bool tiled);
    virtual bool getXTiled();
    virtual bool setYTiled(bool tiled);
    virtual bool getYTiled();
    virtual bool setCenter(bool center);
    virtual bool getCenter();

    // The image of the index-th entry of "Src"; null when out of range or
    // missing.
    std::shared_ptr<UBitmap> loadImage(int index);
    // True when "Src" names one image of two or more frames (their delays are
    // then loaded).
    bool isAnimated();
    // From the first frame, now, when the image is animated.
    void startAnimation();
    // One pixel of the image drawn last (or of the first image): kind 5 the
    // pixel at (width - 1, 1), kind 0 the centre; 0 for other kinds or
    // without an image. Views take fill colours from images this way.
    uint32_t samplePixel(int kind);
    // The frame shown, -1 without animation.
    int getFrameIndex() const { return m_frameIndex; }

    // Draws one frame of the image into the rectangle by the placement mode,
    // with brightness and opacity in percent (0-99 adjust, anything else
    // leaves the pixels); answers height x 65536 + width of the image. The
    // window caption draws its logo with it.
    static int drawImage(UPainter& painter, const URect& rect, const UBitmap& image, int anchor, int bright,
                         int alpha, int frame = 0);
    // Draws one frame of the image as a nine-grid frame over the rectangle.
    static void drawNineGrid(UPainter& painter, const UBitmap& image, int frame, const URect& rect,
                             const NineGrid& grid);
    // "l,t,r,b": each number read after one separator character; missing or
    // unreadable numbers are 0.
    static void parseInsets(const UString& text, int32_t insets[4]);

private:
    // Moves to the frame of the moment and arms the timer for the next one.
    void advanceFrame();
    int frameDelay(int index) const;
    void stopAnimation();

    std::vector<int> m_frameDelays;    // milliseconds; empty when not loaded
    int m_frameCount = 0;
    int m_frameIndex = -1;
    int64_t m_frameStart = 0;
    std::shared_ptr<UBitmap> m_currentImage;
    uint32_t m_animationTimer = 0;
    std::atomic<bool> m_created {false};
};
