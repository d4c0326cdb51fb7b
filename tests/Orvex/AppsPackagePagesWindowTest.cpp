// The export and import tabs in a real main window: the apps they offer, the
// marks they export, the packages they write and read back, the row states of
// a package's apps as the page paints them, and the boxes that end each run.
#include "TabPageFixture.h"

#include "AppTestSupport.h"
#include "AppsPackage.h"
#include "AppsExportController.h"
#include "AppsExportView.h"
#include "AppsImportController.h"
#include "AppsImportView.h"
#include "CatalogueTestSupport.h"
#include "GtkBoxBackend.h"
#include "InstallTestSupport.h"
#include "ScriptedBoxBackend.h"
#include "ThreadPool.h"
#include "UCheckBox.h"
#include "UZipFile.h"
#include "UserAppDao.h"
#include "UserAppManager.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tab_test::TabPageFixture;
using ui_test::pumpPending;
using ui_test::pumpUntil;

namespace {

// The mark is stored on the App object itself and not on a row, so it outlives the row that set it
// and every tab that shows the same App can see it. The tests read and set it directly for that
// reason.
const UString selectedKey("selected");

// A null app reads as unmarked, and so does an app on which the attribute was never set, through
// the false given as default. An EXPECT_FALSE on this therefore does not prove that the app
// exists.
bool selected(App* app)
{
    return app && app->getAttribute(selectedKey, UValue(false)).toBool();
}

// The entry names of a ZIP file, sorted.
std::vector<std::string> zipEntries(const fs::path& path)
{
    std::vector<std::string> names;
    std::unique_ptr<UZipFile> zip = UZipFile::create();
    // A file that does not open as a ZIP gives an empty list, so the caller's comparison fails
    // with a readable difference and nothing throws.
    if (!zip->openFile(test_files::u(path)))
        return names;
    for (int i = 0; i < zip->getEntryCount(); ++i)
        names.push_back(zip->getEntryName(i).str());
    // Sorting makes the result independent of the order in which the entries were written.
    // Expected lists have to follow byte order: capitals come before small letters, so
    // "MANIFEST.xml" stands before "apps/alpha/app.esc".
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the text of one entry. An unreadable file, a missing entry and an entry of no bytes all
// give the empty string, so callers learn only that there was no text, not why.
std::string zipText(const fs::path& path, const char* name)
{
    std::unique_ptr<UZipFile> zip = UZipFile::create();
    std::unique_ptr<char[]> bytes;
    if (!zip->openFile(test_files::u(path)))
        return std::string();
    // The string is built from the returned size, so the buffer needs no terminating zero and a
    // zero byte inside the entry does not cut the text short.
    const int size = zip->readEntryByName(UString(name), bytes);
    return size > 0 ? std::string(bytes.get(), size) : std::string();
}

// One manifest entry, its texts as written.
struct Entry {
    std::string id;
    std::string name;
    std::string version;
    std::string logo;
    std::string category = "Tools";
};

// Builds a manifest with one app element per entry, in the given order. The texts go in without
// XML escaping, so an entry must not contain characters such as & or <. An empty list gives a
// well-formed manifest whose apps element has no children.
std::string manifestOf(const std::vector<Entry>& entries)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><apps>";
    for (const Entry& e : entries)
        text += "<app><id>" + e.id + "</id><name>" + e.name + "</name><version>" + e.version + "</version><logo>"
                + e.logo + "</logo><desc>d</desc><platform>windows64</platform><category>" + e.category
                + "</category></app>";
    return text + "</apps>";
}

// A test puts apps in place with install(), opens a tab with openExport() or openImport(), answers
// the file question through the scripted boxes and reads the outcome with mainBoxSays(). The apps
// reach the pages over three shared places: the apps folder on disk, the AppManager's list and the
// user rows in the database. TearDown has to clear these, since the database outlives the single
// test.
class AppsPackagePagesWindowTest : public TabPageFixture {
protected:
    void SetUp() override
    {
        TabPageFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be asked for here before anything builds on the window.
        if (HasFatalFailure())
            return;
        // The table has to exist before install() records the first app for a user.
        ASSERT_TRUE(UserAppDao().createTable());
        root = test_files::freshFolder();
    }
    void TearDown() override
    {
        // The name is read before anything is torn down, because the rows of this user are removed
        // only at the very end.
        const UString signedIn = getUserFolderName();
        // Work on the pool may wait for the UI thread (a result it hands over,
        // a question it asks): the loop runs while the pool empties.
        ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
        // The wait allows one minute, and a missing pool counts as empty. It is an EXPECT, so the
        // rest of the cleanup still runs when the work does not finish.
        EXPECT_TRUE(ui_test::pumpUntil([pool] { return !pool || (pool->busyCount() == 0 && pool->pendingCount() == 0); },
                                       60000));
        pumpPending();
        // The window may be missing when SetUp failed early. Both keys are closed whether or not
        // the test opened the tabs, so that no page is left holding apps when the manager is
        // released.
        if (wnd && wnd->tabManager)
            for (const char* key : {"Native#AppsExportController", "Native#AppsImportController"})
                wnd->tabManager->closeTab(UString(key));
        pumpPending();
        // The home grid's tiles hold the catalogue's apps: the window goes first.
        TabPageFixture::TearDown();
        AppManager::release();
        // The database stays open: the rows of this test's apps go.
        installed.push_back("solo");
        // Each ID is removed for all three users a row can belong to: install() writes the first
        // two, and an import writes one for whoever is signed in. A row left behind could make a
        // later test read "Added" where it expects "+ Add". The ID "solo" is added by hand because
        // that app comes from a package and never passes through install().
        for (const std::string& id : installed)
            for (const UString& user : {UString("anonymous"), UString("someone-else"), signedIn})
                UserAppManager::getInstance()->removeUserApp(UString(id), user);
        // With an error code the removal reports its failure there and does not throw out of the
        // teardown.
        std::error_code ignored;
        fs::remove_all(fs::path(AppManager::getAppsPath().str()), ignored);
    }

