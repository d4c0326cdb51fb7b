// App information cards in a real window on the test's X server: the action
// key of every app state, the buttons and the overlay probed on screenshots,
// late icon downloads and notices of apps the card let go, the information
// block of each mode with a web app's browser choice, the update time from
// the HTTP stand-in, and what the buttons start through the catalogue.
#include "WorkspaceTestSupport.h"

#include "AppCategoryItemView.h"
#include "AppCategoryPageView.h"
#include "AppInfoView.h"
#include "AppManagerListener.h"
#include "BrowserStandIns.h"
#include "CatalogueTestSupport.h"
#include "ExecuteInfo.h"
#include "LightArgsInfo.h"
#include "MarketApp.h"
#include "Plugin.h"
#include "ProgressView.h"
#include "AppsExportView.h"
#include "AppsImportView.h"
#include "ThreadPool.h"
#include "UButton.h"
#include "UCheckBox.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "UInfoBox.h"
#include "UProgressBar.h"
#include "URadio.h"
#include "UText.h"

#include <chrono>
#include <mutex>

using catalogue_test::DescriptorServer;
using namespace workspace_test;

namespace {

// A web app whose one execute entry ("url") carries the given browser facts.
class WebApp : public App {
public:
    // The browser facts sit in a LightArgsInfo that the entry owns. Both strings are set before
    // the entry takes the object over, since args is moved from and empty afterwards.
    WebApp(const char* supports, const char* browser)
    {
        entry.kind = "url";
        auto args = std::make_unique<LightArgsInfo>();
        args->supports = supports;
        args->browser = browser;
        entry.args = std::move(args);
    }
    // The index is ignored, so whichever entry is asked for, the caller gets this one. Both
    // getters lend pointers into the app and hand nothing over: they hold only as long as the
    // WebApp lives, which matters for cards that own their app and may drop it.
    ExecuteInfo* getExecuteInfo(int) override { return &entry; }
    ArgsInfo* getArgsInfo(int, bool) override { return entry.args.get(); }

    ExecuteInfo entry;
};

// "eventID appid stage" of every record the catalogue's listeners hear.
class RecordsHeard : public AppManagerListener {
public:
    // Runs on whatever thread reports the event, hence the lock. An event 10 for the app "ledger"
    // at stage 0 becomes the line "10 ledger 0", which is the form the tests compare with.
    bool onAppManagerEvent(int eventId, UBag record) override
    {
        std::lock_guard hold(lock);
        lines.push_back(std::to_string(eventId) + " " + record.get(UString("appid")).toString().str() + " " +
                        std::to_string(record.get(UString("stage")).toInt()));
        return true;
    }
    // Swapping empties the list under the same lock that reads it, so no record is lost or counted
    // twice between two calls. Each call returns just what was heard since the one before.
    std::vector<std::string> take()
    {
        std::lock_guard hold(lock);
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }
    // Leaves the list as it is, so it can be polled until a record turns up. The whole line has to
    // match; a record of the same app at another stage does not count.
    bool has(const std::string& line)
    {
        std::lock_guard hold(lock);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

private:
    std::mutex lock;    // guards lines
    std::vector<std::string> lines;
};

// A card that builds its block in the given mode.
class ModeCard : public AppInfoView {
public:
    explicit ModeCard(int mode) : m_mode(mode) {}
    // The mode that the caller passes is dropped for the card's own, and the flag is true for
    // every mode but 0. A virtual call made while the base class is still being constructed would
    // not reach this override, so it governs only blocks built once the card is complete.
    UGroup* buildLayout(int, bool) override { return AppInfoView::buildLayout(m_mode, m_mode != 0); }

private:
    int m_mode;
};

class AppInfoViewWindowTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // Only listed apps are the user's, so that an installed copy is taken.
        AppManager::setUserAppTest([](const UString& id, const UString&) {
            // Goes by the id alone: the second argument of the test is ignored and an empty one is
            // passed to findApp. The catalogue is asked afresh on each call, so an app counts from
            // the moment a test lists it.
            return AppManager::getInstance()->findApp(id, UString()) != nullptr;
        });
        // Reads the fixture's field at each call, so a test moves time forward by adding to now
        // and nothing has to sleep.
        AppController::setClock([this] { return now; });
        manager()->addListener(&heard);
        // Keeps the address and the key as one line, "address key", in place of opening a page.
        AppInfoView::setPageOpener([this](const UString& address, const UString& key) {
            pages.push_back(address.str() + " " + key.str());
        });
    }
    void TearDown() override
    {
        // The listener and the page opener point into this fixture, and a test's question box may
        // hold references to locals that are already gone. All are detached before the base class
        // takes the window down, so that nothing started by the teardown can call into them.
        manager()->removeListener(&heard);
        AppInfoView::setPageOpener(nullptr);
        UShellHooks::setQuestionBox(nullptr);
        WindowFixture::TearDown();
    }

    // A card for the app at (0, top), 700 px wide, bound and shown.
    AppInfoView* showCard(App* app, bool owned, int top = 0, bool installable = false, AppInfoView* card = nullptr)
    {
        // A caller may bring its own card, such as a ModeCard or one that already has a
        // controller; otherwise a plain one is made.
        if (!card)
            card = new AppInfoView();
        // The app and the installable flag are set before the card joins the window, so the first
        // layout already sees both. With owned true the card takes the app over and may delete it
        // as soon as it binds another object, so the caller's pointer is not to be relied on after
        // that.
        card->setApp(app, owned);
        card->setInstallable(installable);
        card->setBounds(URect(0, top, 700, top + 74));
        wnd.getRootGroup()->addChild(card);
        wnd.getRootGroup()->relayout();
        settle();
        return card;
    }
    static UString textOf(UShape* shape)
    {
        // The button is tried first, then the plain text. A null shape fails both casts and gives
        // an empty string, so a missing shape shows up as a failed comparison and not as a crash.
        if (auto* button = dynamic_cast<UButton*>(shape))
            return button->getText();
        if (auto* text = dynamic_cast<UText*>(shape))
            return text->getText();
        return UString();
    }
    static UText* textIn(AppInfoView* card, const char* id)
    {
        // Null both when no shape has the id and when the one found is not a text, so callers
        // check the result before they read from it.
        return dynamic_cast<UText*>(card->findChild(UString("#") + id, true));
    }
    // The id of the line group the shape stands in ("" when none).
    static std::string lineOf(UShape* shape)
    {
        return shape && shape->getParent() ? shape->getParent()->getID().str() : std::string();
    }
    std::string boxText(const char* id)
    {
        // An empty result stands for no box as well as for a box without text. The tests use it in
        // both directions: to wait for a message and to show that none is up.
        auto* box = dynamic_cast<UInfoBox*>(wnd.getRootGroup()->findChild(UString("#") + id, false));
        return box ? box->getText().str() : std::string();
    }
    App* listPlain(const char* id, const char* category, int status = 0)
    {
        // The id doubles as the display name, so a test that checks a message with a name in it
        // sets another one afterwards. The status is in place before any card binds the app, which
        // makes it the card's starting state and not a change it is told of.
        App* app = listApp(id);
        app->setCategory(UString(category));
        app->setLocalizedName(UString(id));
        app->setStatus(status);
        return app;
    }
    // The middle of the shape, in window coordinates.
    static UPoint middleOf(UShape* shape)
    {
        // The shape's rectangle is converted first because mouse messages carry window
        // coordinates. A button from (600, 24) to (690, 50) gives the point (645, 37).
        const URect r = shape->toWindowRect(shape->getRect());
        return UPoint {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void click(UShape* shape)
    {
        // The point is taken once, before the first message, so press and release land on the same
        // spot even if the press changes the layout. The move comes first so that the window knows
        // which shape is under the pointer. The closing pump runs what the click has queued; a
        // test that must see the state before that sends the messages itself.
        const UPoint p = middleOf(shape);
        wnd.sendMessage(WM_MOUSEMOVE, 0, makePointParam(p.x, p.y));
        wnd.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, makePointParam(p.x, p.y));
        wnd.sendMessage(WM_LBUTTONUP, 0, makePointParam(p.x, p.y));
        ui_test::pumpPending();
    }

    RecordsHeard heard;
    // The controller's clock in milliseconds. It stands still until a test adds to it.
    uint64_t now = 100000;
    std::vector<std::string> pages;
};

bool near(uint32_t a, uint32_t b, int tolerance = 8)
{
    return ui_test::nearColor(a, b, tolerance);
}

} // namespace

