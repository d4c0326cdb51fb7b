#pragma once

// The login pages in a real main window, on an X server of the test's own,
// against the service stand-in: the window, the main controller and the
// helpers the login tests share (clicks, typing and Enter synthesized, boxes
// read as users see them, the stand-in's requests and codes read back).
#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "DynamicLoginController.h"
#include "DynamicLoginView.h"
#include "ImageCodeView.h"
#include "LoginController.h"
#include "LoginDigestStore.h"
#include "LoginView.h"
#include "MainController.h"
#include "MainView.h"
#include "MainWnd.h"
#include "PrivateKeyring.h"
#include "QRCodeLoginController.h"
#include "QRCodeLoginView.h"
#include "ServerInvoker.h"
#include "ServiceTestSupport.h"
#include "SmsCodeController.h"
#include "SmsCodeView.h"
#include "UButton.h"
#include "UEdit.h"
#include "UIWindowSupport.h"
#include "UImage.h"
#include "UInfoBox.h"
#include "UJsonDocument.h"
#include "ULocalization.h"
#include "UModel.h"
#include "UNavigationView.h"
#include "UText.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace login_test {

using ui_test::pumpPending;
using ui_test::pumpUntil;

inline constexpr uint32_t mainStyle = WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// The main controller, counting the logins handed to it.
class RecordingController : public MainController {
public:
    void onLoginChanged(bool setupDefaultApps, std::function<void(int)> afterLogin) override
    {
        ++loginChanges;
        setupFlags.push_back(setupDefaultApps);
        MainController::onLoginChanged(setupDefaultApps, std::move(afterLogin));
    }
    int loginChanges = 0;
    std::vector<bool> setupFlags;
};

// An app the app manager is starting.
class StartingApp : public App {
public:
    bool isStarting() override { return true; }
};

// A member of a JSON object text ("" when missing).
inline std::string member(const std::string& json, const char* name)
{
    auto document = UJsonDocument::create();
    if (!document->parse(UString(json)) || !document->getRootObject())
        return "<not json>";
    return document->getRootObject()->get(UString(name)).toString().str();
}

inline size_t countLines(const std::vector<std::string>& log, const std::string& path)
{
    size_t count = 0;
    for (const std::string& line : log)
        count += line.find(" " + path + " ") != std::string::npos;
    return count;
}

