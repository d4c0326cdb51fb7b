// The at-exit manager: callbacks run last registered first when the current
// manager goes; a second manager made meanwhile takes and runs nothing.
#include "base/AtExitManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

TEST(AtExitManager, CallbacksRunLastRegisteredFirstWhenTheManagerGoes)
{
    std::string order;
    EXPECT_FALSE(base::AtExitManager::RegisterCallback([&] { order += "x"; })) << "no manager yet";
    {
        base::AtExitManager manager;
        EXPECT_TRUE(manager.IsActive());
        EXPECT_TRUE(base::AtExitManager::RegisterCallback([&] { order += "1"; }));
        EXPECT_TRUE(base::AtExitManager::RegisterCallback([&] {
            order += "2";
            // One registered while the callbacks run runs in its turn.
            base::AtExitManager::RegisterCallback([&] { order += "3"; });
        }));
        EXPECT_TRUE(order.empty());
    }
    EXPECT_EQ(order, "231");
    EXPECT_FALSE(base::AtExitManager::RegisterCallback([&] { order += "x"; })) << "its term has ended";
}

TEST(AtExitManager, ASecondManagerStaysInactiveWhileTheFirstLives)
{
    std::string order;
    auto first = std::make_unique<base::AtExitManager>();
    {
        base::AtExitManager second;
        EXPECT_FALSE(second.IsActive());
        base::AtExitManager::RegisterCallback([&] { order += "a"; });
    }
    EXPECT_TRUE(order.empty()) << "the second runs nothing";
    base::AtExitManager::ProcessCallbacksNow();
    EXPECT_EQ(order, "a");
    base::AtExitManager::RegisterCallback([&] { order += "b"; });
    first.reset();
    EXPECT_EQ(order, "ab");
}