    static AppManager* manager() { return AppManager::getInstance(); }

    // An installed app with its descriptor and a data file in its folder,
    // listed, and the user's app of the user key (none: nobody's).
    App* install(const std::string& id, const std::string& version = "1", const char* userKey = "anonymous",
                 const std::string& category = "Tools")
    {
        // The same text is written to disk and parsed into the App, so the descriptor in the
        // folder and the listed object agree on version and category.
        const std::string text = catalogue_test::descriptor(
            id, "  <version>" + version + "</version>\n  <category>" + category + "</category>\n");
        const fs::path folder = fs::path(AppManager::getAppsPath().str()) / id;
        test_files::writeBytes(folder / "app.esc", text);
        test_files::writeBytes(folder / "data" / "readme.txt", "data of " + id);
        uptr<App> app = app_test::appFromText(text);
        app->setPath(test_files::u(folder));
        // The plain pointer is taken first, because the smart pointer is handed to addApp and may
        // be empty afterwards. The ID is noted before the call too, so the cleanup covers an app
        // whose adding failed.
        App* raw = app.get();
        installed.push_back(id);
        EXPECT_TRUE(manager()->addApp(app, false));
        // With a null key no row is written: the app is installed and listed but belongs to no
        // user.
        if (userKey)
            UserAppManager::getInstance()->addUserApp(UString(id), UString(userKey));
        return raw;
    }

    // Opens the export tab and waits until its view sits in a visible window. The lambda stores
    // what it found in the local view, which stays null when no tab came up. Callers have to
    // assert on the result before they touch its rows.
    AppsExportView* openExport()
    {
        controller->showAppsExport();
        AppsExportView* view = nullptr;
        EXPECT_TRUE(pumpUntil([&] {
            return (view = shownView<AppsExportView>("AppsExportController")) && view->getWindow() && view->getWindow()->isVisible();
        }));
        if (view)
            settlePage(view);
        pumpPending();
        return view;
    }
    AppsImportView* openImport(const fs::path& package)
    {
        // The path has to be in place before the page is asked for, since the scripted box is the
        // only way the package reaches it.
        boxes.scripted->chosenPath = test_files::u(package);
        controller->showAppsImport();
        AppsImportView* view = nullptr;
        EXPECT_TRUE(pumpUntil([&] {
            return (view = shownView<AppsImportView>("AppsImportController")) && view->getWindow() && view->getWindow()->isVisible();
        }));
        if (view)
            settlePage(view);
        pumpPending();
        return view;
    }
    // Waits until no view of this type is shown and returns false when the wait runs out. Pointers
    // to the view or its rows must not be used after it succeeded.
    template <class View>
    bool tabGone()
    {
        return pumpUntil([&] { return shownView<View>() == nullptr; });
    }

    static std::vector<std::string> rowIds(const std::vector<AppsExportItemView*>& rows)
    {
        std::vector<std::string> ids;
        for (AppsExportItemView* row : rows)
            ids.push_back(row->getApp() ? row->getApp()->getId().str() : "<none>");
        return ids;
    }
    // Exports the ticked rows of a new tab into the package; the tab closes.
    void exportTicked(const std::vector<std::string>& ids, const fs::path& package, bool includeAppData)
    {
        // The ASSERTs in here end only this helper, not the test that calls it.
        AppsExportView* view = openExport();
        ASSERT_NE(view, nullptr);
        // An ID that has no row is passed over in silence. A click toggles, so this relies on the
        // new tab starting with all boxes unticked.
        for (AppsExportItemView* row : view->rows())
            if (std::find(ids.begin(), ids.end(), row->getAppId().str()) != ids.end())
                clickOn(row->getCheckBox());
        auto* include = child<UCheckBox>(view, "IncludeAppData");
        ASSERT_NE(include, nullptr);
        // The box starts with the stored setting, which may be either value. It is clicked only
        // when it differs, because a click on a box that is already right would turn it wrong.
        if (include->isChecked() != includeAppData)
            clickOn(include);
        // The file question is asked while the click is handled, so its answer has to be set
        // beforehand.
        boxes.scripted->chosenPath = test_files::u(package);
        clickOn(child<UShape>(view, "export"));
        ASSERT_TRUE(tabGone<AppsExportView>());
        ASSERT_TRUE(mainBoxSays("The selected app(s) export succeeded."));
    }

