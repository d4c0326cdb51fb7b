/*
 * Paints a stack of images, then an optional cover, inside a shape, and plays the frames of an
 * animated source. The settings live in the shape's attributes and paint reads them afresh each
 * time, so changing one needs no other bookkeeping, except for the source, whose change restarts
 * the animation. Paint first moves the animation on, then loads each layer from the image manager
 * and hands it to the placement or the nine-grid drawing. The animation is driven by painting
 * itself: a paint arms a timer, the timer asks for a redraw, and that paint arms the next one. The
 * last layer drawn is kept so that pixels can be sampled from it later.
 */
#include "UImage.h"

#include "BaseUI.h"
#include "UAnimationManager.h"
#include "UBitmap.h"
#include "UImageManager.h"
#include "UPainter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

U_IMPLEMENT_CLASS(UImage, UShape)

namespace {

const UString srcName("Src");
const UString coverSrcName("CoverSrc");
const UString brightName("Bright");
const UString alphaName("Alpha");
const UString anchorName("Anchor");
const UString cornerName("Corner");
const UString coverSrcCornerName("CoverSrcCorner");
const UString fadeName("Fade");
const UString alphaChannelName("AlphaChannel");
const UString holeName("Hole");
const UString xTiledName("XTiled");
const UString yTiledName("YTiled");
const UString centerName("Center");

// Paint tests for this value before choosing the drawing method, because the switch in drawImage
// draws nothing for it.
constexpr int nineGridAnchor = 11;
// A frame without a usable delay shows this long, as browsers show it.
constexpr int defaultFrameDelayMs = 100;
// Serves twice: a stored delay below it is replaced by the default, and no timer is armed for
// less.
constexpr int shortestFrameDelayMs = 10;

// 0 counts as an adjustment (factor 0.0), while 100 and out-of-range values leave the painter's
// default options untouched.
bool adjusts(int percent)
{
    return percent >= 0 && percent <= 99;
}

// The frame of an image for the animation's frame index: a still layer shows
// its only frame.
int frameOf(const UBitmap& image, int frameIndex)
{
    // Also covers the index -1 of a shape that is not animated, and a layer with fewer frames than
    // the index: index 5 on a 3-frame image gives frame 0.
    return frameIndex >= 0 && frameIndex < image.getFrameCount() ? frameIndex : 0;
}

} // namespace

UImage::UImage(const UString& src, const UString& name)
    : UShape(name)
{
    // m_created is still false here, so setting the source starts no animation; onCreated does
    // that later.
    if (!src.isEmpty())
        setSrc(src);
    setBright(100);
    setAlpha(100);
}

UImage::~UImage()
{
    // The timer's callback captures this object, so a pending one must not outlive it.
    if (m_animationTimer) {
        if (BaseUI* service = BaseUI::current())
            service->killTimer(m_animationTimer);
    }
}

// The accessors below keep no copy in members: each goes through the attribute store, and the
// setters return what setAttribute answers.
bool UImage::setSrc(const UString& src) { return setAttribute(srcName, UValue(src)); }
UString UImage::getSrc() { return getAttribute(srcName).toString(); }
bool UImage::setCoverSrc(const UString& src) { return setAttribute(coverSrcName, UValue(src)); }
UString UImage::getCoverSrc() { return getAttribute(coverSrcName).toString(); }
bool UImage::setBright(int32_t percent) { return setAttribute(brightName, UValue(percent)); }
int32_t UImage::getBright() { return getAttribute(brightName).toInt(); }
bool UImage::setAlpha(int32_t percent) { return setAttribute(alphaName, UValue(percent)); }
int32_t UImage::getAlpha() { return getAttribute(alphaName).toInt(); }
bool UImage::setAnchor(int32_t anchor) { return setAttribute(anchorName, UValue(anchor)); }
int32_t UImage::getAnchor() { return getAttribute(anchorName).toInt(); }
bool UImage::setCorner(const UString& insets) { return setAttribute(cornerName, UValue(insets)); }
UString UImage::getCorner() { return getAttribute(cornerName).toString(); }
bool UImage::setCoverSrcCorner(const UString& insets) { return setAttribute(coverSrcCornerName, UValue(insets)); }
UString UImage::getCoverSrcCorner() { return getAttribute(coverSrcCornerName).toString(); }
bool UImage::setFade(int32_t fade) { return setAttribute(fadeName, UValue(fade)); }
int32_t UImage::getFade() { return getAttribute(fadeName).toInt(); }
bool UImage::setAlphaChannel(bool alphaChannel) { return setAttribute(alphaChannelName, UValue(alphaChannel)); }
bool UImage::getAlphaChannel() { return getAttribute(alphaChannelName).toBool(); }
bool UImage::setHole(bool hole) { return setAttribute(holeName, UValue(hole)); }
bool UImage::getHole() { return getAttribute(holeName).toBool(); }
bool UImage::setXTiled(bool tiled) { return setAttribute(xTiledName, UValue(tiled)); }
bool UImage::getXTiled() { return getAttribute(xTiledName).toBool(); }
bool UImage::setYTiled(bool tiled) { return setAttribute(yTiledName, UValue(tiled)); }
bool UImage::getYTiled() { return getAttribute(yTiledName).toBool(); }
bool UImage::setCenter(bool center) { return setAttribute(centerName, UValue(center)); }
bool UImage::getCenter() { return getAttribute(centerName).toBool(); }