// The listed apps only settle which ids count as installed. The object handed to actionKeyFor is a
// separate one with the same id, and it carries the status, category and market flags of the row.
TEST_F(AppInfoViewWindowTest, TheActionKeyFollowsTheAppsState)
{
    listPlain("plug", "Plugin");
    listPlain("plug-lower", "plugin");
    listPlain("m-up", "LIGHT");
    listPlain("m-open", "LIGHT");
    listPlain("installed", "JAVA");
    // The rows show the order of precedence. A running operation, in the bits from 0x100 up, beats
    // the failure bit 0x1: 0x101 still reads "Installing". A failure beats the update bit 0x2 and
    // the plain states. The category is compared with its case, so "plugin" is treated as an
    // ordinary app.
    const struct {
        const char* name;
        const char* id;
        const char* category;
        int status;
        bool market;
        bool canTry;
        const char* key;    // "-": nothing written
        bool stateOnly;
    } cases[] = {
        {"installing", "installed", "JAVA", 0x100, false, false, "Installing", true},
        {"installing beats a failure", "installed", "JAVA", 0x101, false, false, "Installing", true},
        {"a failed install", "installed", "JAVA", 0x1, false, false, "SetupFail", true},
        {"another operation", "installed", "JAVA", 0x300, false, false, "Added", true},
        {"an installed plug-in", "plug", "Plugin", 0, false, false, "Remove", false},
        {"a plug-in not installed", "plug-new", "Plugin", 0, false, false, "P_Add", false},
        {"'plugin' in lower case is an app", "plug-lower", "plugin", 0, false, false, "Open", false},
        {"a market app of the user with an update", "m-up", "LIGHT", 0x2, true, false, "Upgrade", false},
        {"a market app of the user", "m-open", "LIGHT", 0, true, false, "Open", false},
        {"a market offer that can be tried", "m-new", "LIGHT", 0, true, true, "Trial", false},
        {"a market offer that cannot", "m-new", "LIGHT", 0, true, false, "-", true},
        {"an installed app with an update", "installed", "JAVA", 0x2, false, false, "Upgrade", false},
        {"an installed app", "installed", "JAVA", 0, false, false, "Open", false},
        {"anything else", "new", "JAVA", 0, false, false, "P_Add", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MarketApp app;
        app.setId(UString(c.id));
        app.setCategory(UString(c.category));
        app.setStatus(c.status);
        app.setMarketApp(c.market);
        app.setCanTry(c.canTry);
        // Both outputs start with marked values, so a row can tell when nothing was written: the
        // offer that cannot be tried has to leave "-" in place. Rows that expect stateOnly to be
        // false need the function to clear it.
        UString key("-");
        bool stateOnly = true;
        AppInfoView::actionKeyFor(&app, key, stateOnly);
        EXPECT_EQ(key, UString(c.key));
        EXPECT_EQ(stateOnly, c.stateOnly);
    }
}

TEST_F(AppInfoViewWindowTest, TheButtonShowsTheActionOrAGreyStateOnTheRight)
{
    App* ready = listPlain("ready", "JAVA");
    App* busy = listPlain("busy", "JAVA", 0x200);
    // The cards are 74 px high and stand at 0 and 100, so they do not overlap and each probe below
    // hits one button only.
    AppInfoView* readyCard = showCard(ready, false, 0);
    AppInfoView* busyCard = showCard(busy, false, 100);

    auto* open = dynamic_cast<UButton*>(readyCard->getActionShape());
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->getText(), UString("Open"));
    EXPECT_EQ(open->getAttribute(UString("ACTION_FLAG")).toInt(), AppInfoView::FlagOpen);
    EXPECT_FALSE(open->isDisabled());
    // Window coordinates, kept for the pixel probes further down. That works because the card is
    // not moved in between.
    const URect openRect = open->toWindowRect(open->getRect());
    EXPECT_GT(openRect.left, 500) << "on the right of the card";
    EXPECT_EQ(openRect.height(), 26);

    auto* added = dynamic_cast<UButton*>(busyCard->getActionShape());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->getText(), UString("Added"));
    EXPECT_EQ(added->getAttribute(UString("ACTION_FLAG")).toInt(), AppInfoView::FlagNone);
    EXPECT_TRUE(added->isDisabled());
    EXPECT_NE(busyCard->getProgressView(), nullptr) << "an operation runs";

    // Lets the window finish painting before it is probed; a pixel read earlier could still show
    // the frame before.
    settle();
    // Inside the button, off its label: white for an action, grey for a state.
    const URect addedRect = added->toWindowRect(added->getRect());
    EXPECT_TRUE(near(pixel(openRect.left + 4, openRect.top + 4), 0xFFFFFFFF))
        << std::hex << pixel(openRect.left + 4, openRect.top + 4);
    // A disabled button paints the toolkit's light grey.
    EXPECT_TRUE(near(pixel(addedRect.left + 4, addedRect.top + 4), 0xFFD3D3D3))
        << std::hex << pixel(addedRect.left + 4, addedRect.top + 4);

    // The end of the operation gives the state's grey back to the style.
    busy->setStatus(0);
    // The card hears of the new status through the message loop, so the label is waited for and
    // not read straight after setStatus. The same button object is checked again: the change
    // alters it in place.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return added->getText() == UString("Open"); }));
    EXPECT_FALSE(added->isDisabled());
    settle();
    EXPECT_TRUE(near(pixel(addedRect.left + 4, addedRect.top + 4), 0xFFFFFFFF))
        << std::hex << pixel(addedRect.left + 4, addedRect.top + 4);
}