    // The text of the main window's box of that ID, as users read it.
    std::string mainBox(const char* id = "U_INFO")
    {
        // The cast gives null when there is no such box, and the result is then empty. Visibility
        // is not looked at: a text left from an earlier run still counts as what the box says.
        auto* box = dynamic_cast<UInfoBox*>(wnd->getRootGroup()->findChild(UString("#") + id, true));
        return box ? ULocalization::tr(box->getText()).str() : std::string();
    }
    // Polls for up to 15 seconds until the text matches exactly, because the box is filled only
    // when the work in the background has ended.
    bool mainBoxSays(const std::string& text)
    {
        return pumpUntil([&] { return mainBox() == text; }, 15000);
    }
    // Empties the box before a run, so that a following mainBoxSays() cannot be met by the same
    // words from the run before, as when two exports in one test both succeed.
    void clearMainBox() { BaseUI::getInstance()->showBox(UString(), BaseUI::BoxInformation, nullptr, nullptr); }

    // Pixels of the shape's rectangle, as the X server shows its window, that
    // are darker than the level in every channel.
    int darkPixels(UShape* shape, int level)
    {
        // The shape is repainted and the loop run first, so that the screen holds its current
        // state when the pixels are read.
        UWnd* window = shape->getWindow();
        window->getRootGroup()->repaintNow();
        pumpPending();
        // The rectangle is in window coordinates and the pixels are read in screen coordinates, so
        // the window's origin is added. With the origin at (100, 50), the window point (10, 20) is
        // read at (110, 70). Right and bottom are exclusive.
        const URect r = shape->toWindowRect(shape->getRect());
        const UPoint origin = window->clientToScreen(UPoint {0, 0});
        int count = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const uint32_t p = ui_test::screenPixel(origin.x + x, origin.y + y);
                // Each pixel adds 1 or 0. At level 140 a dark grey 0x333333 counts, as its
                // channels are 51 each, while a strong blue 0x0000C8 does not, as its blue is 200.
                count += int((p >> 16) & 0xFF) < level && int((p >> 8) & 0xFF) < level && int(p & 0xFF) < level;
            }
        return count;
    }

    // Stands in for the desktop's dialogs. A test sets chosenPath before the action that asks, and
    // reads the questions back from fileRequests. An empty path plays the cancelled dialog.
    ui_test::ScopedScriptedBoxes boxes;
    fs::path root;
    // The IDs whose user rows TearDown removes.
    std::vector<std::string> installed;
};

} // namespace

TEST_F(AppsPackagePagesWindowTest, ExportOffersTheSignedInUsersIdleAppsThatAreNotInternal)
{
    // The rows vary the internal flag, the owner and the status. Status 0x100 and 0x300 are
    // expected to keep an app off the list, while 0x2 is not. The result is mine1, updatable,
    // mine2, in the order of installation.
    const struct {
        const char* id;
        bool internal;
        const char* userKey;
        int status;
        bool offered;
    } cases[] = {
        {"mine1", false, "anonymous", 0, true},
        {"internal", true, "anonymous", 0, false},
        {"theirs", false, "someone-else", 0, false},
        {"nobodys", false, nullptr, 0, false},
        {"installing", false, "anonymous", 0x100, false},
        {"exporting", false, "anonymous", 0x300, false},
        {"updatable", false, "anonymous", 0x2, true},
        {"mine2", false, "anonymous", 0, true},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        App* app = install(c.id, "1", c.userKey);
        app->setInternal(c.internal);
        app->setStatus(c.status);
        // A mark left on the app by an earlier tab.
        app->setAttribute(selectedKey, UValue(true));
        if (c.offered)
            expected.push_back(c.id);
    }
    AppsExportView* view = openExport();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(rowIds(view->rows()), expected);
    // The apps went in marked, so these checks show that opening the tab cleared the marks, not
    // merely that nothing was set.
    for (AppsExportItemView* row : view->rows()) {
        EXPECT_FALSE(selected(row->getApp())) << row->getAppId().str();
        ASSERT_NE(row->getCheckBox(), nullptr);
        EXPECT_FALSE(row->getCheckBox()->isChecked());
    }
    // The shell stores true; the box shows it.
    auto* include = child<UCheckBox>(view, "IncludeAppData");
    ASSERT_NE(include, nullptr);
    EXPECT_TRUE(include->isChecked());
}