// Images and frames.

std::shared_ptr<UBitmap> UImage::loadImage(int index)
{
    const UString src = getSrc();
    // Without a separator the source is a single layer, so index 1 answers null and ends the layer
    // loop in paint.
    if (src.indexOf(';') < 0)
        return index == 0 ? UImageManager::instance()->getImage(src) : nullptr;
    const std::vector<UString> parts = src.split(';');
    if (index < 0 || index >= static_cast<int>(parts.size()))
        return nullptr;
    return UImageManager::instance()->getImage(parts[index]);
}

bool UImage::isAnimated()
{
    // Filled delays double as the "already loaded" mark, so they must be cleared before another
    // source can be examined; stopAnimation does that.
    if (!m_frameDelays.empty())
        return true;
    const std::shared_ptr<UBitmap> image = UImageManager::instance()->getImage(getSrc());
    if (!image)
        return false;
    // Stored even for a still image, which is why advanceFrame checks the count as well as the
    // index.
    m_frameCount = image->getFrameCount();
    if (m_frameCount < 2)
        return false;
    for (const UBitmap::Frame& frame : image->frames())
        m_frameDelays.push_back(frame.delayMs);
    return true;
}

// Arms no timer: the first paint does that through advanceFrame. For a still image the frame index
// stays -1, which keeps advanceFrame idle.
void UImage::startAnimation()
{
    if (!isAnimated())
        return;
    m_frameIndex = 0;
    m_frameStart = UAnimationManager::now();
}

void UImage::stopAnimation()
{
    if (m_animationTimer) {
        if (BaseUI* service = BaseUI::current())
            service->killTimer(m_animationTimer);
        m_animationTimer = 0;
    }
    // Back to the "not loaded" state. Clearing the delays makes isAnimated read the next source,
    // and dropping the current image makes samplePixel fall back to the first layer until the next
    // paint.
    m_frameIndex = -1;
    m_frameCount = 0;
    m_frameStart = 0;
    m_frameDelays.clear();
    m_currentImage.reset();
}

int UImage::frameDelay(int index) const
{
    // An index outside the list counts as delay 0 and so gets the default. A stored 10 is kept, a
    // stored 9 becomes 100.
    const int delay = index >= 0 && index < static_cast<int>(m_frameDelays.size()) ? m_frameDelays[index] : 0;
    return delay >= shortestFrameDelayMs ? delay : defaultFrameDelayMs;
}

void UImage::advanceFrame()
{
    if (m_frameIndex < 0 || m_frameCount < 2)
        return;
    const int64_t now = UAnimationManager::now();
    // Moves at most one frame per paint and counts the new frame's time from now, so a late paint
    // shows the next frame instead of skipping ahead. With 3 frames, index 2 wraps to (2 + 1) % 3
    // = 0.
    if (now - m_frameStart >= frameDelay(m_frameIndex)) {
        m_frameIndex = (m_frameIndex + 1) % m_frameCount;
        m_frameStart = now;
    }
    // One pending timer, due when the frame shown now has had its time: the
    // animation goes on however often other paints come in between.
    BaseUI* service = BaseUI::current();
    // Without a window no timer is armed; a later paint in a window picks the animation up again.
    if (!service || !getWindowHandle())
        return;
    if (m_animationTimer)
        service->killTimer(m_animationTimer);
    // With a delay of 100 and the frame shown for 40 ms, the timer is set to 60 ms; a remainder of
    // 3 ms is raised to 10.
    const int64_t left = frameDelay(m_frameIndex) - (now - m_frameStart);
    m_animationTimer = service->setTimer(static_cast<uint32_t>(std::max<int64_t>(left, shortestFrameDelayMs)), [this] {
        // The id is cleared before the redraw, so that the next advanceFrame or stopAnimation does
        // not try to kill a timer that has already fired.
        m_animationTimer = 0;
        redraw(nullptr);
        return false;
    });
}

