#pragma once

#include "PageWnd.h"

// The page of a Java client: the client puts its window into the page itself
// (its start passes the page's window). The page focuses that window, gives it
// back on close (hidden as a tool window), and asks before closing a running client of the ERP line when
// the setting "orvex.kirra.needCloseprompt" is on.
class JavaPageWnd : public PageWnd {
    U_DECLARE_CLASS(JavaPageWnd)
public:
    JavaPageWnd();
    JavaPageWnd(const UString& pageKey, const UString& peer);
    ~JavaPageWnd() override;

    std::shared_ptr<PageEntry> createPageEntry(tabParams& request) override;
    // Focuses the client's window in the page, else the page.
    int onSetFocus(uintptr_t wParam, intptr_t lParam) override;
    // Given back hidden, the client's window is a tool window first.
    bool releaseChild(bool show) override;
    // With ask, a running ERP client is asked about first: the page stays for
    // now (false) and closes once the user answers Yes.
    bool closePage(bool ask) override;
};
