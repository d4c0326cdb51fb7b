#include "UAnimationManager.h"

#include "BaseUI.h"
#include "UAnimation.h"
#include "UtilSystem.h"

#include <algorithm>

namespace {

UAnimationManager* g_instance = nullptr;
std::function<int64_t()> g_clock;

} // namespace

UAnimationManager* UAnimationManager::getInstance()
{
    return g_instance;
}

UAnimationManager* UAnimationManager::createInstance()
{
    if (!g_instance)
        g_instance = new UAnimationManager;
    return g_instance;
}

void UAnimationManager::destroyInstance()
{
    UAnimationManager* manager = g_instance;
    g_instance = nullptr;
    delete manager;
}

int64_t UAnimationManager::now()
{
    return g_clock ? g_clock() : Util::steadyTimeMillis();
}

void UAnimationManager::setClock(std::function<int64_t()> clock)
{
    g_clock = std::move(clock);
}

UAnimationManager::~UAnimationManager()
{
    if (m_timer && m_timerService)
        m_timerService->killTimer(m_timer);
    m_timer = 0;
}

void UAnimationManager::add(UAnimation* animation)
{
    if (!animation || contains(animation))
        return;
    m_animations.push_back(animation);
    if (m_timer)
        return;
    if (BaseUI* service = BaseUI::getInstance()) {
        m_timerService = service;
        m_timer = service->setTimer(tickMs, [] {
            UAnimationManager* manager = getInstance();
            return manager && manager->tick();
        });
    }
}

void UAnimationManager::remove(UAnimation* animation)
{
    std::erase(m_animations, animation);
}

bool UAnimationManager::contains(const UAnimation* animation) const
{
    return std::find(m_animations.begin(), m_animations.end(), animation) != m_animations.end();
}

bool UAnimationManager::tick()
{
    // Those in the list when the tick starts; a completion may delete or add
    // animations, so each is looked for in the list before it is touched.
    const std::vector<UAnimation*> ticking = m_animations;
    for (UAnimation* animation : ticking) {
        if (!contains(animation))
            continue;
        if (animation->step() == UAnimation::Finished) {
            remove(animation);
            animation->finish();
        }
    }
    // Animations started by completions keep the timer going.
    if (m_animations.empty()) {
        // The service drops the timer when its callback answers false.
        m_timer = 0;
        return false;
    }
    return true;
}