TEST_F(AppInfoViewWindowTest, AMarketOfferShowsTrialAtTheRightEdgeAndPurchaseBesideIt)
{
    auto offer = std::make_unique<MarketApp>();
    offer->setId(UString("offer"));
    offer->setMarketApp(true);
    offer->setCanTry(true);
    // The card takes the offer over, and the unique pointer gives it up in the same call, so
    // exactly one owner remains. The id is not in the catalogue, which keeps this an offer and not
    // an installed app.
    AppInfoView* card = showCard(offer.release(), true);
    EXPECT_EQ(card->getActionShape(), nullptr);
    ASSERT_NE(card->getTrialShape(), nullptr);
    ASSERT_NE(card->getPurchaseShape(), nullptr);
    EXPECT_EQ(textOf(card->getTrialShape()), UString("Trial"));
    EXPECT_EQ(textOf(card->getPurchaseShape()), UString("Purchase"));
    const URect trial = card->getTrialShape()->getRect();
    const URect purchase = card->getPurchaseShape()->getRect();
    EXPECT_LT(purchase.right, trial.left);
}

TEST_F(AppInfoViewWindowTest, TheOverlayGoesASecondAfterASuccessAndAFailureIsToldOnce)
{
    // Starts in the middle of an install, so the overlay has to be there from the first showing
    // and not only after a change of status.
    App* app = listPlain("ledger", "JAVA", 0x100);
    app->setLocalizedName(UString("Ledger"));
    AppInfoView* card = showCard(app, false);
    ProgressView* overlay = card->getProgressView();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->getRect(), card->getIcon()->getClientRect());
    EXPECT_EQ(overlay->getText()->getText(), UString("Installing"));
    settle();
    const URect icon = card->getIcon()->toWindowRect(card->getIcon()->getRect());
    // Half-dark over the light card.
    EXPECT_TRUE(hasDarkPixel(icon, 0x90)) << "the overlay's dark square";

    app->setInstallProgress(40);
    ASSERT_TRUE(ui_test::pumpUntil([&] { return overlay->getBar()->getPercent() == 40; }));

    // Taken before the status changes, so the measured span covers the overlay's whole stay. The
    // bound of 950 ms leaves 50 ms below the full second for the coarseness of timers.
    const auto ended = std::chrono::steady_clock::now();
    app->setStatus(0);
    ui_test::pumpPending();
    // The bar stood at 40. The end of the operation fills it to 100 at once, while the overlay
    // itself stays until its time is up.
    EXPECT_EQ(overlay->getBar()->getPercent(), 100);
    EXPECT_EQ(card->getProgressView(), overlay) << "it stays for a moment";
    ASSERT_TRUE(ui_test::pumpUntil([&] { return card->getProgressView() == nullptr; }));
    EXPECT_GE(std::chrono::steady_clock::now() - ended, std::chrono::milliseconds(950));
    settle();
    // Probes a patch of 14 by 14 px inside the icon, with the same threshold that found the dark
    // square before.
    EXPECT_FALSE(hasDarkPixel(URect(icon.left + 30, icon.top + 30, icon.left + 44, icon.top + 44), 0x90));

    // The reason is stored before the failing status arrives, because the box puts its text
    // together at that moment. The status passes through 0x100 first so that the failure ends a
    // running install, as a real one would.
    app->setInstallError(UString("The download was cut short."));
    app->setStatus(0x100);
    ASSERT_TRUE(ui_test::pumpUntil([&] { return card->getProgressView() != nullptr; }));
    app->setStatus(0x1);
    ASSERT_TRUE(ui_test::pumpUntil([&] { return !boxText("U_INFO").empty(); }));
    EXPECT_EQ(boxText("U_INFO"), "The app [Ledger] setup failed! The download was cut short.");
    EXPECT_EQ(card->getProgressView()->getText()->getText(), UString("SetupFail"));
    EXPECT_EQ(textOf(card->getActionShape()), UString("SetupFail"));
    EXPECT_TRUE(card->getActionShape()->isDisabled());
    // Told once: a later notice of the same failure shows no box again.
    BaseUI::getInstance()->showBox(UString(), BaseUI::BoxError, nullptr, &wnd);
    // Keeps the failure bit and adds the update bit, 0x1 | 0x2 = 0x3. The value therefore really
    // changes and a notice goes out, while the failure it reports is the one already told.
    app->setStatus(0x3);
    ui_test::pumpPending();
    EXPECT_EQ(boxText("U_INFO"), "");
    EXPECT_NE(card->getProgressView(), nullptr) << "a failure stays";
}

TEST_F(AppInfoViewWindowTest, AnInstallShowsOneBoxForItsOutcome)
{
    App* app = listPlain("trial", "LIGHT");
    showCard(app, false);
    // Another app's install said its last words before.
    App::formatEventInfo(UString("1#Setup#mk-planner-icon.png#SetupSucceed#"));
    // The steps follow one install in order. The fifth already says that the setup succeeded, but
    // the status is still 0x100, so no box may show yet. Only the last step, with the status back
    // at 0, gives the outcome.
    const struct {
        int status;
        const char* info;
        bool box;    // a box shows after it
    } steps[] = {
        {0x100, "0#PrepareInstall#...##", false},
        {0x100, "0#DownloadFile###", false},
        {0x100, "1#DownloadFile#mk-minutes-icon.png#DownloadSucceed#", false},
        {0x100, "0#InstallSetup#...##", false},
        {0x100, "1#Setup#mk-minutes-icon.png#SetupSucceed#", false},
        {0, "0#SetupSucceed# # #", true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.info);
        // Status before text: the card judges the text by the state the app is in when it arrives.
        // In the other order the last message would come while the install still seemed to run.
        app->setStatus(step.status);
        app->setEventInfo(UString(step.info));
        settle();
        EXPECT_EQ(boxText("U_INFO").empty(), !step.box) << boxText("U_INFO");
    }
    EXPECT_EQ(boxText("U_INFO"), App::formatEventMessage(UString("0#SetupSucceed# # #")).str());
    // The earlier steps name icon files. None of those names may turn up in the sentence that the
    // user reads.
    EXPECT_EQ(boxText("U_INFO").find("mk-"), std::string::npos);
}

