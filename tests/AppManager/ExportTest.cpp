// Exporting apps into an apps package, with exporters scripted through the installer
// factory: each writes its app's descriptor into the export folder and reports to the
// export's completion function as the real one does.
#include "InstallTestSupport.h"

#include "AppsPackage.h"
#include "PlatformTestPeer.h"

#include <chrono>
#include <random>
#include <thread>

using namespace install_test;
namespace fs = std::filesystem;

namespace {

// Exporters made by the factory for the life of the object. One writes
// "apps/<id>/app.esc" (and with the app's data also "apps/<id>/data.bin") into the
// export folder, sends "13:0", reports to the completion, and sends "13:1" with the
// answer; an id told to fail reports failure instead, one told to stay silent never
// reports.
class ScriptedExporters {
public:
    ScriptedExporters()
    {
        // The maker captures its own reference to the state and not this object. An exporter still
        // running on another thread when this object goes therefore keeps a valid state to lock
        // and read.
        std::shared_ptr<State> state = m_state;
        InstallerFactory::setMaker(InstallerKind::Export, [state](const InstallerRequest& request) -> uptr<Installer> {
            return std::make_unique<Exporter>(state, request);
        });
    }
    ~ScriptedExporters() { InstallerFactory::setMaker(InstallerKind::Export, nullptr); }
    // A copy would share the factory's one maker, and the first of the two to go would take it
    // away from the other.
    ScriptedExporters(const ScriptedExporters&) = delete;
    ScriptedExporters& operator=(const ScriptedExporters&) = delete;

    void fail(const std::string& id) { set(m_state->failing, id); }
    void silence(const std::string& id) { set(m_state->silent, id); }
    bool includedData()
    {
        std::lock_guard lock(m_state->lock);
        return m_state->includedData;
    }

private:
    struct State {
        std::mutex lock;    // guards what follows
        std::set<std::string> failing;
        std::set<std::string> silent;
        bool includedData = false;
    };
    void set(std::set<std::string>& ids, const std::string& id)
    {
        std::lock_guard lock(m_state->lock);
        ids.insert(id);
    }

    class Exporter : public Installer {
    public:
        Exporter(std::shared_ptr<State> state, InstallerRequest request)
            : m_state(std::move(state))
            , m_request(std::move(request))
        {
        }
        // Returns the completion's answer, so an export that wrote its files still counts as
        // failed if the completion turns it down. A silent exporter returns false without asking
        // for that answer.
        bool run(bool) override
        {
            const std::string id = m_request.app->getId().str();
            bool failing, silent;
            {
                // The flags are copied under the lock, and the lock is let go before files are
                // written or callbacks called. Exporters do not hold one another up that way, and
                // a callback may call fail() or silence() without a deadlock.
                std::lock_guard lock(m_state->lock);
                failing = m_state->failing.count(id) != 0;
                silent = m_state->silent.count(id) != 0;
                m_state->includedData = m_state->includedData || m_request.includeAppData;
            }
            send(0, nullptr);
            const fs::path folder = fs::path(m_request.exportFolder.str()) / "apps" / id;
            if (!failing) {
                // An export folder that cannot be written leaves the files out, as a
                // copy that fails would.
                Util::writeFile(UString("<app><id>" + id + "</id></app>"), test_files::u(folder / "app.esc"));
                if (m_request.includeAppData)
                    Util::writeFile(UString("data of " + id), test_files::u(folder / "data.bin"));
            }
            // A silent exporter has already written its files here. An export that judged by the
            // files in the folder, and not by the reports, would wrongly count it as done.
            if (silent)
                return false;
            const bool ok = m_request.completion(m_request.app->getId(), !failing);
            send(1, &ok);
            return ok;
        }

    private:
        void send(int stage, const bool* result)
        {
            UBag record;
            record["eventID"] = UValue(13);
            record["stage"] = UValue(stage);
            record["appid"] = UValue(m_request.app->getId());
            if (result)
                record["result"] = UValue(*result);
            if (m_request.callback)
                m_request.callback(record);
        }

