/*
 * Creates, queries and removes shortcuts through MPUtil and judges the outcome by the desktop
 * entries, icon files and folders left on disk; one test checks bitmap size arithmetic on plain
 * values. The fixture empties the desktop folder before a test, and {DESKTOPDIRECTORY} in a
 * shortcut path leads there. Tests hand the same raw path to creation and to the later lookups, so
 * both sides have to turn it into the same file name. The start menu tests work below the data
 * folder instead and set the resource store before they create anything.
 */
#include "DesktopTestSupport.h"

#include "AppContext.h"
#include "UResourceStore.h"
#include "Utilities.h"
#include "WideText.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fstream>

using namespace desktop_test;

namespace {

class Shortcuts : public DesktopTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first; the desktop path is asked for only once its environment
        // stands.
        DesktopTest::SetUp();
        desktop = wideToUtf8(Utilities::getDesktopPath());
        // Deleting before creating gives an empty folder, which the tests that count entries or
        // look for free names rely on.
        fs::remove_all(desktop);
        fs::create_directories(desktop);
    }

    static std::string readBytes(const fs::path& path) { return test_files::readBytes(path); }
    // The program's own resource archive, which holds its icon.
    static void useProgramResources()
    {
        AppContext::getInstance(true)->setResourceStore(
            UResourceStore::createFromResource(UResourceStore::MainArchiveId));
    }

    // Reads a little-endian number of up to four bytes by walking from the last byte to the first.
    // The bytes 00 10 00 00 become 0, 0, 0x10 and finally 0x1000, which is 4096. The cast to
    // uint8_t keeps a byte such as 0xFF from being sign-extended over the bits gathered so far,
    // and at() throws when the text is too short.
    static uint32_t le(const std::string& bytes, size_t at, int size)
    {
        uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | static_cast<uint8_t>(bytes.at(at + i));
        return value;
    }

    fs::path desktop;
};

UString u(const std::string& text)
{
    return UString(text);
}

} // namespace

