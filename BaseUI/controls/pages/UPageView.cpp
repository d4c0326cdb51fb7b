/*
 * Shows one page of a list at a time and switches between pages, with a slide when the view is in
 * the active window and animation is on. Dots, the linked radio, the auto-switch timer and the
 * mouse wheel all end in setCurrentPage, which moves the current index, hides the old page and
 * updates the dots and the radio. While a slide runs, paint draws its pictures instead of the
 * pages. Page access goes through the virtual getPage and getPageCount, so a subclass can keep its
 * pages elsewhere.
 */
#include "UPageView.h"

#include "BaseUI.h"
#include "UEllipse.h"
#include "UMemDC.h"
#include "UPainter.h"
#include "URadio.h"
#include "USlideTransition.h"

#include <cstdlib>

U_IMPLEMENT_CLASS(UPageView, UControllerView)

namespace {

const UString indicatorHiddenName("PageIndicatorHidden");
const UString pageAnimationName("PageAnimation");
const UString notChangeByWheelName("NotChangeByWheel");

// The dots strip: 20 px per page, a dot of 8 px at 6 + 20 x i, 10 px above
// the bottom.
constexpr int32_t dotPitch = 20;
constexpr int32_t dotLeft = 6;
constexpr int32_t dotSize = 8;

} // namespace

UPageView::UPageView(const UString& name)
    : UControllerView(name)
{
    setPageAnimation(1);
    setPointerEvents(PointerSelf);
}

UPageView::~UPageView()
{
    // Both timer callbacks capture this view, so the timers must not outlive it.
    if (BaseUI* service = BaseUI::current()) {
        service->killTimer(m_autoSwitchTimer);
        // A wheel switch still to come has no view left to switch.
        service->killTimer(m_pendingWheel);
    }
    m_autoSwitchTimer = 0;
    m_pendingWheel = 0;
    m_pages.clear();
}

bool UPageView::setPageIndicatorHidden(bool hidden) { return setAttribute(indicatorHiddenName, UValue(hidden)); }
bool UPageView::getPageIndicatorHidden() { return getAttribute(indicatorHiddenName).toBool(); }
bool UPageView::setPageAnimation(int32_t animation) { return setAttribute(pageAnimationName, UValue(animation)); }
int32_t UPageView::getPageAnimation() { return getAttribute(pageAnimationName).toInt(); }
bool UPageView::setNotChangeByWheel(bool notChange) { return setAttribute(notChangeByWheelName, UValue(notChange)); }
bool UPageView::getNotChangeByWheel() { return getAttribute(notChangeByWheelName).toBool(); }

UControllerView* UPageView::pageControllerView(UShape* page)
{
    // By the C++ class: the navigation view is registered as a kind of
    // controller view without being one.
    if (auto* view = dynamic_cast<UControllerView*>(page))
        return view;
    auto* group = dynamic_cast<UGroup*>(page);
    // A plain group counts only when the controller view is its sole child; with two children the
    // result is null.
    if (group && group->getChildCount() == 1)
        return dynamic_cast<UControllerView*>(group->getChild(0));
    return nullptr;
}

void UPageView::onCreated()
{
    UControllerView::onCreated();
    updatePageIndicator();
}

bool UPageView::isSliding() const
{
    // The slide object stays in m_slide after it ends, so having one is not enough to tell that it
    // is running.
    return m_slide && m_slide->isRunning();
}

void UPageView::addPage(UShape* page)
{
    if (!page)
        return;
    // Only the first page stays visible and is activated here; later ones wait hidden until a
    // switch reaches them.
    if (!m_pages.empty())
        page->setHidden(true);
    addChild(page);
    m_pages.push_back(page);
    if (m_pages.size() == 1) {
        if (UControllerView* view = pageControllerView(page))
            view->onActivated();
    }
    updatePageIndicator();
}

void UPageView::removePage(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(m_pages.size()))
        return;
    UShape* page = m_pages[index];
    // Out of the list before the deletion, so that the calls below no longer find the page.
    // Removing page 2 of the pages 0 to 2 while it is current moves the index to 1, and relayout
    // shows that page.
    m_pages.erase(m_pages.begin() + index);
    page->deleteLater(0);
    updatePageIndicator();
    relayout();
}

void UPageView::removeAllPages()
{
    std::vector<UShape*> pages;
    pages.swap(m_pages);
    for (UShape* page : pages)
        page->deleteLater(0);
    updatePageIndicator();
}

UShape* UPageView::getPage(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(m_pages.size()))
        return nullptr;
    return m_pages[index];
}

int32_t UPageView::getPageCount()
{
    return static_cast<int32_t>(m_pages.size());
}

