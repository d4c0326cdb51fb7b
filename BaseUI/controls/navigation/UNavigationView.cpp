/*
 * Shows a stack of pages, one at a time, with a title bar and a back button on the pages above the
 * first. Pushing wraps a view in a page and hides the page before; going back may ask to save
 * first, then pops pages and shows the one below. The stack changes at once, while queued slides
 * only play pictures of the pages, so a new push, pop or activation first ends the running slides.
 * The stack holds plain pointers, with the last entry on top; the pages themselves are children of
 * this view until they are popped.
 */
#include "UNavigationView.h"

#include "BaseUI.h"
#include "UController.h"
#include "UControllerView.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "ULine.h"
#include "UMemDC.h"
#include "UPainter.h"
#include "UShapeNames.h"
#include "UShellHooks.h"
#include "USlideTransition.h"
#include "UText.h"

#include <algorithm>
#include <cstdlib>

// Registered as a kind of controller view (the toolkit's class table says so),
// though it is a plain view: controller views then never wire or fill the
// views of the stack as their own. Code here tells controller views by their
// C++ class for that reason.
U_IMPLEMENT_CLASS(UNavigationView, UControllerView)

namespace P = UShapeNames;

namespace {

const UString animationName("animation");
const UString titleBarId("TITLE_BAR");
const UString titleTextId("TITLE_TEXT");
const UString goBackId("NAV_GO_BACK");
const UString saveQuestion("PromptSaveModified");

constexpr uint32_t titleBarFill = 0xFFFFFFFFu;
constexpr uint32_t bottomLineColor = 0xFFEBECF0u;
constexpr uint32_t slideFrameColor = 0xFF808080u;

// Tells a missing attribute from one set to 0: a view with an explicit "Left" of 0 stays at the
// edge, one without it is centred.
bool isSet(UShape* shape, const UString& name)
{
    return shape->getAttribute(name).kind() != UValue::Null;
}

// The grey frame of a page sliding in, one pixel inside its right and bottom
// edges.
void drawSlideFrame(UMemDC& picture)
{
    const URect r = picture.getRect();
    UPainter painter(picture);
    const double right = r.right - 1;
    const double bottom = r.bottom - 1;
    painter.drawLine(r.left, r.top, right, r.top, slideFrameColor, 1);
    painter.drawLine(right, r.top, right, bottom, slideFrameColor, 1);
    painter.drawLine(r.left, bottom, right, bottom, slideFrameColor, 1);
    painter.drawLine(r.left, r.top, r.left, bottom, slideFrameColor, 1);
}

} // namespace

UNavigationView::UNavigationView()
    : UView(UString())
{
}

UNavigationView::~UNavigationView()
{
    // Slides first: their timers repaint this view.
    m_slides.clear();
    // Answers to a save question that is still open find the token expired and do nothing.
    m_life.reset();
    navigationListener = nullptr;
    m_stack.clear();
}

// Looks at the shape itself, its first child and that child's first child, and no deeper. It
// therefore works for a stack page as well as for the view inside it, as long as that view stays
// the page's first child.
UControllerView* UNavigationView::controllerViewOf(UShape* shape)
{
    for (int depth = 0; shape && depth < 3; ++depth) {
        if (auto* view = dynamic_cast<UControllerView*>(shape))
            return view;
        auto* group = dynamic_cast<UGroup*>(shape);
        shape = group ? group->getChild(0) : nullptr;
    }
    return nullptr;
}

UGroup* UNavigationView::getTopView()
{
    if (m_stack.empty())
        return nullptr;
    return dynamic_cast<UGroup*>(m_stack.back()->getChild(0));
}

UView* UNavigationView::findPage(const UString& id)
{
    if (id.isEmpty())
        return nullptr;
    for (UView* page : m_stack) {
        if (page->getID() == id)
            return page;
    }
    return nullptr;
}

// Places a page's view inside this one: a size below 1 fills the space, and a missing position
// centres the view. In an area of 800 by 600, a view of 400 by 300 without "Left" and "Top" gets
// left 200 and top 150.
URect UNavigationView::computeViewRect(UShape* view)
{
    const URect own = getRect();
    const int32_t w = std::abs(own.width());
    const int32_t h = std::abs(own.height());
    // Only the first page has no title bar, so only its view may start at the top edge.
    const bool underBar = !m_stack.empty() && m_stack.front()->getChild(0) != view;

    int32_t width = view->getAttribute(P::Width).toInt();
    int32_t left = view->getAttribute(P::Left).toInt();
    // A view that fills the width starts at 0, even if it has a "Left" of its own.
    if (width < 1) {
        width = w;
        left = 0;
    } else if (!isSet(view, P::Left)) {
        left = (w - width) / 2 >= 1 ? (w - width) / 2 : 0;
    }

    int32_t height = view->getAttribute(P::Height).toInt();
    int32_t top = view->getAttribute(P::Top).toInt();
    if (height < 1) {
        top = underBar ? titleBarHeight : 0;
        height = h - top;
    } else {
        if (!isSet(view, P::Top))
            top = (h - height) / 2;
        // Keeps a tall view from starting above the area or behind the bar: a height of 500 in an
        // area of 400 would give a top of -50, which is raised to the limit.
        const int32_t lowest = underBar ? titleBarHeight : 0;
        if (top < lowest)
            top = lowest;
    }
    return URect(left, top, left + width, top + height);
}

