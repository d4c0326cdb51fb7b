#pragma once

#include "PageWnd.h"

#include <atomic>
#include <functional>

// The page of a native program started for an app: once the app's start has
// the process running (the entry's processStarted), a finder thread looks for
// the program's top-level window, four attempts of up to a second each with
// pauses of 2, 1 and 0 seconds between them, and the page takes the window in
// as its child, one pixel below its top edge and one pixel shorter, following
// the page's size. The finder hands its find to the UI thread, which embeds it
// only while the page still exists.
class ExecutablePageWnd : public PageWnd {
public:
    ExecutablePageWnd(const UString& pageKey, const UString& peer);
    ~ExecutablePageWnd() override;

    std::shared_ptr<PageEntry> createPageEntry(tabParams& request) override;
    // The embedded window follows the page by itself; no notice is sent.
    void onSize(int sizeType, int width, int height) override;
    // Starts the finder on a detached thread.
    void startWindowFinder(unsigned processId);

    // The embedded window; 0 until found.
    std::atomic<unsigned long> hostedWindow {0};
    // Called on the finder's thread when it ends: whether it found a window.
    std::function<void(bool found)> onFinderEnd;
};
