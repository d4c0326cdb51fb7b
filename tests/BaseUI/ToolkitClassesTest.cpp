// The toolkit's class registrations: every class is created by name and
// tested for its kind against every other one, and a program that names none
// of them still finds them all (the linker kept every registration).
#include "UITestSupport.h"
#include "UObject.h"
#include "UProcess.h"

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Registration {
    const char* name;
    const char* base;
    // The controls register themselves once they are built; until then their
    // rows are checked only when the class is there.
    bool required;
};

const Registration registrations[] = {
    {"UStyleObject", "UObject", true},
    {"UWnd", "UStyleObject", true},
    {"UShape", "UStyleObject", true},
    {"UGroup", "UShape", true},
    {"UView", "UGroup", true},
    {"UControllerView", "UView", true},
    {"UText", "UShape", true},
    {"UImage", "UShape", true},
    {"URectangle", "UShape", true},
    {"ULine", "UShape", true},
    {"UEllipse", "UShape", true},
    {"USpace", "UShape", true},
    {"ULayout", "UStyleObject", true},
    {"UFlowLayout", "ULayout", true},
    {"UHBoxLayout", "ULayout", true},
    {"UCascadeLayout", "ULayout", true},
    {"UTask", "UObject", true},
    {"UModel", "UObjectMT", true},
    {"UInfoBox", "UView", true},
    {"URadio", "UGroup", false},
    {"UNaviRadio", "URadio", false},
    {"UButton", "UGroup", false},
    {"UCheckBox", "UGroup", false},
    {"UEdit", "UText", false},
    {"UProgressBar", "URectangle", false},
    {"UMarkdown", "UView", false},
    {"UNavigationView", "UControllerView", false},
    {"UNativeMenu", "UWnd", false},
    {"UMenu", "UGroup", false},
    {"UList", "UMenu", false},
    {"UTab", "UGroup", false},
};

// The registered names from the class up, by the table (and "UObject").
std::set<std::string> kindsOf(const std::string& name)
{
    std::map<std::string, std::string> bases {{"UObject", ""}};
    for (const Registration& r : registrations)
        bases[r.name] = r.base;
    std::set<std::string> kinds;
    for (std::string current = name; bases.count(current); current = bases[current])
        kinds.insert(current);
    return kinds;
}

class ToolkitClasses : public testing::Test {
protected:
    void SetUp() override { ui_test::useShippedTheme(); }
};

TEST_F(ToolkitClasses, EveryClassIsMadeByNameAndKnowsItsKinds)
{
    std::vector<std::string> candidates {"UObject"};
    for (const Registration& r : registrations)
        candidates.push_back(r.name);
    for (const Registration& r : registrations) {
        SCOPED_TRACE(r.name);
        UClass* record = UClass::forName(r.name);
        if (!record) {
            EXPECT_FALSE(r.required) << "not registered";
            continue;
        }
        EXPECT_EQ(record->getBaseName(), UString(r.base));
        uptr<UObject> object = UClass::createObject(r.name);
        ASSERT_NE(object, nullptr) << "no factory";
        EXPECT_EQ(object->getClass(), record);
        const std::set<std::string> kinds = kindsOf(r.name);
        for (const std::string& other : candidates) {
            const UClass* otherRecord = UClass::forName(other);
            if (!otherRecord)
                continue;
            EXPECT_EQ(object->isKindOf(otherRecord), kinds.count(other) == 1) << "kind of " << other;
        }
    }
}

TEST_F(ToolkitClasses, KindTestsFollowTheRegisteredNamesOnly)
{
    // "UObjectMT" has no record of its own: the walk from a model stops there.
    uptr<UObject> model = UClass::createObject("UModel");
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->isKindOf(UClass::forName("UObject")));
    EXPECT_EQ(UClass::forName("UObjectMT"), nullptr);
    // A task is a UObject by its registration.
    uptr<UObject> task = UClass::createObject("UTask");
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(task->isKindOf(UClass::forName("UObject")));
}

TEST_F(ToolkitClasses, ControllersAndTheApplicationHaveNoRecord)
{
    EXPECT_EQ(UClass::forName("UController"), nullptr);
    EXPECT_EQ(UClass::forName("UApplication"), nullptr);
}

TEST_F(ToolkitClasses, AProgramThatNamesNoClassStillHasEveryRegistration)
{
    uptr<UProcess> process = UProcess::create();
    process->setFile(UString(ORVEX_PEER_DIR "/orvex_class_probe"));
    UString output;
    ASSERT_TRUE(process->run(output));
    std::map<std::string, std::string> listed;
    std::istringstream lines(output.str());
    std::string name;
    std::string base;
    std::string factory;
    while (lines >> name >> base >> factory)
        listed[name] = base;
    for (const Registration& r : registrations) {
        if (!r.required)
            continue;
        SCOPED_TRACE(r.name);
        ASSERT_EQ(listed.count(r.name), 1u) << "dropped by the linker";
        EXPECT_EQ(listed[r.name], r.base);
    }
}

} // namespace
