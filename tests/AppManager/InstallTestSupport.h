#pragma once

// Helpers of the install tests: installers scripted through the factory, a thread-safe
// log of the records an operation reports, and apps packages built at test time.
#include "App.h"
#include "AppManagerListener.h"
#include "AppTestSupport.h"
#include "Installer.h"
#include "TestFiles.h"
#include "UBag.h"
#include "UZipFile.h"
#include "UserAppDao.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace install_test {

// A record as "<eventID>:<stage>", then ":<result>" and ":<errorCode>" when present.
inline std::string describe(const UBag& record)
{
    std::string text = record.get(UString("eventID")).toString().str() + ":" + record.get(UString("stage")).toString().str();
    if (record.contains(UString("result")))
        text += record.get(UString("result")).toBool() ? ":true" : ":false";
    if (record.contains(UString("errorCode")))
        text += ":" + record.get(UString("errorCode")).toString().str();
    return text;
}

// Every record a callback was handed, from any thread.
class RecordLog {
public:
    AppEventCallback callback()
    {
        return [this](UBag& record) {
            std::lock_guard lock(m_lock);
            m_records.push_back(record);
            m_changed.notify_all();
        };
    }
    std::vector<UBag> records()
    {
        std::lock_guard lock(m_lock);
        return m_records;
    }
    void clear()
    {
        std::lock_guard lock(m_lock);
        m_records.clear();
    }
    // Waits until a record passes the test.
    bool waitFor(const std::function<bool(const UBag&)>& test)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] {
            return std::any_of(m_records.begin(), m_records.end(), test);
        });
    }
    // Waits for the end record ("stage" 1) of the event.
    bool waitForEnd(int eventId)
    {
        return waitFor([eventId](const UBag& record) {
            return record.get(UString("eventID")).toInt() == eventId && record.get(UString("stage")).toInt() == 1;
        });
    }
    // The described records of the event, in order; those of one app when `appId` is
    // given.
    std::vector<std::string> described(int eventId, const char* appId = nullptr)
    {
        std::vector<std::string> lines;
        for (const UBag& record : records())
            if (record.get(UString("eventID")).toInt() == eventId
                && (!appId || record.get(UString("appid")).toString() == appId))
                lines.push_back(describe(record));
        return lines;
    }
    // The app ids of the event's records, each once, in order of first appearance.
    std::vector<std::string> appIds(int eventId)
    {
        std::vector<std::string> ids;
        for (const UBag& record : records()) {
            const std::string id = record.get(UString("appid")).toString().str();
            if (record.get(UString("eventID")).toInt() == eventId && std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
        return ids;
    }

private:
    std::mutex m_lock;    // guards m_records
    std::condition_variable m_changed;
    std::vector<UBag> m_records;
};

// Every record the catalogue's listeners hear, as "<eventID>:<appid>".
class HeardRecords : public AppManagerListener {
public:
    bool onAppManagerEvent(int eventId, UBag record) override
    {
        std::lock_guard lock(m_lock);
        m_lines.push_back(std::to_string(eventId) + ":" + record.get(UString("appid")).toString().str());
        return true;
    }
    std::vector<std::string> take()
    {
        std::lock_guard lock(m_lock);
        return std::exchange(m_lines, {});
    }

private:
    std::mutex m_lock;    // guards m_lines
    std::vector<std::string> m_lines;
};

// A catalogue test with a real user-app table, whose listeners' records are kept.
class InstallTest : public app_test::WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        ASSERT_TRUE(UserAppDao().createTable());
        manager()->addListener(&heard);
    }
    void TearDown() override
    {
        manager()->removeListener(&heard);
        manager()->releasing = false;
        WorkFolderTest::TearDown();
    }

    HeardRecords heard;
};

// What one scripted installer was asked.
struct InstallerRun {
    InstallerKind kind;
    App* app;
    std::string appId;
    std::string owner;    // the app's "owner" when the run began
    bool upgrade;
    bool useX64;
    std::thread::id thread;
};

// Installers of the kinds given, made by the factory for the life of the object: each
// sends an installer's records (a start with "stage" 0, an end with "stage" 1 and
// "result", "owner" on success and "errorCode" -7 on failure, all with the kind's
// "eventID", "appid" and "id"), waits while the gate is closed, fails for the ids
// it is told to, and sets a successful app's "Status" to 0.
class ScriptedInstallers {
public:
    explicit ScriptedInstallers(std::initializer_list<InstallerKind> kinds)
        : m_state(std::make_shared<State>())
        , m_kinds(kinds)
    {
        for (InstallerKind kind : m_kinds) {
            std::shared_ptr<State> state = m_state;
            InstallerFactory::setMaker(kind, [state](const InstallerRequest& request) -> uptr<Installer> {
                return std::make_unique<Scripted>(state, request);
            });
        }
    }
    ~ScriptedInstallers()
    {
        openGate();
        for (InstallerKind kind : m_kinds)
            InstallerFactory::setMaker(kind, nullptr);
    }
    ScriptedInstallers(const ScriptedInstallers&) = delete;
    ScriptedInstallers& operator=(const ScriptedInstallers&) = delete;