TEST_F(Shortcuts, PathsGetTheirSuffixAndNamesStayInTheirFolder)
{
    // Both long names exceed the cut of 235 bytes. The x name keeps 235 of its 300, which with the
    // eight bytes of ".desktop" makes 243. The accents take 400 bytes, and a cut at 235 would
    // split a two-byte letter, so 234 bytes remain, or 117 whole letters.
    const std::string longName(300, 'x');
    std::string accents;
    for (int i = 0; i < 200; ++i)
        accents += "\xC3\xA9"; // é, two bytes each
    // The suffix is recognised in lower case only, hence App.DESKTOP gets a second one. After the
    // placeholder, slashes and control characters turn into underscores, so "../../etc/App" stays
    // a single name inside the desktop folder. A plain absolute path keeps its directories, and
    // nothing in this test makes the "menu" folder beforehand.
    const struct {
        std::string path;
        fs::path file;
    } cases[] = {
        {"{DESKTOPDIRECTORY}/App", desktop / "App.desktop"},
        {"{DESKTOPDIRECTORY}/App.desktop", desktop / "App.desktop"},
        {"{DESKTOPDIRECTORY}/App.DESKTOP", desktop / "App.DESKTOP.desktop"},
        {"{DESKTOPDIRECTORY}/../../etc/App", desktop / ".._.._etc_App.desktop"},
        {"{DESKTOPDIRECTORY}/Tab\tand\nline", desktop / "Tab_and_line.desktop"},
        {"{DESKTOPDIRECTORY}/" + longName, desktop / (std::string(235, 'x') + ".desktop")},
        {"{DESKTOPDIRECTORY}/" + accents, desktop / (accents.substr(0, 234) + ".desktop")},
        {(root / "menu" / "Entry").string(), root / "menu" / "Entry.desktop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        // Asked with the raw path before and after creation, so the lookup must apply the same
        // suffix, replacement and shortening as the creation did.
        EXPECT_FALSE(MPUtil::shortcutExists(u(c.path)));
        ASSERT_TRUE(MPUtil::createShortcut(u("/opt/app/orvex-launcher"), UString(), u(c.path), UString(), UString()));
        EXPECT_TRUE(fs::exists(c.file));
        EXPECT_TRUE(MPUtil::shortcutExists(u(c.path)));
        // The first two cases share App.desktop; without this removal the second would already
        // find its shortcut at the start.
        fs::remove(c.file);
    }
    // An empty folder at the end shows that no case left a helper file or a second file under some
    // other name.
    EXPECT_EQ(std::distance(fs::directory_iterator(desktop), fs::directory_iterator()), 0);
}

TEST_F(Shortcuts, AShortcutAnswersItsArgumentsAndWorkingFolder)
{
    const fs::path work = root / "users" / "alice" / "apps" / "demo";
    fs::create_directories(work);
    const UString path = u("{DESKTOPDIRECTORY}/Demo app");
    ASSERT_TRUE(MPUtil::createShortcut(u((work / "orvex-launcher").string()), u("-id demo \"two words\" /login"), path,
                                       UString(), u(work.string())));
    // The whole argument text has to agree: leaving out the final /login, or asking with an empty
    // text, is a mismatch.
    const struct {
        const char* arguments;
        bool same;
    } arguments[] = {{"-id demo \"two words\" /login", true}, {"-id demo \"two words\"", false}, {"", false}};
    for (const auto& c : arguments)
        EXPECT_EQ(MPUtil::shortcutHasArguments(path, u(c.arguments)), c.same) << c.arguments;
    EXPECT_TRUE(MPUtil::shortcutHasWorkDir(path, u(work.string())));
    // Folders are compared as text, so a trailing slash is enough to make them differ.
    EXPECT_FALSE(MPUtil::shortcutHasWorkDir(path, u(work.string() + "/")));

    // What the desktop runs: the launcher with the arguments as the launcher receives them.
    DesktopEntry entry;
    ASSERT_TRUE(entry.read((desktop / "Demo app.desktop").string()));
    EXPECT_EQ(entry.get("Exec"), (work / "orvex-launcher").string() + " -id demo \"two words\" /login");
    EXPECT_EQ(entry.get("Path"), work.string());
    // The displayed name comes from the last part of the shortcut path, without the suffix.
    EXPECT_EQ(entry.get("Name"), "Demo app");

    // Without arguments the empty text matches; a missing shortcut matches nothing.
    ASSERT_TRUE(MPUtil::createShortcut(u("/opt/x/orvex-launcher"), UString(), u("{DESKTOPDIRECTORY}/Bare"), UString(),
                                       UString()));
    EXPECT_TRUE(MPUtil::shortcutHasArguments(u("{DESKTOPDIRECTORY}/Bare"), UString()));
    EXPECT_FALSE(MPUtil::shortcutHasArguments(u("{DESKTOPDIRECTORY}/Missing"), UString()));
    EXPECT_FALSE(MPUtil::shortcutHasWorkDir(u("{DESKTOPDIRECTORY}/Missing"), UString()));
    // A file that is no desktop entry has no arguments.
    std::ofstream(desktop / "Broken.desktop") << "not an entry";
    // Unlike Missing above, this file exists, so its absent arguments count as the empty text and
    // match.
    EXPECT_TRUE(MPUtil::shortcutHasArguments(u("{DESKTOPDIRECTORY}/Broken"), UString()));
}

TEST_F(Shortcuts, TheNextFreeNameIsFoundByCounting)
{
    // How the app-shortcut logic finds a free name: the name, then "name(1)", "name(2)", ...
    for (const char* taken : {"App", "App(1)", "App(3)"})
        ASSERT_TRUE(MPUtil::createShortcut(u("/opt/x/orvex-launcher"), UString(),
                                           u(std::string("{DESKTOPDIRECTORY}/") + taken), UString(), UString()));
    std::string free;
    // Counts until a name is free: n = 0 tries "App", n = 1 tries "App(1)", both taken, and n = 2
    // finds "App(2)". The taken "App(3)" shows that the first gap wins, not the number after the
    // highest one.
    for (int n = 0; free.empty(); ++n) {
        const std::string name = n == 0 ? "App" : "App(" + std::to_string(n) + ")";
        if (!MPUtil::shortcutExists(u("{DESKTOPDIRECTORY}/" + name)))
            free = name;
    }
    EXPECT_EQ(free, "App(2)");
}

TEST_F(Shortcuts, APictureIconIsWrittenAsAOneImageIcoFile)
{
    // A 32 x 32 picture: opaque red with a transparent top-left quarter.
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
    // The fill value is ordered red, green, blue, alpha, so this is fully opaque red.
    gdk_pixbuf_fill(picture, 0xff0000ff);
    // A sub-pixbuf shares the pixels of its parent, so filling it clears that quarter of the
    // picture itself. It holds a reference on the parent as well, and both are released
    // separately.
    GdkPixbuf* corner = gdk_pixbuf_new_subpixbuf(picture, 0, 0, 16, 16);
    gdk_pixbuf_fill(corner, 0x00000000);
    g_object_unref(corner);
    const fs::path png = root / "icon.png";
    ASSERT_TRUE(gdk_pixbuf_save(picture, png.c_str(), "png", nullptr, nullptr));
    g_object_unref(picture);

    const fs::path work = root / "apps" / "demo";
    fs::create_directories(work);
    ASSERT_TRUE(MPUtil::createShortcut(u("/opt/x/orvex-launcher"), UString(), u("{DESKTOPDIRECTORY}/Pictured"),
                                       u(png.string()), u(work.string())));
    DesktopEntry entry;
    ASSERT_TRUE(entry.read((desktop / "Pictured.desktop").string()));
    EXPECT_EQ(entry.get("Icon"), (work / "app.ico").string());

    const std::string ico = readBytes(work / "app.ico");
    // An icon file starts with a 6-byte directory and a 16-byte entry, together 22. Then follow
    // the 40-byte bitmap header, 4096 bytes of pixels at four bytes each, and a mask of one bit
    // per pixel, which is 4 bytes for each of 32 rows, or 128. The total is 4286; asserting it
    // keeps the reads below inside the data.
    ASSERT_EQ(ico.size(), 22u + 40 + 32 * 32 * 4 + 32 * 4);
    // Offsets count from the start of the file, so the bitmap header begins at 22. Its height is
    // 64 for a 32-row picture because the format counts colour rows and mask rows together.
    const struct {
        const char* field;
        size_t at;
        int size;
        uint32_t value;
    } fields[] = {
        {"reserved", 0, 2, 0},          {"type", 2, 2, 1},           {"count", 4, 2, 1},
        {"width", 6, 1, 32},            {"height", 7, 1, 32},        {"depth low", 8, 1, 32},
        {"depth high", 9, 1, 0},        {"planes", 10, 2, 0},        {"bit count", 12, 2, 0},
        {"data size", 14, 4, 40 + 4096 + 128}, {"data offset", 18, 4, 22},
        {"header size", 22, 4, 40},     {"header width", 26, 4, 32}, {"header height", 30, 4, 64},
        {"header planes", 34, 2, 1},    {"header bits", 36, 2, 32},  {"compression", 38, 4, 0},
        {"image size", 42, 4, 4096},    {"colours used", 54, 4, 0},
    };
    for (const auto& f : fields)
        EXPECT_EQ(le(ico, f.at, f.size), f.value) << f.field;
    // Bottom-up rows: the first mask row is the picture's last, opaque; the last is the
    // top row, transparent on its left half.
    const size_t mask = 22 + 40 + 4096;
    EXPECT_EQ(le(ico, mask, 4), 0u);
    // Row 31 holds the bytes FF FF 00 00, a set bit for each of the 16 transparent pixels on the
    // left. The little-endian read puts the first byte lowest, giving 0x0000FFFF.
    EXPECT_EQ(le(ico, mask + 31 * 4, 4), 0x0000FFFFu);

    GError* error = nullptr;
    GdkPixbuf* decoded = gdk_pixbuf_new_from_file((work / "app.ico").c_str(), &error);
    // The error is filled in when decoding fails, and the message is looked at only then.
    ASSERT_NE(decoded, nullptr) << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(decoded), 32);
    EXPECT_EQ(gdk_pixbuf_get_height(decoded), 32);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(decoded));
    // Rows may be padded, so the row stride is used instead of width times four. Four bytes per
    // pixel hold because alpha was asserted just before. Red is widened to unsigned first, since
    // shifting 0xff by 24 would reach the sign bit of an int.
    const auto pixel = [&](int x, int y) {
        const guchar* p = gdk_pixbuf_get_pixels(decoded) + y * gdk_pixbuf_get_rowstride(decoded) + x * 4;
        return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    };
    EXPECT_EQ(pixel(20, 20), 0xff0000ffu);
    // Only alpha is compared here; the colour of a fully transparent pixel does not matter.
    EXPECT_EQ(pixel(3, 3) & 0xff, 0u);
    g_object_unref(decoded);
}