int32_t UPageView::getCurrentIndex()
{
    const int32_t count = getPageCount();
    if (count == 0)
        return 0;
    // Reading the index also corrects the stored one: index 4 with 3 pages left becomes 2. Callers
    // rely on this after pages have gone.
    if (m_currentIndex > count - 1)
        m_currentIndex = count - 1;
    return m_currentIndex;
}

UShape* UPageView::layoutCurrentPage()
{
    UShape* page = getPage(getCurrentIndex());
    if (!page)
        return nullptr;
    const URect client = getClientRect();
    page->setLayoutRect(URect(0, 0, client.width(), client.height()));
    page->setHidden(false);
    return page;
}

bool UPageView::isInActiveWindow()
{
    // Animation 0 makes this false, which turns off the slide and also makes onAutoSwitchTick skip
    // its switch.
    return UControllerView::isInActiveWindow() && getPageAnimation() != 0;
}

bool UPageView::setCurrentPage(int32_t index)
{
    const int32_t current = getCurrentIndex();
    // Asking for the current page returns false, so nothing is activated or redrawn twice.
    if (index == current || index < 0 || index >= getPageCount())
        return false;
    UShape* oldPage = getPage(current);
    UShape* newPage = getPage(index);
    if (!oldPage || !newPage)
        return false;
    oldPage->endEdit(false);
    const URect r = oldPage->getRect();
    const int32_t width = std::abs(r.width());

    if (isInActiveWindow()) {
        // A slide still running ends where it was going before the next one.
        if (m_slide)
            m_slide->finish();
        // The new page needs its size and must be visible before its picture is taken; the old
        // page is hidden only after its own picture is taken.
        newPage->setLayoutRect(r);
        newPage->setHidden(false);
        const int32_t sign = index > current ? 1 : -1;
        m_slide = std::make_unique<USlideTransition>(this, slideMs, width, nullptr);
        m_slide->addLayer(USlideTransition::takePicture(oldPage), 0, -sign);
        // At a width of 800, going forward starts the new picture at 800 and moves both by
        // direction -1; going back starts it at -800 with direction 1.
        m_slide->addLayer(USlideTransition::takePicture(newPage), sign * width, -sign);
        oldPage->setHidden(true);
        m_currentIndex = index;
        m_slide->start();
    } else {
        oldPage->setHidden(true);
        m_currentIndex = index;
        // relayout unhides and sizes the new page, so the index has to be set before it.
        relayout();
    }

    if (UControllerView* view = pageControllerView(newPage))
        view->onActivated();
    if (UControllerView* view = pageControllerView(oldPage))
        view->endAllEdits();
    updatePageIndicator();
    return true;
}

void UPageView::updatePageIndicator()
{
    // m_currentIndex already holds the new page here, so a switch to the same page coming back
    // from the radio would end at once in setCurrentPage.
    if (m_radio)
        m_radio->setSelectedIndex(getCurrentIndex());
    if (getPageIndicatorHidden()) {
        redraw(nullptr);
        return;
    }
    const int32_t count = getPageCount();
    if (count >= 2) {
        if (m_indicator) {
            // A changed page count empties the strip, and the block below then makes all dots
            // again with the new width.
            if (m_indicator->getChildCount() != count)
                m_indicator->removeAllChildren(false);
            // Last among the children, so that it is painted over the pages.
            removeChild(m_indicator);
            addChild(m_indicator);
        } else {
            m_indicator = new UView(UString());
            m_indicator->setToBottom(10);
            m_indicator->setHeight(10);
            m_indicator->setWidth(count * dotPitch);
            addChild(m_indicator);
        }
        if (m_indicator->getChildCount() == 0) {
            m_indicator->setWidth(count * dotPitch);
            for (int32_t i = 0; i < count; ++i) {
                auto* dot = new UEllipse("pageind");
                // Five pages give a strip of 100 px with dots at 6, 26, 46, 66 and 86; the last
                // ends at 94, leaving the same 6 px on the right.
                dot->setLeft(dotLeft + dotPitch * i)->setTop(1)->setWidth(dotSize)->setHeight(dotSize);
                dot->addEventHandler("click", [this](UShape* shape, void*) { return onIndicatorClick(shape); });
                m_indicator->addChild(dot);
            }
        }
    } else if (m_indicator) {
        UView* indicator = m_indicator;
        // Cleared before the deletion, so that paint, relayout and a late click on a dot find no
        // strip.
        m_indicator = nullptr;
        indicator->deleteLater(0);
    }
    if (m_indicator) {
        // Pages added to a view already laid out (pictures that arrive one by
        // one) get no relayout of their own: the strip is centred here too.
        m_indicator->setLeft((getClientRect().width() - m_indicator->getWidth()) / 2);
        const int32_t current = getCurrentIndex();
        for (int32_t i = 0; i < m_indicator->getChildCount(); ++i)
            m_indicator->getChild(i)->setActive(i == current);
    }
    redraw(nullptr);
}