void UImage::onCreated()
{
    UShape::onCreated();
    // Source changes before this point are covered by this start; from m_created on,
    // onAttributeChanged restarts the animation itself.
    startAnimation();
    m_created = true;
}

void UImage::onAttributeChanged(const UString& name)
{
    if (name == srcName && m_created) {
        // Stopping must come first: with the old delays still loaded, isAnimated would answer from
        // them and never look at the new source.
        stopAnimation();
        startAnimation();
    }
    UShape::onAttributeChanged(name);
}

USize UImage::getNaturalSize()
{
    const std::shared_ptr<UBitmap> image = loadImage(0);
    return image ? USize {image->getWidth(), image->getHeight()} : USize {};
}

uint32_t UImage::samplePixel(int kind)
{
    // The cover is not sampled, since paint stores just the layers here. For a 20 x 10 image, kind
    // 5 reads (19, 1) and kind 0 reads (10, 5).
    const std::shared_ptr<UBitmap> image = m_currentImage ? m_currentImage : loadImage(0);
    if (!image || image->getWidth() <= 0 || image->getHeight() <= 0)
        return 0;
    const int frame = frameOf(*image, m_frameIndex);
    if (kind == 5)
        return image->getPixel(frame, image->getWidth() - 1, 1);
    if (kind == 0)
        return image->getPixel(frame, image->getWidth() / 2, image->getHeight() / 2);
    return 0;
}

// Painting.

void UImage::parseInsets(const UString& text, int32_t insets[4])
{
    const char* p = text.c_str();
    for (int i = 0; i < 4; ++i) {
        insets[i] = 0;
        if (!*p)
            continue;
        char* end = nullptr;
        // When no number can be read, strtol leaves end at the start, so the value is 0 and one
        // character is skipped. "5,,7" thus gives 5, 0, 7, 0: the empty second entry uses up the
        // second comma, and the fourth finds the end of the text.
        insets[i] = static_cast<int32_t>(std::strtol(p, &end, 10));
        p = *end ? end + 1 : end;
    }
}

int UImage::drawImage(UPainter& painter, const URect& rect, const UBitmap& image, int anchor, int bright, int alpha,
                      int frame)
{
    const int w = image.getWidth();
    const int h = image.getHeight();
    // Worked out before the size check, so every path returns it. An image 20 wide and 10 high
    // gives 10 x 65536 + 20 = 655380; the width keeps its low 16 bits.
    const int answer = h * 65536 + (w & 0xFFFF);
    if (w <= 0 || h <= 0)
        return answer;
    UImageOptions options;
    if (adjusts(bright))
        options.bright = bright / 100.0;
    if (adjusts(alpha))
        options.alpha = alpha / 100.0;
    const URectF source(0, 0, w, h);
    const auto draw = [&](const URect& destination) {
        painter.drawImage(image, frame, URectF::fromRect(destination), source, options);
    };
    const int rw = std::abs(rect.right - rect.left);
    const int rh = std::abs(rect.bottom - rect.top);
    const URect natural(rect.left, rect.top, rect.left + w, rect.top + h);
    switch (anchor) {
    case 0:
        // A larger image gets a negative offset and hangs over on both sides: width 100 in a
        // rectangle of 40 moves by 20 - 50 = -30. Paint's clip cuts the overhang.
        draw(natural.offsetBy(rw / 2 - w / 2, rh / 2 - h / 2));
        break;
    case 1:
        draw(natural);
        break;
    case 2:
        draw(rect);
        break;
    case 3: {
        // Rows of tiles from the top-left corner until a tile reaches both
        // the right and the bottom edge; the clip cuts the last ones.
        int x = rect.left;
        int y = rect.top;
        for (;;) {
            draw(URect(x, y, x + w, y + h));
            // The loop ends because w and h were checked to be positive. A 100 x 50 rectangle with
            // 30 x 40 tiles gets columns at 0, 30, 60 and 90 and rows at 0 and 40, eight tiles in
            // all.
            if (x + w < rect.right) {
                x += w;
            } else if (y + h < rect.bottom) {
                x = rect.left;
                y += h;
            } else {
                break;
            }
        }
        break;
    }
    case 4:
        draw(natural.offsetBy(0, rh - h));
        break;
    case 5:
        draw(natural.offsetBy(rw - w, 0));
        break;
    case 6:
        draw(natural.offsetBy(rw - w, rh - h));
        break;
    case 7:
        draw(natural.offsetBy(0, rh / 2 - h / 2));
        break;
    case 8: {
        // The height the image would have at full width decides which side limits it. In a 200 x
        // 100 rectangle, a 100 x 100 image would be 200 high, so it is drawn 100 wide, 50 from the
        // left; a 100 x 25 image becomes 200 x 50, 25 from the top.
        const double scaledHeight = static_cast<double>(rw) / w * h;
        if (scaledHeight > rh) {
            const int width = static_cast<int>(std::floor(static_cast<double>(rh) / h * w));
            const int left = rect.left + (rw - width) / 2;
            draw(URect(left, rect.top, left + width, rect.top + rh));
        } else {
            const int height = static_cast<int>(std::floor(scaledHeight));
            const int top = rect.top + (rh - height) / 2;
            draw(URect(rect.left, top, rect.left + rw, top + height));
        }
        break;
    }
    case 9: {
        // The height may exceed the rectangle, and paint's clip then cuts the bottom: a 100 x 80
        // image in a width of 200 is drawn 160 high.
        const int height = static_cast<int>(std::floor(static_cast<double>(rw) / w * h));
        draw(URect(rect.left, rect.top, rect.left + rw, rect.top + height));
        break;
    }
    case 10:
        // Only the widths are compared, and the narrow case fills the whole rectangle without
        // keeping the aspect ratio.
        if (rw < w) {
            options.highQuality = true;
            draw(rect);
        } else {
            draw(natural.offsetBy(rw / 2 - w / 2, rh / 2 - h / 2));
        }
        break;
    default:
        // 11 is the nine-grid's; nothing else is a placement.
        break;
    }
    return answer;
}

