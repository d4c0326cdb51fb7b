// What the user made on the home page across restarts: sequences of drags
// onto tiles and out of groups, drops inside a group, renames and sorts,
// each run a process of its own (this test program again) with the real grid
// in a window of its own X server, sharing one work folder. Between the runs
// the files are read back, and some runs end as a crash or a failing disk
// leaves them: killed between the order file's save and the group file's, or
// with a group file that cannot be read. Every run must show what the last
// one left, and no run may hide an app.
#include "WorkspaceTestSupport.h"

#include "AppGroupView.h"
#include "AppSubGroupView.h"
#include "MainView.h"
#include "UEdit.h"
#include "UImage.h"
#include "UXmlDocument.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

extern char** environ;

using namespace workspace_test;

namespace {

namespace fs = std::filesystem;

// Set in a run's process: the shared work folder, which holds the run's
// steps ("steps.txt") and gets its report ("report.txt").
const char* const runFolderVariable = "ORVEX_ARRANGEMENT_RUN";

// The apps of every run, with the categories their groups are named after.
const std::pair<const char*, const char*> apps[] = {
    {"portal", "LIGHT"}, {"wiki", "LIGHT"}, {"ledger", "LIGHT"},
    {"orders", "GREEN"}, {"stock", "GREEN"}, {"shipping", "JAVA"},
};

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// What the two files say, as one text per app: "id" for a tile of its own,
// "id@group:name" for a grouped one (name: the group file's name of the group
// that lists the app, "-" when none does).
std::map<std::string, std::string> filesSay(const fs::path& folder)
{
    std::map<std::string, std::string> said;
    std::map<std::string, std::string> groupOf;
    uptr<UXmlDocument> groups = UXmlDocument::create();
    if (groups->parse(UString(test_files::readBytes(folder / "appgroup.xml")))) {
        if (uptr<std::vector<UXmlNode*>> list = groups->getRoot(false)->getChildren(UString("*"))) {
            for (UXmlNode* group : *list) {
                const std::string id = group->getChildText(UString("groupid")).toString().str();
                const std::string name = group->getChildText(UString("name")).toString().str();
                if (uptr<std::vector<UXmlNode*>> members = group->getChildren(UString("*")))
                    for (UXmlNode* member : *members)
                        if (member->getName().startsWith(UString("AppOrder_")))
                            groupOf[member->getChildText(UString("id")).toString().str()] = id + ":" + name;
            }
        }
    }
    uptr<UXmlDocument> orders = UXmlDocument::create();
    if (!orders->parse(UString(test_files::readBytes(folder / "apporder.xml"))))
        return said;
    if (uptr<std::vector<UXmlNode*>> list = orders->getRoot(false)->getChildren(UString("*"))) {
        for (UXmlNode* entry : *list) {
            const std::string id = entry->getChildText(UString("id")).toString().str();
            const std::string group = entry->getChildText(UString("groupid")).toString().str();
            const auto found = groupOf.find(id);
            if (group == "0")
                said[id] = found == groupOf.end() ? id : id + "@" + found->second + "(not in its entry)";
            else
                said[id] = id + "@" + (found == groupOf.end() ? "-" : found->second);
        }
    }
    return said;
}

class ArrangementRestartsWindowTest : public WindowFixture {
protected:
    // --- One run, in its own process ---

