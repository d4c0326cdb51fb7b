#include "BaseUIImpl.h"

#include "UAnimationManager.h"
#include "UFontAliases.h"
#include "UIThreadQueue.h"
#include "UTaskManager.h"
#include "UWnd.h"

#include <gtk/gtk.h>

#include <cstdlib>

namespace {

// GTK starts once per process; a service made again later (after the first was
// destroyed) finds it started.
bool startGtk()
{
    static bool started = false;
    static bool display = false;
    if (!started) {
        started = true;
        // Before GTK looks up its first font.
        UFontAliases::install();
        // Windows are X11 windows: re-parenting and window ids need it.
        setenv("GDK_BACKEND", "x11", 1);
        display = gtk_init_check(nullptr, nullptr);
    }
    return display;
}

gboolean drainQueue(gpointer data)
{
    if (std::shared_ptr<UIThreadQueue> queue = static_cast<std::weak_ptr<UIThreadQueue>*>(data)->lock())
        queue->drain();
    return G_SOURCE_REMOVE;
}

void deleteQueueRef(gpointer data)
{
    delete static_cast<std::weak_ptr<UIThreadQueue>*>(data);
}

} // namespace

struct BaseUIImpl::TimerSource {
    BaseUIImpl* service;
    uint32_t id;
};

BaseUI* BaseUI::createInstance()
{
    return new BaseUIImpl;
}

BaseUIImpl::BaseUIImpl()
{
    m_hasDisplay = startGtk();
    m_context = g_main_context_default();
    // Held for the life of the service: no other thread can then dispatch the
    // default context (and so run UI work) behind the UI thread's back.
    m_ownsContext = g_main_context_acquire(m_context);
    auto self = std::make_shared<std::weak_ptr<UIThreadQueue>>();
    GMainContext* context = m_context;
    m_queue = std::make_shared<UIThreadQueue>([context, self]() { scheduleDrain(context, *self); });
    *self = m_queue;
}

BaseUIImpl::~BaseUIImpl()
{
    m_queue->close();
    for (const auto& timer : m_timers) {
        if (GSource* source = g_main_context_find_source_by_id(m_context, timer.first))
            g_source_destroy(source);
    }
    m_timers.clear();
    if (m_ownsContext)
        g_main_context_release(m_context);
}

void BaseUIImpl::scheduleDrain(GMainContext* context, const std::weak_ptr<UIThreadQueue>& queue)
{
    // An idle source of its own rather than g_main_context_invoke: invoke runs
    // the function at once when the caller is the UI thread, and a function
    // posted without waiting must always run later.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, drainQueue, new std::weak_ptr<UIThreadQueue>(queue), deleteQueueRef);
    g_source_attach(source, context);
    g_source_unref(source);
}

bool BaseUIImpl::init()
{
    UAnimationManager::createInstance();
    UTaskManager::createInstance();
    return false;
}

bool BaseUIImpl::runOnUIThread(std::function<void()> f, bool wait)
{
    return runThroughQueue(m_queue, std::move(f), wait);
}

uint32_t BaseUIImpl::setTimer(uint32_t intervalMs, std::function<bool()> callback)
{
    auto* data = new TimerSource {this, 0};
    GSource* source = g_timeout_source_new(intervalMs);
    g_source_set_callback(source, onTimer, data, [](gpointer p) { delete static_cast<TimerSource*>(p); });
    const uint32_t id = g_source_attach(source, m_context);
    g_source_unref(source);
    data->id = id;
    m_timers[id] = std::move(callback);
    return id;
}

gboolean BaseUIImpl::onTimer(gpointer data)
{
    auto* timer = static_cast<TimerSource*>(data);
    BaseUIImpl* service = timer->service;
    const uint32_t id = timer->id;
    const auto it = service->m_timers.find(id);
    if (it == service->m_timers.end())
        return G_SOURCE_REMOVE;
    // A copy: the callback may kill or replace its own entry while it runs.
    std::function<bool()> callback = it->second;
    const bool keep = callback && callback();
    // The callback may have killed this timer, or ended the whole service.
    if (g_source_is_destroyed(g_main_current_source()))
        return G_SOURCE_REMOVE;
    if (keep)
        return G_SOURCE_CONTINUE;
    service->m_timers.erase(id);
    return G_SOURCE_REMOVE;
}

void BaseUIImpl::killTimer(uint32_t id)
{
    if (id == 0)
        return;
    if (GSource* source = g_main_context_find_source_by_id(m_context, id))
        g_source_destroy(source);
    m_timers.erase(id);
}

void BaseUIImpl::quitMessageLoop()
{
    // Queued behind what was posted before, as a quit message would be; not
    // subject to the main-window rule.
    m_queue->push([this]() {
        m_queue->interruptDrain();
        if (!m_loops.empty())
            g_main_loop_quit(m_loops.back());
        else
            m_quitPending = true;
    });
}

int BaseUIImpl::runMessageLoop()
{
    if (m_quitPending) {
        m_quitPending = false;
        return 0;
    }
    GMainLoop* loop = g_main_loop_new(m_context, FALSE);
    m_loops.push_back(loop);
    g_main_loop_run(loop);
    m_loops.pop_back();
    g_main_loop_unref(loop);
    return 0;
}

bool BaseUIImpl::isMainWindowVisible()
{
    UWnd* wnd = getMainWnd();
    return wnd && wnd->isVisible();
}