void UImage::drawNineGrid(UPainter& painter, const UBitmap& image, int frame, const URect& rect, const NineGrid& grid)
{
    const int W = image.getWidth();
    const int H = image.getHeight();
    if (W <= 0 || H <= 0)
        return;
    const int L = rect.left;
    const int T = rect.top;
    const int Rt = rect.right;
    const int B = rect.bottom;
    const int cl = grid.insets[0];
    const int ct = grid.insets[1];
    const int cr = grid.insets[2];
    const int cb = grid.insets[3];
    UImageOptions options;
    // Only the low byte counts. 255 leaves the opacity alone and 0 makes the frame fully
    // transparent; since 0 is also the struct's default, a caller that fills in its own NineGrid
    // must set the fade.
    const int fade = grid.fade & 0xFF;
    if (fade != 255)
        options.alpha = fade / 255.0;

    painter.save();
    painter.intersectClip(rect);
    const auto piece = [&](const URect& destination, const URectF& source) {
        // Insets that together exceed the image give a source size of zero or less, and such a
        // piece is skipped: width 10 with insets 6 and 6 leaves -2.
        if (destination.intersected(rect).isNull() || source.width <= 0 || source.height <= 0)
            return;
        painter.drawImage(image, frame, URectF::fromRect(destination), source, options);
    };

    if (!grid.hole) {
        URect middle(L + cl, T + ct, Rt - cr, B - cb);
        const int cellWidth = W - cl - cr;
        const int cellHeight = H - ct - cb;
        // A frame wider than the image: the centre cell at its own width in
        // the middle (the sides show the edges and the shape's fill).
        if (grid.center && W < std::abs(Rt - L)) {
            // For an image 30 wide with side insets of 10, in a frame from 0 to 100, the cell is
            // 10 wide and runs from 10 + 35 = 45 to 55.
            middle.left = L + cl + (std::abs(Rt - L) - W) / 2;
            middle.right = middle.left + cellWidth;
        }
        // The positive cell sizes also keep the tiling loops below moving forward, as they become
        // the step in a tiled direction.
        if (!middle.intersected(rect).isNull() && cellWidth > 0 && cellHeight > 0) {
            // A stretched direction takes the whole middle as its step, so its loop runs once. A
            // tiled cell of 10 over a middle of 25 is drawn 10, 10 and 5 wide, the last from a
            // 5-pixel source.
            const int columnWidth = grid.xTiled ? cellWidth : middle.right - middle.left;
            const int rowHeight = grid.yTiled ? cellHeight : middle.bottom - middle.top;
            // Tiles of a tiled direction keep the cell's size (the last one
            // cut to the space left, from the cell's top-left); a direction
            // that is not tiled stretches the whole cell over the middle.
            for (int y = middle.top; y < middle.bottom; y += rowHeight) {
                const int height = std::min(rowHeight, middle.bottom - y);
                const double sourceHeight = grid.yTiled ? height : cellHeight;
                for (int x = middle.left; x < middle.right; x += columnWidth) {
                    const int width = std::min(columnWidth, middle.right - x);
                    const double sourceWidth = grid.xTiled ? width : cellWidth;
                    piece(URect(x, y, x + width, y + height), URectF(cl, ct, sourceWidth, sourceHeight));
                }
            }
        }
    }

    // Corners keep their pixel size, while edges stretch along their length even when the centre
    // is tiled. With insets of 10, a 30-pixel image over a width of 100 stretches its 10-pixel top
    // edge to 80. A hole leaves these pieces in place.
    if (ct > 0 && cl > 0)
        piece(URect(L, T, L + cl, T + ct), URectF(0, 0, cl, ct));
    if (ct > 0)
        piece(URect(L + cl, T, Rt - cr, T + ct), URectF(cl, 0, W - cl - cr, ct));
    if (ct > 0 && cr > 0)
        piece(URect(Rt - cr, T, Rt, T + ct), URectF(W - cr, 0, cr, ct));
    if (cl > 0)
        piece(URect(L, T + ct, L + cl, B - cb), URectF(0, ct, cl, H - ct - cb));
    if (cr > 0)
        piece(URect(Rt - cr, T + ct, Rt, B - cb), URectF(W - cr, ct, cr, H - ct - cb));
    if (cb > 0 && cl > 0)
        piece(URect(L, B - cb, L + cl, B), URectF(0, H - cb, cl, cb));
    if (cb > 0)
        piece(URect(L + cl, B - cb, Rt - cr, B), URectF(cl, H - cb, W - cl - cr, cb));
    if (cb > 0 && cr > 0)
        piece(URect(Rt - cr, B - cb, Rt, B), URectF(W - cr, H - cb, cr, cb));
    painter.restore();
}

