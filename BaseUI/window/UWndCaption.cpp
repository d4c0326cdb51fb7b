// The window's own caption bar: the band at the top of a window with a
// caption style, drawn from the caption group through a buffer, with its
// title, optional background image, close, maximise and minimise buttons and
// a bottom line; the 1-pixel frame around the window; the caption's hit codes
// and its buttons' actions.
#include "UWnd.h"

#include "UBitmap.h"
#include "UGroup.h"
#include "UImage.h"
#include "ULine.h"
#include "UMemDC.h"
#include "UPainter.h"
#include "UText.h"

#include <algorithm>
#include <cstdlib>

namespace {

const UString captionHeightName("CaptionHeight");
const UString captionFontName("CaptionFont");
const UString clickEvent("click");
// These ids tie the buttons to their behaviour: layoutCaption assigns them, onNcHitTest turns them
// into hit codes and onCaptionButton picks the action by them.
const UString closeId("close");
const UString maxId("max");
const UString minId("min");
const UString titleId("title");

constexpr int buttonSize = 20;
// Space right of the close button and between the buttons.
constexpr int buttonGap = 16;
constexpr int titleLeft = 16;
constexpr int titleMinWidth = 70;
constexpr int separatorStep = 17;
constexpr int separatorHeight = 24;
constexpr int32_t bottomLineColor = static_cast<int32_t>(0xFFD3D3D3u);
// The caption image is drawn this far down the band.
constexpr int captionImageTop = 10;

} // namespace

// With a caption image the two modes can differ: layoutCaption passes true and places the shapes
// by the property, while painting, hit testing and the client area pass false and follow the
// image.
int UWnd::getCaptionHeight(bool fromProperty)
{
    if ((getStyle() & WS_CAPTION) == 0)
        return 0;
    int height;
    if (!m_captionImage || fromProperty)
        height = getAttribute(captionHeightName).toInt();
    else
        height = m_captionImage->getHeight() + 1;
    // A height of 39 becomes 41, while 40 stays 40 and 60 stays 60.
    return height < 40 ? 41 : height;
}

UImage* UWnd::makeCaptionButton(const char* styleName, const UString& id)
{
    auto* button = new UImage(UString(), UString(styleName));
    button->setBounds(URect(0, 0, buttonSize, buttonSize));
    button->setID(id);
    getCaptionGroup()->addChild(button);
    // The click goes through the virtual onCaptionButton, so a derived window can override it. The
    // captured window owns the caption group that holds the button.
    button->addEventHandler(clickEvent, [this](UShape* shape, void* data) { return onCaptionButton(shape, data); });
    return button;
}

