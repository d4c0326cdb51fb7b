// Action lookup through the tables of controller classes and their bases, on
// controllers of the test's own, and the tables and class records of the
// workspace's controllers.
#include "AppController.h"
#include "AppEditController.h"
#include "AppGroupController.h"
#include "AppSubGroupController.h"
#include "AppsPageController.h"
#include "JavaAppController.h"
#include "KirraAppController.h"
#include "UClass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every handler writes what ran into the log and answers its scripted result.
std::vector<std::string> g_ran;

// The end of the probes' chain before UController. Each handler goes through ran(), so a case can
// check which handlers ran and in what order, besides the number that came back.
class BaseProbe : public UController {
    U_DECLARE_ACTIONS()
public:
    // No other handler answers 7, so a lookup that ends in 7 got its answer from here.
    int shared() { return ran("base shared", 7); }
    int baseOnly() { return ran("base only", 1); }
    int ran(const char* what, int result)
    {
        g_ran.push_back(what);
        return result;
    }
};

class DerivedProbe : public BaseProbe {
    U_DECLARE_ACTIONS()
public:
    // Zero means "not handled" to the lookup, so it goes on to the base table: "Shared" logs
    // "derived shared", then "base shared", and returns the base's 7. The -1 of refuse() is not
    // zero and ends the lookup.
    int sharedZero() { return ran("derived shared", 0); }
    int refuse() { return ran("derived refuse", -1); }
    // export is a C++ keyword, hence the underscore. The lookup compares the table's string, which
    // has none.
    int export_() { return ran("derived export", 1); }
    int after() { return ran("after the zero", 1); }
};

// A middle class with a table of its own that only leads on.
class EmptyProbe : public DerivedProbe {
    U_DECLARE_ACTIONS()
};

// The second argument names the class whose table the lookup tries next. It has to be the direct
// base, or the handlers in between are passed over.
U_BEGIN_ACTIONS(BaseProbe, UController)
    U_ACTION("Shared", BaseProbe::shared)
    U_ACTION("BaseOnly", BaseProbe::baseOnly)
U_END_ACTIONS()

U_BEGIN_ACTIONS(DerivedProbe, BaseProbe)
    U_ACTION("Shared", DerivedProbe::sharedZero)
    U_ACTION("Refuse", DerivedProbe::refuse)
    U_ACTION("export", DerivedProbe::export_)
    // Never reached for "Shared": a zero ends the walk of this table.
    U_ACTION("Shared", DerivedProbe::after)
U_END_ACTIONS()

U_BEGIN_ACTIONS(EmptyProbe, DerivedProbe)
U_END_ACTIONS()

std::vector<std::string> tableNames(const UController::ActionEntry* table)
{
    std::vector<std::string> names;
    // The walk ends at the first entry without a handler, and a null table gives an empty list.
    // The leading ".." entry is listed too, so it must carry a handler.
    for (; table && table->handler; ++table)
        names.push_back(table->name);
    return names;
}

} // namespace

TEST(ActionMaps, LookupsFollowTheTablesAndTheirBases)
{
    // An unknown name gives 0 yet still reaches the listener. "Export" finds nothing where
    // "export" does, because names are matched by case. ".." answers 1 without any probe handler
    // running. A filter that takes the action leaves result, log and listener count all empty.
    const struct {
        const char* action;
        bool filterTakes;
        int result;
        std::vector<std::string> ran;
        int listened;
    } cases[] = {
        {"Unknown", false, 0, {}, 1},
        {"Shared", false, 7, {"derived shared", "base shared"}, 1},
        {"BaseOnly", false, 1, {"base only"}, 1},
        {"Refuse", false, -1, {"derived refuse"}, 1},
        {"..", false, 1, {}, 1},
        {"export", false, 1, {"derived export"}, 1},
        {"Export", false, 0, {}, 1},
        {"Shared", true, 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.filterTakes ? " filtered" : ""));
        // A new probe for each case, since filters and listeners add up on a controller and the
        // count of two would no longer hold.
        EmptyProbe probe;
        int filtersAsked = 0;
        int listened = 0;
        probe.addActionFilter([&](const UString&) {
            ++filtersAsked;
            return c.filterTakes;
        });
        // This filter declines after the first may have taken the action. The expected result of 0
        // shows that a later false does not undo an earlier true.
        probe.addActionFilter([&](const UString&) {
            ++filtersAsked;
            return false;
        });
        probe.addActionListener([&](const UString&) {
            ++listened;
            return false;
        });
        // The log is shared by all probes, so entries of the case before must go before the action
        // runs.
        g_ran.clear();
        EXPECT_EQ(probe.execAction(UString(c.action)), c.result);
        EXPECT_EQ(g_ran, c.ran);
        EXPECT_EQ(filtersAsked, 2) << "every filter is asked";
        EXPECT_EQ(listened, c.listened);
    }
}