int UPageView::onIndicatorClick(UShape* dot)
{
    if (!m_indicator)
        return 1;
    // The dots are the strip's only children, in page order, so a dot's position is its page
    // index.
    setCurrentPage(m_indicator->indexOf(dot));
    // Starts the interval again, so that the page just picked stays for a full one.
    restartAutoSwitch();
    return 1;
}

void UPageView::relayout()
{
    UControllerView::relayout();
    layoutCurrentPage();
    if (m_indicator)
        m_indicator->setLeft((getClientRect().width() - m_indicator->getWidth()) / 2);
}

void UPageView::setPageRadio(URadio* radio)
{
    m_radio = radio;
    if (!radio)
        return;
    radio->addEventHandler("itemclick", [this](UShape* shape, void*) { return onRadioItemClick(shape); });
    // A radio without a selection takes over the view's page; one with a selection decides the
    // page instead.
    if (radio->getSelectedIndex() < 0)
        radio->setSelectedIndex(getCurrentIndex());
    else
        setCurrentPage(radio->getSelectedIndex());
}

int UPageView::onRadioItemClick(UShape* shape)
{
    if (auto* radio = dynamic_cast<URadio*>(shape))
        setCurrentPage(radio->getSelectedIndex());
    return 1;
}

void UPageView::restartAutoSwitch()
{
    BaseUI* service = BaseUI::getInstance();
    if (m_autoSwitchTimer && service)
        service->killTimer(m_autoSwitchTimer);
    // The old timer is gone by now, so at most one runs. An interval below 1 or fewer than two
    // pages leaves the view without one.
    m_autoSwitchTimer = 0;
    if (m_autoSwitchInterval >= 1 && getPageCount() >= 2 && service) {
        m_autoSwitchTimer = service->setTimer(static_cast<uint32_t>(m_autoSwitchInterval),
                                              [this] { return onAutoSwitchTick(); });
    }
}

bool UPageView::onAutoSwitchTick()
{
    // A skipped tick also returns true, unlike the one-shot wheel callback, so switching resumes
    // once the view is active and shown again.
    if (!isInActiveWindow() || isHidden())
        return true;
    const int32_t next = getCurrentIndex() + 1;
    // Wraps round: on the last of 3 pages next is 3, which is not below the count, so page 0
    // follows.
    setCurrentPage(next < getPageCount() ? next : 0);
    return true;
}

void UPageView::scroll(int32_t delta)
{
    // A burst of wheel events makes one switch: further ones are dropped while a switch is waiting
    // or a slide is running.
    if (m_pendingWheel || isSliding())
        return;
    if (getNotChangeByWheel()) {
        UShape::scroll(delta);
        return;
    }
    const int32_t current = getCurrentIndex();
    // A negative delta goes to the next page, anything else to the previous one. At either end the
    // event is dropped.
    if (delta < 0) {
        if (current >= getPageCount() - 1)
            return;
        queueWheelSwitch(true);
    } else {
        if (current <= 0)
            return;
        queueWheelSwitch(false);
    }
}

void UPageView::queueWheelSwitch(bool next)
{
    BaseUI* service = BaseUI::getInstance();
    if (!service)
        return;
    m_pendingWheel = service->setTimer(wheelDelayMs, [this, next] {
        if (BaseUI::isObjectAlive(this, BaseUI::KindControllerView)) {
            if (next)
                onWheelNext();
            else
                onWheelPrevious();
        }
        return false;
    });
}

void UPageView::onWheelNext()
{
    // Cleared first: the switch may end the view.
    m_pendingWheel = 0;
    // The index is read when the timer fires, not when the wheel turned; if pages have gone since
    // then, setCurrentPage refuses an index out of range.
    setCurrentPage(getCurrentIndex() + 1);
}

void UPageView::onWheelPrevious()
{
    m_pendingWheel = 0;
    setCurrentPage(getCurrentIndex() - 1);
}

void UPageView::paint(UPainter& painter)
{
    if (!isSliding()) {
        UControllerView::paint(painter);
        return;
    }
    if (isHidden())
        return;
    m_slide->paint(painter, toWindowRect(getClientRect()));
    // The normal child painting is bypassed during a slide, so the strip is painted here, over the
    // moving pictures. Its position is relative to the view, hence the shift to the view's window
    // origin.
    if (m_indicator && !m_indicator->isHidden()) {
        painter.save();
        const UPoint origin = getWindowOrigin();
        painter.setTranslation(origin.x, origin.y);
        m_indicator->paint(painter);
        painter.restore();
    }
}

UShape* UPageView::hitTest(const UPoint& point)
{
    // Skips the controller view's own hit test, so the real pages under the pictures are not
    // offered the mouse.
    if (isSliding())
        return UShape::hitTest(point);
    return UControllerView::hitTest(point);
}
