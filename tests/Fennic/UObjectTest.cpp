/*
 * Exercises the property table of UObject, its variant for several threads UObjectMT, and the
 * class registry that creates and compares objects by class name. Changes to properties are
 * observed through the onAttributeChanged hook, which the helper classes override to record names
 * or to read the object back. Cloning joins the two halves: the copy has the class record of its
 * source and its own table. The test classes are registered during static initialisation, before
 * any test runs, and one of them has a second record under the same name to show which one is
 * kept. A short last test covers the colour and rectangle value types.
 */
#include "UClass.h"
#include "UObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records every announced property name.
template<typename Base>
class Recording : public Base {
public:
    // The list is not locked, so a recording object may be changed from one thread only, even when
    // its base is UObjectMT.
    void onAttributeChanged(const UString& name) override { announced.push_back(name.c_str()); }
    std::vector<std::string> announced;
};

using RecordingObject = Recording<UObject>;
using RecordingObjectMT = Recording<UObjectMT>;

// Looks through the names instead of calling getAttribute, which cannot tell a null entry from an
// absent one and may itself leave the name behind.
bool lists(UObject& object, const char* name)
{
    const auto names = object.getAttributeNames();
    return std::any_of(names.begin(), names.end(), [&](const UString& n) { return n == name; });
}

TEST(UObjectProperties, SetAnnouncesOnlyRealChanges)
{
    struct Case {
        UValue first;
        UValue second;
        size_t announcements;
    };
    // The first set of a value that isn't null counts as a change from absent, so "same" twice
    // gives one notice and 1.5 then 2.5 gives two. An int64_t 5 followed by an int32_t 5 also
    // gives two, because equality takes the kind into account.
    const Case cases[] = {
        {UValue("same"), UValue("same"), 1},
        {UValue(int64_t(5)), UValue(int32_t(5)), 2},     // the kinds differ
        {UValue(int64_t(5)), UValue(int64_t(5)), 1},
        {UValue(1.5), UValue(2.5), 2},
        {UValue(), UValue(), 0},                        // a null value on an absent name
    };
    for (const Case& c : cases) {
        RecordingObject object;
        // The result is true even when nothing changed, so it cannot be used to detect a change;
        // only the hook tells.
        EXPECT_TRUE(object.setAttribute(UString("k"), c.first));
        EXPECT_TRUE(object.setAttribute(UString("k"), c.second));
        EXPECT_EQ(object.announced.size(), c.announcements) << c.first.toString().c_str();
    }
}

TEST(UObjectProperties, NullValueOnAbsentNameAddsAnEntrySilently)
{
    RecordingObject object;
    object.setAttribute(UString("n"), UValue());
    EXPECT_TRUE(object.announced.empty());
    EXPECT_TRUE(lists(object, "n"));
}

TEST(UObjectProperties, GetAnswersTheDefaultForAbsentOrNullAndLeavesTheName)
{
    UObject object;
    EXPECT_EQ(object.getAttribute(UString("a"), UValue(7)).toInt(), 7);
    EXPECT_TRUE(object.getAttributeNames().empty());   // no table: nothing is created
    // The first set creates the table. From here on a get of an absent name adds that name with a
    // null value, which is why "a" is listed below although nobody set it.
    object.setAttribute(UString("b"), UValue("x"));
    EXPECT_EQ(object.getAttribute(UString("a"), UValue(7)).toInt(), 7);
    EXPECT_TRUE(lists(object, "a"));
    EXPECT_STREQ(object.getAttribute(UString("b")).toString().c_str(), "x");
}

TEST(UObjectProperties, RemoveAnnouncesOnlyAnExistingName)
{
    RecordingObject object;
    // This call meets an object without a table, the next one a table without the name; both
    // succeed silently.
    EXPECT_TRUE(object.removeAttribute(UString("none")));
    object.setAttribute(UString("k"), UValue(1));
    object.announced.clear();
    EXPECT_TRUE(object.removeAttribute(UString("none")));
    EXPECT_TRUE(object.announced.empty());
    EXPECT_TRUE(object.removeAttribute(UString("k")));
    EXPECT_EQ(object.announced, std::vector<std::string>{"k"});
    EXPECT_FALSE(lists(object, "k"));
}

