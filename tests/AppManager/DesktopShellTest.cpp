/*
 * Checks how auto-start, URL schemes and file types are registered, read back and removed, both as
 * registry values and as the .desktop files and default handlers that stand for them on the
 * desktop. Some steps call MPUtil in the test's own process, others run a copied peer program;
 * both reach one store, because the fixture sets the XDG folders that a child process inherits. A
 * write made on one side can therefore be read on the other. Tests tied to the program's own path
 * use the peer, since that path has to be the copy's.
 */
#include "DesktopTestSupport.h"

#include <fstream>

using namespace desktop_test;

namespace {

// Both key paths are relative to a root; the fixture's text() and writeText() use
// HKEY_CURRENT_USER unless told otherwise.
const std::string kRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kClasses = "Software\\Classes";

class DesktopShell : public DesktopTest {};

} // namespace

// Registers through the peer, compares the store and the desktop's files with one table, removes
// everything and walks the same table again, so that each row is checked both present and gone.
TEST_F(DesktopShell, RegistrationsReadBackAndTheirRemovalTakesTheirDesktopForms)
{
    // The program lies in a folder with a blank: every command quotes it, every read gives it bare.
    const fs::path program = copyPeer(root / "my apps" / "orvex");
    const std::string p = program.string();
    // run() keys its answers by name, so the two --register-file options leave a single entry. The
    // table below checks the values of .esc and .escr separately.
    auto answers = run(program, {"--autostart", "on", "--register-scheme", "orvex", "--register-file", ".esc",
                                 "--register-file", ".escr", "--is-autostart", "--scheme-command", "orvex"});
    EXPECT_EQ(answers["autostart"], "1");
    EXPECT_EQ(answers["register-scheme"], "1");
    EXPECT_EQ(answers["register-file"], "1");
    EXPECT_EQ(answers["is-autostart"], "1");
    EXPECT_EQ(answers["scheme-command"], p);
    // Read in this process although the peer wrote it, which shows that both use the same store.
    EXPECT_EQ(MPUtil::getUrlProtocolCommand(UString("orvex")), UString(p));

    const std::string quoted = "\"" + p + "\"";
    // A row with an empty entry or mimeType has no desktop form to check. Where there is one, the
    // placeholder differs from the registry's: "%1" in the command becomes %u in the Exec line of
    // a scheme and %f in that of a file type, while the auto-start command keeps its /s unchanged.
    const struct {
        std::string key, name, value;
        fs::path entry;       // the desktop form the store wrote for the key, if any
        std::string exec;     // its Exec line
        std::string mimeType; // and the MIME type it handles by default
    } cases[] = {
        {kRun, "Orvex", quoted + " /s", config / "autostart" / "Orvex.desktop", quoted + " /s", ""},
        {kClasses + "\\orvex", "", "URL:orvex protocol handler", {}, "", ""},
        {kClasses + "\\orvex", "URL Protocol", "", {}, "", ""},
        {kClasses + "\\orvex\\DefaultIcon", "", p, {}, "", ""},
        {kClasses + "\\orvex\\shell\\open\\command", "", quoted + " \"%1\"",
         data / "applications" / "orvex-url-orvex.desktop", quoted + " %u", "x-scheme-handler/orvex"},
        {kClasses + "\\.esc", "", "orvex", {}, "", ""},
        {kClasses + "\\.esc\\DefaultIcon", "", p, {}, "", ""},
        {kClasses + "\\.esc\\shell\\open\\command", "", quoted + " \"%1\"",
         data / "applications" / "orvex-ext-esc.desktop", quoted + " %f", "application/x-orvex-esc"},
        {kClasses + "\\.escr", "", "orvex", {}, "", ""},
        {kClasses + "\\.escr\\shell\\open\\command", "", quoted + " \"%1\"",
         data / "applications" / "orvex-ext-escr.desktop", quoted + " %f", "application/x-orvex-escr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.name);
        // text() gives nullopt for a missing value, so the "URL Protocol" row, whose value is the
        // empty string, still demands that the value exists.
        EXPECT_EQ(text(c.key, c.name), c.value);
        if (!c.entry.empty()) {
            DesktopEntry entry;
            ASSERT_TRUE(entry.read(c.entry.string()));
            EXPECT_EQ(entry.get("Exec"), c.exec);
        }
        if (!c.mimeType.empty()) {
            // xdg-mime names a handler by its file name without the folder, for example
            // orvex-url-orvex.desktop.
            EXPECT_EQ(xdgDefault(c.mimeType), c.entry.filename().string());
        }
    }

    // The uninstall's removal: auto-start off, the class trees deleted.
    EXPECT_TRUE(MPUtil::setAutoStart(false));
    // Auto-start is a single value in the Run key, which other programs share, so it was switched
    // off above by its own call; only the class keys are deleted as trees.
    for (const char* name : {"orvex", ".esc", ".escr"})
        EXPECT_TRUE(MPUtil::deleteRegistryTree(HKEY_CURRENT_USER, UString(kClasses + "\\" + name)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.name);
        EXPECT_EQ(text(c.key, c.name), std::nullopt);
        if (!c.entry.empty()) {
            EXPECT_FALSE(fs::exists(c.entry));
        }
        if (!c.mimeType.empty()) {
            EXPECT_EQ(xdgDefault(c.mimeType), "");
        }
    }
    EXPECT_TRUE(MPUtil::getUrlProtocolCommand(UString("orvex")).isEmpty());
    EXPECT_EQ(run(program, {"--is-autostart"})["is-autostart"], "0");
}

// Auto-start counts as on only for the program whose path is registered, so two copies in
// different folders get different answers from the same store.
TEST_F(DesktopShell, AutoStartNamesTheProgramWhereItLiesNow)
{
    writeText(kRun, "Other", "/usr/bin/other --tray");
    const fs::path before = copyPeer(root / "before" / "orvex");
    const fs::path after = copyPeer(root / "after" / "orvex");
    EXPECT_EQ(run(before, {"--autostart", "on", "--is-autostart"})["is-autostart"], "1");
    // Moved: the old command no longer starts this program, until auto-start is set again.
    EXPECT_EQ(run(after, {"--is-autostart"})["is-autostart"], "0");
    EXPECT_EQ(run(after, {"--autostart", "on", "--is-autostart"})["is-autostart"], "1");
    // Both copies write the one value "Orvex", so registering the second has replaced the command
    // of the first.
    EXPECT_EQ(run(before, {"--is-autostart"})["is-autostart"], "0");
    DesktopEntry entry;
    ASSERT_TRUE(entry.read((config / "autostart" / "Orvex.desktop").string()));
    // No quotes are expected here, unlike in the first test, where the folder "my apps" puts a
    // blank in the path.
    EXPECT_EQ(entry.get("Exec"), after.string() + " /s");
    // A program whose path merely begins with the registered one is another program.
    const fs::path longer = copyPeer(root / "after" / "orvex2");
    // The registered path ends in after/orvex, a prefix of after/orvex2, so a comparison of
    // beginnings alone would wrongly answer "1".
    EXPECT_EQ(run(longer, {"--is-autostart"})["is-autostart"], "0");

    // Disabling twice succeeds and leaves the other values of the key alone.
    EXPECT_EQ(run(after, {"--autostart", "off", "--autostart", "off", "--is-autostart"}),
              (std::map<std::string, std::string>{{"autostart", "1"}, {"is-autostart", "0"}}));
    EXPECT_EQ(text(kRun, "Orvex"), std::nullopt);
    EXPECT_EQ(text(kRun, "Other"), "/usr/bin/other --tray");
    EXPECT_FALSE(fs::exists(config / "autostart" / "Orvex.desktop"));

    // A value that is no text never names the program.
    ASSERT_TRUE(registry().writeValue(HKEY_CURRENT_USER, kRun, "Orvex", RegistryValue::dword(1)));
    EXPECT_EQ(run(after, {"--is-autostart"})["is-autostart"], "0");
}

TEST_F(DesktopShell, SchemeCommandsReadBackAsTheirProgram)
{
    // An unquoted program ends at the first blank and a quoted one at its closing quote, so
    // "/opt/my apps/orvex" keeps its blank. Blanks around the command are dropped, and an empty
    // command gives an empty program.
    const struct {
        const char* command;
        const char* program;
    } cases[] = {
        {"/opt/orvex/orvex \"%1\"", "/opt/orvex/orvex"},
        {"\"/opt/my apps/orvex\" \"%1\"", "/opt/my apps/orvex"},
        {"  \"/opt/orvex/orvex\"  ", "/opt/orvex/orvex"},
        {"/opt/orvex/orvex %1 %1", "/opt/orvex/orvex"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Each case overwrites the same default value, so nothing has to be cleared between them.
        writeText(kClasses + "\\demo\\shell\\open\\command", "", c.command);
        EXPECT_EQ(MPUtil::getUrlProtocolCommand(UString("demo")), UString(c.program));
    }
    EXPECT_TRUE(MPUtil::getUrlProtocolCommand(UString("unregistered")).isEmpty());
    // A scheme without its command, and names that are no single class.
    writeText(kClasses + "\\bare", "", "URL:bare protocol handler");
    EXPECT_TRUE(MPUtil::getUrlProtocolCommand(UString("bare")).isEmpty());
    EXPECT_FALSE(MPUtil::registerUrlProtocol(UString()));
    // A backslash separates keys, so this name would reach a key "b" inside "a"; the check after
    // it makes sure that no part of that path was created.
    EXPECT_FALSE(MPUtil::registerFileAssociation(UString("a\\b")));
    EXPECT_TRUE(registry().subKeys(HKEY_CURRENT_USER, kClasses + "\\a").empty());
}

TEST_F(DesktopShell, WithoutTheRightsToWriteNothingIsRegistered)
{
    // The refusing registry is installed in this process only. The calls below are therefore made
    // directly, as a peer started with run() would open the store without it.
    makeStoreReadOnly();
    // The user's classes cannot be made, the classes root is read-only: both fail.
    EXPECT_FALSE(MPUtil::registerUrlProtocol(UString("orvex")));
    EXPECT_FALSE(MPUtil::registerFileAssociation(UString(".esc")));
    EXPECT_FALSE(MPUtil::setAutoStart(true));
    // Reads still pass through to the real store, so these checks would see anything that had been
    // written in spite of the failure.
    EXPECT_FALSE(registry().keyExists(HKEY_CURRENT_USER, kClasses + "\\orvex"));
    EXPECT_FALSE(registry().keyExists(HKEY_CURRENT_USER, kClasses + "\\.esc"));
    EXPECT_EQ(text(kRun, "Orvex"), std::nullopt);
}

TEST_F(DesktopShell, KeyTreesAreDeletedWholeAndMissingOnesCountAsGone)
{
    const std::string base = "SOFTWARE\\Quarrin\\Tree";
    writeText(base + "\\a\\b\\c", "v", "1");
    writeText(base + "\\a\\d", "v", "2");
    writeText(base + "\\e", "v", "3");
    // Direct children only are listed: "a" and "e", not "d" or "b", which lie deeper.
    EXPECT_EQ(MPUtil::getRegistrySubkeys(UString(base)), (std::vector<UString>{UString("a"), UString("e")}));
    EXPECT_TRUE(MPUtil::getRegistrySubkeys(UString(base + "\\missing")).empty());

    EXPECT_TRUE(MPUtil::deleteRegistryTree(HKEY_CURRENT_USER, UString(base + "\\a")));
    EXPECT_FALSE(registry().keyExists(HKEY_CURRENT_USER, base + "\\a"));
    EXPECT_EQ(text(base + "\\e", "v"), "3");
    EXPECT_TRUE(MPUtil::deleteRegistryTree(HKEY_CURRENT_USER, UString(base + "\\missing")));
    // The root itself is never a subkey to delete; the read-only classes root keeps its keys.
    EXPECT_FALSE(MPUtil::deleteRegistryTree(HKEY_CURRENT_USER, UString()));
    writeText(kClasses + "\\kept", "", "x");
    // The key was written under the user's classes and is now addressed through HKEY_CLASSES_ROOT;
    // the deletion has to fail there and leave the value readable.
    EXPECT_FALSE(MPUtil::deleteRegistryTree(HKEY_CLASSES_ROOT, UString("kept")));
    EXPECT_EQ(text(kClasses + "\\kept", ""), "x");
}

// The registered command wins when it starts with a quoted, non-empty program; otherwise the
// desktop's handler for the scheme is used, and without one the path is empty.
TEST_F(DesktopShell, TheTesselHandlerComesFromItsCommandOrTheDesktopsDefault)
{
    // A desktop handler of the scheme, for the cases the store does not answer.
    const fs::path tessel = copyPeer(root / "te ssel" / "tessel");
    fs::create_directories(data / "applications");
    const fs::path handler = data / "applications" / "tessel-app.desktop";
    const std::string key = kClasses + "\\tessel\\shell\\open\\command";
    // An unquoted command counts as no answer here, although getUrlProtocolCommand accepts one.
    // Likewise "ab lacks its closing quote and "" encloses nothing. The last row has such an
    // unquoted command together with a desktop handler, so the handler's program is expected.
    const struct {
        std::optional<std::string> command;
        bool desktopDefault;
        std::string expected;
    } cases[] = {
        {"\"C:\\Program Files\\Tessel\\tessel.exe\" \"%1\"", true, "C:\\Program Files\\Tessel\\tessel.exe"},
        {"\"/opt/tessel/tessel\" \"%1\"", false, "/opt/tessel/tessel"},
        {std::nullopt, false, ""},
        {"/opt/tessel/tessel \"%1\"", false, ""},
        {"\"ab", false, ""},
        {"\"\" x", false, ""},
        {std::nullopt, true, tessel.string()},
        {"/opt/tessel/tessel %1", true, tessel.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.value_or("(none)") + (c.desktopDefault ? " with a desktop default" : ""));
        // The cases share one key and one handler file, so whatever the previous case left has to
        // be overwritten or removed first.
        if (c.command)
            writeText(key, "", *c.command);
        else
            registry().deleteValue(HKEY_CURRENT_USER, key, "");
        fs::remove(handler);
        if (c.desktopDefault)
            std::ofstream(handler) << "[Desktop Entry]\nType=Application\nName=Tessel\nExec=\"" << tessel.string()
                                   << "\" %u\nMimeType=x-scheme-handler/tessel;\n";
        EXPECT_EQ(MPUtil::getTesselHandlerPath(), UString(c.expected));
    }
}