    void showHome()
    {
        home = new MainView(nullptr);
        home->setBounds(URect(0, 0, 800, 600));
        wnd.getRootGroup()->addChild(home);
        // The main controller's events reach the home view, as in the program.
        root.setEventHandler([this](UController*, const UString& name, const UValue& value) {
            return home->onEvent(name, value);
        });
        wnd.getRootGroup()->relayout();
        // As at "loadApps_OK": the grid rebuilds the store from the files.
        home->getAppsPage()->reloadPages();
        settle();
    }
    std::vector<UShape*> tiles()
    {
        std::vector<UShape*> out;
        AppsPageView* grid = home->getAppsPage();
        EXPECT_EQ(grid->getPageCount(), 1);
        grid->validatePage(0);
        auto* page = dynamic_cast<UGroup*>(grid->getPage(0));
        for (int i = 0; page && i < page->getChildCount(); ++i)
            if (page->getChild(i)->getID() != "ADD_APP")
                out.push_back(page->getChild(i));
        return out;
    }
    // The grid as the user sees it: "id" per app tile, "[name:id,id]" per
    // group tile with its members in their order.
    std::string picture()
    {
        std::string out;
        for (UShape* tile : tiles()) {
            if (!out.empty())
                out += " ";
            if (auto* app = dynamic_cast<AppView*>(tile)) {
                out += app->getAppId().str();
                continue;
            }
            auto* groupTile = dynamic_cast<AppGroupView*>(tile);
            AppGroupInfoPtr group = groupTile ? AppOrderStore::getInstance()->getGroup(groupTile->getGroupId()) : nullptr;
            out += "[" + (group ? group->name.str() : std::string("?")) + ":";
            std::string members;
            if (group)
                group->forEachApp([&](const OrderInfoPtr& member) {
                    members += (members.empty() ? "" : ",") + member->id.str();
                    return true;
                });
            out += members + "]";
        }
        return out;
    }
    // The app's own tile, or the tile of the group it is in.
    UShape* tileOf(const std::string& id)
    {
        for (UShape* tile : tiles()) {
            if (auto* app = dynamic_cast<AppView*>(tile); app && app->getAppId().str() == id)
                return tile;
            if (auto* groupTile = dynamic_cast<AppGroupView*>(tile))
                if (AppGroupInfoPtr group = AppOrderStore::getInstance()->getGroup(groupTile->getGroupId())) {
                    bool member = false;
                    group->forEachApp([&](const OrderInfoPtr& m) {
                        member = m->id.str() == id;
                        return !member;
                    });
                    if (member)
                        return tile;
                }
        }
        ADD_FAILURE() << "no tile shows " << id;
        return nullptr;
    }
    static UPoint centreOf(UShape* shape)
    {
        const URect r = shape->toWindowRect(shape->getRect());
        return UPoint {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    UPoint iconOf(UShape* tile)
    {
        if (auto* app = dynamic_cast<AppView*>(tile))
            return centreOf(app->getIcon());
        return centreOf(tile);
    }
    // Drags the app's tile so that its left edge lands `offset` px right of
    // the other tile's left edge, in its row: -10 drops onto it, 60 beside it.
    void dragBy(const std::string& id, UShape* target, int offset)
    {
        UShape* tile = tileOf(id);
        ASSERT_TRUE(tile && target && dynamic_cast<AppView*>(tile)) << id << " has no tile of its own";
        const URect t = target->getRect();
        // The dragged tile is centred on the pointer, its page taken to start
        // 210 px below the window's top.
        const UPoint to {t.left + offset + 114 / 2, t.top + 104 / 2 + 210};
        const UPoint from = iconOf(tile);
        xDrag({from, UPoint {from.x + 10, from.y + 10}, to});
    }
    AppSubGroupView* openGroupOf(const std::string& id)
    {
        UShape* tile = tileOf(id);
        if (!dynamic_cast<AppGroupView*>(tile)) {
            ADD_FAILURE() << id << " is in no group";
            return nullptr;
        }
        const UPoint p = centreOf(tile);
        input.move(p.x, p.y);
        input.press(p.x, p.y);
        input.release(p.x, p.y);
        settle();
        return home->getSubGroupView();
    }
    AppView* memberTile(AppSubGroupView* opened, const std::string& id)
    {
        for (const auto& [key, item] : opened->getItemCache())
            if (auto* tile = dynamic_cast<AppView*>(item); tile && tile->getAppId().str() == id)
                return tile;
        ADD_FAILURE() << "the opened group shows no " << id;
        return nullptr;
    }
    void closeGroup()
    {
        home->onEvent(UString("closeGroupView"), UValue::null());
        settle();
    }

    // One step of the run's steps file.
    void act(const std::vector<std::string>& step)
    {
        const std::string& verb = step[0];
        if (verb == "onto" || verb == "beside") {
            dragBy(step[1], tileOf(step[2]), verb == "onto" ? -10 : 60);
        } else if (verb == "out" || verb == "behind") {
            AppSubGroupView* opened = openGroupOf(step[1]);
            ASSERT_NE(opened, nullptr);
            AppView* dragged = memberTile(opened, step[1]);
            ASSERT_NE(dragged, nullptr);
            const UPoint from = centreOf(dragged->getIcon());
            UPoint to;
            if (verb == "out") {
                // Left of the panel: the tile's centre left of the group's view.
                const UPoint origin = opened->getWindowOrigin();
                to = UPoint {origin.x - 40, origin.y + 80};
            } else {
                AppView* other = memberTile(opened, step[2]);
                ASSERT_NE(other, nullptr);
                const UPoint o = centreOf(other->getIcon());
                to = UPoint {o.x + 30, o.y};
            }
            xDrag({from, UPoint {from.x + 10, from.y + 10}, to});
            closeGroup();
        } else if (verb == "rename") {
            // The tile's menu item, then the name typed into its edit.
            auto* groupTile = dynamic_cast<AppGroupView*>(tileOf(step[1]));
            ASSERT_NE(groupTile, nullptr);
            ASSERT_EQ(groupTile->getController(false)->execAction(UString("AppRename")), 1);
            auto* edit = dynamic_cast<UEdit*>(groupTile->findChild(UString("UEdit"), true));
            ASSERT_NE(edit, nullptr);
            ASSERT_TRUE(ui_test::pumpUntil([&] { return edit->isEditing(); }));
            edit->setText(UString(step[2]));
            edit->endEdit(false);
            ASSERT_TRUE(ui_test::pumpUntil([&] { return !groupTile->findChild(UString("UEdit"), true); }));
        } else if (verb == "sort") {
            // The grid's menu item: by name or by type.
            home->getAppsPage()->getController(true)->execAction(UString(step[1] == "name" ? "SortByName"
                                                                                           : "SortByType"));
            settle();
        } else if (verb == "groupsort") {
            AppSubGroupView* opened = openGroupOf(step[1]);
            ASSERT_NE(opened, nullptr);
            opened->getController(false)->execAction(UString(step[2] == "name" ? "SortByName" : "SortByType"));
            settle();
            closeGroup();
        } else {
            FAIL() << "no such step: " << verb;
        }
    }

    void runOnce(const fs::path& folder)
    {
        const UString ownFolder = AppContext::getInstance(true)->getWorkPath();
        AppContext::getInstance(true)->setWorkPath(test_files::u(folder));
        for (const auto& [id, category] : apps)
            listExe(id, id)->setCategory(UString(category));
        std::ofstream report(folder / "report.txt");
        showHome();
        report << "start " << picture() << "\n";
        std::ifstream steps(folder / "steps.txt");
        for (std::string line; std::getline(steps, line);) {
            if (words(line).empty())
                continue;
            act(words(line));
            report << "after " << line << ": " << picture() << "\n";
            if (HasFatalFailure())
                break;
        }
        report << "end " << picture() << "\n";
        report.close();
        wnd.getRootGroup()->removeAllChildren(true);
        settle();
        // The fixture's own folder again, whose files the fixture clears.
        AppContext::getInstance(true)->setWorkPath(ownFolder);
    }

    // --- The sequence, in the test's process ---

    // Runs this test once more in a process of its own on the folder; false
    // when that run failed. Its report's lines by their first word.
    bool run(const fs::path& folder, const std::vector<std::string>& steps, std::map<std::string, std::string>& report)
    {
        std::ofstream(folder / "steps.txt") << [&] {
            std::string text;
            for (const std::string& step : steps)
                text += step + "\n";
            return text;
        }();
        fs::remove(folder / "report.txt");
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string self = fs::read_symlink("/proc/self/exe").string();
        std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("DISPLAY=", 0) != 0)
                env.emplace_back(*e);
        env.push_back(std::string(runFolderVariable) + "=" + folder.string());
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {self.data(), filter.data(), nullptr};
        // The run starts in the folder (this process's own folder may be gone).
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        const std::string log = (folder / "run.log").string();
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return false;
        int status = 0;
        waitpid(pid, &status, 0);
        report.clear();
        std::istringstream lines(test_files::readBytes(folder / "report.txt"));
        for (std::string line; std::getline(lines, line);) {
            const size_t blank = line.find(' ');
            report[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
        }
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            ADD_FAILURE() << "the run failed; its report:\n" << test_files::readBytes(folder / "report.txt") << "its output:\n"
                          << test_files::readBytes(folder / "run.log");
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The apps of the picture, every tile's and every group's; or only those
    // shown in a group.
    static std::multiset<std::string> appsIn(const std::string& picture, bool groupedOnly = false)
    {
        std::multiset<std::string> out;
        std::string id;
        bool inGroup = false;
        for (const char c : picture + " ") {
            if (c == '[' || c == ':') {
                inGroup = true;
                id.clear();
            } else if (c == ' ' || c == ',' || c == ']') {
                if (!id.empty() && (inGroup || !groupedOnly))
                    out.insert(id);
                id.clear();
                if (c == ']')
                    inGroup = false;
            } else {
                id += c;
            }
        }
        return out;
    }
    // The apps the order file puts in a group.
    static std::multiset<std::string> groupedByOrderFile(const fs::path& folder)
    {
        std::multiset<std::string> out;
        for (const auto& [id, text] : filesSay(folder))
            if (text.find('@') != std::string::npos && text.find("(not in its entry)") == std::string::npos)
                out.insert(id);
        return out;
    }

    MainView* home = nullptr;
};

TEST_F(ArrangementRestartsWindowTest, EveryRestartShowsWhatTheLastRunLeftAndNoAppIsHidden)
{
    if (const char* folder = std::getenv(runFolderVariable)) {
        runOnce(folder);
        return;
    }
    std::multiset<std::string> all;
    for (const auto& [id, category] : apps)
        all.insert(id);
    // What happens to the files after a run, before the next one starts.
    enum class After { Nothing, KilledBeforeTheGroupFile, GroupFileUnreadable };
    struct Run {
        std::vector<std::string> steps;
        After after = After::Nothing;
    };
    const struct {
        const char* what;
        std::vector<Run> runs;
    } sequences[] = {
        {"a group dissolved and made again, three restarts",
         {{{"onto orders stock", "out orders", "onto orders stock"}}, {}, {}, {}}},
        {"a group made, two restarts", {{{"onto ledger portal"}}, {}, {}}},
        {"groups grown, renamed, sorted and taken apart over four runs",
         {{{"onto wiki portal", "onto ledger wiki", "rename wiki Office", "onto stock orders"}},
          {{"behind portal ledger", "sort name", "groupsort orders type"}},
          {{"out wiki", "beside wiki shipping", "sort type", "rename stock Floor"}},
          {{"out stock", "onto shipping wiki"}},
          {}}},
        {"a run killed between its two saves",
         {{{"onto orders stock"}, After::KilledBeforeTheGroupFile},
          {{"onto ledger portal", "out orders"}, After::KilledBeforeTheGroupFile},
          {}}},
        {"a group file that cannot be read for one run",
         {{{"onto orders stock", "onto ledger portal"}, After::GroupFileUnreadable},
          {{"out orders", "sort name"}},
          {}}},
    };
    int n = 0;
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.what);
        // Beside the fixture's own work folder (the work folder is also the
        // current one).
        const fs::path folder = fs::path(AppContext::getInstance(true)->getWorkPath().str()).parent_path()
                                / ("sequence" + std::to_string(++n));
        fs::create_directories(folder);
        std::string expectedStart;    // what the next run must show first; empty before the first
        std::multiset<std::string> expectedGrouped;    // after a crash: the order file's groups
        std::string keptGroups;    // the group file's bytes while it cannot be read
        std::string keptLeft;      // what the run before the unreadable one left
        for (size_t r = 0; r < sequence.runs.size(); ++r) {
            SCOPED_TRACE("run " + std::to_string(r + 1));
            const Run& current = sequence.runs[r];
            const std::string groupsBefore = test_files::readBytes(folder / "appgroup.xml");
            const std::string ordersBefore = test_files::readBytes(folder / "apporder.xml");
            std::map<std::string, std::string> report;
            ASSERT_TRUE(run(folder, current.steps, report));
            EXPECT_EQ(appsIn(report["start"]), all) << report["start"];
            EXPECT_EQ(appsIn(report["end"]), all) << report["end"];
            if (!expectedStart.empty()) {
                EXPECT_EQ(report["start"], expectedStart) << "the restart shows another arrangement";
            }
            for (const std::string& id : expectedGrouped) {
                EXPECT_EQ(appsIn(report["start"], true).count(id), 1u) << id << " is not in its group: "
                                                                       << report["start"];
            }
            expectedGrouped.clear();
            if (!keptGroups.empty()) {
                // The run could not read the group file: it showed every app
                // (the order file's groups made again) and wrote neither file.
                EXPECT_EQ(test_files::readBytes(folder / "apporder.xml"), ordersBefore);
                EXPECT_TRUE(fs::is_directory(folder / "appgroup.xml"));
                EXPECT_FALSE(fs::exists(folder / "appgroup.xml.broken"));
                fs::remove_all(folder / "appgroup.xml");
                std::ofstream(folder / "appgroup.xml", std::ios::binary) << keptGroups;
                keptGroups.clear();
                expectedStart = keptLeft;
            } else {
                // The files say what the grid showed: every app once, each
                // grouped one listed by its group.
                const std::map<std::string, std::string> said = filesSay(folder);
                EXPECT_EQ(said.size(), all.size());
                for (const auto& [id, text] : said) {
                    EXPECT_EQ(text.find("(not in its entry)"), std::string::npos) << text;
                    EXPECT_EQ(text.find("@-"), std::string::npos) << text;
                }
                expectedStart = report["end"];
            }
            if (current.after == After::KilledBeforeTheGroupFile) {
                // The order file of this run's last save, the group file of the
                // save before it: the next start shows the grouping the order
                // file gives, every app with it.
                std::ofstream(folder / "appgroup.xml", std::ios::binary) << groupsBefore;
                expectedGrouped = groupedByOrderFile(folder);
                expectedStart.clear();
            } else if (current.after == After::GroupFileUnreadable) {
                keptGroups = test_files::readBytes(folder / "appgroup.xml");
                keptLeft = expectedStart;
                expectedGrouped = groupedByOrderFile(folder);
                expectedStart.clear();
                fs::remove(folder / "appgroup.xml");
                fs::create_directories(folder / "appgroup.xml" / "inside");
            }
        }
    }
}

} // namespace