TEST(UObjectProperties, ClearRemovesEverythingWithoutNotice)
{
    // The plain UObject empties its table without calling the hook, unlike UObjectMT, which
    // announces a star for the whole table.
    RecordingObject object;
    object.setAttribute(UString("a"), UValue(1));
    object.announced.clear();
    EXPECT_TRUE(object.clearAttributes());
    EXPECT_TRUE(object.getAttributeNames().empty());
    EXPECT_TRUE(object.announced.empty());
}

TEST(UObjectMTProperties, ClearAnnouncesStarOnceAndOnlyWhenSomethingWasRemoved)
{
    RecordingObjectMT object;
    object.clearAttributes();
    EXPECT_TRUE(object.announced.empty());
    object.setAttribute(UString("a"), UValue(1));
    object.setAttribute(UString("b"), UValue(2));
    // Forgets the notices for a and b, so that the single star below can only come from the clear.
    object.announced.clear();
    object.clearAttributes();
    EXPECT_EQ(object.announced, std::vector<std::string>{"*"});
    object.clearAttributes();
    EXPECT_EQ(object.announced.size(), 1u);
}

// A change hook that reads the object from another thread proves the mutex is released first.
class CrossThreadReader : public UObjectMT {
public:
    void onAttributeChanged(const UString& name) override
    {
        // The join makes the hook wait for the reader. If the mutex were still held, the reader
        // would block on it and the test would hang rather than fail. Reading from the hook's own
        // thread would prove less, since a recursive mutex would let it through.
        std::thread reader([&] { seen = getAttribute(name).toInt(); });
        reader.join();
    }
    // Starts at a value that neither check expects, so a hook that never ran is noticed.
    int seen = -1;
};

TEST(UObjectMTProperties, HooksRunAfterTheMutexIsReleased)
{
    CrossThreadReader object;
    object.setAttribute(UString("v"), UValue(41));
    EXPECT_EQ(object.seen, 41);
    // The hook runs when the entry is already gone, so the reader gets a null value, which
    // converts to 0.
    object.removeAttribute(UString("v"));
    EXPECT_EQ(object.seen, 0);
}

TEST(UObjectMTProperties, ConcurrentWritersLoseNoProperty)
{
    UObjectMT object;
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run; the object is
        // shared by reference, which is the point of the test.
        writers.emplace_back([&object, t] {
            for (int i = 0; i < 500; ++i)
                object.setAttribute(UString(("p" + std::to_string(t) + "_" + std::to_string(i)).c_str()), UValue(i));
        });
    }
    for (auto& writer : writers)
        writer.join();
    // Eight writers with 500 distinct names each make 4000 entries; a lost insertion lowers the
    // count.
    EXPECT_EQ(object.getAttributeNames().size(), 4000u);
    EXPECT_EQ(object.getAttribute(UString("p7_499")).toInt(), 499);
}

TEST(UObjectClone, CopiesTheTableIntoAnIndependentObjectOfTheSameClass)
{
    UObject source;
    source.setAttribute(UString("s"), UValue("text"));
    source.setAttribute(UString("i"), UValue(3));
    source.getAttribute(UString("probe"));    // leaves a null entry, which is copied too
    uptr<UObject> copy = source.clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getClass(), source.getClass());
    EXPECT_STREQ(copy->getAttribute(UString("s")).toString().c_str(), "text");
    EXPECT_EQ(copy->getAttribute(UString("i")).toInt(), 3);
    EXPECT_TRUE(lists(*copy, "probe"));
    // Changing the copy must not reach the source, which shows that the two do not share one
    // table.
    copy->setAttribute(UString("s"), UValue("changed"));
    EXPECT_STREQ(source.getAttribute(UString("s")).toString().c_str(), "text");

    UObject empty;
    uptr<UObject> emptyCopy = empty.clone();
    ASSERT_TRUE(emptyCopy);
    EXPECT_TRUE(emptyCopy->getAttributeNames().empty());
}

