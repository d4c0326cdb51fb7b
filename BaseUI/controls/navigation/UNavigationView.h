#pragma once

#include "UView.h"
#include "UViewStack.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class UControllerView;
class USlideTransition;

// A stack of full-size pages, each holding one view (usually a controller
// view). The bottom page (the root) has no title bar; every later page has a
// 39 px bar with the view's title in the middle and a "Go Back" button at the
// left. A push can slide the page in from the right; its pop slides it out to
// the right again. Going back asks "PromptSaveModified" first when the top
// view's controller holds unsaved changes. Pushing a view whose ID is already
// on the stack brings that page (and the pages of its child controllers) to
// the top instead.
//
// Pages are children of the navigation view (owned through the child list);
// the stack only points at them, bottom first, and only its top page shows. A
// push or pop is complete when it returns: a slide paints pictures of the
// pages taken at that moment while the view takes no input, and the steps of
// a pop of several pages slide one after the other.
//
// The controller view of a shape is the shape when it is one, else its first
// child when that is one, else that child's first child.
//
// UI thread only.
class UNavigationView : public UView, public UViewStack {
    U_DECLARE_CLASS(UNavigationView)
public:
    static constexpr int32_t titleBarHeight = 39;
    static constexpr int32_t slideMs = 500;

    UNavigationView();
    ~UNavigationView() override;

    // Lays out, then gives the top view (and the one below it) its rectangle;
    // nothing while the stack is empty or the top page is in an animation.
    void relayout() override;
    // While a slide runs it is painted in place of the pages.
    void paint(UPainter& painter) override;
    // No page takes the mouse while a slide runs.
    UShape* hitTest(const UPoint& point) override;

    // One step back, asking to save the top view's changes first.
    virtual void goBack();
    // Back to the root, asking to save the top view's changes first.
    virtual void goHome();

    // The view of the top page, or null.
    UGroup* getTopView() override;
    // Takes the view over (see above).
    void pushView(uptr<UView> view, bool animate) override;
    // Pops up to count pages, never the root, and hands back the page popped
    // last (the caller deletes it); null when nothing was popped. Pages popped
    // before it are deleted by the call.
    uptr<UView> popViews(int count) override;
    // Brings the page of a stacked view, and the pages of its child
    // controllers above it, to the top.
    void activateView(const UString& id) override;
    // The top view's current title into its title bar.
    void updateTitle() override;
    int getViewCount() override { return static_cast<int>(m_stack.size()); }

    // The first page, bottom first, whose ID is the ID; null for an empty ID.
    UView* findPage(const UString& id);
    // The rectangle of a view in its page's coordinates.
    URect computeViewRect(UShape* view);

    const std::vector<UView*>& getStack() const { return m_stack; }
    bool isSliding() const;
    // The slide running now, or null.
    const USlideTransition* getSlide() const;

    static UControllerView* controllerViewOf(UShape* shape);

    // Called by goBack with the navigation code; the main window sets it.
    std::function<void(int)> navigationListener;
    // The code goBack reports (1 unless set otherwise).
    void setNavigationCode(int32_t code) { m_navigationCode = code; }
    int32_t getNavigationCode() const { return m_navigationCode; }

private:
    void buildTitleBar(UView* page);
    int onGoBackClicked();
    // The last page of the run from the index up the stack in which each
    // page's controller is a child of the previous page's controller.
    int32_t findChainEnd(int32_t index);
    // Asks to save when the top view's controller has changes, then pops
    // (count -1: all but the root) and deletes what was popped.
    void goBackBy(int count);
    void popAndDelete(int count);
    // Queues a slide of two pictures; it starts when those before it ended.
    void queueSlide(std::unique_ptr<USlideTransition> slide);
    // The front slide ended: the next one starts.
    void advanceSlides();
    void endSlides();

    std::vector<UView*> m_stack;
    int32_t m_navigationCode = 1;
    std::deque<std::unique_ptr<USlideTransition>> m_slides;
    // Lives exactly as long as the view: an answer to the save question that
    // comes after the view is gone finds it expired.
    std::shared_ptr<UNavigationView*> m_life = std::make_shared<UNavigationView*>(this);
};