void UImage::paint(UPainter& painter)
{
    UShape::paint(painter);
    // Must precede the layer loop, which draws with the frame index set here.
    advanceFrame();
    const URect r = getClientRect();
    const int32_t bright = getBright();
    const int32_t alpha = getAlpha();
    const int32_t anchor = getAnchor();
    NineGrid grid;
    parseInsets(getCorner(), grid.insets);
    grid.fade = getFade();
    grid.hole = getHole();
    grid.xTiled = getXTiled();
    grid.yTiled = getYTiled();
    grid.center = getCenter();
    // Stretched and fitted images may reach outside the client rectangle.
    const bool clipped = anchor != 2 && anchor != 8;
    if (clipped) {
        painter.save();
        painter.intersectClip(r);
    }
    // If no layer loads, this stays empty and samplePixel tries the first source entry instead.
    m_currentImage.reset();
    // The layers end at the first missing one.
    for (int index = 0;; ++index) {
        std::shared_ptr<UBitmap> image = loadImage(index);
        if (!image)
            break;
        const int frame = frameOf(*image, m_frameIndex);
        // The nine-grid branch takes its opacity from the fade alone; brightness and alpha reach
        // just the other placements.
        if (anchor == nineGridAnchor)
            drawNineGrid(painter, *image, frame, r, grid);
        else
            drawImage(painter, r, *image, anchor, bright, alpha, frame);
        m_currentImage = std::move(image);
    }
    const UString cover = getCoverSrc();
    if (!cover.isEmpty()) {
        if (const std::shared_ptr<UBitmap> image = UImageManager::instance()->getImage(cover)) {
            if (anchor == nineGridAnchor) {
                // The cover has its own insets but shares the fade, hole, tiling and centring of
                // the layers. In both branches it shows frame 0, so it does not animate.
                NineGrid coverGrid = grid;
                parseInsets(getCoverSrcCorner(), coverGrid.insets);
                drawNineGrid(painter, *image, 0, r, coverGrid);
            } else {
                drawImage(painter, r, *image, anchor, 100, 100, 0);
            }
        }
    }
    // Tests the same flag as the save above, keeping the painter's save and restore calls paired.
    if (clipped)
        painter.restore();
}
