/*
 * One stored percentage drives two things that run separately: the painting, as a bar or a ring,
 * and the text shape. setValue updates the text at once and asks for a repaint, while a one-second
 * timer, started by the first status text, swaps the text between percentage and status. The timer
 * compares the value with the one it saw last, so the swapping begins only after a full tick
 * without movement. Colours and type live in attributes and are read afresh at each paint.
 */
#include "UProgressBar.h"

#include "BaseUI.h"
#include "UPainter.h"
#include "UPath.h"
#include "UText.h"

#include <algorithm>
#include <cstdlib>

U_IMPLEMENT_CLASS(UProgressBar, URectangle)

namespace {

const UString barColorName("BarColor");
const UString progressColorName("ProgressColor");
const UString typeName("Type");

constexpr uint32_t statusIntervalMs = 1000;

UString percentText(int32_t value)
{
    return UString::format("%d %%", value);
}

} // namespace

UProgressBar::UProgressBar()
    : URectangle(UString())
{
    setBarColor(static_cast<int32_t>(0xFF808080u));
    setProgressColor(static_cast<int32_t>(0xFF008000u));
    setStroke(static_cast<int32_t>(0xFFD3D3D3u));
    setRX(4);
    setRY(4);
}

UProgressBar::~UProgressBar()
{
    // Killing a timer that already ended is harmless.
    if (m_statusTimer) {
        if (BaseUI* service = BaseUI::current())
            service->killTimer(m_statusTimer);
    }
}

bool UProgressBar::setProgressColor(int32_t argb) { return setAttribute(progressColorName, UValue(argb)); }
int32_t UProgressBar::getProgressColor() { return getAttribute(progressColorName).toInt(); }
bool UProgressBar::setBarColor(int32_t argb) { return setAttribute(barColorName, UValue(argb)); }
int32_t UProgressBar::getBarColor() { return getAttribute(barColorName).toInt(); }
bool UProgressBar::setType(int32_t type) { return setAttribute(typeName, UValue(type)); }
int32_t UProgressBar::getType() { return getAttribute(typeName).toInt(); }

UString UProgressBar::getValue()
{
    return UString::format("%d", m_value);
}

void UProgressBar::setValue(const UString& text)
{
    // Text that doesn't begin with a number reads as 0, which is accepted and sets the bar to 0;
    // "45abc" gives 45.
    setValue(static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)));
}

bool UProgressBar::setValue(int32_t percent)
{
    if (percent < 0 || percent > 100)
        return false;
    m_value = percent;
    m_stopped = false;
    if (m_textShape)
        m_textShape->setText(percentText(percent));
    redraw(nullptr);
    return true;
}

void UProgressBar::setStatusText(const UString& text)
{
    m_statusText = text;
    if (m_statusTimer != 0)
        return;
    if (BaseUI* service = BaseUI::getInstance())
        m_statusTimer = service->setTimer(statusIntervalMs, [this] { return onStatusTimer(); });
}

bool UProgressBar::onStatusTimer()
{
    // Reaching 100 ends the timer without touching the text, so the percentage setValue wrote last
    // stays.
    if (m_value >= 100 || m_stopped)
        return false;
    // A value that moved pauses the alternation for one tick.
    if (m_value != m_lastSeenValue) {
        m_lastSeenValue = m_value;
        return true;
    }
    if (!m_textShape || m_statusText.isEmpty())
        return true;
    // What the shape shows now is the only record of whose turn it is, so text put there by the
    // owner is replaced by the status text on the next swap.
    if (m_textShape->getText() == m_statusText)
        m_textShape->setText(percentText(m_value));
    else
        m_textShape->setText(m_statusText);
    return true;
}

void UProgressBar::paintBackground(UPainter& painter)
{
    switch (getType()) {
    case 0:
        paintBar(painter);
        break;
    case 1:
        paintRing(painter);
        break;
    default:
        break;
    }
}

void UProgressBar::paintBar(UPainter& painter)
{
    // Painted in the two colours directly: storing them as "Fill" while
    // painting would ask for another paint every time.
    const auto stroke = static_cast<uint32_t>(getStroke());
    paintShape(painter, static_cast<uint32_t>(getBarColor()), stroke);
    const URect r = getRect();
    // Multiplied before dividing, so the integer division loses less than a pixel: left 10, right
    // 310 and value 45 give 10 + 300 * 45 / 100 = 145.
    const int32_t filledRight = r.left + std::abs(r.right - r.left) * m_value / 100;
    painter.save();
    painter.intersectClip(URect(r.left, r.top, filledRight, r.bottom));
    // The full shape is painted again under the clip rather than a narrower one, so the rounded
    // corners and the outline stay in line with the empty bar and the filled edge is straight.
    paintShape(painter, static_cast<uint32_t>(getProgressColor()), stroke);
    painter.restore();
}

void UProgressBar::paintRing(UPainter& painter)
{
    // A centred square of the client rectangle.
    URect box = getClientRect();
    const int32_t width = std::abs(box.width());
    const int32_t height = std::abs(box.height());
    if (height < width) {
        // A box 200 wide and 120 high loses 40 on each side and becomes 120 by 120.
        const int32_t cut = (width - height) / 2;
        box.left += cut;
        box.right -= cut;
    } else {
        const int32_t cut = (height - width) / 2;
        box.top += cut;
        box.bottom -= cut;
    }
    const double w = box.width();
    const double h = box.height();
    // The ring is a quarter of the radius thick: a box of 120 gives 60 * 0.25 = 15. A box less
    // than 2 pixels wide or high gives 0 and draws nothing.
    const double ring = std::min(box.width() / 2, box.height() / 2) * 0.25;
    if (ring <= 0)
        return;
    // The ring's centre line.
    const URectF line(box.left + ring / 2, box.top + ring / 2, w - ring, h - ring);
    painter.strokeEllipse(line, static_cast<uint32_t>(getBarColor()), ring);
    if (m_value > 0) {
        UPath arc;
        // The sweep is a share of 360 degrees: value 25 gives 90.
        arc.addArc(line.x, line.y, line.width, line.height, -90, m_value * 360.0 / 100);
        painter.strokePath(arc, static_cast<uint32_t>(getProgressColor()), ring);
    }
    if (const auto stroke = static_cast<uint32_t>(getStroke())) {
        // Both outlines are one pixel wide and sit half a pixel off the ring's edges, the first
        // inside the hole and the second around the outside, so neither covers the ring. A stroke
        // colour of 0 leaves them out.
        painter.strokeEllipse(URectF(box.left + ring + 0.5, box.top + ring + 0.5, w - 2 * ring - 1, h - 2 * ring - 1),
                              stroke, 1);
        painter.strokeEllipse(URectF(box.left - 0.5, box.top - 0.5, w + 1, h + 1), stroke, 1);
    }
}