TEST_F(AppsPackagePagesWindowTest, ExportWritesExactlyTheTickedRowsOfItsOwnTab)
{
    install("alpha");
    App* beta = install("beta");
    install("gamma");
    App* theirs = install("theirs", "1", "someone-else");
    App* busy = install("busy");
    AppsExportView* view = openExport();
    ASSERT_NE(view, nullptr);
    // The clicks below go by row index, so the order is fixed first: 0 is alpha, 1 is beta and 3
    // is busy.
    ASSERT_EQ(rowIds(view->rows()), (std::vector<std::string> {"alpha", "beta", "gamma", "busy"}));
    // Marks that no row of this tab set, and a ticked app that got busy.
    theirs->setAttribute(selectedKey, UValue(true));
    clickOn(view->rows()[0]->getCheckBox());
    clickOn(view->rows()[1]->getCheckBox());
    clickOn(view->rows()[3]->getCheckBox());
    EXPECT_TRUE(selected(beta));
    EXPECT_TRUE(selected(busy));
    // The app was idle when it was ticked and changes only now, so the export itself has to look
    // at the status again. Of the three ticked apps only alpha and beta may reach the package.
    busy->setStatus(0x300);

    // The path has no extension, and the file is looked for as picked.vpk below.
    const fs::path package = root / "picked";
    boxes.scripted->chosenPath = test_files::u(package);
    clickOn(child<UShape>(view, "export"));
    ASSERT_EQ(boxes.scripted->fileRequests.size(), 1u);
    EXPECT_EQ(boxes.scripted->fileRequests[0].defaultExtension, UString("vpk"));
    ASSERT_TRUE(tabGone<AppsExportView>());
    ASSERT_TRUE(mainBoxSays("The selected app(s) export succeeded."));

    const fs::path written = root / "picked.vpk";
    std::vector<ManifestAppInfo> listed;
    ASSERT_TRUE(parseManifest(UString(zipText(written, "MANIFEST.xml")), listed));
    // A set is compared because the manifest lists the apps in the order their exports finished,
    // which is not fixed.
    std::set<std::string> ids;
    for (const ManifestAppInfo& entry : listed)
        ids.insert(entry.id.str());
    EXPECT_EQ(ids, (std::set<std::string> {"alpha", "beta"}));
    // The tab took its marks away with it; another user's stay theirs.
    EXPECT_FALSE(selected(beta));
    EXPECT_FALSE(selected(manager()->findApp(UString("alpha"))));
    EXPECT_TRUE(selected(theirs));
}

// A user in the next file dialog: once it shows, types the text on the
// keyboard of the X server and presses Return right after it. A dialog that
// is still open a while later is cancelled and counts as having stayed.
class DialogTyper {
public:
    explicit DialogTyper(std::string text)
        : m_text(std::move(text))
    {
        // The timer runs on the default main context, so it also fires while a dialog runs its own
        // loop inside the click that opened it. It looks every 20 milliseconds and holds the
        // address of this object.
        m_source = g_timeout_add(20, &DialogTyper::poll, this);
    }
    ~DialogTyper()
    {
        // poll() may have ended the timer by itself already. Looking the source up first avoids
        // destroying one that no longer exists.
        if (GSource* source = g_main_context_find_source_by_id(nullptr, m_source))
            g_source_destroy(source);
    }
    // A copy would carry the same source ID and end the original's timer when it is destroyed.
    DialogTyper(const DialogTyper&) = delete;
    DialogTyper& operator=(const DialogTyper&) = delete;

    bool seen = false;
    bool presented = false;
    bool typed = false;
    bool stayed = false;
    // Filled only together with stayed, to tell in the failure message what the dialog held and
    // which widget had the focus.
    std::string nameAtEnd, focusAtEnd;

private:
    // One step of the typist. It waits for a mapped dialog, then for its keyboard focus, types
    // once, and then waits for the dialog to go. Each call does at most one of these and returns,
    // so the dialog's loop keeps running in between.
    static gboolean poll(gpointer data)
    {
        auto* self = static_cast<DialogTyper*>(data);
        GtkWidget* dialog = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data)))
                dialog = GTK_WIDGET(item->data);
        // The list belongs to the caller but its windows do not, so only the list is freed.
        g_list_free(windows);
        // Without a dialog there are two cases. Before the typing it has not opened yet, and the
        // timer goes on. After it the dialog has closed as hoped, and the timer ends.
        if (!dialog)
            return self->typed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
        const auto now = std::chrono::steady_clock::now();
        // m_since serves two waits: first from the moment the dialog was seen, later from the
        // moment the text was typed.
        if (!self->seen) {
            self->seen = true;
            self->m_since = now;
        }
        if (!self->typed) {
            // The dialog takes the keyboard once it is shown (a window
            // manager gives it, else the user's click; here it is asked for);
            // one that never does is closed after a while, untyped.
            if (!gtk_window_has_toplevel_focus(GTK_WINDOW(dialog))) {
                // Counted from the first sight, the focus is asked for once after one second, and
                // the dialog is cancelled after ten. In the second case typed stays false, so the
                // test's wait fails.
                if (now - self->m_since > std::chrono::seconds(1) && !self->presented) {
                    self->presented = true;
                    gtk_window_present(GTK_WINDOW(dialog));
                }
                if (now - self->m_since > std::chrono::seconds(10)) {
                    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                    return G_SOURCE_REMOVE;
                }
                return G_SOURCE_CONTINUE;
            }
            // Return right after the name, as a quick typist presses it.
            ui_test::xTypeText(display, self->m_text + "\n");
            self->typed = true;
            // The clock is read afresh, since typing takes time itself and the five seconds below
            // are to count from the last key.
            self->m_since = std::chrono::steady_clock::now();
            return G_SOURCE_CONTINUE;
        }

        if (std::chrono::steady_clock::now() - self->m_since < std::chrono::seconds(5))
            return G_SOURCE_CONTINUE;
        self->stayed = true;
        if (gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog))) {
            self->nameAtEnd = name;
            g_free(name);
        }
        if (GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog)))
            self->focusAtEnd = G_OBJECT_TYPE_NAME(focus);
        // Cancelling ends the dialog, so that the test goes on to report the failure and does not
        // hang in the dialog.
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        return G_SOURCE_REMOVE;
    }

    std::string m_text;
    guint m_source = 0;
    std::chrono::steady_clock::time_point m_since;
};