TEST(UObjectClone, CopyPropertiesAnnouncesEachChangedName)
{
    UObject source;
    source.setAttribute(UString("a"), UValue(1));
    source.setAttribute(UString("b"), UValue(2));
    RecordingObject target;
    target.setAttribute(UString("a"), UValue(1));
    target.announced.clear();
    // The target already holds a with the value 1, so only b is a change and gets announced. A
    // null source and a source without a table are both accepted and change nothing.
    target.copyProperties(&source);
    EXPECT_EQ(target.announced, std::vector<std::string>{"b"});
    target.copyProperties(nullptr);
    UObject noTable;
    target.copyProperties(&noTable);
    EXPECT_EQ(target.announced.size(), 1u);
}

TEST(UPropertyNameHash, MultipliesBy33AndAddsSignedBytes)
{
    // The hash starts at 0 and does hash * 33 + byte, so "ab" gives 97 * 33 + 98 = 3299. Bytes
    // from 0x80 up count as negative: C3 A9 are -61 and -87, giving -2100, which wraps to
    // 4294965196. Read as unsigned they would give 6604, and whether plain char is signed depends
    // on the platform.
    const std::pair<const char*, uint32_t> cases[] = {
        {"", 0u},
        {"a", 97u},
        {"ab", 97u * 33u + 98u},
        {"\xC3\xA9", static_cast<uint32_t>(-61) * 33u + static_cast<uint32_t>(-87)},
    };
    for (const auto& [name, hash] : cases)
        EXPECT_EQ(UPropertyNameHash()(UString(name)), hash) << name;
}

// Classes of the test, registered as any class of the program is.
class Gadget : public UObject {
    U_DECLARE_CLASS(Gadget)
};
class Widget : public Gadget {
    U_DECLARE_CLASS(Widget)
};
class Orphan : public UObject {
    U_DECLARE_CLASS(Orphan)
};
class Abstract : public UObject {
    U_DECLARE_CLASS(Abstract)
};

// The base is registered by name, apart from the real C++ base. Orphan derives from UObject but
// names a base that no class registers, which cuts its chain in the kind tests.
U_IMPLEMENT_CLASS(Gadget, UObject)
U_IMPLEMENT_CLASS(Widget, Gadget)
U_IMPLEMENT_CLASS(Orphan, NeverRegisteredBase)
U_IMPLEMENT_ABSTRACT_CLASS(Abstract, UObject)

UClass duplicateGadget("Gadget", []() -> UObject* { return new UObject; }, "UObject");

TEST(UClassRegistry, FoundationClassesAreRegisteredBeforeMain)
{
    const std::pair<const char*, const char*> cases[] = {{"UObject", ""}, {"UModule", "UObject"}};
    for (const auto& [name, base] : cases) {
        UClass* record = UClass::forName(UString(name));
        ASSERT_NE(record, nullptr) << name;
        EXPECT_STREQ(record->getName().c_str(), name);
        EXPECT_STREQ(record->getBaseName().c_str(), base);
    }
    EXPECT_EQ(UClass::forName(UString("NoSuchClass")), nullptr);
}

