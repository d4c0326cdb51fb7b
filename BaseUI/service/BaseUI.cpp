/*
 * Keeps the process's one UI service, the identity of the UI thread, and the registries of live
 * objects and windows. Work from other threads enters through post, which takes the service's
 * queue under the lifetime lock and hands it to runThroughQueue. The registries have locks of
 * their own and work without a service. The theme document is loaded on demand and turned into a
 * table that later lookups read without a lock.
 */
#include "BaseUI.h"

#include "AppContext.h"
#include "UAnimationManager.h"
#include "UIThreadQueue.h"
#include "UJsonDocument.h"
#include "UResourceStore.h"
#include "UTaskManager.h"
#include "UThemeTable.h"

#include <atomic>
#include <shared_mutex>

namespace {

// The registries outlive any one service: objects unregister in their
// destructors, which may run after the service is gone (at exit). They are
// never destroyed, so static destruction order cannot reach them either.
struct Registries {
    std::recursive_mutex liveLock;    // guards live
    std::map<const void*, uint16_t> live;

    // Recursive because getMainWnd calls findWnd while it already holds this lock.
    std::recursive_mutex windowLock;  // guards windows and mainWnd
    std::map<UWndHandle, UWnd*> windows;
    UWndHandle mainWnd = 0;
};

Registries& registries()
{
    static Registries* instance = new Registries;
    return *instance;
}

// The service pointer; written under the lifetime lock, read without it on the
// fast path. post() holds the lock shared while it takes the queue, so the
// service cannot be deleted under it.
std::atomic<BaseUI*> g_instance {nullptr};
std::shared_mutex g_lifetime;

std::atomic<bool> g_uiThreadKnown {false};
std::thread::id g_uiThread;    // written once, before g_uiThreadKnown is set

const char* const themeResource = "theme/theme.json";

} // namespace

BaseUI* BaseUI::getInstance()
{
    if (BaseUI* service = g_instance.load(std::memory_order_acquire))
        return service;
    std::unique_lock lock(g_lifetime);
    // Another thread may have made the service while this one waited for the lock.
    if (BaseUI* service = g_instance.load(std::memory_order_acquire))
        return service;
    if (g_uiThreadKnown.load() && g_uiThread != std::this_thread::get_id())
        return nullptr;
    if (!g_uiThreadKnown.load()) {
        g_uiThread = std::this_thread::get_id();
        g_uiThreadKnown.store(true);
    }
    // Runs under the exclusive lifetime lock, which is not recursive: a constructor that called
    // getInstance or post here would block on itself.
    BaseUI* service = createInstance();
    g_instance.store(service, std::memory_order_release);
    return service;
}

BaseUI* BaseUI::current()
{
    return g_instance.load(std::memory_order_acquire);
}

void BaseUI::destroyInstance()
{
    BaseUI* service;
    {
        std::unique_lock lock(g_lifetime);
        // The pointer is cleared first, so new posts answer false, and the lock is released before
        // the shutdown steps, so code running during them can still call post without blocking.
        service = g_instance.exchange(nullptr);
    }
    if (!service)
        return;
    // The animations' timer belongs to the service: it goes first.
    UAnimationManager::destroyInstance();
    // Then the queue: a task body waiting for the UI thread is released, so
    // the task manager's shutdown below never waits for a body that waits for
    // this thread.
    service->m_queue->close();
    UTaskManager::shutdown();
    delete service;
}

void BaseUI::closeQueue()
{
    std::shared_lock lock(g_lifetime);
    if (BaseUI* service = g_instance.load(std::memory_order_acquire))
        service->m_queue->close();
}

BaseUI::BaseUI() = default;

BaseUI::~BaseUI()
{
    if (m_queue)
        m_queue->close();
    Registries& r = registries();
    {
        std::lock_guard lock(r.windowLock);
        r.windows.clear();
        // With no main window left, the next handle registered becomes the main one.
        r.mainWnd = 0;
    }
    {
        std::lock_guard lock(r.liveLock);
        r.live.clear();
    }
}

UJsonObject* BaseUI::loadTheme()
{
    std::lock_guard lock(m_themeLock);
    if (!m_themeDocument) {
        AppContext* context = AppContext::getInstance();
        UResourceStore* store = context ? context->getResourceStore() : nullptr;
        std::unique_ptr<char[]> bytes;
        const int size = store ? store->read(themeResource, bytes) : 0;
        if (size > 0) {
            uptr<UJsonDocument> document = UJsonDocument::create();
            // Only a document that parsed is kept; after a failure the member stays null and the
            // next call reads the resource again.
            if (document->parse(UString::fromBytes(bytes.get(), size, "UTF-8")))
                m_themeDocument = std::move(document);
        }
    }
    return m_themeDocument ? m_themeDocument->getRootObject(false) : nullptr;
}