TEST_F(Shortcuts, AnIcoIconIsUsedAsItIsAndAMissingPictureSetsNone)
{
    const fs::path work = root / "apps" / "demo";
    fs::create_directories(work);
    // A lower-case ".ico" path is passed on as text, though this test creates no such file. ".ICO"
    // is not recognised and ends with no icon, like the missing picture. All cases rewrite the
    // same shortcut, so the empty results also show that the icon of the first case does not
    // survive a rewrite.
    const struct {
        std::string icon;
        std::string expected;
    } cases[] = {
        {"/opt/icons/app.ico", "/opt/icons/app.ico"},
        {"/opt/icons/app.ICO", ""},
        {(root / "missing.png").string(), ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon);
        ASSERT_TRUE(MPUtil::createShortcut(u("/opt/x/orvex-launcher"), UString(), u("{DESKTOPDIRECTORY}/Iconed"),
                                           u(c.icon), u(work.string())));
        DesktopEntry entry;
        ASSERT_TRUE(entry.read((desktop / "Iconed.desktop").string()));
        EXPECT_EQ(entry.get("Icon"), c.expected);
        // None of these icons leads to a converted copy in the working folder.
        EXPECT_FALSE(fs::exists(work / "app.ico"));
    }
}

TEST_F(Shortcuts, TheBitmapHeaderSizesFollowTheDepth)
{
    // This header supplies the bit-field compression for the last case, which adds three 4-byte
    // colour masks to the header: 40 + 12 = 52.
    MPUtil::BitmapInfoHeader bitfields;
    bitfields.width = 16;
    bitfields.height = 16;
    bitfields.bitCount = 32;
    bitfields.compression = 3;
    // A forced depth of 0 leaves the bitmap's own depth in force. Rows are rounded up to 4 bytes:
    // ten 8-bit pixels take 12 bytes, and three 24-bit pixels need 9 and also take 12. Forcing 1
    // bit adds a two-colour palette, 40 + 2 * 4 = 48, and shrinks a 32-pixel row to 4 bytes, so 32
    // rows give 128.
    const struct {
        const char* what;
        MPUtil::IconBitmap bitmap;
        int forced;
        uint32_t headerSize, pixelSize;
    } cases[] = {
        {"32 bits", {32, 32, 1, 32, std::nullopt}, 32, 40, 4096},
        {"a mask at 1 bit", {32, 32, 1, 32, std::nullopt}, 1, 48, 128},
        {"8 bits with their palette", {10, 4, 1, 8, std::nullopt}, 0, 40 + 4 * 256, 12 * 4},
        {"24 bits padded to whole words", {3, 2, 1, 24, std::nullopt}, 0, 40, 12 * 2},
        {"a bitmap with bit-field masks", {16, 16, 1, 32, bitfields}, 0, 52, 1024},
    };
    for (const auto& c : cases) {
        uint32_t headerSize = 0, pixelSize = 0;
        MPUtil::getBitmapInfoSizes(c.bitmap, c.forced, headerSize, pixelSize);
        EXPECT_EQ(headerSize, c.headerSize) << c.what;
        EXPECT_EQ(pixelSize, c.pixelSize) << c.what;
    }
}