TEST(UClassRegistry, EveryRegisteredClassWithAFactoryIsCreatedByName)
{
    const auto names = UClass::getClassNames();
    // The six are UObject, UModule and the four classes above; the duplicate Gadget adds no name.
    // It is a lower bound because other classes linked into the test program may register too.
    EXPECT_GE(names.size(), 6u);
    for (const UString& name : names) {
        UClass* record = UClass::forName(name);
        ASSERT_NE(record, nullptr) << name.c_str();
        uptr<UObject> object = UClass::createObject(name);
        // A class without a factory is still found by name, but creating it gives an empty pointer
        // instead of an error.
        if (!record->getFactory()) {
            EXPECT_FALSE(object) << name.c_str();
            continue;
        }
        ASSERT_TRUE(object) << name.c_str();
        EXPECT_EQ(object->getClass(), record) << name.c_str();
        EXPECT_TRUE(object->isKindOf(record)) << name.c_str();
    }
}

TEST(UClassRegistry, TheFirstRecordOfANameStays)
{
    // Objects of one file are initialised in the order of their definitions, and duplicateGadget
    // stands below the registration of Gadget. Moving it above could make the duplicate the first
    // record.
    EXPECT_EQ(UClass::forName(UString("Gadget")), Gadget::staticClass());
    EXPECT_NE(UClass::forName(UString("Gadget")), &duplicateGadget);
}

TEST(UClassRegistry, KindTestsWalkTheBaseNames)
{
    Widget widget;
    Orphan orphan;
    UModule module;
    struct Case {
        UObject* object;
        UClass* record;
        bool kind;
    };
    // The walk goes from name to name: Widget, Gadget, UObject. For Orphan it ends at the unknown
    // name, so the answer for UObject is false even though the C++ class derives from it.
    const Case cases[] = {
        {&widget, Widget::staticClass(), true},
        {&widget, Gadget::staticClass(), true},
        {&widget, UObject::staticClass(), true},
        {&widget, UModule::staticClass(), false},
        {&orphan, Orphan::staticClass(), true},
        {&orphan, UObject::staticClass(), false},   // its base was never registered
        {&module, UModule::staticClass(), true},
        {&module, UObject::staticClass(), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.object->isKindOf(c.record), c.kind) << c.object->getClass()->getName().c_str() << " of "
                                                       << c.record->getName().c_str();
}

TEST(UClassRegistry, CloneMakesAnObjectOfTheSameClassOrNothing)
{
    Widget widget;
    widget.setAttribute(UString("x"), UValue(1));
    uptr<UObject> copy = widget.clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getClass(), Widget::staticClass());
    EXPECT_EQ(copy->getAttribute(UString("x")).toInt(), 1);
    // The class can be constructed directly, yet it cannot be cloned, so callers of clone have to
    // check for an empty result.
    Abstract abstract;
    EXPECT_EQ(abstract.getClass(), Abstract::staticClass());
    EXPECT_FALSE(abstract.clone());
}

TEST(UModuleHooks, AnswerZeroByDefault)
{
    uptr<UObject> object = UClass::createObject(UString("UModule"));
    // The cast only borrows the object; the uptr above keeps owning it and must live until the
    // last call.
    auto* module = dynamic_cast<UModule*>(object.get());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->initModule(), 0);
    EXPECT_EQ(module->releaseModule(), 0);
}

} // namespace

#include "UColor.h"
#include "URect.h"

namespace {

TEST(UValueTypes, ColourPacksAlphaRedGreenBlueAndRectStartsEmpty)
{
    EXPECT_EQ(URect(), URect(0, 0, 0, 0));
    const URect rect(1, 2, 30, 40);
    // The third and fourth arguments are edges, not sizes: right 30 minus left 1 is 29, where a
    // width of 30 would give 30.
    EXPECT_EQ(rect.right - rect.left, 29);
    const UColor colour(0x80, 0x11, 0x22, 0x33);
    // Alpha takes the highest byte, followed by red, green and blue, so 80 11 22 33 reads in
    // order. A default colour is opaque.
    EXPECT_EQ(colour.getValue(), 0x80112233u);
    EXPECT_EQ(colour, UColor(0x80112233u));
    EXPECT_EQ(colour.getR(), 0x11);
    EXPECT_EQ(UColor().getA(), 0xFF);
}

} // namespace