const UThemeTable* BaseUI::getThemeTable()
{
    if (UThemeTable* table = m_themeTableReady.load(std::memory_order_acquire))
        return table;
    // Called before the lock is taken, because loadTheme takes the same non-recursive mutex. Two
    // threads may both get this far; the second finds the table already built.
    UJsonObject* root = loadTheme();
    std::lock_guard lock(m_themeLock);
    if (!m_themeTable && root)
        m_themeTable = std::make_unique<UThemeTable>(*root);
    m_themeTableReady.store(m_themeTable.get(), std::memory_order_release);
    return m_themeTable.get();
}

bool BaseUI::runThroughQueue(const std::shared_ptr<UIThreadQueue>& queue, std::function<void()> f, bool wait)
{
    // Queueing here would make the UI thread wait for itself. The direct call therefore runs ahead
    // of functions already queued, and needs no main window.
    if (wait && isUIThread()) {
        if (f)
            f();
        return true;
    }
    if (!queue || !getMainWndHandle())
        return false;
    if (!wait)
        return queue->push(std::move(f));
    std::shared_ptr<UIThreadQueue::Ticket> ticket;
    if (!queue->push(std::move(f), &ticket))
        return false;
    // False when the queue closed before the function ran.
    return ticket->wait();
}

bool BaseUI::post(std::function<void()> f, bool wait)
{
    std::shared_ptr<UIThreadQueue> queue;
    {
        std::shared_lock lock(g_lifetime);
        BaseUI* service = g_instance.load(std::memory_order_acquire);
        if (!service)
            return false;
        // The shared pointer keeps the queue alive once the lock is released. Waiting under the
        // lock instead would hold up destroyInstance, which needs it exclusively before it can
        // close the queue.
        queue = service->m_queue;
    }
    return runThroughQueue(queue, std::move(f), wait);
}

// With wait set, true means that the check ran on the UI thread, not that f did: for an object no
// longer registered f is skipped and the answer is still true.
bool BaseUI::postIfAlive(const void* object, uint16_t kind, std::function<void()> f, bool wait)
{
    return post(
        [object, kind, f = std::move(f)]() {
            if (isObjectAlive(object, kind) && f)
                f();
        },
        wait);
}

bool BaseUI::isUIThread()
{
    // When no UI thread is known yet, this call makes the caller the UI thread for the rest of the
    // process, so a worker must not be the first to ask.
    if (!g_uiThreadKnown.load())
        getInstance();
    return g_uiThreadKnown.load() && g_uiThread == std::this_thread::get_id();
}

void BaseUI::registerObject(const void* object, uint16_t kind)
{
    Registries& r = registries();
    std::lock_guard lock(r.liveLock);
    if (kind != KindNone)
        r.live[object] = kind;
    else
        r.live.erase(object);
}

bool BaseUI::isObjectAlive(const void* object, uint16_t kind)
{
    Registries& r = registries();
    std::lock_guard lock(r.liveLock);
    const auto it = r.live.find(object);
    // The kind must match too, so an object of another kind that now lies at the same address does
    // not count as alive.
    return it != r.live.end() && kind != KindNone && it->second == kind;
}

void BaseUI::registerWnd(UWndHandle handle, UWnd* wnd)
{
    Registries& r = registries();
    std::lock_guard lock(r.windowLock);
    // Registering a handle again replaces its window and leaves the main window as it is.
    r.windows[handle] = wnd;
    if (!r.mainWnd)
        r.mainWnd = handle;
}

UWnd* BaseUI::findWnd(UWndHandle handle)
{
    Registries& r = registries();
    std::lock_guard lock(r.windowLock);
    const auto it = r.windows.find(handle);
    return it != r.windows.end() ? it->second : nullptr;
}

UWnd* BaseUI::getMainWnd()
{
    Registries& r = registries();
    std::lock_guard lock(r.windowLock);
    return r.mainWnd ? findWnd(r.mainWnd) : nullptr;
}

UWndHandle BaseUI::getMainWndHandle()
{
    Registries& r = registries();
    std::lock_guard lock(r.windowLock);
    return r.mainWnd;
}

void BaseUI::unregisterWnd(UWndHandle handle)
{
    if (!handle)
        return;
    Registries& r = registries();
    std::lock_guard lock(r.windowLock);
    r.windows.erase(handle);
    // No other window is promoted: with 5 as the main window and 7 open, removing 5 leaves none
    // until the next registerWnd, and until then runThroughQueue refuses to queue functions.
    if (r.mainWnd == handle)
        r.mainWnd = 0;
}