TEST_F(Shortcuts, OnlyTheProgramsLauncherShortcutsOfTheUserAreRemoved)
{
    const std::string users = (root / "work" / "users").string();
    const std::string other = (root / "work" / "apps").string();
    struct Shortcut {
        std::string name, target, arguments, workDir;
    };
    // Alice and Bob work below the users folder, Anonymous outside it. The last two lie in Alice's
    // area but appear in no expected result: the target's file name must be orvex-launcher as a
    // whole, not merely contain it or resemble it.
    const std::vector<Shortcut> made = {
        {"Alice", users + "/alice/a/orvex-launcher", "-id a /login", users + "/alice/a"},
        {"Bob", users + "/bob/b/orvex-launcher", "-id b /login", users + "/bob/b"},
        {"Anonymous", other + "/c/orvex-launcher", "-id c", other + "/c"},
        {"Not a launcher", users + "/alice/d/orvex", "-id d /login", users + "/alice/d"},
        {"A longer name", users + "/alice/e/my-orvex-launcher", "-id e /login", users + "/alice/e"},
    };
    // No arguments means any arguments, and an empty key means any user. "-id a" also finds the
    // shortcut made with "-id a /login". Both conditions must hold together: "-id b" fits Bob's
    // shortcut, but with the key alice nothing goes.
    const struct {
        std::optional<std::string> arguments;
        std::string userKey;
        std::vector<std::string> removed;
    } cases[] = {
        {std::nullopt, "alice", {"Alice"}},
        {std::nullopt, "anonymous", {"Anonymous"}},
        {std::nullopt, "", {"Alice", "Anonymous", "Bob"}},
        {"-id a", "alice", {"Alice"}},
        {"-id b", "alice", {}},
        {"-id c", "", {"Anonymous"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.value_or("(none)") + " for '" + c.userKey + "'");
        fs::remove_all(desktop);
        // This also recreates the desktop folder. The directory carries the shortcut suffix, so
        // removal may not go by the name alone.
        fs::create_directories(desktop / "Folder.desktop");
        for (const Shortcut& s : made)
            ASSERT_TRUE(MPUtil::createShortcut(u(s.target), u(s.arguments), u("{DESKTOPDIRECTORY}/" + s.name), UString(),
                                               u(s.workDir)));
        // Another program's entry that runs a launcher from a user folder.
        std::ofstream(desktop / "Foreign.desktop") << "[Desktop Entry]\nType=Application\nName=Foreign\nExec="
                                                   << users << "/alice/f/orvex-launcher\nPath=" << users << "/alice/f\n";
        std::ofstream(desktop / "Notes.txt") << "kept";

        MPUtil::removeAppShortcuts(c.arguments ? std::optional<UString>(u(*c.arguments)) : std::nullopt, u(c.userKey));
        std::vector<std::string> removed;
        for (const Shortcut& s : made)
            if (!fs::exists(desktop / (s.name + ".desktop")))
                removed.push_back(s.name);
        // Sorting frees the comparison from the order of the table, where Bob stands before
        // Anonymous.
        std::sort(removed.begin(), removed.end());
        EXPECT_EQ(removed, c.removed);
        EXPECT_TRUE(fs::exists(desktop / "Foreign.desktop"));
        EXPECT_TRUE(fs::is_directory(desktop / "Folder.desktop"));
        EXPECT_TRUE(fs::exists(desktop / "Notes.txt"));
    }
}

TEST_F(Shortcuts, TheStartMenuHoldsTheProgramsTwoEntries)
{
    useProgramResources();
    const fs::path folder = data / "applications" / "Orvex";
    // With no folder there yet, removal reports false; after the creation below it reports true.
    EXPECT_FALSE(MPUtil::removeStartMenuFolder());
    ASSERT_TRUE(MPUtil::createStartMenuShortcuts());
    // The second call must succeed over the existing entries and leave two files, not numbered
    // copies.
    ASSERT_TRUE(MPUtil::createStartMenuShortcuts());
    std::vector<std::string> files;
    for (const auto& item : fs::directory_iterator(folder))
        files.push_back(item.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Orvex.desktop", "卸载Orvex.desktop"}));

    const std::string program = MPTool::instance()->getProgramPath().str();
    const struct {
        const char* file;
        std::string exec;
        const char* comment;
    } entries[] = {
        {"Orvex.desktop", DesktopEntry::execLine({program}), "启动QuarrinOrvex"},
        // Its description would only repeat its name.
        {"卸载Orvex.desktop", DesktopEntry::execLine({program, "/u"}), ""},
    };
    for (const auto& e : entries) {
        DesktopEntry entry;
        ASSERT_TRUE(entry.read((folder / e.file).string())) << e.file;
        EXPECT_EQ(entry.get("Exec"), e.exec);
        EXPECT_EQ(entry.get("Comment"), e.comment);
        // A menu shows it with the program's icon in its category; a dock groups the
        // program's windows (of the toolkit's one class) with it.
        EXPECT_EQ(entry.get("Icon"), "com.quarrin.Orvex");
        EXPECT_EQ(entry.get("Categories"), "Office;");
        EXPECT_EQ(entry.get("StartupWMClass"), "QuarrinUWnd");
        EXPECT_EQ(validatorComplaints(folder / e.file), "") << e.file;
    }
    // The icon it names is the program's own, in every size of the icon themes.
    for (const int size : MPUtil::kProgramIconSizes) {
        const fs::path icon = data / "icons" / "hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps"
            / "com.quarrin.Orvex.png";
        GdkPixbuf* picture = gdk_pixbuf_new_from_file(icon.c_str(), nullptr);
        ASSERT_NE(picture, nullptr) << icon;
        EXPECT_EQ(gdk_pixbuf_get_width(picture), size);
        EXPECT_EQ(gdk_pixbuf_get_height(picture), size);
        g_object_unref(picture);
    }
    EXPECT_TRUE(MPUtil::removeStartMenuFolder());
    EXPECT_FALSE(fs::exists(folder));
    // Removal stops at the program's own folder, since other programs keep entries in the parent,
    // but it does take the theme icons along.
    EXPECT_TRUE(fs::exists(data / "applications"));
    EXPECT_FALSE(fs::exists(data / "icons" / "hicolor" / "48x48" / "apps" / "com.quarrin.Orvex.png"));
}

TEST_F(Shortcuts, TheStartMenuIconIsWrittenOnlyWhereItIsMissingOrDiffers)
{
    useProgramResources();
    const fs::path icon = data / "icons" / "hicolor" / "16x16" / "apps" / "com.quarrin.Orvex.png";
    ASSERT_TRUE(MPUtil::createStartMenuShortcuts());
    const std::string drawn = readBytes(icon);
    // Guards the last comparison, which two empty texts would otherwise pass.
    ASSERT_FALSE(drawn.empty());
    const auto written = fs::last_write_time(icon);
    // The same bytes stay untouched; other bytes are replaced by the program's.
    ASSERT_TRUE(MPUtil::createStartMenuShortcuts());
    EXPECT_EQ(fs::last_write_time(icon), written);
    // The temporary stream closes at the end of this statement, so the damaged bytes are on disk
    // before the next call compares them.
    std::ofstream(icon, std::ios::binary | std::ios::trunc) << "not a picture";
    ASSERT_TRUE(MPUtil::createStartMenuShortcuts());
    EXPECT_EQ(readBytes(icon), drawn);
}
