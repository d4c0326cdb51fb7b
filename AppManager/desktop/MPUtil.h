#pragma once

#include "Registry.h"
#include "UString.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class UBitmap;

// The desktop helpers of the catalogue: what the program writes into the registry store
// and the desktop (the first block), and questions about the machine that the app kinds
// and the installers ask before they start or install something: where an installed
// Java runtime lives and how wide it is, where the Chrome browser is, whether a server
// host is on the intranet, and the digest of a downloaded file. No state.
namespace MPUtil {

// ---- Desktop integration ---------------------------------------------------------------
// What the program writes into the registry store and the desktop on the user's behalf:
// auto-start, the "orvex" URL scheme and the descriptor files, the browser engine's trusted
// sites and compatibility settings, shortcuts, and the checks on the program's own
// instances. The functions keep no state and answer failures only through their results.
// The program is named by its path (MPTool::getProgramPath); a command written for it
// quotes that path when it has a blank.

// Auto-start: the per-user "Run" value "Orvex" = the program and " /s" (the store gives it
// its auto-start entry). Disabling deletes the value and succeeds when it is absent.
bool setAutoStart(bool enable);
// True when the "Run" value starts this program (a program moved since gives false).
bool isAutoStart();
// Registers the program as the handler of the URL scheme below the user's classes.
bool registerUrlProtocol(const UString& scheme);
// The program of the scheme's open command, bare; empty when the scheme has none.
UString getUrlProtocolCommand(const UString& scheme);
// Registers the program as the opener of files with the extension (with its dot).
bool registerFileAssociation(const UString& extension);
// The names of the direct subkeys of a key of the current user; empty when it is missing.
std::vector<UString> getRegistrySubkeys(const UString& key);
// Deletes the key with everything below it; true when it is gone (or never was).
bool deleteRegistryTree(RegistryRoot root, const UString& key);
// The program the social app's "tessel" scheme opens: from the store's open command
// (between the quotes that begin it), else the program of the desktop's default handler
// of x-scheme-handler/tessel; empty when there is none.
UString getTesselHandlerPath();

// Trusted sites: the user's trusted zone of the browser engine, kept in the store's zone
// map, exchanged as one text of entries separated by "\n".
UString getTrustedSites();
// Replaces the whole zone map with the list; empty entries are never written.
void setTrustedSites(const UString& list);
// Adds, removes or tests the site (scheme "://" host) of a URL; without "://" nothing.
void addTrustedUrl(const UString& url);
// addTrustedUrl of each address of the list.
void addTrustedSites(const std::vector<UString>& urls);
void removeTrustedUrl(const UString& url);
bool isTrustedUrl(const UString& url);
// True when every dot-separated label of the host is "*" or a number (an empty host too).
bool isIpHost(const UString& urlOrHost);

// Browser compatibility settings of the browser engine, kept in the store.
// Writes the document mode of an executable (1: the installed engine's own, 2: 7000, else
// the smaller of the mode and the installed engine's); false when the feature key is
// missing, which is never created here.
bool setBrowserEmulation(const UString& executable, int mode);
// The compatibility-view list ("UserFilter"), entries separated by "\n".
UString getCompatibilityViewList();
void setCompatibilityViewList(const UString& list);
// Adds the URL's host (an IP host whole, a domain as its registrable domain), removes every
// entry its host contains, tests whether its host contains an entry.
void addCompatibilityViewSite(const UString& url);
void removeCompatibilityViewSite(const UString& url);
bool isCompatibilityViewSite(const UString& url);
// The host from the label before its known suffix labels ("b.com.cn" of "a.b.com.cn");
// unchanged without one.
UString getRegistrableDomain(const UString& host);
// The hosts allowed to open pop-up windows, entries separated by "\n".
UString getPopupAllowList();
void setPopupAllowList(const UString& list);
void addPopupAllowUrl(const UString& url);
// addPopupAllowUrl of each address of the list.
void addPopupAllowedSite(const std::vector<UString>& urls);

// Shortcuts: ".desktop" entries. A shortcut path may begin with "{DESKTOPDIRECTORY}/" and
// the shortcut's name; ".desktop" is added when the path lacks it.
bool shortcutExists(const UString& path);
// True when the shortcut exists and its arguments (working folder) are exactly the text.
bool shortcutHasArguments(const UString& path, const UString& arguments);
bool shortcutHasWorkDir(const UString& path, const UString& folder);
// Saves a shortcut that starts the target with the arguments in the working folder. An
// icon ending with ".ico" is used as it is; a picture is written as workDir + "/app.ico".
bool createShortcut(const UString& target, const UString& arguments, const UString& path, const UString& icon,
                    const UString& workDir);
// The id the desktop knows the program by: the name of its application entry, of its
// metadata and of its icon in the icon themes.
inline constexpr const char* kDesktopId = "com.quarrin.Orvex";
// The sizes the program's icon is drawn in ("orvex_<size>" of the theme's images), those
// of the icon themes.
inline constexpr int kProgramIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
// The program's two Start-menu entries in the folder "Orvex": recreated, true when either
// was; and the folder removed whole. The entries show the program's icon, which they name
// as the icon themes know it: its pictures are written to the user's hicolor theme (where
// they are missing or differ), and removed with the folder.
bool createStartMenuShortcuts();
bool removeStartMenuFolder();
// Deletes the desktop shortcuts this program made to start an app through a copy of the
// launcher: with `arguments` only those with these arguments (and " /login" for a user);
// for the user key "anonymous" those whose working folder is outside any "users" folder,
// for another key those whose working folder contains it.
void removeAppShortcuts(const std::optional<UString>& arguments, const UString& userKey);

// The ".ico" writer. A bitmap as the icon writer reads it: its size and depth, and the
// header it was made with when it is a device-independent bitmap that has one.
struct BitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};
struct IconBitmap {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitsPerPixel = 32;
    std::optional<BitmapInfoHeader> dibHeader;
};
// The header of the bitmap at `forcedBitCount` bits per pixel (0: its own).
void fillBitmapInfoHeader(const IconBitmap& bitmap, int forcedBitCount, BitmapInfoHeader& header);
// The bytes of its header with the palette, and of its pixels, at that bit count.
void getBitmapInfoSizes(const IconBitmap& bitmap, int forcedBitCount, uint32_t& headerSize, uint32_t& pixelSize);
// Writes the picture as a one-image ".ico" file: 32-bit colour and a 1-bit mask of its
// transparent pixels. Nothing for a null picture or an empty path.
void saveIconFile(const UBitmap* icon, const UString& path);