void UNavigationView::buildTitleBar(UView* page)
{
    auto* bar = new UView(UString());
    bar->setID(titleBarId);
    bar->setFill(static_cast<int32_t>(titleBarFill));
    bar->setLeft(0)->setTop(0)->setToRight(0)->setHeight(titleBarHeight);
    page->addChild(bar);
    UFlowLayout* flow = bar->getFlowLayout(UString());

    // Finds the title through the page's first child, so the view has to be in the page before the
    // bar is built.
    UControllerView* view = controllerViewOf(page);
    auto* title = new UText(view ? view->getTitle() : UString(), UString());
    title->setID(titleTextId);
    title->setTextAnchor("middle");
    title->setFontSize(10);
    title->setPosition(1);
    title->setLeft(0)->setTop(0)->setToRight(0)->setToBottom(0);
    flow->addItem(title);

    auto* back = new UView(UString());
    back->setPointerEvents(PointerSelf);
    back->setID(goBackId);
    back->setLeft(24)->setTop(7)->setWidth(86)->setHeight(26);
    back->setPosition(1);
    flow->addItem(back);

    auto* arrow = new UImage("goback", UString());
    arrow->setTop(5)->setLeft(8);
    back->addChild(arrow);

    auto* label = new UText("GoBack", UString());
    label->setFontSize(10);
    label->setLeft(30)->setTop(3)->setHeight(20);
    label->setLineAnchor("middle");
    back->addChild(label);

    auto* line = new ULine(UString());
    line->setToBottom(0)->setLeft(0);
    line->setLineColor(static_cast<int32_t>(bottomLineColor));
    // The width is taken from this view as it is when the page is pushed.
    line->setWidth(std::abs(getRect().width()))->setHeight(1);
    line->setPosition(1);
    flow->placeItem(line, 2, 0);

    // The arrow and the label lie on top of the button, so all three shapes get the handler.
    for (UShape* shape : {static_cast<UShape*>(arrow), static_cast<UShape*>(label), static_cast<UShape*>(back)})
        shape->addEventHandler("click", [this](UShape*, void*) { return onGoBackClicked(); });
}

int UNavigationView::onGoBackClicked()
{
    goBack();
    return 1;
}

// Takes over the view and puts it on top. The order matters: the pictures for the slide need both
// pages laid out and still visible, and the old page is hidden only after they are taken.
void UNavigationView::pushView(uptr<UView> view, bool animate)
{
    if (!view)
        return;
    const UString id = view->getID();
    if (!id.isEmpty() && findPage(id)) {
        // The stacked page comes up instead; the new view is not needed.
        activateView(id);
        return;
    }
    // A slide still running would show pictures of a stack that is about to change.
    endSlides();

    auto* page = new UView(UString());
    page->setID(id);
    page->setPosition(1);
    page->setLeft(0)->setTop(0)->setToRight(0)->setToBottom(0);
    page->setAttribute(animationName, UValue(animate));
    if (UFlowLayout* flow = getFlowLayout(UString()))
        flow->addItem(page);
    else
        addChild(page);

    UView* shown = view.release();
    page->addChild(shown);
    // The stack does not hold the new page yet, so empty means that this is the first page, which
    // has nothing to go back to.
    if (!m_stack.empty())
        buildTitleBar(page);
    UView* previous = m_stack.empty() ? nullptr : m_stack.back();
    m_stack.push_back(page);
    shown->setLayoutRect(computeViewRect(shown));

    UControllerView* controllerView = controllerViewOf(shown);
    if (previous) {
        previous->endEdit(false);
        if (controllerView)
            controllerView->loadFromModel(nullptr);
        relayout();
        // Without a window handle no pictures are taken, and the pages change without a slide.
        if (animate && previous->getWindowHandle()) {
            const URect area = toWindowRect(getClientRect());
            auto slide = std::make_unique<USlideTransition>(this, slideMs, area.width(), [this] { advanceSlides(); });
            slide->addLayer(USlideTransition::takePicture(previous), 0, 0);
            uptr<UMemDC> incoming = USlideTransition::takePicture(page);
            if (incoming)
                drawSlideFrame(*incoming);
            // The new page starts one full width to the right and moves left over the old one, the
            // reverse of what popViews does.
            slide->addLayer(std::move(incoming), std::abs(area.width()), -1);
            queueSlide(std::move(slide));
        }
        previous->setHidden(true);
        shown->setFocus();
        if (controllerView)
            controllerView->onActivated();
        if (UControllerView* left = controllerViewOf(previous))
            left->endAllEdits();
    } else {
        shown->setFocus();
        if (controllerView)
            controllerView->onActivated();
    }
}

