#pragma once

// What the detail tab's window tests share: a work folder of the test's own,
// a fixed memory size for the Java heap defaults, listed apps of one start
// profile in their own folders, and the message box.
#include "WorkspaceTestSupport.h"

#include "JavaApp.h"
#include "UInfoBox.h"

#include <filesystem>
#include <string>

namespace workspace_test {

class AppEditFixture : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        workRoot = test_files::freshFolder();
        oldWork = AppContext::getInstance(true)->getWorkPath();
        AppContext::getInstance(true)->setWorkPath(test_files::u(workRoot / "work"));
        std::filesystem::create_directories(workRoot / "work");
        JavaApp::setMemoryStatus([](uint32_t* available) {
            if (available)
                *available = 2048;
            return 8192u;
        });
    }
    void TearDown() override
    {
        JavaApp::setMemoryStatus(nullptr);
        WindowFixture::TearDown();
        AppContext::getInstance(true)->setWorkPath(oldWork);
    }

    // A descriptor named "Detail " and the id, with one profile.
    static std::string descriptor(const std::string& id, const std::string& profile, const std::string& extra)
    {
        return "<app><id>" + id + "</id><name>Detail " + id + "</name><version>1.0</version>" + extra +
               "<start><profile>" + profile + "</profile></start></app>";
    }
    // The app listed in the catalogue, in its own folder.
    App* list(uptr<App> app)
    {
        const UString folder = AppManager::getAppsPath() + "/" + app->getId();
        std::filesystem::create_directories(folder.str());
        app->setPath(folder);
        App* raw = app.get();
        EXPECT_TRUE(manager()->addApp(app, false));
        return raw;
    }
    App* listWith(const std::string& id, const char* className, const std::string& profile,
                  const std::string& extra = "")
    {
        return list(app_test::appFromText(descriptor(id, profile, extra), className));
    }
    std::string boxText()
    {
        auto* box = dynamic_cast<UInfoBox*>(wnd.getRootGroup()->findChild(UString("#U_INFO"), false));
        return box ? box->getText().str() : std::string();
    }
    void closeBox()
    {
        BaseUI::getInstance()->showBox(UString(), BaseUI::BoxInformation, nullptr, nullptr);
        settle();
    }

    std::filesystem::path workRoot;
    UString oldWork;
};

} // namespace workspace_test