TEST_F(AppInfoViewWindowTest, TheIconClickShowsTheInstallErrorOrAsksForTheDetail)
{
    App* app = listPlain("ledger", "JAVA", 0x1);
    app->setInstallError(UString("No space left."));
    AppInfoView* card = showCard(app, false);
    // Stands in for the controller behind the card and notes the name and the pointer of every
    // notice. It lives on the stack, so it is attached without ownership.
    struct Detail : UController {
        int onNotify(const UString& name, const UValue& value) override
        {
            heard.push_back(name.str());
            pointer = value.toPointer();
            return 1;
        }
        std::vector<std::string> heard;
        void* pointer = nullptr;
    } detail;
    card->setController(&detail, false);
    click(card->getIcon());
    EXPECT_EQ(boxText("U_INFO"), "No space left.");
    EXPECT_TRUE(detail.heard.empty());

    app->setStatus(0x200);
    // An operation is running, so the click gives neither a request for the detail nor, as the
    // status has no failure bit, a reason to show the error.
    click(card->getIcon());
    EXPECT_TRUE(detail.heard.empty()) << "nothing while an operation runs";
    app->setStatus(0);
    click(card->getIcon());
    EXPECT_EQ(detail.heard, std::vector<std::string> {"AppDetail"});
    EXPECT_EQ(detail.pointer, app);
    // The card outlives this function, as the window is taken down later, and would be left with a
    // pointer to a dead local.
    card->setController(nullptr, false);
}

TEST_F(AppInfoViewWindowTest, AnIconThatArrivesAfterTheCardDiedChangesNothing)
{
    App* app = listPlain("ledger", "JAVA");
    AppInfoView* card = showCard(app, false);
    // A download reports back with the card's serial and not with its address. An address can be
    // used again by a later card, while the serials count upwards, so a late answer finds nobody.
    const int serial = card->getSerial();
    EXPECT_EQ(AppInfoView::findBySerial(serial), card);
    AppInfoView::onIconFetched(serial, UString("/tmp/fetched.png"));
    // The new source is set on a later turn of the loop, hence the wait. Only the path is
    // compared.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return card->getIcon()->getSrc() == UString("/tmp/fetched.png"); }));

    card->deleteLater(0);
    // The lookup fails at once, before the loop has turned and whether or not the memory has been
    // freed. From here on a late answer has no card to reach.
    EXPECT_EQ(AppInfoView::findBySerial(serial), nullptr);
    // A new card may take the freed memory; the late icon is not its.
    AppInfoView* next = showCard(app, false);
    const UString nextIcon = next->getIcon()->getSrc();
    AppInfoView::onIconFetched(serial, UString("/tmp/late.png"));
    ui_test::pumpPending();
    EXPECT_EQ(next->getIcon()->getSrc(), nextIcon);
    EXPECT_GT(next->getSerial(), serial);
}

TEST_F(AppInfoViewWindowTest, AnAppTheCardLetGoReachesItNoMore)
{
    App* first = listPlain("first", "JAVA");
    App* second = listPlain("second", "JAVA");
    AppInfoView* card = showCard(first, false);
    // The first app stays listed and alive, so its notices keep coming; what is checked is that
    // the card has stopped listening to them.
    card->setApp(second, false);
    first->setStatus(0x100);
    ui_test::pumpPending();
    EXPECT_EQ(card->getProgressView(), nullptr);
    EXPECT_EQ(textOf(card->getActionShape()), UString("Open"));

    // Nor after the card died, whatever card lives at its address then.
    card->deleteLater(0);
    AppInfoView* next = showCard(second, false);
    first->setStatus(0x200);
    first->setInstallProgress(30);
    ui_test::pumpPending();
    EXPECT_EQ(next->getProgressView(), nullptr);
    EXPECT_EQ(textOf(next->getActionShape()), UString("Open"));

    // An owned object goes with the card that owns it, telling its end.
    auto* transient = new App();
    transient->setId(UString("transient"));
    int ends = 0;
    // Adds one for each notice of the object's end. The counter is captured by reference, so the
    // object has to die inside this test, which the last rebinding sees to.
    transient->addListener(2, [&ends](UModel*, const UString& name) {
        ends += name == "MODEL-DESTROY";
        return true;
    });
    // Binding the object it already has must not make the card release it first: that would delete
    // the object and bind a dead pointer. The ownership goes to owned, to lent and back to owned,
    // so the object dies when another app takes its place.
    next->setApp(transient, true);
    next->setApp(transient, false);
    next->setApp(transient, true);
    EXPECT_EQ(ends, 0) << "the same object again changes only the ownership";
    next->setApp(second, false);
    EXPECT_EQ(ends, 1);
}

TEST_F(AppInfoViewWindowTest, ACopyOfACatalogueAppGivesWayToTheListedObject)
{
    App* listed = listPlain("ledger", "JAVA");
    auto* copy = new App();
    copy->setId(UString("ledger"));
    copy->setCategory(UString("JAVA"));
    // The card finds the listed app under the same id, binds that and is left owning nothing. The
    // copy was given away here, so its pointer is not used again.
    AppInfoView* card = showCard(copy, true);
    EXPECT_EQ(card->getApp(), listed);
    EXPECT_FALSE(card->ownsApp());
    // The status is set on the listed object alone. The card can show the overlay only if it
    // listens to that one.
    listed->setStatus(0x100);
    ASSERT_TRUE(ui_test::pumpUntil([&] { return card->getProgressView() != nullptr; }));
}

TEST_F(AppInfoViewWindowTest, EachModeBuildsItsLines)
{
    App* java = listPlain("java", "JAVA");
    java->setLocalizedName(UString("Ledger"));
    java->setLocalizedDescription(UString("Books and ledgers."));
    auto* offer = new MarketApp();
    offer->setId(UString("offer"));
    offer->setMarketApp(true);
    offer->setVendor(UString("Acme"));
    offer->setRecommend(1);
    offer->setLocalizedName(UString("Planner"));

    // For every mode, the line group in which a text must stand and what it must say. The version
    // moves from line2 in mode 0 to line1 in mode 1. Mode 2 shows the vendor in line2.
    const struct {
        int mode;
        App* app;
        bool owned;
        std::vector<std::pair<const char*, const char*>> where;    // id, line
        std::vector<std::pair<const char*, const char*>> texts;    // id, text
    } cases[] = {
        {0, java, false, {{"AppName", "line1"}, {"AppVersion", "line2"}}, {{"AppVersion", "Version:  1.0"}}},
        {1,
         java,
         false,
         {{"AppName", "line1"}, {"AppVersion", "line1"}, {"AppCategory", "line1"}, {"AppDesc", "line3"}},
         {{"AppVersion", "Version:  1.0"}, {"AppCategory", "Category:  Java"}, {"AppDesc", "Books and ledgers."}}},
        {2, offer, true, {{"AppName", "line1"}, {"AppVendor", "line2"}}, {{"AppVendor", "Vendor:Acme"}}},
    };
    int top = 0;
    AppInfoView* marketCard = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto* card = showCard(c.app, c.owned, top, false, new ModeCard(c.mode));
        // A step of 80 leaves 6 px between cards of 74, so all three stand in the window together.
        top += 80;
        if (c.mode == 2)
            marketCard = card;
        for (const auto& [id, line] : c.where)
            EXPECT_EQ(lineOf(card->findChild(UString("#") + id, true)), line) << id;
        for (const auto& [id, text] : c.texts) {
            ASSERT_NE(textIn(card, id), nullptr) << id;
            EXPECT_EQ(textIn(card, id)->getText(), UString(text)) << id;
        }
        EXPECT_EQ(textIn(card, "AppDesc") != nullptr, c.mode != 0);
        EXPECT_EQ(textIn(card, "AppUpdateTiem"), nullptr) << "no address, no query";
    }
    ASSERT_NE(marketCard, nullptr);
    EXPECT_EQ(marketCard->findChild(UString("#infoRight"), true)->getRect().width(), 40);
    bool hasBadge = false;
    // The badge is looked for among the card's direct children, by its image source; it has no id
    // to search for.
    for (int i = 0; i < marketCard->getChildCount(); ++i)
        if (auto* image = dynamic_cast<UImage*>(marketCard->getChild(i)); image && image->getSrc() == "youke")
            hasBadge = true;
    EXPECT_TRUE(hasBadge) << "a recommended offer's badge";
}