// Takes up to count pages off the top and hands the last one removed to the caller, who then owns
// it. The first page always stays; with fewer than two pages or a count below 1 the result is null
// and nothing changes.
uptr<UView> UNavigationView::popViews(int count)
{
    if (m_stack.size() < 2 || count < 1)
        return nullptr;
    m_stack.back()->endEdit(false);
    endSlides();
    int n = std::min(count, static_cast<int>(m_stack.size()) - 1);
    if (n > 3) {
        // Only the last three steps are shown; the pages below them go at once.
        const auto first = m_stack.end() - n;
        const auto last = m_stack.end() - 3;
        // Copied out first, because the erase makes the two iterators invalid. With six pages and
        // a count of 6, n is 5: the pages at index 1 and 2 go here, and the loop pops the three
        // above them.
        std::vector<UView*> dropped(first, last);
        m_stack.erase(first, last);
        for (UView* page : dropped)
            page->deleteLater(0);
        n = 3;
    }
    // One step takes the full time. Several steps share half of it: two take a quarter each, three
    // a sixth each.
    const int32_t stepMs = n == 1 ? slideMs : (slideMs / n) / 2;

    uptr<UView> popped;
    for (int pass = 0; pass < n; ++pass) {
        // Activating a page in an earlier pass runs other code, so the size is checked again
        // before the page below is read.
        if (m_stack.size() < 2)
            continue;
        UView* top = m_stack.back();
        UView* below = m_stack[m_stack.size() - 2];
        // The page below was hidden when it was covered; it has to be visible and laid out before
        // its picture is taken.
        below->setHidden(false);
        relayout();
        if (top->getAttribute(animationName).toBool() && top->getWindowHandle()) {
            const URect area = toWindowRect(getClientRect());
            auto slide = std::make_unique<USlideTransition>(this, stepMs, area.width(), [this] { advanceSlides(); });
            slide->addLayer(USlideTransition::takePicture(below), 0, 0);
            slide->addLayer(USlideTransition::takePicture(top), 0, 1);
            queueSlide(std::move(slide));
        }
        // Off the stack before the relayout below, so that the layout works with the new top page.
        m_stack.pop_back();
        top->removeFromParent();
        if (UControllerView* view = controllerViewOf(below)) {
            view->setFocus();
            view->onActivated();
        }
        relayout();
        // The page of the pass before goes now; this pass's page stays until
        // the next pass or the caller, so that a handler inside it can finish.
        popped.reset(top);
    }
    return popped;
}

void UNavigationView::goBack()
{
    // The listener runs before the question about unsaved data, so it is also called when a failed
    // save then keeps the page. goHome does not call it.
    if (navigationListener)
        navigationListener(m_navigationCode);
    goBackBy(1);
}

void UNavigationView::goHome()
{
    goBackBy(-1);
}

void UNavigationView::goBackBy(int count)
{
    if (m_stack.empty())
        return;
    UView* top = m_stack.back();
    UControllerView* view = controllerViewOf(top);
    UController* controller = view ? view->getController(true) : nullptr;
    // Only the top page's controller is asked, even when several pages are about to go.
    if (!controller || !controller->isDataModified()) {
        popAndDelete(count);
        return;
    }
    // The answer may come after the view, the page or the controller went:
    // it acts only on what is still there, and only while that page is on top.
    const std::weak_ptr<UNavigationView*> life = m_life;
    UShellHooks::showQuestionBox(saveQuestion, [life, top, controller, count](int answer) {
        const std::shared_ptr<UNavigationView*> alive = life.lock();
        if (!alive || !BaseUI::isObjectAlive(controller, BaseUI::KindController))
            return;
        UNavigationView* self = *alive;
        if (self->m_stack.empty() || self->m_stack.back() != top)
            return;
        // A failed save keeps the page and its data. An answer other than yes goes back without
        // saving.
        if (answer == UShellHooks::AnswerYes && !controller->save())
            return;
        self->popAndDelete(count);
    });
}

void UNavigationView::popAndDelete(int count)
{
    // A negative count means back to the first page and is worked out only now, after a possible
    // wait for the answer: four pages give 3.
    const int n = count < 0 ? static_cast<int>(m_stack.size()) - 1 : count;
    uptr<UView> popped = popViews(n);
    popped.reset();
}