void UWnd::layoutCaption()
{
    const int h = getCaptionHeight(true);
    if (h < 1)
        return;
    UGroup* caption = getCaptionGroup();
    // The shapes are made once per set of caption items; every later call only positions them.
    if (!m_captionItems) {
        // The shapes of an earlier native window of this object go: one set
        // of caption shapes at a time.
        for (const UString& id : {titleId, closeId, maxId, minId})
            if (UShape* old = caption->findChild(UString("#") + id, false))
                old->deleteLater(0);
        if (m_captionLine) {
            m_captionLine->deleteLater(0);
            m_captionLine = nullptr;
        }

        m_captionItems = std::make_unique<CaptionItems>();
        auto* title = new UText(getCaption(), UString());
        title->setID(titleId);
        title->setPointerEvents(UShape::PointerNone);
        const UValue font = getAttribute(captionFontName);
        if (font.kind() != UValue::Null)
            title->applyFont(font);
        caption->addChild(title);
        m_captionItems->title = title;

        const uint32_t style = getStyle();
        m_captionItems->closeButton = makeCaptionButton("closebox", closeId);
        // The picture follows the window's state at this moment; later layouts move the button but
        // don't choose again.
        if (style & WS_MAXIMIZEBOX)
            m_captionItems->maxButton = makeCaptionButton(isMaximized() ? "resbox" : "maxbox", maxId);
        if (style & WS_MINIMIZEBOX)
            m_captionItems->minButton = makeCaptionButton("minbox", minId);

        m_captionLine = new ULine();
        m_captionLine->setLineColor(bottomLineColor);
        caption->addChild(m_captionLine);
    }

    const URect window = getWindowRect();
    const int width = std::abs(window.right - window.left);
    CaptionItems& items = *m_captionItems;
    const int bw = items.closeButton->getWidth();
    const int bh = items.closeButton->getHeight();
    // r walks from right to left and holds the place last given out. For a width of 800, a height
    // of 41 and a 20-pixel button, close gets x 764 to 784 and y 9 to 29 (20 - 10 - 1).
    URect r;
    r.right = width - buttonGap;
    r.left = r.right - bw;
    r.top = h / 2 - bh / 2 - 1;
    r.bottom = r.top + bh;
    items.closeButton->setBounds(r);

    // Each step is one button plus one gap, here -36: maximise lands at 728 and minimise at 692. r
    // moves only for a button that exists, so minimise takes the place at 728 when there is no
    // maximise button.
    const int dx = -(bw + buttonGap);
    if (items.maxButton) {
        r = r.offsetBy(dx, 0);
        items.maxButton->setBounds(r);
    }
    if (items.minButton) {
        r = r.offsetBy(dx, 0);
        items.minButton->setBounds(r);
    }
    if (items.separator) {
        r = r.offsetBy(-separatorStep, 0);
        items.separator->setLeft(r.left)->setTop(r.top - 3)->setWidth(1)->setHeight(separatorHeight);
    }
    for (UShape* item : items.furtherItems) {
        if (!item)
            continue;
        r = r.offsetBy(dx, 0);
        item->setBounds(r);
    }

    // The title lies over the caption image (its background), down the
    // band's height above the bottom line: never outside the band.
    const int titleWidth = m_captionImage ? std::max(m_captionImage->getWidth(), titleMinWidth) : 0;
    // Without a caption image the width is 0, so left and right are both 16; an image 50 wide
    // gives the minimum of 70, hence 16 to 86.
    items.title->setBounds(URect(titleLeft, 0, titleLeft + titleWidth, h - 1));

    // The content item takes what is left between the logo rectangle and the leftmost item placed
    // above, so it must come after all of them.
    if (items.contentItem)
        items.contentItem->setBounds(URect(m_captionLogoRect.right + 3, 0, r.left, h - 1));

    m_captionLine->setBounds(URect(0, h - 1, width, h));
}

// A window of (100, 100, 900, 700) with a 41-pixel band gets the client area (101, 141, 899, 699).
// The top moves by the band alone, with no extra frame pixel.
int UWnd::onNcCalcSize(bool calcValidRects, URect* proposed)
{
    if (calcValidRects && proposed) {
        proposed->top += getCaptionHeight(false);
        proposed->left += 1;
        proposed->right -= 1;
        proposed->bottom -= 1;
    }
    return 0;
}

int UWnd::onNcHitTest(const UPoint& screenPoint)
{
    const URect window = getWindowRect();
    // The caption group is laid out in window coordinates, so the window's origin is taken off
    // first.
    const UPoint point {screenPoint.x - window.left, screenPoint.y - window.top};
    if (UShape* shape = getCaptionGroup()->hitTest(point)) {
        const UString id = shape->getID();
        if (id == closeId)
            return HTCLOSE;
        if (id == maxId)
            return HTMAXBUTTON;
        if (id == minId)
            return HTMINBUTTON;
        return HTCAPTION;
    }
    const int width = std::abs(window.right - window.left);
    // Three-pixel margins at the sides are left to the platform for its borders: in a window 800
    // wide, x from 4 to 796 counts as caption.
    if (point.y < getCaptionHeight(false) && point.x > 3 && point.x < width - 3)
        return HTCAPTION;
    return E_NOTIMPL;
}

