#pragma once

// The browsers of the machine as a web-app test sets them up: the stand-in browser
// (tests/peers/browserpeer) installed under chosen names in a folder that is the
// whole PATH, no desktop entries to find others by, and the record of every start.
#include "LaunchCommand.h"
#include "TestFiles.h"
#include "UProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace browser_test {

namespace fs = std::filesystem;

// How one browser was started: the name it ran under and its arguments.
struct Start {
    std::string program;
    std::vector<std::string> args;
};

class BrowserStandIns {
public:
    explicit BrowserStandIns(const fs::path& folder)
        : m_bin(folder / "bin"), m_record(folder / "starts.txt")
    {
        fs::create_directories(m_bin);
        fs::create_directories(folder / "no-desktop-entries");
        keep("PATH");
        keep("XDG_DATA_DIRS");
        keep("ORVEX_BROWSER_RECORD");
        setenv("PATH", m_bin.c_str(), 1);
        setenv("XDG_DATA_DIRS", (folder / "no-desktop-entries").c_str(), 1);
        setenv("ORVEX_BROWSER_RECORD", m_record.c_str(), 1);
    }
    ~BrowserStandIns()
    {
        for (const auto& [name, value] : m_kept) {
            if (value.has)
                setenv(name.c_str(), value.text.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    // The stand-in on PATH under the name ("chromium", "firefox", "xdg-open").
    void install(const std::string& name) { installAt(m_bin / name); }
    // The stand-in at a path of its own (a browser program edition of the work folder).
    void installAt(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        fs::remove(path);
        fs::create_symlink(fs::path(ORVEX_PEER_DIR) / "orvex_browser_peer", path);
    }
    std::string binFolder() const { return m_bin.string(); }

    // Runs the command as the app model does, through the process layer (argv, no
    // shell), and answers how the browser was started; empty when nothing ran.
    std::vector<Start> run(const LaunchCommand& command)
    {
        fs::remove(m_record);
        uptr<UProcess> process = UProcess::create();
        process->setFile(command.program);
        process->setArguments(command.argumentsWith({}));
        process->setWorkDir(test_files::u(m_bin.parent_path()));
        EXPECT_TRUE(process->shellRun(UProcess::kWait)) << command.commandLine();
        return starts();
    }

    // The starts once there are at least `count` of them (waiting up to a minute).
    std::vector<Start> waitForStarts(size_t count) const
    {
        for (int i = 0; i < 1200 && starts().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return starts();
    }

    std::vector<Start> starts() const
    {
        std::vector<Start> all;
        std::istringstream lines(test_files::readBytes(m_record));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("program ", 0) == 0)
                all.push_back({line.substr(8), {}});
            else if (line.rfind("arg ", 0) == 0 && !all.empty())
                all.back().args.push_back(unescaped(line.substr(4)));
        }
        return all;
    }

private:
    struct Kept {
        bool has = false;
        std::string text;
    };
    void keep(const std::string& name)
    {
        const char* value = std::getenv(name.c_str());
        m_kept.push_back({name, {value != nullptr, value ? value : ""}});
    }
    static std::string unescaped(const std::string& text)
    {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                out += text[i + 1] == 'n' ? '\n' : text[i + 1];
                ++i;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    fs::path m_bin;
    fs::path m_record;
    std::vector<std::pair<std::string, Kept>> m_kept;
};

} // namespace browser_test
