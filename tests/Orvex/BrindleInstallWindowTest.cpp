// The install card of the social app in a real window, probed on screenshots:
// its logo under the install overlay, the ring following a scripted app's
// progress and status, a failure's box and delayed removal, and the home view
// keeping a newer card when an older one's delayed notice falls due.
#include "WorkspaceTestSupport.h"

#include "AppContext.h"
#include "BaseUI.h"
#include "BrindleInstallView.h"
#include "MainController.h"
#include "MainView.h"
#include "ProgressView.h"
#include "UImage.h"
#include "UInfoBox.h"
#include "UProgressBar.h"
#include "UResourceStore.h"
#include "UText.h"

#include <memory>

using namespace workspace_test;

namespace {

constexpr int cardLeft = 100;
constexpr int cardTop = 50;

class BrindleInstallWindowTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The English texts, so that the box reads as users see it.
        static std::unique_ptr<UResourceStore> resources =
            UResourceStore::createFromResource(UResourceStore::MainArchiveId);
        AppContext::getInstance(true)->getLocalization()->setStore(resources.get());
    }
    // A card bound to the app (or to none), placed as the home view places it.
    BrindleInstallView* showCard(App* app)
    {
        auto* card = new BrindleInstallView();
        card->setLeft(cardLeft)->setTop(cardTop);
        card->setPosition(1);
        if (app)
            card->bindApp(app);
        wnd.getRootGroup()->addChild(card);
        settle();
        return card;
    }
    // The card's pixel at (x, y) of the card.
    uint32_t cardPixel(int x, int y) { return pixel(cardLeft + x, cardTop + y); }
    // A pixel of the ring's filled arc below the logo.
    bool ringShowsProgress()
    {
        for (int y = 176; y < 196; ++y)
            if (ui_test::nearColor(cardPixel(100, y), 0xFF1A7CC6, 24))
                return true;
        return false;
    }
    std::string boxText()
    {
        auto* box = dynamic_cast<UInfoBox*>(wnd.getRootGroup()->findChild(UString("#U_INFO"), false));
        return box ? box->getText().str() : std::string();
    }
    // Runs the loop until a timer set now with the delay has fired: the
    // card's own timers of a shorter delay have fired before it.
    void runPast(uint32_t delayMs)
    {
        bool fired = false;
        BaseUI::getInstance()->setTimer(delayMs, [&fired] {
            fired = true;
            return false;
        });
        ASSERT_TRUE(ui_test::pumpUntil([&] { return fired; }));
    }
};

bool teal(uint32_t p)
{
    const int r = (p >> 16) & 0xFF;
    const int g = (p >> 8) & 0xFF;
    const int b = p & 0xFF;
    return g > r + 0x30 && b > r + 0x20;
}

} // namespace

TEST_F(BrindleInstallWindowTest, TheCardShowsTheLogoUnderTheOverlayAndTheRingFollowsTheProgress)
{
    App* app = listExe("brindle", "Brindle");
    app->setStatus(0x100);
    BrindleInstallView* card = showCard(app);
    EXPECT_EQ(card->getRect(), URect(cardLeft, cardTop, cardLeft + 200, cardTop + 200));
    EXPECT_EQ(card->getFill(), static_cast<int32_t>(0xFFD3D3D3));
    ASSERT_NE(card->getLogo(), nullptr);
    EXPECT_EQ(card->getLogo()->getSrc(), UString("brindle-logo"));
    EXPECT_EQ(card->getLogo()->getRect(), URect(60, 60, 142, 142));
    ProgressView* overlay = card->getProgressView();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->getRect(), URect(0, 0, 200, 200));
    EXPECT_EQ(overlay->getBackground()->getFill(), static_cast<int32_t>(0x40000000));
    EXPECT_EQ(overlay->getBar()->getStatusText(), UString("Initializing"));

    // Light grey darkened by the overlay, the logo's teal disc through it.
    EXPECT_TRUE(ui_test::nearColor(cardPixel(100, 45), 0xFF9E9E9E, 24)) << std::hex << cardPixel(100, 45);
    EXPECT_TRUE(teal(cardPixel(100, 75))) << std::hex << cardPixel(100, 75);
    EXPECT_FALSE(ringShowsProgress());

    app->setInstallProgress(60);
    settle();
    EXPECT_EQ(overlay->getBar()->getPercent(), 60);
    EXPECT_TRUE(ringShowsProgress());
    EXPECT_TRUE(root.events.empty());
}

TEST_F(BrindleInstallWindowTest, ACardWithoutAnAppStaysEmpty)
{
    BrindleInstallView* card = showCard(nullptr);
    EXPECT_EQ(card->getLogo(), nullptr);
    EXPECT_EQ(card->getProgressView(), nullptr);
    EXPECT_EQ(card->getChildCount(), 0);
    card->finishInstall(false);
    EXPECT_EQ(card->getCloseTimer(), 0u);
    EXPECT_EQ(boxText(), "");
}

