#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class BaseUI;
class UAnimation;

// Drives every running animation from one 30 ms UI-thread timer, which runs
// only while some animation is waiting or running. One instance exists while
// the UI runs: the UI service makes it in init and deletes it at shutdown.
//
// The clock of the toolkit's animations (and of animated images) is the
// steady clock in milliseconds; tests put their own in its place.
class UAnimationManager {
public:
    static constexpr uint32_t tickMs = 30;

    // The instance, or null outside the UI service's life.
    static UAnimationManager* getInstance();
    // Makes the instance when there is none.
    static UAnimationManager* createInstance();
    // Deletes the instance (its timer stops; the animations are not owned).
    static void destroyInstance();

    // Milliseconds of the toolkit's animation clock.
    static int64_t now();
    // Replaces the clock; an empty function restores the steady clock.
    static void setClock(std::function<int64_t()> clock);

    virtual ~UAnimationManager();

    // Joins the list (once) and starts the timer when there is none.
    void add(UAnimation* animation);
    // Leaves the list; an animation not in it is ignored.
    void remove(UAnimation* animation);
    bool contains(const UAnimation* animation) const;
    // Steps every animation in the list; a finished one leaves the list and
    // finishes, so its completion runs once per start. Answers whether any is
    // left; when none is, the timer has ended.
    bool tick();

    uint32_t getTimer() const { return m_timer; }
    int count() const { return static_cast<int>(m_animations.size()); }

private:
    UAnimationManager() = default;

    std::vector<UAnimation*> m_animations;
    uint32_t m_timer = 0;
    // The service whose timer it is: the manager may go while the service is
    // already leaving, so it does not look the service up again.
    BaseUI* m_timerService = nullptr;
};
