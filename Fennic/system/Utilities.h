#pragma once

// Small wrappers around what the desktop and the operating system offer: wide-text helpers,
// the charset-name to code-page table, shortcuts, the auto-start command, the top-level
// window of a process, installed Java runtimes, network adapters and addresses, and the
// network-change watcher. Texts are wide strings unless said otherwise; nothing here throws.

#include "Registry.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A top-level window of the desktop (its X11 window id); 0 is no window.
using WindowHandle = unsigned long;

// One network adapter that has a hardware address.
struct NetworkAdapterInfo {
    std::string ip;         // its chosen IPv4 address as dotted text; empty when it has none
    std::string mac;        // "00-1A-2B-3C-4D-5E"
    bool up = false;        // operationally up
    bool preferred = false; // the chosen address is in the preferred state
    bool tunnel = false;    // a tunnel adapter
};

namespace Utilities {

// Every occurrence of `from` (not empty), searched left to right without overlap, replaced by `to`.
std::u16string replaceAll(const std::u16string& text, const std::u16string& from, const std::u16string& to);
// The text in the system's ANSI charset (the locale's); characters it cannot hold become '?'.
std::string wideToAnsi(const std::u16string& text);
// The code page of a charset name (case and surrounding white space ignored); 65001 when unknown.
unsigned getCodePage(const std::u16string& charset);
// Bytes in a code page as wide text; sequences the code page does not allow become U+FFFD.
// A code page this system cannot convert is read as UTF-8.
std::u16string multiByteToWide(unsigned codePage, const std::string& bytes);
// A copy without leading and trailing blank, tab, CR, LF, vertical tab and form feed.
std::u16string trimWide(const std::u16string& text);
// True when `text` begins with `prefix`; an empty prefix gives true.
bool startsWith(const char16_t* text, const char16_t* prefix);

// The program part of the per-user auto-start command "Orvex": the first argument of the
// stored command line. False when there is none.
bool getAutoRunCommand(std::u16string& command);
// 0 when nothing exists at the path, 1 for a file, 2 for a folder ('/' and '\' both accepted).
int getPathType(const std::u16string& path);

// Start-menu shortcuts: `name`.desktop in the user's applications folder, or in its
// subfolder `folder` (created when missing). `arguments`, `folder` and `description` may be null.
bool createShortcut(const char16_t* target, const char16_t* arguments, const char16_t* folder, const char16_t* name,
                    const char16_t* description);
// Reads back a shortcut's target and working folder. False only when an output is missing;
// a shortcut that cannot be read leaves both outputs as they were.
bool readShortcut(const char16_t* file, std::u16string* target, std::u16string* workingFolder);
// Deletes the shortcut createShortcut makes for the same folder and name; true when it was deleted.
bool deleteShortcut(const char16_t* folder, const char16_t* name);
// The Start-menu programs folder: the user's applications folder; empty when there is no home.
std::u16string getProgramsPath();
// The user's desktop folder; empty when it cannot be found.
std::u16string getDesktopPath();
// The short form of a path: paths have no short form here, so the path itself.
std::u16string getShortPathName(const std::u16string& path);

// The top-level window of a process (see the implementation for the search order).
// A timeout of 0 makes one search; otherwise the search is repeated until the timeout.
WindowHandle findProcessWindow(uint32_t processId, uint32_t timeoutMs, bool visibleOnly);

// Java runtimes registered under "SOFTWARE\JavaSoft\Java Runtime Environment" of a registry root.
bool readJavaHome(RegistryRoot root, std::u16string* home, const std::u16string& version);
bool getJavaHome(RegistryRoot root, std::u16string& home, std::u16string* version, const char16_t* wantedVersion,
                 bool fallBack);
// Version texts compared as texts, with a pre-release part after '-' ranking below its release:
// "1.8" is above "1.8-ea", and "10" is not above "9".
bool isVersionAbove(const std::u16string& a, const std::u16string& b);

// The adapters that have a hardware address, loopback and virtual-machine adapters left out.
// Enumerated on the first call that finds the list empty, then kept for the process.
std::vector<NetworkAdapterInfo> getAdapters();
// The first IPv4 address of this machine's host name that is not a loopback address.
bool getLocalAddress(std::string& address);
// The first IPv4 address of a host; `address` is left alone when the name does not resolve.
bool getHostAddress(const std::string& host, std::string& address);

// The body of the network-change watcher thread. Calls `callback` with 1 when the machine's
// addresses changed and it has a non-loopback address, 0 when they changed and it has none
// (at most once per 30 s), and -1 when changes cannot be watched, which also ends it.
// Returns once the running flag is cleared and the watcher is woken.
void watchNetworkChange(const std::function<void(int)>& callback);
// The watcher's running flag, set by whoever starts the watcher thread.
std::atomic<bool>& networkWatchRunning();
// Wakes the watcher so that it sees a cleared running flag.
void wakeNetworkWatch();

// What the application shell does with the watcher: start it on its own thread when it is not
// running (false when it already runs), and stop it (clear the flag, wake it, wait for it).
bool startNetworkWatch(const std::function<void(int)>& callback);
void stopNetworkWatch();

} // namespace Utilities