TEST_F(AppInfoViewWindowTest, EveryCardsDescriptionKeepsItsDescenders)
{
    App* app = listPlain("gypsy", "JAVA");
    app->setLocalizedDescription(UString("Gypsy jumps quickly: pgqjy"));
    auto* offer = new MarketApp();
    offer->setId(UString("offer"));
    offer->setMarketApp(true);
    offer->setLocalizedName(UString("Planner"));
    offer->setLocalizedDescription(UString("Gypsy jumps quickly: pgqjy"));
    // Each row makes its card afresh, since the card goes with its page at the end of the round.
    // The text is full of letters that reach below the baseline, which are the first to be cut
    // when a line is too low.
    const struct {
        const char* what;
        std::function<AppInfoView*()> make;
        bool categoryPage;    // placed as a store category's page places it
    } cases[] = {
        {"a search result", [] { return new AppInfoView(UString("searchitem")); }, false},
        {"the export list's row", [] { return new AppsExportItemView(); }, false},
        {"the import list's row", [] { return new AppsImportItemView(); }, false},
        {"a store category's card", [] { return new AppCategoryItemView(); }, true},
    };
    AppCategoryPageView store;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The page the card's list makes, at the window's top.
        uptr<UGroup> page = c.categoryPage ? store.createPage(0) : std::make_unique<UView>(UString());
        // The plain pointer is kept because the page is about to be released to the window. It is
        // needed for the clean-up at the end of the round.
        UGroup* list = page.get();
        list->setBounds(URect(0, 0, 700, 300));
        UFlowLayout* flow = c.categoryPage ? list->getFlowLayout(UString("appcategory")) : list->getFlowLayout(UString("dialog"));
        if (c.categoryPage)
            flow->setItemWidth(600);
        wnd.getRootGroup()->addChild(page.release());
        AppInfoView* card = c.make();
        card->setApp(c.categoryPage ? offer : app, false);
        card->setWidth(600);
        flow->placeItem(card, 1, 0);
        wnd.getRootGroup()->relayout();
        settle();
        auto* description = dynamic_cast<UText*>(card->findChild(UString("#AppDesc"), true));
        ASSERT_NE(description, nullptr);
        // The ink of the description as the card shows it, against the same
        // text with nothing to clip it.
        const URect shown = description->toWindowRect(description->getRect());
        // The strip reaches 20 px below the text's own rectangle, so ink painted past its lower
        // edge is counted too. A negative first row means that no ink was found, which the next
        // check rules out before the numbers are used.
        const std::pair<int, int> rows = inkRows(URect(shown.left, shown.top, shown.right, shown.bottom + 20));
        ASSERT_GE(rows.first, 0);
        const int free = freeInkHeight(description);
        // Both rows are counted in: ink from row 40 to row 52 is 52 - 40 + 1 = 13 rows high. A
        // clipped descender makes this less than the height of the free text.
        EXPECT_EQ(rows.second - rows.first + 1, free);
        EXPECT_LE(rows.second, card->toWindowRect(card->getRect()).bottom);
        // Taken out of the window before it is deleted, so the root group is not left with a
        // pointer to it.
        list->removeFromParent();
        delete list;
        settle();
    }
    // The cards only borrowed the offer, so the test deletes it, after the last of them has gone
    // with its page.
    delete offer;
}

TEST_F(AppInfoViewWindowTest, AWebAppIsOfferedTheBrowsersItSupports)
{
    // Without a preset, chrome is chosen where it is offered and ie otherwise. The check boxes
    // appear only when the app names a browser itself. In the rows with a category, ie is chosen
    // even where both are offered, and just the versions 2.6 and 2.7 narrow the list to ie: 2.65
    // lies between them as a number and still gets both.
    const struct {
        const char* name;
        const char* supports;
        const char* browser;
        const char* category;    // raw "Category" (Corbel apps)
        const char* version;
        std::vector<std::string> items;
        const char* value;
        std::vector<const char*> boxes;
    } cases[] = {
        {"only chrome", "chrome", "", "", "", {"chrome"}, "chrome", {}},
        {"ie and chrome", "ie,chrome", "", "", "", {"ie", "chrome"}, "chrome", {}},
        {"only ie", "ie", "", "", "", {"ie"}, "ie", {}},
        {"no list", "", "", "", "", {"ie", "chrome"}, "chrome", {}},
        {"a listed browser is preset", "ie,chrome", "ie", "", "", {"ie", "chrome"}, "ie",
         {"trustedSite", "compatibleMode"}},
        {"edge counts as chrome", "", "edge", "", "", {"ie", "chrome"}, "chrome", {"useFlash"}},
        {"Corbel 2.6", "", "", "Corbel cloud", "2.6", {"ie"}, "ie", {}},
        {"Corbel 2.7", "", "", "Corbel cloud", "2.7", {"ie"}, "ie", {}},
        {"Corbel 2.65", "", "", "Corbel cloud", "2.65", {"ie", "chrome"}, "ie", {}},
        {"Corbel 10.0", "", "", "Corbel cloud", "10.0", {"ie", "chrome"}, "ie", {}},
    };
    int top = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* app = new WebApp(c.supports, c.browser);
        app->setId(UString("web"));
        app->setCategory(UString(c.category));
        app->setProductVersion(UString(c.version));
        AppInfoView* card = showCard(app, true, top, true);
        // The tops run 0, 80 and so on to 400, then start again at 0, which keeps all ten cards
        // inside the window. A place is free again by then, because each card is deleted at the
        // end of its round.
        top = (top + 80) % 480;
        auto* radio = dynamic_cast<URadio*>(card->findChild(UString("#openby"), true));
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(lineOf(radio), "line2");
        std::vector<std::string> items;
        // getItem gives null past the last item, and that ends the loop.
        for (int i = 0; radio->getItem(i); ++i)
            items.push_back(radio->getItem(i)->id.str());
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(radio->getValue(), UString(c.value));
        for (const char* box : {"trustedSite", "compatibleMode", "useFlash"}) {
            const bool expected = std::find(c.boxes.begin(), c.boxes.end(), std::string(box)) != c.boxes.end();
            EXPECT_EQ(card->findChild(UString("#") + box, true) != nullptr, expected) << box;
        }
        EXPECT_EQ(textIn(card, "AppUpdateTiem"), nullptr);
        card->deleteLater(0);
    }
}

