// The shell's timed work: the tasks it queues in the worker pool's timer queue
// (built-in installs, update checks, the change check) and the login
// keep-alive, a UI timer whose refreshes run on the pool.
#include "MainController.h"

#include "AppContext.h"
#include "BaseUI.h"
#include "Log.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "Util.h"

#include <mutex>

namespace {

std::mutex g_timerHooksLock;    // guards the two hooks below
MainController::TimerPoster g_timerPoster;
std::function<UTimer::Clock::time_point()> g_timerClock;
std::function<int64_t()> g_wallClock;

// 18 hours between two refreshes of the login status.
constexpr uint64_t statusIntervalMs = 64800000;

int64_t wallNow()
{
    return g_wallClock ? g_wallClock() : Util::currentTimeMillis();
}

} // namespace

void MainController::setTimerPoster(TimerPoster poster)
{
    std::lock_guard hold(g_timerHooksLock);
    g_timerPoster = std::move(poster);
}

void MainController::setTimerClock(std::function<UTimer::Clock::time_point()> clock)
{
    std::lock_guard hold(g_timerHooksLock);
    g_timerClock = std::move(clock);
}

UTimer::Clock::time_point MainController::timerNow()
{
    std::function<UTimer::Clock::time_point()> clock;
    {
        std::lock_guard hold(g_timerHooksLock);
        clock = g_timerClock;
    }
    return clock ? clock() : UTimer::Clock::now();
}

bool MainController::postShellTimer(uptr<UTimer> timer, std::function<void()> task)
{
    TimerPoster poster;
    {
        std::lock_guard hold(g_timerHooksLock);
        poster = g_timerPoster;
    }
    if (poster)
        return poster(std::move(timer), std::move(task));
    AppContext* context = AppContext::getInstance(true);
    ThreadPool* pool = context ? context->getThreadPool() : nullptr;
    // A stopping pool frees the timer; the work is simply not done.
    return pool && pool->postTimed(std::move(timer), std::move(task));
}

void MainController::setWallClock(std::function<int64_t()> clock)
{
    g_wallClock = std::move(clock);
}

void MainController::startKeepAlive(uint64_t tokenIntervalMs)
{
    stopKeepAlive();
    const int64_t now = wallNow();
    lastTokenRefresh = now;
    lastStatusRefresh = now;
    tokenInterval = tokenIntervalMs;
    statusInterval = statusIntervalMs;
    keepAliveCounters = std::make_shared<KeepAliveCounters>();
    if (BaseUI* service = BaseUI::getInstance())
        keepAliveTimer = service->setTimer(1000, [this] {
            return BaseUI::isObjectAlive(this, BaseUI::KindController) && keepLoginAlive();
        });
}

void MainController::stopKeepAlive()
{
    if (keepAliveTimer == 0)
        return;
    if (BaseUI* service = BaseUI::getInstance())
        service->killTimer(keepAliveTimer);
    keepAliveTimer = 0;
}

bool MainController::keepLoginAlive()
{
    ServerInvoker* invoker = ServerInvoker::getInstance();
    if (invoker->getUserId().isEmpty())
        return true;
    const int64_t now = wallNow();
    AppContext* context = AppContext::getInstance(true);
    ThreadPool* pool = context ? context->getThreadPool() : nullptr;
    // The refreshes are service calls: they run on the pool so that the UI
    // never waits for the network. The stamps move at once, so a slow refresh
    // is not asked again by the next ticks.
    if (uint64_t(now - lastTokenRefresh) >= tokenInterval) {
        lastTokenRefresh = now;
        const auto refresh = [counters = keepAliveCounters] {
            ULOG_DEBUG("Refresh access token Start!");
            if (ServerInvoker::getInstance()->refreshKvoToken() != 0) {
                const int left = --counters->token;
                ULOG_DEBUG("Refresh access token failed! retry = %d", left);
                if (left == 0) {
                    ULOG_DEBUG("Refresh access token failed! set login expired");
                    ServerInvoker::getInstance()->clearAccount();
                }
            } else {
                ULOG_DEBUG("Refresh access token Done!");
                counters->token = 10;
            }
        };
        if (!pool || !pool->post(refresh))
            ULOG_WARN("keep-alive: the worker pool is gone, the token refresh is dropped");
    }
    if (uint64_t(now - lastStatusRefresh) >= statusInterval) {
        lastStatusRefresh = now;
        const auto refresh = [counters = keepAliveCounters] {
            ULOG_DEBUG("Refresh orvex login status Start!");
            if (ServerInvoker::getInstance()->refreshSession() != 0) {
                const int left = --counters->status;
                ULOG_DEBUG("Refresh orvex login status failed! retry = %d", left);
                if (left == 0)
                    ServerInvoker::getInstance()->clearAccount();
            } else {
                ULOG_DEBUG("Refresh orvex login status Done!");
                counters->status = 10;
            }
        };
        if (!pool || !pool->post(refresh))
            ULOG_WARN("keep-alive: the worker pool is gone, the status refresh is dropped");
    }
    return true;
}
