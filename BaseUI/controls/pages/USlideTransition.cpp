/*
 * Pages become still pictures once, and from then on a repeating timer changes only a progress
 * number, which getOffset turns into pixel shifts when the owner paints. Layers are added before
 * start, because a frame draws only what is in the list. Each tick of step recomputes progress
 * from the clock and asks the owner to repaint; finish drops the pictures and then runs the
 * callback. Once m_running is false, both return at once.
 */
#include "USlideTransition.h"

#include "BaseUI.h"
#include "UAnimation.h"
#include "UAnimationManager.h"
#include "UGroup.h"
#include "UMemDC.h"
#include "UPainter.h"
#include "UWnd.h"

#include <cstdlib>

USlideTransition::USlideTransition(UShape* owner, int32_t durationMs, int32_t width, std::function<void()> finished)
    : m_owner(owner)
    , m_duration(durationMs)
    , m_width(std::abs(width))
    , m_finished(std::move(finished))
{
}

USlideTransition::~USlideTransition()
{
    stopTimer();
}

uptr<UMemDC> USlideTransition::takePicture(UShape* page)
{
    if (!page || !page->getWindowHandle())
        return nullptr;
    UGroup* parent = page->getParent();
    // With a parent, the page's rectangle is turned into window coordinates, and the painter is
    // shifted by the parent's window origin to match, so the page's output lands inside the
    // picture.
    const URect area = parent ? page->toWindowRect(page->getRect()) : page->getRect();
    auto picture = std::make_unique<UMemDC>(nullptr, area);
    UPainter painter(*picture);
    painter.fillRect(area, 0xFFFFFFFFu);
    if (parent) {
        const UPoint origin = parent->getWindowOrigin();
        painter.setTranslation(origin.x, origin.y);
    }
    // Groups paint only the children inside the window's dirty area: for the
    // picture that is the whole page, and the window's own area stays as it was.
    UWnd* wnd = page->getWindow();
    const URect dirty = wnd ? wnd->getDirtyRect() : URect();
    if (wnd)
        wnd->setDirtyRect(area);
    page->paint(painter);
    if (wnd)
        wnd->setDirtyRect(dirty);
    return picture;
}

void USlideTransition::addLayer(uptr<UMemDC> picture, int32_t start, int32_t direction)
{
    if (picture)
        m_layers.push_back(Layer {std::move(picture), start, direction});
}

void USlideTransition::start()
{
    m_startTime = UAnimationManager::now();
    m_progress = 0;
    m_running = true;
    m_owner->redraw(nullptr);
    stopTimer();
    if (BaseUI* service = BaseUI::getInstance()) {
        // The slide's end clears m_timer before its callback may delete the
        // slide, so nothing here touches the slide after step.
        m_timer = service->setTimer(frameMs, [this] { return step(); });
    }
}

bool USlideTransition::step()
{
    if (!m_running)
        return false;
    const int64_t elapsed = UAnimationManager::now() - m_startTime;
    // The end needs a tick past the duration: with 500, a tick at 500 ms still draws the curve's
    // last point and one at 510 finishes.
    if (elapsed > m_duration) {
        finish();
        return false;
    }
    static const auto curve = UAnimation::easingFor("decelerate");
    m_progress = m_duration > 0 ? curve(static_cast<double>(elapsed) / m_duration) : 1.0;
    m_owner->redraw(nullptr);
    return true;
}

void USlideTransition::finish()
{
    if (!m_running)
        return;
    // Cleared before the callback, so a nested finish does nothing.
    m_running = false;
    m_progress = 1.0;
    stopTimer();
    m_layers.clear();
    m_owner->redraw(nullptr);
    if (m_finished) {
        // A copy: the callback may start the owner's next slide.
        const std::function<void()> finished = m_finished;
        finished();
    }
}

int32_t USlideTransition::getOffset(size_t layer) const
{
    if (layer >= m_layers.size())
        return 0;
    const Layer& l = m_layers[layer];
    // With width 800, start 800, direction -1 and progress 0.25 the offset is 800 - 200 = 600.
    return l.start + l.direction * static_cast<int32_t>(m_width * m_progress);
}

void USlideTransition::paint(UPainter& painter, const URect& clip) const
{
    painter.save();
    // The pictures and the clip are in window coordinates, so the owner's transform must go before
    // the clip is set.
    painter.resetTransform();
    painter.intersectClip(clip);
    for (size_t i = 0; i < m_layers.size(); ++i)
        painter.drawBuffer(*m_layers[i].picture, getOffset(i), 0);
    painter.restore();
}

void USlideTransition::stopTimer()
{
    if (!m_timer)
        return;
    if (BaseUI* service = BaseUI::current())
        service->killTimer(m_timer);
    m_timer = 0;
}