void UWnd::renderCaption(UPainter& painter, const URect& band)
{
    if (m_captionImage) {
        if (const int32_t back = getTitleBackColor())
            painter.fillRect(band, static_cast<uint32_t>(back));
        URect area = m_captionLogoRect.isEmpty() ? band : m_captionLogoRect;
        area.top = captionImageTop;
        UImage::drawImage(painter, area, *m_captionImage, 4, 100, 100);
        // The rest of the band continues the image's top-right colour, and
        // the frame takes it too.
        const int imageWidth = m_captionImage->getWidth();
        if (imageWidth > 0 && m_captionImage->getHeight() > 0) {
            const uint32_t corner = m_captionImage->getPixel(0, imageWidth - 1, 0);
            // Set before paintFrame runs below, so the frame already has this colour in the same
            // pass.
            setBorderColor(static_cast<int32_t>(corner));
            painter.fillRect(URect(band.left + imageWidth, band.top, band.right, band.bottom), corner);
        }
    } else {
        // A colour text (the theme's) or a number (setCaptionColor) alike.
        const int32_t color = getCaptionColor();
        if (color != 0)
            painter.fillRect(band, static_cast<uint32_t>(color));
    }
    const int width = std::abs(band.right - band.left);
    // The remembered width starts at 0, so the first render lays the caption out. A change that
    // keeps the width, such as a newly set separator, needs its own call of layoutCaption.
    if (width != m_lastCaptionWidth) {
        m_lastCaptionWidth = width;
        layoutCaption();
    }
    getCaptionGroup()->paint(painter);
    paintFrame(&painter);
}

int UWnd::onNcPaint()
{
    const int height = getCaptionHeight(false);
    if (m_paintingCaption || height == 0)
        return E_NOTIMPL;
    UPainter* target = getNonClientPainter();
    if (!target) {
        // Outside a repaint of the platform: it repaints the band now and
        // comes back here with its painter.
        invalidateNonClient();
        return 0;
    }
    // While this is set invalidateCaption does nothing; otherwise a shape asking for a repaint
    // during rendering would free the buffer being drawn into.
    m_paintingCaption = true;
    // An existing buffer is copied as it is, so a change to the caption shows only once the buffer
    // has been dropped.
    if (!m_captionBuffer) {
        const URect window = getWindowRect();
        const URect band(0, 0, std::abs(window.right - window.left), height);
        m_captionBuffer = UMemDC::compatibleWith(*target, band);
        UPainter painter(*m_captionBuffer);
        renderCaption(painter, band);
    }
    target->drawBuffer(*m_captionBuffer);
    // The buffer covers only the band, so the frame's sides and bottom have to be drawn on the
    // window itself.
    paintFrame(target);
    m_paintingCaption = false;
    return 0;
}

int UWnd::paintFrame(UPainter* painter)
{
    if (!(getStyle() & WS_BORDER))
        return 0;
    if (!painter) {
        painter = getNonClientPainter();
        if (!painter) {
            invalidateNonClient();
            return 0;
        }
    }
    // A colour of 0 means no frame.
    if (const int32_t color = getBorderColor()) {
        const URect window = getWindowRect();
        const int width = std::abs(window.right - window.left);
        const int height = std::abs(window.bottom - window.top);
        // The far edges are one less than the size, so an 800 by 600 window has its frame on
        // column 799 and row 599, still inside the window.
        painter->strokeRect(URect(0, 0, width - 1, height - 1), static_cast<uint32_t>(color), 1.0);
    }
    return 0;
}

int UWnd::onCaptionButton(UShape* button, void*)
{
    const UString id = button ? button->getID() : UString();
    // Posted rather than run at once: closing may delete the window, and with it the button whose
    // click is still being handled.
    if (id == closeId)
        postMessage(WM_CLOSE);
    else if (id == maxId)
        toggleMaximized();
    else if (id == minId)
        showWindow(SW_SHOWMINIMIZED);
    return 1;
}

void UWnd::invalidateCaption()
{
    if (!m_handle || m_paintingCaption)
        return;
    // The next onNcPaint finds no buffer and renders afresh, so several changes made before it
    // share one rendering.
    m_captionBuffer.reset();
    postMessage(WM_USER_CAPTION);
}
