// Real windows get an X server of this test process's own: when any suite
// whose name ends in "WindowTest" is going to run, the server starts before
// any test, so before GTK opens a display (one process may run many tests).
// After the last test the UI thread's queue closes, as the program's does at
// exit: service results still on their way to the UI thread are dropped, so
// that the worker pool, stopped next, never waits for a loop that no longer
// runs. The task manager stops there too, as the program's does when its UI
// service goes: a task body still running (a save's upload to the service,
// say) ends before exit destroys the statics it uses, the connection pool
// among them.
#include "BaseUI.h"
#include "UIWindowSupport.h"
#include "UTaskManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class WindowDisplayEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        const testing::UnitTest* unit = testing::UnitTest::GetInstance();
        for (int i = 0; i < unit->total_test_suite_count(); ++i) {
            const testing::TestSuite* suite = unit->GetTestSuite(i);
            const std::string name = suite->name();
            if (suite->should_run() && name.size() >= 10 && name.ends_with("WindowTest")) {
                ui_test::usePrivateDisplay();
                return;
            }
        }
    }
    void TearDown() override
    {
        BaseUI::closeQueue();
        UTaskManager::shutdown();
    }
};

testing::Environment* const environment = testing::AddGlobalTestEnvironment(new WindowDisplayEnvironment);

} // namespace
