/*
 * Turns elapsed time into property values on a shape. start() records the values to move from and
 * joins the manager, whose timer then calls step() until it answers Finished. The manager takes
 * the animation off its list and calls finish(), after which the object may be gone, through its
 * own delete or through what the completion did. UShape::animate wraps this for the animation a
 * shape keeps.
 */
#include "UAnimation.h"

#include "UAnimationManager.h"
#include "UShape.h"

#include <cmath>
#include <numbers>

namespace {

const UString easeName("Ease");
const UString durationName("Duration");

} // namespace

UAnimation::UAnimation(const UString& ease, int32_t durationMs, bool deleteOnFinish,
                       const std::map<UString, UValue>& targets)
    : m_deleteOnFinish(deleteOnFinish)
    , m_targets(targets)
{
    setAttribute(easeName, UValue(ease));
    setAttribute(durationName, UValue(durationMs));
}

UAnimation::~UAnimation()
{
    // The manager holds plain pointers and would otherwise step a deleted animation. It is null
    // after its shutdown, when there is no list to leave.
    if (UAnimationManager* manager = UAnimationManager::getInstance())
        manager->remove(this);
}

bool UAnimation::setEase(const UString& ease) { return setAttribute(easeName, UValue(ease)); }
UString UAnimation::getEase() { return getAttribute(easeName).toString(); }
bool UAnimation::setDuration(int32_t durationMs) { return setAttribute(durationName, UValue(durationMs)); }
int32_t UAnimation::getDuration() { return getAttribute(durationName).toInt(); }

std::function<double(double)> UAnimation::easingFor(const UString& ease)
{
    // Slow at both ends: at t = 0.25 it gives 0.5 * cos(1.25 pi) + 0.5, about 0.15, and at t = 0.5
    // it gives 0.5.
    if (ease == "decelerate")
        return [](double t) { return 0.5 * std::cos((t + 1) * std::numbers::pi) + 0.5; };
    if (ease == "linear")
        return [](double t) { return t; };
    // Elastic: overshoots up to about 1.237 and settles near 1.
    return [](double t) { return std::pow(2.0, -10 * t) * std::sin((t - 0.1125) * 2 * std::numbers::pi / 0.45) + 1; };
}

void UAnimation::start(UShape* shape, int32_t delayMs)
{
    m_target = shape;
    m_startTime = UAnimationManager::now() + delayMs;
    m_startValues.clear();
    // Captured now, not when the delay ends: a change made to a numeric target property during the
    // delay is overwritten by the first running step.
    if (shape) {
        for (const auto& [name, value] : m_targets)
            m_startValues[name] = shape->getAttribute(name);
    }
    if (!m_easing)
        m_easing = easingFor(getEase());
    if (UAnimationManager* manager = UAnimationManager::getInstance())
        manager->add(this);
}

int UAnimation::step()
{
    const int64_t now = UAnimationManager::now();
    if (now < m_startTime)
        return Waiting;
    const int32_t duration = getDuration();
    int status = Running;
    double progress = 0;
    // The end moment still counts as running, so a duration of 0 finishes only on a step after the
    // start time. A negative duration leaves progress at 0.
    if (duration >= 0) {
        if (now <= m_startTime + duration) {
            if (duration > 0)
                progress = m_easing(static_cast<double>(now - m_startTime) / duration);
        } else {
            status = Finished;
            // Exactly 1, not the curve's end: the elastic curve ends near 0.9998, which would
            // leave an int moving from 0 to 100 at 99.
            progress = 1;
        }
    }
    if (!m_target)
        return status;
    if (m_targets.empty()) {
        // Nothing to move: the shape is repainted for whatever it draws from
        // the time.
        if (!m_target->isHidden() && m_target->getWindow())
            m_target->redraw(nullptr);
        return status;
    }
    for (const auto& [name, target] : m_targets) {
        const auto found = m_startValues.find(name);
        const UValue start = found != m_startValues.end() ? found->second : UValue();
        if (target.kind() == UValue::Int) {
            // Subtracted as doubles, so ints far apart cannot overflow. From 10 to 0 at progress
            // 0.25, -2.5 is cut to -2 and the value is 8.
            const double distance = static_cast<double>(target.toInt()) - start.toInt();
            m_target->setAttribute(name, UValue(static_cast<int32_t>(std::trunc(distance * progress)) + start.toInt()));
        } else if (target.kind() == UValue::Double) {
            const double from = start.toDouble();
            m_target->setAttribute(name, UValue(from + (target.toDouble() - from) * progress));
        }
    }
    return status;
}

void UAnimation::finish()
{
    if (m_completion) {
        // A copy: the callback may start another animation of the shape, which
        // deletes this one.
        const std::function<void()> completion = m_completion;
        // Read before the call, as members may be gone once the callback returns.
        const bool deleteOnFinish = m_deleteOnFinish;
        completion();
        if (deleteOnFinish)
            delete this;
        return;
    }
    if (m_deleteOnFinish)
        delete this;
}

void UShape::animate(const UString& ease, int32_t durationMs, int32_t delayMs, const std::map<UString, UValue>& targets,
                     std::function<void()> completion)
{
    // Deleting the previous animation first takes it off the manager's list; if unfinished, its
    // completion never runs, and the new one starts from the values it had reached.
    m_animation.reset();
    auto animation = std::make_unique<UAnimation>(ease, durationMs, false, targets);
    animation->setCompletion(std::move(completion));
    animation->start(this, delayMs);
    m_animation = std::move(animation);
}