TEST_F(AppsPackagePagesWindowTest, ThePagesSaveDialogSavesOnTheReturnKey)
{
    install("alpha");
    AppsExportView* view = openExport();
    ASSERT_NE(view, nullptr);
    clickOn(view->rows()[0]->getCheckBox());
    // The desktop's own dialog, answered on the keyboard.
    uptr<UBoxBackend> scripted = UBoxBackend::install(std::make_unique<GtkBoxBackend>());
    const fs::path package = root / "typed";
    // The typer has to exist before the button is pressed, because the dialog may hold the loop
    // until it is answered. It types the full path, so the folder the dialog opens in does not
    // matter.
    DialogTyper typer(package.string());
    // The page's "Export" pressed with the X server's pointer.
    UShape* button = child<UShape>(view, "export");
    ASSERT_NE(button, nullptr);
    const URect r = button->toWindowRect(button->getRect());
    // The middle of the button, moved from window to screen coordinates because the X pointer
    // works in the latter. A button from 100 to 180 is pressed at 140.
    const UPoint at = view->getWindow()->clientToScreen(UPoint {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    ui_test::xPointerMove(at.x, at.y);
    ui_test::xSettle();
    ui_test::xPointerButton(true);
    ui_test::xPointerButton(false);
    // This wait runs the loop in which the click arrives, the dialog opens and the package is
    // written. The file may exist before it is complete; the success box at the end tells that the
    // export finished.
    EXPECT_TRUE(pumpUntil([&] { return typer.typed && fs::exists(root / "typed.vpk"); }, 20000));
    EXPECT_FALSE(typer.stayed) << "Return left the dialog open with \"" << typer.nameAtEnd << "\" in "
                               << typer.focusAtEnd;
    // The scripted backend was in this test's hands while the GTK one served. It goes back before
    // the fixture's boxes are taken down.
    UBoxBackend::install(std::move(scripted));
    EXPECT_TRUE(mainBoxSays("The selected app(s) export succeeded."));
}

TEST_F(AppsPackagePagesWindowTest, NothingTickedOrTheDialogCancelledKeepsTheTabAndStartsNothing)
{
    install("alpha");
    AppsExportView* view = openExport();
    ASSERT_NE(view, nullptr);
    // With no row ticked the page has to stop before the file question, which the empty list of
    // requests shows.
    clickOn(child<UShape>(view, "export"));
    // The box is shown at once, in the tab's window.
    EXPECT_EQ(pageBox(view), "Please select one or more apps to export!");
    EXPECT_TRUE(boxes.scripted->fileRequests.empty());

    clickOn(view->rows()[0]->getCheckBox());
    boxes.scripted->chosenPath = UString();
    clickOn(child<UShape>(view, "export"));
    EXPECT_EQ(boxes.scripted->fileRequests.size(), 1u);
    pumpPending();
    // The same view is still shown and the mark is still set, so the user can try again without
    // ticking anew.
    EXPECT_EQ(shownView<AppsExportView>(), view);
    EXPECT_TRUE(selected(view->rows()[0]->getApp()));
    EXPECT_TRUE(app_test::waitForIdlePool());
    EXPECT_FALSE(fs::exists(root / ".vpk"));
}

TEST_F(AppsPackagePagesWindowTest, SelectAllPassesOverBusyRows)
{
    install("alpha");
    install("beta");
    AppsExportView* view = openExport();
    ASSERT_NE(view, nullptr);
    App* beta = manager()->findApp(UString("beta"));
    // Busy after the listing: its row was built before, so make a new list.
    beta->setStatus(0x100);
    std::vector<App*> list = {manager()->findApp(UString("alpha")), beta};
    // The event carries only the address of the list, so the vector has to live until the page has
    // handled it.
    view->onEvent(UString("refreshData"), UValue(static_cast<const void*>(&list)));
    pumpPending();
    ASSERT_EQ(view->rows().size(), 2u);
    EXPECT_TRUE(view->rows()[1]->getCheckBox()->isDisabled());
    view->selectAll(true);
    EXPECT_TRUE(selected(list[0]));
    EXPECT_FALSE(selected(beta));
    view->selectAll(false);
    EXPECT_FALSE(selected(list[0]));
}

TEST_F(AppsPackagePagesWindowTest, ThePackageHoldsTheFoldersWithOrWithoutAppData)
{
    // Without app data the data folder is left out, and a client.esc is expected beside each
    // app.esc. The names are in the sorted order that zipEntries() returns.
    const struct {
        const char* name;
        bool includeAppData;
        std::vector<std::string> entries;
    } cases[] = {
        {"with", true,
         {"MANIFEST.xml", "apps/alpha/app.esc", "apps/alpha/data/readme.txt", "apps/beta/app.esc",
          "apps/beta/data/readme.txt"}},
        {"without", false,
         {"MANIFEST.xml", "apps/alpha/app.esc", "apps/alpha/client.esc", "apps/beta/app.esc", "apps/beta/client.esc"}},
    };
    install("alpha");
    install("beta");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearMainBox();
        const fs::path package = root / (std::string(c.name) + ".vpk");
        exportTicked({"alpha", "beta"}, package, c.includeAppData);
        std::vector<std::string> files;
        // Entries that end in a slash are folders. They are left out so that only the files are
        // compared.
        for (const std::string& name : zipEntries(package))
            if (name.back() != '/')
                files.push_back(name);
        EXPECT_EQ(files, c.entries);
        const std::string manifest = zipText(package, "MANIFEST.xml");
        EXPECT_NE(manifest.find("standalone=\"yes\""), std::string::npos);
        EXPECT_NE(manifest.find("<id>alpha</id>"), std::string::npos);
    }
}

TEST_F(AppsPackagePagesWindowTest, AnExportThatFailsEndsInTheFailureBoxAfterTheTabClosed)
{
    install("alpha");
    // A plain file stands where the package's folder would have to be, so nothing can be created
    // at file/x.vpk, whatever rights the test runs with.
    test_files::writeBytes(root / "file", "a file, not a folder");
    AppsExportView* view = openExport();
    ASSERT_NE(view, nullptr);
    clickOn(view->rows()[0]->getCheckBox());
    boxes.scripted->chosenPath = test_files::u(root / "file" / "x.vpk");
    // The action is called directly and not through a click, so no pass of the loop comes between
    // it and the check that the tab is still there.
    UController* page = view->getController(false);
    page->execAction(UString("export"));
    // The tab closes on a later pass of the loop, not inside the action.
    EXPECT_EQ(shownView<AppsExportView>(), view);
    ASSERT_TRUE(tabGone<AppsExportView>());
    EXPECT_TRUE(mainBoxSays("Export failed"));
}

TEST_F(AppsPackagePagesWindowTest, ImportRowsTellEachAppsStateAsThePagePaintsThem)
{
    // The version given here is the installed one, the manifest below holds the offered one. From
    // 1 to 2 reads "Upgrade", while 2 against 2 and 3 against 2 read "Added". A different category
    // or another owner makes the same version 1 read "+ Add".
    install("newer", "1");
    install("equal", "2");
    install("older", "3")->setStatus(0x2 | 0x8);    // the service offers an update, by hand
    install("other-category", "1", "anonymous", "Games");
    install("theirs", "1", "someone-else");
    install("installing", "1")->setStatus(0x100);
    install("removing", "1")->setStatus(0x200 | 0x2 | 0x8);
    // The logos cover a plain file name, a path that climbs out, an absolute path and a web
    // address; only the first is expected to give an icon. The entry "fresh" has no name and shows
    // its ID.
    const std::vector<Entry> entries = {
        {"fresh", "", "1", "logo.png"},
        {"newer", "Newer", "2", "../../x"},
        {"equal", "Equal", "2", "/etc/passwd"},
        {"older", "Older", "2", "http://127.0.0.1:1/x.png"},
        {"other-category", "Cat", "1", ""},
        {"theirs", "Theirs", "1", ""},
        {"installing", "Inst", "9", ""},
        {"removing", "Rem", "9", ""},
        {"../up", "Up", "1", ""},
    };
    const fs::path package = root / "states.vpk";
    // The ZIP holds nothing but the manifest, so the rows, and the icon path of "fresh" too, come
    // from the manifest's text alone.
    ASSERT_TRUE(install_test::writeZip(package, {{"MANIFEST.xml", manifestOf(entries)}}));
    AppsImportView* view = openImport(package);
    ASSERT_NE(view, nullptr);

    const struct {
        const char* id;
        const char* name;
        const char* text;
        bool disabled;
        bool iconSet;
    } expected[] = {
        {"fresh", "fresh", "+ Add", false, true},
        {"newer", "Newer", "Upgrade", false, false},
        {"equal", "Equal", "Added", true, false},
        {"older", "Older", "Added", true, false},
        {"other-category", "Cat", "+ Add", false, false},
        {"theirs", "Theirs", "+ Add", false, false},
        {"installing", "Inst", "Installing", true, false},
        {"removing", "Rem", "Removing...", true, false},
    };
    // Nine entries make eight rows: the one whose ID is "../up" is expected to get none.
    ASSERT_EQ(view->rows().size(), std::size(expected));
    const UString importFolder = getImportFolder(test_files::u(package));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.id);
        AppsImportItemView* row = view->rows()[i];
        App* app = row->getApp();
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->getId(), UString(e.id));
        // The row shows the package's entry, not the installed app.
        EXPECT_NE(app, manager()->findApp(UString(e.id)));
        EXPECT_EQ(app->getLocalizedName(), UString(e.name));
        const UString icon = app->getIcon();
        if (e.iconSet)
            EXPECT_EQ(icon, importFolder + "/apps/fresh/logo.png");
        else
            EXPECT_TRUE(icon.isEmpty()) << icon.str();
        ASSERT_NE(row->getCheckBox(), nullptr);
        EXPECT_EQ(ULocalization::tr(row->getCheckBox()->getText()).str(), e.text);
        EXPECT_EQ(row->isDisabled(), e.disabled);
        EXPECT_EQ(row->getIcon()->getBright(), e.disabled ? 80 : 100);
        // The state is painted: the label's text shows dark on the rows the
        // page has room for.
        UShape* label = row->getCheckBox()->getLabel();
        ASSERT_NE(label, nullptr);
        // The pixels are read from the screen, so a label outside the view has none to count. Rows
        // that end within 60 pixels of the page's bottom are passed over.
        if (label->toWindowRect(label->getRect()).bottom < view->toWindowRect(view->getRect()).bottom - 60) {
            EXPECT_GT(darkPixels(label, 140), 0);
        }
    }
    // Only the enabled rows are ticked.
    view->selectAll(true);
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(selected(view->rows()[i]->getApp()), !expected[i].disabled) << expected[i].id;
    view->selectAll(false);
    for (AppsImportItemView* row : view->rows())
        EXPECT_FALSE(selected(row->getApp()));
}