// Finds the last page of a run in which each page's controller is the child of the one below. If B
// belongs to A and C to B, but D to none of them, index 0 gives 2 in the stack A, B, C, D. A page
// without a controller ends the run.
int32_t UNavigationView::findChainEnd(int32_t index)
{
    int32_t end = index;
    while (end + 1 < static_cast<int32_t>(m_stack.size())) {
        UControllerView* lowerView = controllerViewOf(m_stack[end]);
        UControllerView* upperView = controllerViewOf(m_stack[end + 1]);
        UController* lower = lowerView ? lowerView->getController(false) : nullptr;
        UController* upper = upperView ? upperView->getController(false) : nullptr;
        if (!lower || !upper || upper->getParent() != lower)
            break;
        ++end;
    }
    return end;
}

void UNavigationView::activateView(const UString& id)
{
    UView* found = findPage(id);
    if (!found)
        return;
    const auto at = std::find(m_stack.begin(), m_stack.end(), found);
    const int32_t first = static_cast<int32_t>(at - m_stack.begin());
    const int32_t end = findChainEnd(first);
    UView* target = m_stack[end];
    UView* oldTop = m_stack.back();
    // The page or its run is already on top, so running slides go on and nothing is activated
    // again.
    if (target == oldTop)
        return;
    endSlides();
    // The run moves to the top in its order.
    for (int32_t moved = first; moved <= end; ++moved) {
        // The index stays at first, because each erase moves the next page of the run down to it.
        // With the run A, B, C below D, the stack goes from A, B, C, D to B, C, D, A, then C, D,
        // A, B and at last D, A, B, C.
        UView* page = m_stack[first];
        m_stack.erase(m_stack.begin() + first);
        m_stack.push_back(page);
    }
    target->setFocus();
    target->setHidden(false);
    oldTop->setHidden(true);
    if (UControllerView* view = controllerViewOf(oldTop))
        view->endAllEdits();
    relayout();
    // The page activated is the end of the run, which need not be the one with the given ID.
    if (UControllerView* view = controllerViewOf(target))
        view->onActivated();
}

void UNavigationView::updateTitle()
{
    if (m_stack.empty())
        return;
    UView* top = m_stack.back();
    UControllerView* view = controllerViewOf(top);
    if (!view)
        return;
    // The first page has no title bar: the search finds nothing there and the title is left alone.
    if (auto* title = dynamic_cast<UText*>(top->findChild("#" + titleTextId, true)))
        title->setText(view->getTitle());
}

void UNavigationView::relayout()
{
    if (m_stack.empty() || m_stack.back()->getInAnimation())
        return;
    UView::relayout();
    const size_t count = m_stack.size();
    // Only the top two pages are placed, the ones a push or a pop shows or pictures. Three pages
    // give the indexes 1 and 2, a single page only 0.
    for (size_t i = count - std::min<size_t>(count, 2); i < count; ++i) {
        if (UShape* view = m_stack[i]->getChild(0))
            view->setLayoutRect(computeViewRect(view));
    }
}

bool UNavigationView::isSliding() const
{
    return !m_slides.empty() && m_slides.front()->isRunning();
}

const USlideTransition* UNavigationView::getSlide() const
{
    return isSliding() ? m_slides.front().get() : nullptr;
}

void UNavigationView::queueSlide(std::unique_ptr<USlideTransition> slide)
{
    m_slides.push_back(std::move(slide));
    // Only a slide that is alone starts at once; later ones wait until advanceSlides reaches them,
    // so the steps of a longer way back play one after another.
    if (m_slides.size() == 1)
        m_slides.front()->start();
}

void UNavigationView::advanceSlides()
{
    // Called by the front slide as it ends; it is deleted here, and touches
    // nothing of its own after the call.
    if (m_slides.empty())
        return;
    m_slides.pop_front();
    if (!m_slides.empty())
        m_slides.front()->start();
}

void UNavigationView::endSlides()
{
    if (m_slides.empty())
        return;
    // Drops the waiting slides together with the running one; the redraw then replaces their last
    // picture with the real pages.
    m_slides.clear();
    redraw(nullptr);
}

void UNavigationView::paint(UPainter& painter)
{
    // While a slide runs its pictures stand in for the pages, which may already be hidden or gone
    // from the stack.
    if (!isSliding()) {
        UView::paint(painter);
        return;
    }
    if (!isHidden())
        m_slides.front()->paint(painter, toWindowRect(getClientRect()));
}

UShape* UNavigationView::hitTest(const UPoint& point)
{
    // During a slide the test passes over the UView version and with it the pages, since what is
    // on the screen is only a picture of them.
    if (isSliding())
        return UShape::hitTest(point);
    return UView::hitTest(point);
}