TEST(ActionMaps, TheWorkspaceTablesListTheirActionsInOrder)
{
    EXPECT_EQ(tableNames(AppController::s_actionMap),
              (std::vector<std::string> {"..", "AppDetail", "AppRename", "AppUpgrade", "AppCheck", "AppRewarm",
                                         "AppShortcut", "AppClearCache", "AppRunAsAdmin", "AppRemove", "AppStart",
                                         "Export", "updateIndicator", "Clone", "BindKVOUser", "Retry"}));
    // Entry 0 is the link to the base: its baseTable is compared by address, so it must be the
    // base's own table and not one with equal content.
    EXPECT_EQ(AppController::s_actionMap[0].baseTable, UController::s_actionMap);
    EXPECT_EQ(tableNames(AppsPageController::s_actionMap),
              (std::vector<std::string> {"..", "SortByName", "SortByType", "AppAdd"}));
    EXPECT_EQ(tableNames(AppGroupController::s_actionMap), (std::vector<std::string> {"..", "AppRename"}));
    EXPECT_EQ(tableNames(AppSubGroupController::s_actionMap),
              (std::vector<std::string> {"..", "SortByName", "SortByType"}));
    // The sub-group's table leads straight to UController, so "AppRename" of the group's table is
    // not found through it.
    EXPECT_EQ(AppSubGroupController::s_actionMap[0].baseTable, UController::s_actionMap);
    EXPECT_EQ(tableNames(JavaAppController::s_actionMap),
              (std::vector<std::string> {"..", "SwitchToJre32", "SwitchToJre64"}));
    EXPECT_EQ(JavaAppController::s_actionMap[0].baseTable, AppController::s_actionMap);
    // A table with only the link: the names it answers come from the Java table and, behind that,
    // the app table.
    EXPECT_EQ(tableNames(KirraAppController::s_actionMap), (std::vector<std::string> {".."}));
    EXPECT_EQ(KirraAppController::s_actionMap[0].baseTable, JavaAppController::s_actionMap);
    EXPECT_EQ(tableNames(AppEditController::s_actionMap),
              (std::vector<std::string> {"..", "ChangeIcon", "AppOpen", "AppRewarm", "CancelWarm", "BindKVOUser"}));
    EXPECT_EQ(AppEditController::s_actionMap[0].baseTable, UController::s_actionMap);
}

TEST(ActionMaps, TheKindControllersAreMadeByNameUnderTheAppController)
{
    // The class record of KirraAppController names AppController as base, although its action
    // table leads to the Java one. The two chains are separate and are checked separately.
    const struct {
        const char* name;
        const char* base;
    } cases[] = {{"JavaAppController", "AppController"}, {"KirraAppController", "AppController"}};
    for (const auto& c : cases) {
        UClass* record = UClass::forName(UString(c.name));
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_EQ(record->getBaseName(), UString(c.base));
        uptr<UObject> made = UClass::createObject(UString(c.name));
        auto* controller = dynamic_cast<AppController*>(made.get());
        ASSERT_NE(controller, nullptr) << c.name;
        // Creation by name passes no app, so whoever creates a controller this way has to supply
        // one afterwards.
        EXPECT_EQ(controller->getApp(), nullptr);
        EXPECT_EQ(controller->getClass(), record);
    }
    EXPECT_EQ(UClass::forName(UString("AppController")), nullptr) << "built directly, not by name";
}