        std::shared_ptr<State> m_state;
        InstallerRequest m_request;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

std::vector<UString> ids(std::initializer_list<const char*> list)
{
    std::vector<UString> result;
    for (const char* id : list)
        result.emplace_back(id);
    return result;
}

} // namespace

// Apps have to be listed before they are exported: an id the manager does not list gets no
// exporter and no records.
class Export : public InstallTest {
protected:
    // Lists an app with that id and name.
    App* listNamed(const char* id, const char* name)
    {
        App* app = listApp(id);
        app->setLocalizedName(UString(name));
        return app;
    }

    // The package's entries as "<id>=<name>", read back by the import's reader.
    static std::vector<std::string> readBack(const fs::path& package)
    {
        std::vector<ManifestAppInfo> apps;
        unpackAppsPackage(test_files::u(package), apps);
        std::vector<std::string> entries;
        for (const ManifestAppInfo& app : apps)
            entries.push_back(app.id.str() + "=" + app.name.str());
        return entries;
    }

    // The folder one export collects in, named after the package file without its extension:
    // "out/apps.vpk" gives "export/apps" under the temp path. Packages of the same file name in
    // different folders therefore share it.
    fs::path exportFolder(const char* name) const
    {
        return fs::path(AppContext::getInstance(true)->getTempPath().str()) / "export" / name;
    }

    ScriptedExporters exporters;
    RecordLog log;
};

// Of four ids two make it in: "bad" fails and "unlisted" has no app. The export as a whole still
// ends with true, because some of its apps did export.
TEST_F(Export, TheAppsThatExportedMakeThePackageAndTheOthersAreLeftOut)
{
    listNamed("good", "Ledger & <Co>");
    listNamed("bad", "Broken");
    listNamed("third", "Third");
    exporters.fail("bad");
    const fs::path package = root / "out" / "apps.vpk";
    fs::create_directories(package.parent_path());
    manager()->asyncExportApps(ids({"good", "bad", "unlisted", "third"}), test_files::u(package), true, log.callback());
    // The call returns before the work is done, so nothing of the log or the package is read
    // before the end record of event 14.
    ASSERT_TRUE(log.waitForEnd(14));
    EXPECT_EQ(log.described(14), (std::vector<std::string> {"14:0", "14:1:true"}));
    EXPECT_EQ(log.described(13, "bad"), (std::vector<std::string> {"13:0", "13:1:false"}));
    EXPECT_EQ(log.described(13, "good"), (std::vector<std::string> {"13:0", "13:1:true"}));
    EXPECT_TRUE(log.described(13, "unlisted").empty());
    EXPECT_TRUE(exporters.includedData());

    std::vector<std::string> entries = readBack(package);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string> {"good=Ledger & <Co>", "third=Third"}));
    EXPECT_FALSE(fs::exists(package.string() + ".part"));
    // The export folder goes once the last record is out.
    ASSERT_TRUE(app_test::waitForIdlePool());
    EXPECT_FALSE(fs::exists(exportFolder("apps")));
    const std::vector<std::string> heard14 = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : heard.take())
            if (line.rfind("14:", 0) == 0)
                lines.push_back(line);
        return lines;
    }();
    EXPECT_EQ(heard14.size(), 2u);
}

