// Real windows get an X server of this test process's own: when any suite
// whose name ends in "WindowTest" is going to run, the server starts before
// any test, so before GTK opens a display (one process may run many tests).
#include "UIWindowSupport.h"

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
};

testing::Environment* const environment = testing::AddGlobalTestEnvironment(new WindowDisplayEnvironment);

} // namespace