TEST_F(BrindleInstallWindowTest, ProgressAndStatusSequencesOfAnInstall)
{
    App* app = listExe("brindle", "Brindle");
    app->setStatus(0x100);
    BrindleInstallView* card = showCard(app);
    UProgressBar* bar = card->getProgressView()->getBar();
    enum Step { SetProgress, SetStatus, Hide, Show };
    const struct {
        Step step;
        int32_t value;
        int32_t percent;
        const char* note;
    } steps[] = {
        {SetProgress, 30, 30, "the bar follows"},
        {Hide, 0, 30, ""},
        {SetProgress, 50, 30, "a hidden card keeps its value"},
        {Show, 0, 30, ""},
        {SetProgress, 70, 70, "shown again, it follows"},
        {SetStatus, 0x100, 70, "still installing"},
        {SetStatus, 0x200, 70, "another operation runs"},
        {SetStatus, 0x0, 100, "done: the bar is full"},
    };
    for (const auto& s : steps) {
        switch (s.step) {
        case SetProgress:
            app->setInstallProgress(s.value);
            break;
        case SetStatus:
            app->setStatus(s.value);
            break;
        case Hide:
        case Show:
            card->setHidden(s.step == Hide);
            break;
        }
        ui_test::pumpPending();
        EXPECT_EQ(bar->getPercent(), s.percent) << s.note;
        if (s.percent != 100) {
            EXPECT_TRUE(root.events.empty()) << s.note;
        }
    }
    EXPECT_EQ(root.events, (std::vector<std::pair<std::string, std::string>> {{"installDone", "brindle"}}));

    // Progress while no operation runs leaves the bar alone.
    app->setInstallProgress(10);
    ui_test::pumpPending();
    EXPECT_EQ(bar->getPercent(), 100);
}

TEST_F(BrindleInstallWindowTest, AFailureShowsOnTheOverlayAndInABoxThenTheCardAsksToGo)
{
    App* app = listExe("brindle", "Brindle");
    app->setStatus(0x100);
    BrindleInstallView* card = showCard(app);
    app->setInstallProgress(40);
    app->setInstallError(UString("The download was cut short."));
    app->setStatus(0x1);
    ui_test::pumpPending();
    ProgressView* overlay = card->getProgressView();
    EXPECT_EQ(overlay->getText()->getText(), UString("SetupFail"));
    EXPECT_EQ(overlay->getText()->getTextColor(), static_cast<int32_t>(0xFFFFB6C1));
    EXPECT_TRUE(overlay->getBar()->isStopped());
    EXPECT_EQ(boxText(), "The app [Brindle] setup failed! The download was cut short.");
    EXPECT_TRUE(root.events.empty()) << "the failure shows for a moment first";
    EXPECT_NE(card->getCloseTimer(), 0u);

    ASSERT_TRUE(ui_test::pumpUntil([&] { return !root.events.empty(); }));
    EXPECT_EQ(root.events, (std::vector<std::pair<std::string, std::string>> {{"installDone", "null"}}));
    EXPECT_EQ(card->getCloseTimer(), 0u);
}

TEST_F(BrindleInstallWindowTest, AnOlderCardsDelayedNoticeLeavesTheHomeViewsNewerCard)
{
    App* app = listExe("brindle", "Brindle");
    MainController controller;
    auto* home = new MainView(nullptr);
    home->setBounds(URect(0, 0, 800, 600));
    wnd.getRootGroup()->addChild(home);
    settle();

    app->setStatus(0x100);
    controller.sendEvent(UString("installBrindle"), UValue(UString("brindle")));
    BrindleInstallView* older = home->getInstallView();
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(older->getApp(), app);
    EXPECT_EQ(older->getRect().left, (800 - 200) / 2);
    ASSERT_NE(older->getProgressView(), nullptr) << "bound before it entered the window";
    app->setStatus(0x1);
    ui_test::pumpPending();
    ASSERT_NE(older->getCloseTimer(), 0u);

    // The shell ends the install itself and a new one begins before the
    // failure's second is over.
    controller.sendEvent(UString("installDone"), UValue::null());
    EXPECT_EQ(home->getInstallView(), nullptr);
    app->setStatus(0x100);
    controller.sendEvent(UString("installBrindle"), UValue(UString("brindle")));
    BrindleInstallView* newer = home->getInstallView();
    ASSERT_NE(newer, nullptr);

    runPast(BrindleInstallView::failureShowMs + 200);
    EXPECT_EQ(home->getInstallView(), newer);
    EXPECT_TRUE(BaseUI::isObjectAlive(newer, BaseUI::KindControllerView));

    // The newer card's own success removes it.
    app->setStatus(0);
    ui_test::pumpPending();
    EXPECT_EQ(home->getInstallView(), nullptr);
    wnd.getRootGroup()->removeChild(home);
    delete home;
}
