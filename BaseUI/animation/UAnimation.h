#pragma once

#include "UObject.h"

#include <cstdint>
#include <functional>
#include <map>

class UShape;

// Moves numeric properties of one shape from their values at the start to
// target values over a duration, along an easing curve ("Ease": "linear",
// "decelerate", or anything else for an elastic curve that overshoots), then
// runs its completion callback. The animation manager steps every running
// animation on one shared UI-thread timer.
//
// Int targets move as ints (truncated toward zero), double targets as
// doubles; targets of other kinds stay. A negative duration never finishes.
//
// UI thread only.
class UAnimation : public UObject {
public:
    enum Status {
        Waiting = 0,
        Running = 1,
        Finished = 2,
    };

    // "Ease" and "Duration" become properties; the targets are copied.
    UAnimation(const UString& ease, int32_t durationMs, bool deleteOnFinish, const std::map<UString, UValue>& targets);
    // Leaves the manager's list.
    ~UAnimation() override;

    virtual bool setEase(const UString& ease);
    virtual UString getEase();
    virtual bool setDuration(int32_t durationMs);
    virtual int32_t getDuration();
    // Runs the completion callback, then deletes the animation when it was
    // made to delete itself on finishing.
    virtual void finish();

    // Captures the shape's current values of the targets (theme-first), starts
    // the clock at now + delay and joins the manager's list. The easing curve
    // is chosen on the first start and kept.
    void start(UShape* shape, int32_t delayMs);
    // Applies the values of the moment and answers the status.
    int step();

    void setCompletion(std::function<void()> completion) { m_completion = std::move(completion); }
    UShape* getTarget() const { return m_target; }

    // The curve of an ease name, f(0) = 0 and f(1) about 1.
    static std::function<double(double)> easingFor(const UString& ease);

private:
    int64_t m_startTime = 0;
    UShape* m_target = nullptr;
    bool m_deleteOnFinish;
    std::function<double(double)> m_easing;
    std::function<void()> m_completion;
    std::map<UString, UValue> m_targets;
    std::map<UString, UValue> m_startValues;
};