TEST_F(Export, WithoutAnyAppExportedNothingIsWritten)
{
    listNamed("a", "A");
    listNamed("b", "B");
    exporters.fail("a");
    exporters.silence("b");
    const fs::path package = root / "none.vpk";
    const struct {
        const char* what;
        std::vector<UString> ids;
    } cases[] = {{"all failing", ids({"a", "b"})}, {"none listed", ids({"x", "y"})}, {"no ids", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        // The call returns true even though the export came to nothing. The outcome stands only in
        // the end record, here false with -14.
        EXPECT_TRUE(manager()->exportApps(c.ids, test_files::u(package), false, log.callback()));
        EXPECT_EQ(log.described(14), (std::vector<std::string> {"14:0", "14:1:false:-14"}));
        EXPECT_FALSE(fs::exists(package));
        EXPECT_FALSE(fs::exists(exportFolder("none")));
    }
}

// The exporter reports success in each of these cases, so the code is -15 and not the -14 of an
// export that has no apps to pack.
TEST_F(Export, APackageThatCannotBeWrittenFailsAndLeavesTheEarlierFileWhole)
{
    listNamed("a", "A");
    const fs::path earlier = root / "kept" / "apps.vpk";
    test_files::writeBytes(earlier, "earlier package");
    const fs::path blocker = root / "plain-file";
    test_files::writeBytes(blocker, "x");
    const fs::path temp(AppContext::getInstance(true)->getTempPath().str());
    // The name "..vpk" is a case of its own because its stem is ".": an export folder named after
    // it would be "export/.", which is the folder all exports share.
    const struct {
        const char* what;
        fs::path package;
        bool blockExportFolder;
    } cases[] = {
        {"the package's folder lies under a regular file", blocker / "apps.vpk", false},
        {"the export folder lies under a regular file", earlier, true},
        {"the package path is a folder", root / "kept", false},
        {"a package name that names no file", root / "..vpk", false},
        {"a path that ends with its folder", root / "kept" / "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        // What the round before left is removed first: a folder there would keep the blocking file
        // from being written, and a file there would block the cases that are meant to fail for
        // another reason.
        fs::remove_all(temp / "export");
        if (c.blockExportFolder)
            test_files::writeBytes(temp / "export", "not a folder");
        EXPECT_TRUE(manager()->exportApps(ids({"a"}), test_files::u(c.package), false, log.callback()));
        EXPECT_EQ(log.described(14), (std::vector<std::string> {"14:0", "14:1:false:-15"}));
        // Checked in every round, though only the second names this file as its package: the
        // others must not harm it either, and "kept" is its own folder.
        EXPECT_EQ(test_files::readBytes(earlier), "earlier package");
        // With the trailing separator the string ends in "kept/", so this looks for "kept/.part"
        // inside the folder, and without it for "kept.part" beside it.
        EXPECT_FALSE(fs::exists(c.package.string() + ".part"));
        fs::remove_all(temp / "export");
    }
}

// Both packages are called "same.vpk", so both exports collect in "export/same". Had they run at
// once, one could clear or pack the other's apps. The lists at the end must each hold exactly
// their own four.
TEST_F(Export, ALeftoverExportFolderIsClearedAndExportsOfOneNameTakeTurns)
{
    test_files::writeBytes(exportFolder("same") / "apps" / "stale" / "app.esc", "<app/>");
    for (int i = 0; i < 4; ++i)
        listNamed(("first" + std::to_string(i)).c_str(), "F");
    for (int i = 0; i < 4; ++i)
        listNamed(("second" + std::to_string(i)).c_str(), "S");
    const fs::path one = root / "one" / "same.vpk";
    const fs::path two = root / "two" / "same.vpk";
    fs::create_directories(one.parent_path());
    fs::create_directories(two.parent_path());
    RecordLog other;
    manager()->asyncExportApps(ids({"first0", "first1", "first2", "first3"}), test_files::u(one), false, log.callback());
    manager()->asyncExportApps(ids({"second0", "second1", "second2", "second3"}), test_files::u(two), false,
                               other.callback());
    ASSERT_TRUE(log.waitForEnd(14));
    ASSERT_TRUE(other.waitForEnd(14));
    EXPECT_EQ(log.described(14).back(), "14:1:true");
    EXPECT_EQ(other.described(14).back(), "14:1:true");
    std::vector<std::string> first = readBack(one), second = readBack(two);
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(first, (std::vector<std::string> {"first0=F", "first1=F", "first2=F", "first3=F"}));
    EXPECT_EQ(second, (std::vector<std::string> {"second0=S", "second1=S", "second2=S", "second3=S"}));
}

namespace {

// What a killed export of the package may have left: its partial file beside it, and
// its export folder with the records beside it.
std::vector<std::string> leftoversOf(const fs::path& package, const fs::path& exports)
{
    std::vector<std::string> left;
    if (fs::exists(package.string() + ".part"))
        left.push_back(package.filename().string() + ".part");
    std::error_code error;
    // For "big.vpk" the stem is "big", and an entry counts if its name starts with that, so the
    // folder "big" and a record file with a longer name are both found.
    for (const auto& entry : fs::directory_iterator(exports, error))
        if (entry.path().filename().string().rfind(package.stem().string(), 0) == 0)
            left.push_back("export/" + entry.path().filename().string());
    return left;
}

} // namespace

// The parameter picks who clears up: "export" for a further export, anything else for the call
// made at program start.
class ExportKilled : public Export, public testing::WithParamInterface<const char*> {};

TEST_P(ExportKilled, WhatItLeftIsClearedByTheNextExportAndTheNextStart)
{
    // A second program on this work folder exports an app of some megabytes and is
    // killed at random moments, until a kill has left something behind.
    const fs::path package = root / "out" / "big.vpk";
    fs::create_directories(package.parent_path());
    const fs::path exports = fs::path(AppContext::getInstance(true)->getTempPath().str()) / "export";
    const std::string bytes = std::to_string(6 * 1024 * 1024);
    const auto started = std::chrono::steady_clock::now();
    {
        // The uninterrupted run gives two things the rounds need: a package with known bytes and
        // the time a whole run takes, process start included. Its exit code is asserted because
        // both would be worthless after a failed run.
        PlatformTestPeer whole({"orvex_store_writer", work.string(), "export", package.string(), bytes});
        ASSERT_EQ(whole.exitCode(), 0);
    }
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    const std::string exported = test_files::readBytes(package);
    ASSERT_TRUE(leftoversOf(package, exports).empty()) << "a whole export leaves nothing";

    std::mt19937 random(31);
    std::vector<std::string> left;
    for (int round = 0; round < 40 && left.empty(); ++round) {
        PlatformTestPeer killed({"orvex_store_writer", work.string(), "export", package.string(), bytes});
        std::string line;
        ASSERT_TRUE(killed.readLine(line));
        // The pause starts once the program has written a line and lasts from 0 up to the measured
        // span. The lower bound of 1 keeps the remainder from dividing by zero. Since the span
        // includes the process start, a pause can outlast the export and leave nothing, hence up
        // to 40 rounds.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % std::max<long>(1, span.count())));
        killed.kill(SIGKILL);
        killed.wait();
        left = leftoversOf(package, exports);
    }
    // The test must stop here: left.front() below needs an entry, and without leftovers the
    // clearing would have nothing to prove itself on.
    ASSERT_FALSE(left.empty()) << "no kill met the export";
    // The package an earlier export wrote is never touched.
    EXPECT_EQ(test_files::readBytes(package), exported);

    // The further export writes "other.vpk" and not "big.vpk", so the clearing must reach the
    // leftovers of other packages and not just those in its own way.
    if (std::string(GetParam()) == "export") {
        listNamed("small", "Small");
        EXPECT_TRUE(manager()->exportApps(ids({"small"}), test_files::u(root / "out" / "other.vpk"), false, log.callback()));
        EXPECT_EQ(log.described(14).back(), "14:1:true");
    } else {
        // What the program's start runs on the pool before anything else.
        manager()->clearInterruptedExports();
    }
    EXPECT_EQ(leftoversOf(package, exports), std::vector<std::string>()) << "left: " << left.front();
    EXPECT_EQ(test_files::readBytes(package), exported);
}

INSTANTIATE_TEST_SUITE_P(Clearing, ExportKilled, testing::Values("export", "start"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "export" ? std::string("ByTheNextExport")
                                                                        : std::string("ByTheNextStart");
                         });