TEST_F(AppsPackagePagesWindowTest, ALongPackageMakesItsRowsAsTheyComeIntoViewAndSelectAllReachesEveryApp)
{
    // Longer than the tallest list the scroll view lays out by default.
    constexpr int count = 450;
    install("app7", "1");     // the user's, same version: "Added", disabled
    install("app440", "1");   // the user's, older: "Upgrade"
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({"app" + std::to_string(i), "App " + std::to_string(i), i == 440 ? "2" : "1", ""});
    const fs::path package = root / "long.vpk";
    ASSERT_TRUE(install_test::writeZip(package, {{"MANIFEST.xml", manifestOf(entries)}}));
    AppsImportView* view = openImport(package);
    ASSERT_NE(view, nullptr);
    apps_package_page::RowScrollView* list = view->rowList();
    ASSERT_NE(list, nullptr);

    // Every app is listed; rows exist for the first ones, down past the
    // viewport's bottom, and the scroll extent is already the whole list's.
    ASSERT_EQ(view->listedApps().size(), size_t(count));
    // The bound is a whole number, 450 / 4 = 112, so between 3 and 111 rows may have been made at
    // this point.
    const size_t made = view->rows().size();
    EXPECT_GT(made, 2u);
    EXPECT_LT(made, size_t(count) / 4);
    for (size_t i = 0; i < made; ++i)
        EXPECT_EQ(view->rows()[i]->getApp(), view->listedApps()[i]);
    // The last row made has to reach the bottom of the viewport, or the user would see a gap where
    // rows are still to come.
    const URect last = view->rows().back()->toWindowRect(view->rows().back()->getRect());
    EXPECT_GE(last.bottom, list->toWindowRect(list->getRect()).bottom);
    const int32_t extent = list->getContentSize().height;

    // Select All marks the apps whose rows are still to come, as their rows
    // would be marked: the added app stays unmarked.
    view->selectAll(true);
    for (App* app : view->listedApps())
        EXPECT_EQ(selected(app), app->getId() != UString("app7")) << app->getId().str();

    // Scrolled to the end, the rows there are made before they show, ticked
    // as their apps are marked, the last one laid out as tall as the first.
    list->setVScrollPos(list->getMaxScroll());
    view->getWindow()->getRootGroup()->repaintNow();
    pumpPending();
    ASSERT_EQ(view->rows().size(), size_t(count));
    EXPECT_EQ(list->getContentSize().height, extent);
    for (AppsImportItemView* row : view->rows()) {
        ASSERT_NE(row->getCheckBox(), nullptr);
        EXPECT_EQ(row->getCheckBox()->isChecked(), row->getAppId() != UString("app7")) << row->getAppId().str();
    }
    // Rows follow the order of the manifest, so index 440 is app440, offered as version 2 against
    // the installed 1.
    AppsImportItemView* upgrade = view->rows()[440];
    EXPECT_EQ(ULocalization::tr(upgrade->getCheckBox()->getText()).str(), "Upgrade");
    const URect first = view->rows().front()->getRect();
    const URect end = view->rows().back()->getRect();
    EXPECT_EQ(end.height(), first.height());
    EXPECT_GT(end.top, view->rows()[count - 2]->getRect().top);
    UShape* label = view->rows().back()->getCheckBox()->getLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_GT(darkPixels(label, 140), 0);

    view->selectAll(false);
    for (App* app : view->listedApps())
        EXPECT_FALSE(selected(app)) << app->getId().str();
}

