#pragma once

#include "PageWnd.h"

class UView;

// A page that shows one of this program's own views (a tab controller's): the
// view fills the page at once, without a waiting animation. A view lent to the
// page is handed back, hidden, when it closes; a view given to it (owned) is
// deleted with the page, and its controller with it.
class NativePageWnd : public PageWnd {
public:
    NativePageWnd(const UString& pageKey, const UString& peer);
    // Hands the view back when it is still in the page.
    ~NativePageWnd() override;

    int onCreate() override;
    bool onClose() override;
    std::shared_ptr<PageEntry> createPageEntry(tabParams&) override { return nullptr; }
    bool closePage(bool ask) override;
    // Placed and shown or hidden, without notices.
    void showPage(bool show) override;
    void relayoutContent() override;

    void setView(UView* shown, bool owned = false)
    {
        view = shown;
        ownsView = owned;
    }
    UView* getView() const { return view; }
    // Shows the view in place of the one shown now, which goes (deleted when
    // the page owned it).
    void replaceView(UView* shown, bool owned);

private:
    // Takes the view out of the page's tree, hidden; an owned view is deleted.
    void forgetView();
    // Puts the view into the page's root group.
    void placeView();

    UView* view = nullptr;
    bool ownsView = false;
};