class LoginWindowFixture : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the window tests";
        ui_test::useShippedTheme();
        BaseUI::getInstance()->init();
        AppContext* context = AppContext::getInstance(true);
        // The English texts, so that the boxes read as users see them.
        static std::unique_ptr<UResourceStore> store = UResourceStore::createFromResource(UResourceStore::MainArchiveId);
        context->getLocalization()->setStore(store.get());
        context->getLocalization()->setLanguage("English");
        ASSERT_TRUE(peer.ok());
        peer.command("identity on");
        quietInbox();
        ServerInvoker* invoker = ServerInvoker::getInstance();
        invoker->setCloudUrl(UString(peer.base("primary")));
        invoker->setCloudBackupUrl(UString(peer.base("backup")));
        // The fail-over's pauses and the polling's second, kept short.
        invoker->setPauseFunction([](int32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });

        controller = std::make_unique<RecordingController>();
        wnd = std::make_unique<MainWnd>(UString("Quarrin Orvex"));
        ASSERT_TRUE(wnd->create(mainStyle, 0, nullptr));
        wnd->activate();
        ASSERT_TRUE(pumpUntil([&] {
            return controller->runningState == MainController::AppsLoaded && wnd->isVisible()
                && !wnd->maximizeOnFirstShow && !wnd->navigationView->isSliding();
        }));
        input = std::make_unique<ui_test::SyntheticInput>(*wnd);
        mainView = topView<MainView>();
        ASSERT_NE(mainView, nullptr);
    }
    void TearDown() override
    {
        ImageCodeView::resendTickMs = 1000;
        if (wnd && wnd->getHandle())
            wnd->destroyWindow();
        input.reset();
        wnd.reset();
        pumpPending();
        controller.reset();
        ServerInvoker* invoker = ServerInvoker::getInstance();
        invoker->setQrViewShown(false);
        invoker->clearAccount();
        invoker->setPauseFunction([](int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
        AppManager::getInstance()->exiting = false;
    }

    // The inbox's own calls fail without a word (HTTP 500): the service's last
    // error text, which the login pages' error boxes show, stays theirs. Again
    // after every "clear" of the stand-in.
    void quietInbox()
    {
        for (const char* path : {"message/myreceivemessages.rest", "message/batchchangemessagestatus.rest",
                                 "message/batchdeletemessage.rest"})
            peer.fail("*", "status", std::string("path=") + path + " status=500");
    }

    // The controller view on top of the navigation view once no slide runs.
    template <class View>
    View* topView()
    {
        UNavigationView* navigation = wnd->navigationView;
        if (navigation->isSliding())
            return nullptr;
        return dynamic_cast<View*>(UNavigationView::controllerViewOf(navigation->getTopView()));
    }
    template <class View>
    View* waitForPage()
    {
        View* view = nullptr;
        EXPECT_TRUE(pumpUntil([&] { return (view = topView<View>()) != nullptr; }));
        return view;
    }
    bool homeShown()
    {
        return pumpUntil([&] { return wnd->navigationView->getViewCount() == 1 && topView<MainView>() != nullptr; });
    }

    // A click in the middle of the shape.
    void click(UShape* shape)
    {
        const URect r = shape->toWindowRect(shape->getRect());
        const int x = (r.left + r.right) / 2;
        const int y = (r.top + r.bottom) / 2;
        input->move(x, y);
        input->press(x, y);
        input->release(x, y);
        pumpPending();
    }
    // Types into the edit (a click opens it), then Enter.
    void fill(UEdit* edit, const std::string& text)
    {
        click(edit);
        ASSERT_TRUE(pumpUntil([&] { return edit->isEditing(); }));
        for (char c : text)
            input->key(gdk_unicode_to_keyval(static_cast<guint32>(c)));
        input->key(GDK_KEY_Return);
        ASSERT_TRUE(pumpUntil([&] { return !edit->isEditing(); }));
    }
    template <class Shape>
    Shape* child(UShape* view, const char* id)
    {
        auto* group = dynamic_cast<UGroup*>(view);
        return group ? dynamic_cast<Shape*>(group->findChild(UString("#") + id, true)) : nullptr;
    }
    // The text the box of that ID shows ("U_INFO" for information and
    // errors): a key of the localization reads as its English text.
    std::string boxText(const char* id = "U_INFO")
    {
        auto* box = dynamic_cast<UInfoBox*>(wnd->getRootGroup()->findChild(UString("#") + id, true));
        return box ? ULocalization::tr(box->getText()).str() : std::string();
    }
    // Waits until the stand-in holds a request for the path (its answer waits
    // for "release"), so that the release comes after it.
    bool requestArrived(const std::string& path, size_t before)
    {
        return pumpUntil([&] { return countLines(peer.log(), path) > before; });
    }
    // How many pixels of the shape on the screen pass the test (r, g, b); the
    // shape may be in a page of a tab.
    int countPixels(UShape* shape, const std::function<bool(int, int, int)>& test)
    {
        const URect r = shape->toWindowRect(shape->getRect());
        UWnd* window = shape->getWindow() ? shape->getWindow() : wnd.get();
        const UPoint origin = window->clientToScreen(UPoint {0, 0});
        gdk_display_sync(gdk_display_get_default());
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), origin.x + r.left,
                                                     origin.y + r.top, r.width(), r.height());
        if (!shot)
            return 0;
        int count = 0;
        const int stride = gdk_pixbuf_get_rowstride(shot);
        const int channels = gdk_pixbuf_get_n_channels(shot);
        const guchar* pixels = gdk_pixbuf_get_pixels(shot);
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x) {
                const guchar* p = pixels + y * stride + x * channels;
                count += test(p[0], p[1], p[2]) ? 1 : 0;
            }
        g_object_unref(shot);
        return count;
    }
    // The pale yellow ground of the stand-in's image codes.
    static bool captchaGround(int r, int g, int b) { return r > 245 && g > 230 && g < 252 && b > 180 && b < 210; }
    static bool black(int r, int g, int b) { return r < 40 && g < 40 && b < 40; }
    // The red arrow of "outtime.png".
    static bool expiredRed(int r, int g, int b) { return r > 150 && g < 50 && b < 70; }

    // The image code of the key, or the last SMS code of a contact, as the
    // stand-in made it.
    std::string captchaOf(const UString& key) { return peerLine("captcha " + key.str()); }
    std::string smsOf(const std::string& contact) { return peerLine("sms " + contact); }
    std::string peerLine(const std::string& command)
    {
        std::string line = peer.command(command);
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }

    // The verification page for the account, opened by the main controller as
    // the registration would; its result is recorded.
    SmsCodeView* openSmsCodePage(const std::string& account)
    {
        uptr<UController> page = std::make_unique<SmsCodeController>();
        static_cast<SmsCodeController*>(page.get())->account = UString(account);
        page->setFinishCallback([this](int code, const UValue& value) {
            results.emplace_back(code, value.kind() == UValue::Null ? std::string("null") : value.toString().str());
        });
        controller->showController(page, UString("SmsCode"), UController::PushAnimated);
        return waitForPage<SmsCodeView>();
    }
    // The password login as an operation that needs a user opens it, with an
    // after-login function that records whether the apps had loaded again.
    LoginView* openLoginPage()
    {
        // The status line says "LoadAppsOK" again once the apps are loaded again.
        mainView->getStatusText()->setText(UString());
        controller->showLogin([this](int code) {
            afterLogins.push_back(std::to_string(code) + ":" + mainView->getStatusText()->getText().str());
        });
        return waitForPage<LoginView>();
    }
    // The password login, then the page its button of that ID opens.
    template <class View>
    View* openFromLoginPage(const char* buttonId)
    {
        LoginView* login = openLoginPage();
        if (!login)
            return nullptr;
        click(child<UButton>(login, buttonId));
        return waitForPage<View>();
    }
    DynamicLoginView* openQuickLogin() { return openFromLoginPage<DynamicLoginView>("DynamicLogin"); }
    QRCodeLoginView* openQrCodeLogin() { return openFromLoginPage<QRCodeLoginView>("QRCodeLogin"); }
    // Waits for the page's image code and answers its key.
    UString waitForImageCode(ImageCodeView* view)
    {
        auto* page = dynamic_cast<ImageCodeController*>(view->getController(false));
        EXPECT_TRUE(pumpUntil([&] { return page && !page->captchaKey.isEmpty(); }));
        return page ? page->captchaKey : UString();
    }
    // Sends a code to the number from the quick login page, typing as a user.
    void fetchCode(DynamicLoginView* view, const std::string& number)
    {
        const UString key = waitForImageCode(view);
        fill(child<UEdit>(view, "mobile"), number);
        fill(child<UEdit>(view, "imagecode"), captchaOf(key));
        auto* fetch = child<UButton>(view, "fetchSmsCode");
        click(fetch);
        ASSERT_TRUE(pumpUntil([&] { return fetch->isDisabled(); })) << boxText();
    }
    UString qrCodeShown(QRCodeLoginView* view)
    {
        return view && view->codeImage ? view->codeImage->getSrc() : UString();
    }

    ServiceTestPeer peer;
    std::unique_ptr<RecordingController> controller;
    std::unique_ptr<MainWnd> wnd;
    std::unique_ptr<ui_test::SyntheticInput> input;
    MainView* mainView = nullptr;
    std::vector<std::pair<int, std::string>> results;
    std::vector<std::string> afterLogins;
};


} // namespace login_test