TEST_F(AppInfoViewWindowTest, SwitchingTheBrowserSwapsItsCheckBoxes)
{
    auto* app = new WebApp("ie,chrome", "ie");
    app->setId(UString("web"));
    AppInfoView* card = showCard(app, true, 0, true);
    auto* line2 = dynamic_cast<UGroup*>(card->findChild(UString("#line2"), true));
    ASSERT_NE(line2, nullptr);
    // Looks inside line2 and not at the group itself. That matters for the id "line2", which a
    // child of the group bears as well while chrome is chosen.
    const auto has = [&](const char* id) { return line2->findChild(UString("#") + id, false) != nullptr; };
    EXPECT_TRUE(has("trustedSite") && has("compatibleMode") && has("line"));
    EXPECT_FALSE(has("useFlash"));

    // Called directly, without a click on the radio. The loop is turned before the check, so that
    // boxes removed with a delay are gone too.
    card->showBrowserOptions(line2, UString("chrome"));
    ui_test::pumpPending();
    EXPECT_FALSE(has("trustedSite") || has("compatibleMode") || has("line"));
    EXPECT_TRUE(has("useFlash") && has("line2"));
    auto* flash = dynamic_cast<UCheckBox*>(line2->findChild(UString("#useFlash"), false));
    EXPECT_EQ(flash->getValue(), UString("0")) << "not an embedded app asking for Flash";

    card->showBrowserOptions(line2, UString("ie"));
    ui_test::pumpPending();
    EXPECT_TRUE(has("trustedSite") && has("compatibleMode"));
    EXPECT_FALSE(has("useFlash") || has("line2"));
    EXPECT_EQ(line2->findChild(UString("#trustedSite"), false)->getValue(), UString("1"));
}

