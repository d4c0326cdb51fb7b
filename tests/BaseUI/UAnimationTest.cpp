/*
 * Moves attributes of UShape objects with animations and checks value, status and completion at
 * chosen times. The fixture gives the manager a clock that reads a member, so a test sets that
 * member and then either calls step() on one animation or ticks the manager, which steps the
 * running ones. The manager is shared and is destroyed at the end of each test, so no animation
 * carries over. The last test uses the real clock and pumps messages until the timer has done the
 * work.
 */
#include "UAnimation.h"

#include "UAnimationManager.h"
#include "UITestSupport.h"
#include "UShape.h"

#include <cmath>
#include <map>

namespace {

// Animations on a clock of the test's own; the manager's ticks are called by
// the test (its timer never gets to run while the test does not pump).
class UAnimationTest : public testing::Test {
protected:
    void SetUp() override
    {
        BaseUI::getInstance()->init();
        manager = UAnimationManager::getInstance();
        ASSERT_NE(manager, nullptr);
        // The lambda reads the member through the fixture's address, so a later change of now is
        // seen without setting the clock again.
        UAnimationManager::setClock([this] { return now; });
    }
    void TearDown() override
    {
        // The clock lambda holds the address of this fixture, so it has to go before the fixture
        // does.
        UAnimationManager::setClock({});
        UAnimationManager::destroyInstance();
    }
    // Moves the clock to the time and ticks once.
    void tickAt(int64_t time)
    {
        // The clock moves first, because the tick takes its time from it.
        now = time;
        manager->tick();
    }