TEST_F(AppsPackagePagesWindowTest, APackageWithoutAppsOrNoZipListsNothing)
{
    const struct {
        const char* name;
        std::string bytes;    // empty: a ZIP with an empty manifest
    } cases[] = {
        {"empty.vpk", ""},
        {"notes.vpk", "just some notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path package = root / c.name;
        if (c.bytes.empty())
            ASSERT_TRUE(install_test::writeZip(package, {{"MANIFEST.xml", manifestOf({})}}));
        else
            test_files::writeBytes(package, c.bytes);
        AppsImportView* view = openImport(package);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->rows().empty());
        clickOn(child<UShape>(view, "import"));
        EXPECT_EQ(pageBox(view), "Please select one or more apps to import!");
        // The tab is closed by hand, since nothing was imported that would close it. The next
        // round could otherwise find this round's view.
        wnd->tabManager->closeTab(UString("Native#AppsImportController"));
        ASSERT_TRUE(tabGone<AppsImportView>());
    }
}

TEST_F(AppsPackagePagesWindowTest, AnExportedAppThatWasRemovedComesBackThroughTheImport)
{
    install("alpha");
    install("beta");
    const fs::path package = root / "two.vpk";
    exportTicked({"alpha", "beta"}, package, true);
    // Only beta is removed, and its user row has to go with it. Alpha stays as the case that must
    // not be imported again.
    ASSERT_TRUE(manager()->removeApp(UString("beta")));
    EXPECT_FALSE(AppManager::isUserApp(UString("beta")));

    AppsImportView* view = openImport(package);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->rows().size(), 2u);
    std::map<std::string, std::string> texts;
    for (AppsImportItemView* row : view->rows())
        texts[row->getAppId().str()] = ULocalization::tr(row->getCheckBox()->getText()).str();
    EXPECT_EQ(texts, (std::map<std::string, std::string> {{"alpha", "Added"}, {"beta", "+ Add"}}));

    clearMainBox();
    for (AppsImportItemView* row : view->rows())
        clickOn(row->getCheckBox());    // the added row does not take it
    // The manifest lists the apps in the order their exports finished.
    for (AppsImportItemView* row : view->rows())
        EXPECT_EQ(selected(row->getApp()), row->getAppId() == "beta") << row->getAppId().str();
    clickOn(child<UShape>(view, "import"));
    ASSERT_TRUE(tabGone<AppsImportView>());
    ASSERT_TRUE(mainBoxSays("import app success!"));
    EXPECT_TRUE(AppManager::isUserApp(UString("beta")));
    ASSERT_NE(manager()->findApp(UString("beta")), nullptr);
    // The package was written with app data, so the imported folder has to hold the readme with
    // the text install() gave it.
    EXPECT_EQ(test_files::readBytes(fs::path(AppManager::getAppsPath().str()) / "beta" / "data" / "readme.txt"),
              "data of beta");
}