// Instance checks of the program while it starts.
// True when the program file lies in the temporary folder ($TMPDIR or /tmp) and a permanent
// place for it is known; the callback then gets that place: the auto-start program, else
// the desktop. A place that is temporary too, or is the running file, is none: false then
// (logged once), and the program starts where it is.
bool isRunningFromTempFolder(const std::function<void(const UString&)>& callback);
// Writes this process's id to the work folder's "procid".
bool writeProcessIdFile();
// True when another process of this user runs this program: the one "procid" names, or
// one found by the program's path.
bool isOtherInstanceRunning();
// Ends (SIGKILL) the user's process whose executable is the path; true when one was ended.
bool killProcessByPath(const UString& path);

// ---- Environment probes -----------------------------------------------------------------

// The home of an installed Java runtime of that version (empty: any), looked up in
// the six registry roots in their fixed order; '/' separators; empty when none.
// The runtime named "CurrentVersion" answers when the version has no entry of its own.
UString findJavaHome(const UString& version);

// 1 for a 64-bit Java home, 2 for a 32-bit one, 0 when it cannot be told: first by
// the architecture folders of older runtimes ("lib/amd64", "lib/i386"), then by the
// architecture the runtime's "release" file names.
int getJreArch(const UString& javaHome);

// True for an empty host, a host without a dot, and a host whose IPv4 address (or,
// when it does not resolve, whose own text) lies in a private range (10/8, 172.16/12,
// 192.168/16), the loopback range (127/8) or the link-local range (169.254/16).
// Blocks while the name resolves.
bool isIntranetHost(const UString& host);

// --- Java runtimes by version, the Chrome browser and file digests ---

// The home of the installed Java runtime registered under the feature form of the
// version ("1.8" for "1.8.0_202", "17" for "17.0.2"), as the registry holds it; empty,
// logged, when there is none. Runtimes come with the system's packages here: the
// setup program is never run, and only named in that log line.
UString ensureJavaRuntime(const UString& setupPath, const UString& version);

// The Chrome-family browser program: the registered Chrome command (the "ChromeHTML"
// open command of the classes root, then the "App Paths" entries of the machine and
// of the user), cut before its first " --" switch and stripped of blanks and quotes;
// without one, Chrome or Chromium as the platform utility object finds it. Empty when
// none is found or what is registered does not exist.
UString getChromePath();

// The MD5 digest of a file: 32 lower-case hexadecimal digits in `digest`, and 32 as
// the answer; 0, with `digest` unchanged, when the file cannot be opened or read. The
// file is read in pieces, so a file of any size takes little memory.
int getFileMd5(const UString& path, UString& digest);

} // namespace MPUtil