    int64_t now = 1000000;
    UAnimationManager* manager = nullptr;
};

// Counts its deletions.
struct CountedAnimation : UAnimation {
    // The true makes the animation delete itself when it finishes, so it must be made with new;
    // animations on the stack pass false. The counter has to outlive the object, as the destructor
    // writes to it.
    CountedAnimation(int* deleted, const std::map<UString, UValue>& targets)
        : UAnimation("linear", 100, true, targets)
        , deleted(deleted)
    {
    }
    ~CountedAnimation() override { ++*deleted; }
    int* deleted;
};

TEST_F(UAnimationTest, EasingCurves)
{
    struct Case {
        const char* ease;
        double t;
        double expected;
    };
    // The decelerate values fit (1 - cos(pi t)) / 2, so 0.25 gives (1 - 0.7071) / 2 = 0.1464. The
    // values for the empty name and for "bounce" fit one damped swing, 1 - 2^(-10t) cos(2 pi t /
    // 0.45): it passes 1 early (1.2349 at 0.2) and stops just short of it (0.99983 at 1).
    const Case cases[] = {
        {"linear", 0, 0},         {"linear", 0.25, 0.25},      {"linear", 1, 1},
        {"decelerate", 0, 0},     {"decelerate", 0.25, 0.1464}, {"decelerate", 0.5, 0.5},
        {"decelerate", 1, 1},     {"", 0, 0},                  {"", 1, 0.99983},
        {"bounce", 0.2, 1.2349},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(UAnimation::easingFor(c.ease)(c.t), c.expected, 5e-4) << c.ease << " at " << c.t;
}

TEST_F(UAnimationTest, LinearIntPropertyFollowsTheClockAndEndsExactlyOnTarget)
{
    UShape shape;
    shape.setAttribute("Left", UValue(int32_t(0)));
    UAnimation animation("linear", 1000, false, {{"Left", UValue(int32_t(100))}});
    animation.start(&shape, 0);
    EXPECT_TRUE(manager->contains(&animation));

    struct Step {
        int64_t after;
        int status;
        int32_t value;
    };
    // Values are cut, not rounded: at 999 the position is 99.9 and the attribute holds 99. The
    // full duration still counts as Running; only a step past it, here at 1001, reports Finished.
    const Step steps[] = {{0, UAnimation::Running, 0},    {250, UAnimation::Running, 25},
                          {999, UAnimation::Running, 99}, {1000, UAnimation::Running, 100},
                          {1001, UAnimation::Finished, 100}};
    const int64_t start = now;
    for (const Step& s : steps) {
        now = start + s.after;
        EXPECT_EQ(animation.step(), s.status) << s.after;
        EXPECT_EQ(shape.getAttribute("Left").toInt(), s.value) << s.after;
    }
}

TEST_F(UAnimationTest, ElasticStepsEndNearTheTargetAndFinishOnIt)
{
    UShape shape;
    UAnimation animation("", 1000, false, {{"Top", UValue(int32_t(10000))}});
    animation.start(&shape, 0);
    const int64_t start = now;
    now = start + 200;
    animation.step();
    EXPECT_GT(shape.getAttribute("Top").toInt(), 10000);    // the overshoot
    now = start + 1000;
    animation.step();
    // The curve ends at 0.99983, which puts 10000 at about 9998. The large target makes this small
    // gap visible in an integer.
    EXPECT_NEAR(shape.getAttribute("Top").toInt(), 10000, 2);
    now = start + 1030;
    // The finishing step writes the target itself instead of the curve's last value, which closes
    // the gap.
    EXPECT_EQ(animation.step(), UAnimation::Finished);
    EXPECT_EQ(shape.getAttribute("Top").toInt(), 10000);
}

TEST_F(UAnimationTest, StartDelayAndNegativeDurationLeaveTheStartValues)
{
    UShape delayed;
    delayed.setAttribute("Left", UValue(int32_t(5)));
    UAnimation later("linear", 100, false, {{"Left", UValue(int32_t(105))}});
    later.start(&delayed, 500);
    const int64_t start = now;
    now = start + 499;
    EXPECT_EQ(later.step(), UAnimation::Waiting);
    EXPECT_EQ(delayed.getAttribute("Left").toInt(), 5);
    // The duration counts from the end of the delay: 550 - 500 = 50 of 100, so 5 + (105 - 5) * 0.5
    // = 55.
    now = start + 550;
    EXPECT_EQ(later.step(), UAnimation::Running);
    EXPECT_EQ(delayed.getAttribute("Left").toInt(), 55);

    UShape forever;
    forever.setAttribute("Left", UValue(int32_t(7)));
    UAnimation endless("linear", -1, false, {{"Left", UValue(int32_t(100))}});
    endless.start(&forever, 0);
    // With a negative duration there is no end to reach, so even a very late step neither finishes
    // nor moves the value.
    now = start + 1000000;
    EXPECT_EQ(endless.step(), UAnimation::Running);
    EXPECT_EQ(forever.getAttribute("Left").toInt(), 7);
}

TEST_F(UAnimationTest, DoubleTargetsMoveAsDoublesAndTextsStay)
{
    UShape shape;
    shape.setAttribute("Scale", UValue(1.0));
    shape.setAttribute("Label", UValue("a"));
    UAnimation animation("linear", 100, false,
                         {{"Scale", UValue(2.0)}, {"Label", UValue("b")}, {"Missing", UValue(int32_t(10))}});
    animation.start(&shape, 0);
    // A quarter of the duration: 1.0 becomes 1.25, which a double holds exactly, and the absent
    // integer reaches 2.5, stored as 2.
    now += 25;
    animation.step();
    EXPECT_EQ(shape.getAttribute("Scale").kind(), UValue::Double);
    EXPECT_DOUBLE_EQ(shape.getAttribute("Scale").toDouble(), 1.25);
    EXPECT_EQ(shape.getAttribute("Label").toString(), "a");
    // An absent start value counts from 0.
    EXPECT_EQ(shape.getAttribute("Missing").toInt(), 2);
}

// The completion of an animation that stays in memory runs once, however
// long other animations keep the timer ticking.
TEST_F(UAnimationTest, CompletionRunsOnceWhileOthersKeepTicking)
{
    UShape quick;
    UShape slow;
    int completions = 0;
    UAnimation short_("linear", 100, false, {{"Left", UValue(int32_t(10))}});
    short_.setCompletion([&completions] { ++completions; });
    UAnimation long_("linear", 1000, false, {{"Left", UValue(int32_t(10))}});
    short_.start(&quick, 0);
    long_.start(&slow, 0);
    const int64_t start = now;
    // The short animation finishes on the tick at 120, the first one past 100. The ticks from 150
    // to 900 go on for the long one and must not run the completion again.
    for (int64_t t = 0; t <= 900; t += 30)
        tickAt(start + t);
    EXPECT_EQ(completions, 1);
    // Stepping a finished animation by hand only reports its state; the total of 2 further down
    // shows that no completion ran here.
    EXPECT_EQ(short_.step(), UAnimation::Finished);
    EXPECT_FALSE(manager->contains(&short_));
    EXPECT_TRUE(manager->contains(&long_));

    // Started again, it completes again, once.
    short_.start(&quick, 0);
    // The restart counts from 900, so both animations pass their end on the tick at 1020, and the
    // manager is then empty.
    for (int64_t t = 930; t <= 1200; t += 30)
        tickAt(start + t);
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(manager->count(), 0);
    EXPECT_EQ(manager->getTimer(), 0u);
}

TEST_F(UAnimationTest, SelfDeletingAnimationGoesWithTheTickThatFinishesIt)
{
    UShape shape;
    int deleted = 0;
    auto* animation = new CountedAnimation(&deleted, {{"Left", UValue(int32_t(50))}});
    int completions = 0;
    animation->setCompletion([&completions] { ++completions; });
    animation->start(&shape, 0);
    const int64_t start = now;
    tickAt(start + 50);
    EXPECT_EQ(deleted, 0);
    // One tick sets the target, runs the completion and deletes the object, so the pointer must
    // not be used after it.
    tickAt(start + 101);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(shape.getAttribute("Left").toInt(), 50);
    EXPECT_EQ(manager->count(), 0);
}

// A completion that starts the next animation of the shape (which deletes
// the finished one) keeps the timer for it.
TEST_F(UAnimationTest, CompletionMayChainTheNextAnimation)
{
    UShape shape;
    bool chained = false;
    shape.animate("linear", 100, 0, {{"Left", UValue(int32_t(100))}}, [&shape, &chained] {
        chained = true;
        shape.animate("linear", 100, 0, {{"Left", UValue(int32_t(0))}}, nullptr);
    });
    const int64_t start = now;
    // The target is written before the completion runs, so the chained animation starts from 100.
    // Its time counts from this tick: at 151 it is 50 of 100 along, which gives 50.
    tickAt(start + 101);
    EXPECT_TRUE(chained);
    EXPECT_EQ(shape.getAttribute("Left").toInt(), 100);
    EXPECT_EQ(manager->count(), 1);
    tickAt(start + 151);
    EXPECT_EQ(shape.getAttribute("Left").toInt(), 50);
    tickAt(start + 300);
    EXPECT_EQ(shape.getAttribute("Left").toInt(), 0);
    EXPECT_EQ(manager->count(), 0);
}

TEST_F(UAnimationTest, ShapeKeepsOneAnimationAndTakesItAlongWhenDeleted)
{
    auto* shape = new UShape;
    shape->animate("linear", 1000, 0, {{"Left", UValue(int32_t(100))}}, nullptr);
    shape->animate("linear", 1000, 0, {{"Top", UValue(int32_t(100))}}, nullptr);
    EXPECT_EQ(manager->count(), 1);
    // The second call replaced the first animation although it moves another attribute. The first
    // never got a tick, so Left is still 0.
    tickAt(now + 500);
    EXPECT_EQ(shape->getAttribute("Left").toInt(), 0);
    EXPECT_EQ(shape->getAttribute("Top").toInt(), 50);
    delete shape;
    EXPECT_EQ(manager->count(), 0);
    // Ticks once more after the deletion, to show that the manager no longer reaches for the
    // shape.
    tickAt(now + 100);
}

// On the real clock and timer: the animation completes and the timer stops.
TEST(UAnimationTimerTest, SharedTimerRunsTheAnimationsAndStopsWhenNoneIsLeft)
{
    BaseUI::getInstance()->init();
    UAnimationManager* manager = UAnimationManager::getInstance();
    ASSERT_NE(manager, nullptr);
    UShape first;
    UShape second;
    int completions = 0;
    first.animate("decelerate", 60, 0, {{"Left", UValue(int32_t(40))}}, [&completions] { ++completions; });
    second.animate("linear", 120, 30, {{"Left", UValue(int32_t(80))}}, [&completions] { ++completions; });
    EXPECT_NE(manager->getTimer(), 0u);
    ASSERT_TRUE(ui_test::pumpUntil([&completions] { return completions == 2; }));
    EXPECT_EQ(first.getAttribute("Left").toInt(), 40);
    EXPECT_EQ(second.getAttribute("Left").toInt(), 80);
    // The timer is waited for rather than read at once, as it need not be stopped yet when the
    // last completion has run.
    EXPECT_TRUE(ui_test::pumpUntil([manager] { return manager->getTimer() == 0; }));
    UAnimationManager::destroyInstance();
}

} // namespace