TEST_F(AppsPackagePagesWindowTest, APackageExportedByOneUserIsOfferedToAnotherAsNew)
{
    install("alpha");
    install("beta");
    const fs::path package = root / "shared.vpk";
    exportTicked({"alpha", "beta"}, package, false);

    // The user changes after the export. Both apps are still installed in version 1 but belong to
    // "anonymous", so the rows have to go by the owner and not by what is installed.
    ASSERT_TRUE(signInToStandIn(peer));
    ASSERT_NE(getUserFolderName(), UString("anonymous"));
    AppsImportView* view = openImport(package);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->rows().size(), 2u);
    for (AppsImportItemView* row : view->rows()) {
        EXPECT_EQ(ULocalization::tr(row->getCheckBox()->getText()).str(), "+ Add") << row->getAppId().str();
        EXPECT_FALSE(row->isDisabled());
    }
    clearMainBox();
    view->selectAll(true);
    clickOn(child<UShape>(view, "import"));
    ASSERT_TRUE(tabGone<AppsImportView>());
    ASSERT_TRUE(mainBoxSays("import app success!"));
    EXPECT_TRUE(AppManager::isUserApp(UString("alpha")));
    EXPECT_TRUE(AppManager::isUserApp(UString("beta")));
    // The import adds a row for the new user and must leave the first user's in place.
    EXPECT_TRUE(UserAppManager::getInstance()->isUserApp(UString("alpha"), UString("anonymous")));
}

TEST_F(AppsPackagePagesWindowTest, EveryImportThatFailsEndsInTheFailureBox)
{
    // In the first case the manifest lists "solo" but the package has no files for it. In the
    // second the package is whole when the page reads it and is overwritten before the import
    // runs, so the row appears and only the unpacking fails.
    const struct {
        const char* name;
        bool spoilPackage;    // the file is no ZIP any more when the import runs
        bool withDescriptor;
    } cases[] = {
        {"an app the package cannot install", false, false},
        {"a package that cannot be unpacked", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path package = root / (std::string(c.spoilPackage ? "spoilt" : "hollow") + ".vpk");
        std::vector<std::pair<std::string, std::string>> files = {{"MANIFEST.xml", manifestOf({{"solo", "Solo", "1", ""}})}};
        if (c.withDescriptor)
            files.push_back({"apps/solo/app.esc", catalogue_test::descriptor("solo")});
        ASSERT_TRUE(install_test::writeZip(package, files));
        AppsImportView* view = openImport(package);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->rows().size(), 1u);
        if (c.spoilPackage)
            test_files::writeBytes(package, "no longer a zip");
        clearMainBox();
        view->selectAll(true);
        clickOn(child<UShape>(view, "import"));
        ASSERT_TRUE(tabGone<AppsImportView>());
        EXPECT_TRUE(mainBoxSays("import app failed!"));
        // The pool has to be idle before the next check, as work still running could add the
        // user's app after it was looked for.
        EXPECT_TRUE(app_test::waitForIdlePool());
        EXPECT_FALSE(AppManager::isUserApp(UString("solo")));
    }
}
