/*
 * The page's side of hosting a program's window. The entry that createPageEntry returns carries a
 * processStarted callback, which moves the process id to the UI thread and starts the finder
 * there. The finder thread searches by process id, then posts the embedding back to the UI thread.
 * The raw page pointer may outlive the page, so it is used only inside work sent through
 * postIfAlive.
 */
#include "ExecutablePageWnd.h"

#include "BaseUI.h"
#include "Utilities.h"
#include "WindowEmbedder.h"

#include <chrono>
#include <thread>

namespace {

constexpr int finderAttempts = 4;
constexpr uint32_t searchMs = 1000;

} // namespace

ExecutablePageWnd::ExecutablePageWnd(const UString& key, const UString& peerName)
    : PageWnd(key, peerName)
{
}

ExecutablePageWnd::~ExecutablePageWnd() = default;

std::shared_ptr<PageEntry> ExecutablePageWnd::createPageEntry(tabParams& request)
{
    auto entry = std::make_shared<PageEntry>();
    entry->key = pageKey;
    entry->pageWindow = getHandle();
    entry->mainWindow = BaseUI::getMainWndHandle();
    entry->kind = PageEntry::kWebPage;
    entry->hidden = !request.showPage;
    entry->setIpcName(peer);
    ExecutablePageWnd* page = this;
    entry->processStarted = [page](unsigned processId) {
        // The start calls on its own thread: the page is reached on the UI thread.
        BaseUI::postIfAlive(page, objectKind, [page, processId] { page->startWindowFinder(processId); }, false);
    };
    return entry;
}

void ExecutablePageWnd::onSize(int sizeType, int width, int height)
{
    UWnd::onSize(sizeType, width, height);
}

void ExecutablePageWnd::startWindowFinder(unsigned processId)
{
    ExecutablePageWnd* page = this;
    const UWndHandle pageWindow = getHandle();
    // Copied while still on the UI thread, so the finder can call it later without reading a
    // member of a page that may be gone.
    std::function<void(bool)> onEnd = onFinderEnd;
    std::thread([page, processId, pageWindow, onEnd] {
        // The counter runs 3, 2, 1, 0 and the pause is counter - 1 seconds, so the pauses add 2 +
        // 1 + 0 = 3 seconds to the searches.
        for (int counter = finderAttempts - 1; counter >= 0; --counter) {
            WindowHandle window = Utilities::findProcessWindow(processId, 0, true);
            if (!window)
                window = Utilities::findProcessWindow(processId, searchMs, false);
            if (window && WindowEmbedder::isWindow(window)) {
                // A window already in the page ends the search as a find.
                if (WindowEmbedder::parentOf(window) != pageWindow) {
                    BaseUI::postIfAlive(
                        page, objectKind,
                        [page, window] {
                            page->hostedWindow = window;
                            WindowEmbedder::embed(window, page->getHandle());
                        },
                        false);
                }
                // The embedding is only posted by now, so hostedWindow may still be 0 when the
                // callback runs.
                if (onEnd)
                    onEnd(true);
                return;
            }
            if (counter > 0)
                std::this_thread::sleep_for(std::chrono::seconds(counter - 1));
        }
        if (onEnd)
            onEnd(false);
    }).detach();
}
