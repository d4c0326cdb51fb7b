// Every test program runs with a fresh HOME and XDG folders of its own, so that
// nothing a test writes reaches the real user's files or another test program.
#include "AppContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string makeSandbox()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvex-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    const std::filesystem::path root = pattern;
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_RUNTIME_DIR", "run"},
    };
    for (const auto& [name, sub] : folders) {
        const auto path = root / sub;
        std::filesystem::create_directories(path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        setenv(name, path.c_str(), 1);
    }
    setenv("ORVEX_TEST_SANDBOX", root.c_str(), 1);
    // No session bus unless a test starts one of its own (PrivateKeyring): the
    // user's keyring and desktop services are never reached.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-session-bus").string()).c_str(), 1);
    // GTK's own settings (the file chooser's last folder, sizes) stay in memory.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // Relative paths (the logger's "./log/") land in the sandbox too.
    std::filesystem::current_path(root);
    return pattern;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string sandbox = makeSandbox();
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // As the program does at exit: work a test left on the worker pool (a fetch
    // its timer started) ends before the statics it uses, the connection pool
    // among them, are destroyed.
    if (AppContext* context = AppContext::getInstance(false))
        context->stopThreadPool();
    if (!getenv("ORVEX_KEEP_SANDBOX")) {
        std::error_code ignored;
        std::filesystem::remove_all(sandbox, ignored);
    }
    return result;
}
