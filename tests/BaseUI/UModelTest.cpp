/*
 * These tests change a model's attributes and compare what its listeners hear with an expected
 * list. They cover listener ids and calling order, which changes are announced, and listeners that
 * alter the model during an announcement. One test runs a change on a worker thread while the main
 * thread uses the same model.
 */
#include "UModel.h"

#include "BaseUI.h"
#include "UITestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Records every announcement a listener hears, as "<tag>:<key>".
struct Journal {
    std::vector<std::string> lines;
    UModel::Listener listener(const std::string& tag)
    {
        // The tag is copied but the journal is captured by address, so it must stay alive and
        // unmoved while the model can still announce.
        return [this, tag](UModel*, const UString& key) {
            lines.push_back(tag + ":" + key.str());
            return true;
        };
    }
};

TEST(UModel, ListenerIdsAreKindTimesTenThousandPlusTheModelsSequence)
{
    UModel model;
    // One sequence serves all kinds: the first listener gets 3 * 10000 + 1, the second 2 * 10000 +
    // 2. A null listener still receives an id.
    EXPECT_EQ(model.addListener(3, nullptr), 30001);
    EXPECT_EQ(model.addListener(2, nullptr), 20002);
    EXPECT_EQ(model.addListener(1, nullptr), 10003);
}

TEST(UModel, OnlyKindsTwoAndThreeHearChangesInIdOrder)
{
    UModel model;
    Journal journal;
    // The ids become 30001, 10002 and 20003, so the order of adding differs from the order of
    // calling.
    model.addListener(3, journal.listener("three"));
    model.addListener(1, journal.listener("one"));
    model.addListener(2, journal.listener("two"));
    EXPECT_FALSE(model.isModified());
    model.setAttribute("Name", UValue("a"));
    EXPECT_TRUE(model.isModified());
    // 20003 comes before 30001.
    EXPECT_EQ(journal.lines, (std::vector<std::string> {"two:Name", "three:Name"}));
}

TEST(UModel, SettingTheSameValueAnnouncesNothingAndKeepsTheFlag)
{
    UModel model;
    model.setAttribute("Name", UValue("a"));
    // The first assignment raised the flag; lowering it here lets the test see whether the
    // repeated one raises it again.
    model.setModified(false);
    Journal journal;
    model.addListener(3, journal.listener("l"));
    model.setAttribute("Name", UValue("a"));
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_FALSE(model.isModified());
}

TEST(UModel, ClearingAnnouncesStarOnceAndRemovingAnnouncesTheName)
{
    UModel model;
    model.setAttribute("A", UValue(1));
    model.setAttribute("B", UValue(2));
    Journal journal;
    model.addListener(3, journal.listener("l"));
    model.removeAttribute("A");
    model.clearAttributes();
    model.clearAttributes();    // nothing left: silent
    // No attribute has this name, yet the key is announced as given.
    model.onPropertyEvent("Custom");
    EXPECT_EQ(journal.lines, (std::vector<std::string> {"l:A", "l:*", "l:Custom"}));
}

TEST(UModel, NotifyDestroyAnnouncesThenDeletes)
{
    // Allocated with new because notifyDestroy deletes the model; the pointer must not be used
    // after that call. The journal lives on the stack and can still be read.
    auto* model = new UModel;
    Journal journal;
    model->addListener(3, journal.listener("three"));
    model->addListener(2, journal.listener("two"));
    model->addListener(1, journal.listener("one"));
    model->notifyDestroy();
    EXPECT_EQ(journal.lines, (std::vector<std::string> {"two:MODEL-DESTROY", "three:MODEL-DESTROY"}));
}

TEST(UModel, ListenersRemovedDuringTheWalkAreSkippedAndTheWalkGoesOn)
{
    UModel model;
    std::vector<std::string> heard;
    // Captured by reference, since each id is known only once addListener has returned, after the
    // lambda was built.
    int32_t selfId = 0;
    int32_t victimId = 0;
    selfId = model.addListener(3, [&](UModel* m, const UString&) {
        heard.push_back("self");
        m->removeListener(selfId);
        m->removeListener(victimId);
        return true;
    });
    victimId = model.addListener(3, [&](UModel*, const UString&) {
        heard.push_back("victim");
        return true;
    });
    model.addListener(3, [&](UModel*, const UString&) {
        heard.push_back("last");
        return true;
    });
    model.setAttribute("X", UValue(1));
    // The value differs from the first, otherwise nothing would be announced. The first change
    // reaches "self", which removes itself and "victim", then "last"; this one reaches only
    // "last".
    model.setAttribute("X", UValue(2));
    EXPECT_EQ(heard, (std::vector<std::string> {"self", "last", "last"}));
}

TEST(UModel, ChangeMadeByAListenerIsAnnouncedInANestedWalk)
{
    UModel model;
    std::vector<std::string> heard;
    model.addListener(3, [&](UModel* m, const UString& key) {
        // Recorded before the nested change, so "A" precedes "B". The inner call arrives with "B"
        // and changes nothing further.
        heard.push_back(key.str());
        if (key == "A")
            m->setAttribute("B", UValue(1));
        return true;
    });
    model.setAttribute("A", UValue(1));
    EXPECT_EQ(heard, (std::vector<std::string> {"A", "B"}));
}

// A worker changes the model; its listener hops to the UI thread and waits,
// while the UI thread's own work adds a listener to the same model. Holding the
// model's lock across the listener would deadlock here.
TEST(UModel, ListenerMayWaitForTheUIThreadWhileTheUIThreadUsesTheModel)
{
    ASSERT_NE(BaseUI::getInstance(), nullptr);
    ui_test::ScopedWindowHandle window;
    UModel model;
    // Both flags are written on the worker and read on the main thread, hence atomic.
    std::atomic<bool> listenerBlocked {false};
    std::atomic<bool> hopDone {false};
    model.addListener(3, [&](UModel*, const UString&) {
        // Raised before the blocking post, so the main thread goes on only once the worker is
        // inside the listener.
        listenerBlocked = true;
        BaseUI::post([] {}, true);
        hopDone = true;
        return true;
    });
    std::thread worker([&] { model.setAttribute("Name", UValue("x")); });
    // The UI thread touches the model's listener table before it pumps.
    while (!listenerBlocked)
        std::this_thread::yield();
    const int32_t id = model.addListener(2, nullptr);
    // Pumping runs the posted function, which releases the worker to set hopDone.
    EXPECT_TRUE(ui_test::pumpUntil([&] { return hopDone.load(); }));
    // Joining before the pump would block the very thread the worker is waiting for.
    worker.join();
    model.removeListener(id);
}

TEST(UModel, RegisteredUnderItsClassName)
{
    uptr<UObject> object = UClass::createObject("UModel");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getClass(), UModel::staticClass());
    EXPECT_EQ(UModel::staticClass()->getBaseName(), UString("UObjectMT"));
}

} // namespace
