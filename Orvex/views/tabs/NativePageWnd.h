#pragma once

#include "PageWnd.h"

class UView;

// A page that shows one of this program's own views (a tab controller's): the
// view fills the page at once, without a waiting animation. The view belongs
// to its controller: the page only lends it room and hands it back, hidden,
// when it closes.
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

    void setView(UView* shown) { view = shown; }
    UView* getView() const { return view; }

private:
    // Takes the view out of the page's tree, hidden.
    void forgetView();

    UView* view = nullptr;
};