TEST_F(AppInfoViewWindowTest, TheUpdateTimeComesFromTheDescriptorsLastModified)
{
    DescriptorServer server;
    ASSERT_TRUE(server.ok());
    server.put("ledger/app.esc", "<app/>");
    server.setTime("ledger/app.esc", 1500000000);
    server.put("given.esc", "<app/>");
    server.setTime("given.esc", 1600000000);
    // A row gives the address, whether a time is shown and the one request expected. A server that
    // sends no Last-Modified is still asked, but no line appears. The file and ftp addresses must
    // not lead to any request at all.
    const struct {
        const char* name;
        std::string address;
        bool shown;
        std::string asked;
    } cases[] = {
        {"a folder gets app.esc", server.url("ledger"), true, "HEAD /files/ledger/app.esc"},
        {"a descriptor as it is", server.url("given.esc"), true, "HEAD /files/given.esc"},
        {"no Last-Modified", server.plainUrl("ledger"), false, "HEAD /plain/ledger/app.esc"},
        {"a file", "file:///etc", false, ""},
        {"ftp", "ftp://127.0.0.1/ledger", false, ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each round, ledger0 to ledger4, so no card meets the app of an earlier
        // round with its other address.
        App* app = listPlain(("ledger" + std::to_string(index++)).c_str(), "JAVA");
        app->setAddress(UString(c.address));
        const size_t before = server.targets().size();
        AppInfoView* card = showCard(app, false);
        // Two steps: the query runs on a pool thread, and its answer is then handed to the UI
        // thread. Without the pump the text could still be missing although the server has
        // replied.
        EXPECT_TRUE(app_test::waitForIdlePool());
        ui_test::pumpPending();
        UText* time = textIn(card, "AppUpdateTiem");
        EXPECT_EQ(time != nullptr, c.shown);
        if (time) {
            EXPECT_EQ(lineOf(time), "line2");
            EXPECT_EQ(time->getText().str().rfind("Update Time:  ", 0), 0u) << time->getText().str();
        }
        std::vector<std::string> asked = server.targets();
        // Drops the requests of earlier rounds and keeps those of this one. The minimum keeps the
        // iterator inside the vector should the list be shorter than it was.
        asked.erase(asked.begin(), asked.begin() + static_cast<long>(std::min(before, asked.size())));
        EXPECT_EQ(asked, c.asked.empty() ? std::vector<std::string> {} : std::vector<std::string> {c.asked});
        card->deleteLater(0);
    }
    // The time of the first case, in local time.
    App* app = listPlain("shown", "JAVA");
    app->setAddress(UString(server.url("given.esc")));
    AppInfoView* card = showCard(app, false);
    EXPECT_TRUE(app_test::waitForIdlePool());
    ASSERT_TRUE(ui_test::pumpUntil([&] { return textIn(card, "AppUpdateTiem") != nullptr; }));
    // The expected text is made from the same timestamp by the same function, so the check holds
    // in any time zone.
    EXPECT_EQ(textIn(card, "AppUpdateTiem")->getText(),
              UString("Update Time:  ") + Util::formatTime(UString("%Y-%m-%d %H:%M:%S"), 1600000000));
}

TEST_F(AppInfoViewWindowTest, AQueryOfACardThatDiedIsNotSent)
{
    DescriptorServer server;
    ASSERT_TRUE(server.ok());
    // Every worker busy until the card is gone.
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    // The waiting tasks read this flag by reference, so it must outlive them: it is set, and the
    // pool is waited for, before the function ends.
    std::atomic<bool> release {false};
    // Forty tasks are enough as long as the pool has no more than forty workers. The card's query
    // then has to queue behind them.
    for (int i = 0; i < 40; ++i)
        pool->post([&release] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    App* app = listPlain("ledger", "JAVA");
    app->setAddress(UString(server.url("ledger")));
    const size_t before = server.targets().size();
    AppInfoView* card = showCard(app, false);
    // The card goes while its query is still waiting, and only then are the workers let free. In
    // the other order the query might be sent before the card is gone.
    card->deleteLater(0);
    release = true;
    EXPECT_TRUE(app_test::waitForIdlePool());
    EXPECT_EQ(server.targets().size(), before);
}

// --- What the buttons do ---

TEST_F(AppInfoViewWindowTest, TheActionFlagDecidesWhatAClickDoes)
{
    App* ledger = listExe("ledger", "Ledger");
    App* waiting = listPlain("waiting", "JAVA", 0x2);
    App* current = listPlain("current", "JAVA");
    uptr<Plugin> plugin(new Plugin());
    plugin->setId(UString("plug"));
    // Taken before addPlugin, which receives the unique pointer itself; the tests below go on with
    // the plain one.
    Plugin* plug = plugin.get();
    ASSERT_TRUE(manager()->addPlugin(plugin));
    int asked = 0;
    int answer = UShellHooks::AnswerNo;
    // Answers at once with the current value of the variable, so changing answer before a click
    // decides what that click is told. It also checks that the question names the plug-in.
    UShellHooks::setQuestionBox([&](const UString& text, UShellHooks::AnswerCallback callback) {
        ++asked;
        EXPECT_EQ(text.str(), "Are you sure to remove the app [" + plug->getLocalizedName().str() + "]?");
        callback(answer);
    });

    // 1: open starts the app.
    AppInfoView* openCard = showCard(ledger, false, 0);
    EXPECT_EQ(openCard->getActionShape()->getAttribute(UString("ACTION_FLAG")).toInt(), AppInfoView::FlagOpen);
    click(openCard->getActionShape());
    EXPECT_TRUE(eventually([&] { return heard.has("10 ledger 0"); }, std::chrono::seconds(30)));

    // 0: only a refresh; a disabled button answers 2.
    UShape* button = openCard->getActionShape();
    // Forces the flag to 0 to reach the branch that only refreshes. The call has to put back the
    // flag that fits the app's state, which is Open.
    button->setAttribute(UString("ACTION_FLAG"), UValue(0));
    EXPECT_EQ(openCard->onActionClicked(button, nullptr), 1);
    EXPECT_EQ(button->getAttribute(UString("ACTION_FLAG")).toInt(), AppInfoView::FlagOpen);
    button->setDisabled(true);
    EXPECT_EQ(openCard->onActionClicked(button, nullptr), 2);

    // 3: the upgrade of a waiting update goes to the catalogue; without one only
    // the button is refreshed.
    AppInfoView* upgradeCard = showCard(waiting, false, 80);
    EXPECT_EQ(textOf(upgradeCard->getActionShape()), UString("Upgrade"));
    click(upgradeCard->getActionShape());
    // The button stays disabled while the upgrade runs (on a busy machine a
    // quick upgrade may already have ended and given it back).
    EXPECT_TRUE(upgradeCard->getActionShape()->isDisabled() || heard.has("8 waiting 1"));
    EXPECT_NE(upgradeCard->getProgressView(), nullptr);
    EXPECT_TRUE(eventually([&] { return heard.has("8 waiting 1"); }, std::chrono::seconds(30)));
    AppInfoView* currentCard = showCard(current, false, 160);
    // The app has no update waiting, so the flag is forced. The click must find that out from the
    // app's status and not trust the button.
    currentCard->getActionShape()->setAttribute(UString("ACTION_FLAG"), UValue(3));
    click(currentCard->getActionShape());
    EXPECT_EQ(textOf(currentCard->getActionShape()), UString("Open"));
    EXPECT_EQ(currentCard->getProgressView(), nullptr);

    // 4: the plug-in goes only on Yes.
    AppInfoView* removeCard = showCard(plug, false, 240);
    EXPECT_EQ(textOf(removeCard->getActionShape()), UString("Remove"));
    click(removeCard->getActionShape());
    EXPECT_EQ(asked, 1);
    // After a No the pool is left to run dry first. A removal started by mistake would have ended
    // by now and would show in the next check.
    EXPECT_TRUE(app_test::waitForIdlePool());
    EXPECT_NE(manager()->findPlugin(UString("plug")), nullptr);
    answer = UShellHooks::AnswerYes;
    click(removeCard->getActionShape());
    EXPECT_EQ(asked, 2);
    // The card lets go of the plug-in on the UI thread before it leaves the list.
    EXPECT_TRUE(eventually(
        [&] {
            // The removal needs a turn of the UI thread, which is this one. Waiting without
            // pumping would hold it up until the time runs out.
            ui_test::pumpPending();
            return manager()->findPlugin(UString("plug")) == nullptr;
        },
        std::chrono::seconds(30)));
}

TEST_F(AppInfoViewWindowTest, AddingAWebAppHandsTheInstallerACopyWithTheBrowserChoice)
{
    // The parameters list only what the model holds: openby, trustedSite and compatibleMode, but
    // no useFlash. With "default" the two boxes are in the model as well, yet nothing is passed
    // on.
    const struct {
        const char* name;
        const char* openBy;    // "": none in the model
        const char* params;    // "": no attribute
    } cases[] = {
        {"chrome", "chrome", "openby=chrome&trustedSite=0&compatibleMode=0"},
        {"no choice", "", ""},
        {"the default", "default", ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "web" + std::to_string(index);
        auto* app = new WebApp("ie,chrome", "");
        app->setId(UString(id));
        auto* card = new AppInfoView();
        auto* controller = new UController();
        // The controller and its model are filled before the card is shown, so the choice is
        // already there when the block is built and when the button is pressed.
        card->setController(controller, true);
        if (*c.openBy) {
            UModel* model = controller->getModel(true);
            model->setAttribute(UString("openby"), UValue(UString(c.openBy)));
            model->setAttribute(UString("trustedSite"), UValue(UString("0")));
            model->setAttribute(UString("compatibleMode"), UValue(UString("0")));
        }
        showCard(app, true, 80 * index++, true, card);
        EXPECT_EQ(textOf(card->getActionShape()), UString("P_Add"));
        // Clicked without a loop turn, before any record of the install is back.
        const UPoint p = middleOf(card->getActionShape());
        wnd.sendMessage(WM_MOUSEMOVE, 0, makePointParam(p.x, p.y));
        wnd.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, makePointParam(p.x, p.y));
        wnd.sendMessage(WM_LBUTTONUP, 0, makePointParam(p.x, p.y));
        // Read before the loop turns, so this is the state that the click itself has set. The card
        // still holds its own object here, which is why app can be asked for its attributes below.
        EXPECT_EQ(textOf(card->getActionShape()), UString("Installing"));
        EXPECT_TRUE(card->getActionShape()->isDisabled());
        EXPECT_NE(card->getProgressView(), nullptr);
        EXPECT_EQ(app->getAttribute(UString("installParams")).toString(), UString(c.params));
        EXPECT_EQ(app->getAttribute(UString("browser")).toString(), UString(*c.params ? c.openBy : ""));
        // The catalogue lists its own copy; the card follows it from its first
        // record and lets its own object go.
        ASSERT_TRUE(eventually(
            [&] {
                ui_test::pumpPending();
                // Compares addresses only. Once the card has moved on, its own object may be
                // deleted, and app must not be followed any more.
                return card->getApp() != app;
            },
            std::chrono::seconds(30)));
        App* listed = manager()->findApp(UString(id), UString());
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(card->getApp(), listed);
        EXPECT_FALSE(card->ownsApp());
        EXPECT_TRUE(app_test::waitForIdlePool());
        ui_test::pumpPending();
    }
}

TEST_F(AppInfoViewWindowTest, OpensCloserThanASecondAreOneOpen)
{
    App* app = listExe("ledger", "Ledger");
    AppInfoView* card = showCard(app, false);
    // Waits until the pool is idle and the queue is empty, then counts and clears the records.
    // Each call therefore tells how many starts there were since the call before.
    const auto starts = [&] {
        EXPECT_TRUE(app_test::waitForIdlePool());
        ui_test::pumpPending();
        int n = 0;
        for (const std::string& line : heard.take())
            n += line == "10 ledger 0";
        return n;
    };
    card->openApp(app);
    EXPECT_EQ(starts(), 1);
    app->terminate();
    // The first open was at 100000. At 100999 the second is 999 ms later and is dropped; at 101000
    // the full second has passed and the third one starts. That is just 1 ms after the dropped
    // one, so a refused open does not begin a new second.
    now += 999;
    card->openApp(app);
    EXPECT_EQ(starts(), 0);
    now += 1;
    card->openApp(app);
    EXPECT_EQ(starts(), 1);
    app->terminate();
}

TEST_F(AppInfoViewWindowTest, ASignOnAppOpensOnlyForASignedInUser)
{
    App* app = listExe("cloud", "Cloud");
    app->setSso(true);
    app->setCategory(UString("CORBEL"));
    app->setAddress(UString("http://h/talliscloudapp.jsp"));
    // The rest depends on nobody being signed in, so the test stops here if an account is present.
    ASSERT_TRUE(ServerInvoker::getInstance()->getAccount().isEmpty());
    AppInfoView* card = showCard(app, false);
    EXPECT_EQ(textOf(card->getActionShape()), UString("Open"));
    click(card->getActionShape());
    EXPECT_TRUE(app_test::waitForIdlePool());
    EXPECT_TRUE(heard.take().empty()) << "nothing starts before the login";
    // Without single sign-on it starts.
    app->setSso(false);
    // Moves the clock a full second on, so that this click cannot be dropped as a repeat of the
    // one before.
    now += 1000;
    click(card->getActionShape());
    EXPECT_TRUE(eventually([&] { return heard.has("10 cloud 0"); }, std::chrono::seconds(30)));
    app->terminate();
}

TEST_F(AppInfoViewWindowTest, PurchaseOpensTheOffersWebPageUnderItsKey)
{
    // The web address is opened under the key "purchase_app#" followed by the offer's id. A file
    // address and an empty one must open nothing.
    const struct {
        const char* url;
        std::vector<std::string> pages;
    } cases[] = {
        {"https://market.example.test/p/offer", {"https://market.example.test/p/offer purchase_app#offer"}},
        {"file:///etc/passwd", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        pages.clear();
        auto* offer = new MarketApp();
        offer->setId(UString("offer"));
        offer->setMarketApp(true);
        offer->setAppURL(UString(c.url));
        AppInfoView* card = showCard(offer, true);
        click(card->getPurchaseShape());
        EXPECT_EQ(pages, c.pages);
        card->deleteLater(0);
    }
}

TEST_F(AppInfoViewWindowTest, ATrialInstallsFromTheDescriptorOrOpensTheSignOnPage)
{
    DescriptorServer server;
    ASSERT_TRUE(server.ok());
    // The descriptor names the app "trialapp", while the offer is "offer-direct". What appears in
    // the catalogue goes by the descriptor's id.
    server.put("trial/app.esc", exeDescriptor("trialapp", "Trial App"));
    auto* direct = new MarketApp();
    direct->setId(UString("offer-direct"));
    direct->setMarketApp(true);
    direct->setCanTry(true);
    direct->setCanDirectTry(true);
    direct->setAppEsc(UString(server.url("trial/app.esc")));
    AppInfoView* directCard = showCard(direct, true, 0);
    click(directCard->getTrialShape());
    EXPECT_NE(directCard->getProgressView(), nullptr);
    EXPECT_TRUE(eventually([&] { return manager()->findApp(UString("trialapp"), UString()) != nullptr; },
                           std::chrono::seconds(30)));
    // The app is listed before its install has written its last file: the
    // install ends before the test's folders go.
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    // Pumps while it waits, so work that the install passes to the UI thread can finish. Running
    // tasks and queued ones must both be at zero, because a task may be waiting while none runs.
    EXPECT_TRUE(ui_test::pumpUntil([pool] { return !pool || (pool->busyCount() == 0 && pool->pendingCount() == 0); },
                                   60000));

    const auto folder = test_files::freshFolder();
    browser_test::BrowserStandIns browsers(folder);
    browsers.install("xdg-open");
    auto* signOn = new MarketApp();
    signOn->setId(UString("offer-sso"));
    signOn->setMarketApp(true);
    // Can be tried, but not directly, and has no descriptor: the click goes to the offer's page
    // instead of installing.
    signOn->setCanTry(true);
    signOn->setAppURL(UString("https://market.example.test/t"));
    AppInfoView* signOnCard = showCard(signOn, true, 80);
    click(signOnCard->getTrialShape());
    const std::vector<browser_test::Start> starts = browsers.waitForStarts(1);
    // Stops the test if the start did not come, as the next line reads the first element.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].args, std::vector<std::string> {"https://market.example.test/t"}) << "nobody signed in";
}

TEST(AppInfoViewClass, IsRegisteredAsAControllerViewWithAnEmptyStyleName)
{
    UClass* record = UClass::forName(UString("AppInfoView"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getBaseName(), UString("UControllerView"));
    // The factory returns a plain pointer, which is taken over at once so that the object is freed
    // even if a check below ends the test.
    uptr<UObject> made(record->getFactory()());
    auto* card = dynamic_cast<AppInfoView*>(made.get());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->getStyleName(), UString());
    // 74, or higher where the texts need more in their fonts.
    EXPECT_EQ(card->getNaturalSize().height, AppInfoView::blockHeights().card);
    EXPECT_GE(card->getNaturalSize().height, 74);
    EXPECT_FALSE(card->isInstallable());
    // Serials count up from card to card.
    AppInfoView next;
    // Holds because no other card is made between the two; the serial grows by one with each card.
    EXPECT_EQ(next.getSerial(), card->getSerial() + 1);
}