    void fail(const std::string& appId)
    {
        std::lock_guard lock(m_state->lock);
        m_state->failing.insert(appId);
    }
    void closeGate()
    {
        std::lock_guard lock(m_state->lock);
        m_state->open = false;
    }
    void openGate()
    {
        std::lock_guard lock(m_state->lock);
        m_state->open = true;
        m_state->changed.notify_all();
    }
    // Waits until that many installers run at once.
    bool waitForRunning(int count)
    {
        std::unique_lock lock(m_state->lock);
        return m_state->changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_state->running >= count; });
    }
    int mostRunning()
    {
        std::lock_guard lock(m_state->lock);
        return m_state->most;
    }
    std::vector<InstallerRun> runs()
    {
        std::lock_guard lock(m_state->lock);
        return m_state->runs;
    }

private:
    struct State {
        std::mutex lock;    // guards what follows
        std::condition_variable changed;
        std::set<std::string> failing;
        bool open = true;
        int running = 0;
        int most = 0;
        std::vector<InstallerRun> runs;
    };

    class Scripted : public Installer {
    public:
        Scripted(std::shared_ptr<State> state, InstallerRequest request)
            : m_state(std::move(state))
            , m_request(std::move(request))
        {
        }
        bool run(bool upgrade) override
        {
            App* app = m_request.app;
            const std::string id = app->getId().str();
            bool failing = false;
            {
                std::lock_guard lock(m_state->lock);
                m_state->runs.push_back({m_request.kind, app, id, app->getAttribute(UString("owner")).toString().str(),
                                         upgrade, m_request.useX64, std::this_thread::get_id()});
                m_state->most = std::max(m_state->most, ++m_state->running);
                failing = m_state->failing.count(id) != 0;
                m_state->changed.notify_all();
            }
            UBag start = record(0);
            send(start);
            {
                std::unique_lock lock(m_state->lock);
                m_state->changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_state->open; });
                --m_state->running;
            }
            UBag end = record(1);
            end["result"] = UValue(!failing);
            if (failing) {
                end["errorCode"] = UValue(-7);
            } else {
                end["owner"] = app->getAttribute(UString("owner"));
                app->setStatus(0);
            }
            send(end);
            return !failing;
        }

    private:
        UBag record(int stage)
        {
            UBag record;
            record["eventID"] = UValue(InstallerFactory::eventId(m_request.kind));
            record["stage"] = UValue(stage);
            record["appid"] = UValue(m_request.app->getId());
            record["id"] = UValue(m_request.app->getId());
            return record;
        }
        void send(UBag& record)
        {
            if (m_request.callback)
                m_request.callback(record);
        }

        std::shared_ptr<State> m_state;
        InstallerRequest m_request;
    };

    std::shared_ptr<State> m_state;
    std::vector<InstallerKind> m_kinds;
};

// Writes a ZIP archive of the entries (name in the archive, bytes), in order.
inline bool writeZip(const std::filesystem::path& archive, const std::vector<std::pair<std::string, std::string>>& entries)
{
    const std::filesystem::path staging = archive.parent_path() / (archive.filename().string() + ".entries");
    std::filesystem::remove_all(staging);
    std::filesystem::create_directories(archive.parent_path());
    std::unique_ptr<UZipFile> zip = UZipFile::create();
    if (!zip->createFile(test_files::u(archive)))
        return false;
    int index = 0;
    for (const auto& [name, bytes] : entries) {
        const std::filesystem::path file = staging / std::to_string(index++);
        test_files::writeBytes(file, bytes);
        if (!zip->addFile(test_files::u(file), UString(name)))
            return false;
    }
    zip->close();
    std::filesystem::remove_all(staging);
    return true;
}

// Writes the entries as files below a folder: a package folder.
inline void writeFolder(const std::filesystem::path& folder, const std::vector<std::pair<std::string, std::string>>& entries)
{
    for (const auto& [name, bytes] : entries)
        test_files::writeBytes(folder / name, bytes);
}

// A manifest of the entries' texts as given (already escaped): id, then name.
inline std::string manifest(const std::vector<std::pair<std::string, std::string>>& apps, const std::string& root = "apps")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><" + root + ">";
    for (const auto& [id, name] : apps)
        text += "<app><id>" + id + "</id><name>" + name + "</name><version>1</version><logo>logo.png</logo>"
                "<desc>d</desc><platform>windows64</platform><category>Tools</category></app>";
    return text + "</" + root + ">";
}

} // namespace install_test
