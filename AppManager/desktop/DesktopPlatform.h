#pragma once

// What the desktop integration needs of the system beneath it: processes, the temporary
// folder, the desktop's default handlers and the shortcut files. The Linux forms live in
// linux/DesktopPlatform.cpp.

#include "UString.h"

#include <cstdint>
#include <vector>

namespace DesktopPlatform {

uint32_t currentProcessId();
// True while a process of this user with that id exists.
bool isProcessRunning(uint32_t processId);
// Ends the process with SIGKILL, but only while its executable is still `executable` and it
// is this user's: an id that was reused meanwhile is left alone. True when the signal went.
bool endProcess(uint32_t processId, const UString& executable);
// The user's temporary folder with a '/' at its end ($TMPDIR, else /tmp).
UString temporaryFolder();
// True when both paths name one file: the same text, or, through links, the same inode.
bool isSameFile(const UString& a, const UString& b);

// The program of the desktop's default handler of a MIME type ("x-scheme-handler/tessel");
// empty when there is none or it is no executable path.
UString defaultHandlerProgram(const UString& mimeType);

// Shortcut files: ".desktop" entries. The empty texts are left out.
struct ShortcutFields {
    UString target;
    UString arguments;
    UString workDir;
    UString icon;          // a file, or a name of the icon themes
    UString name;
    UString comment;
    // An entry of a program's own menu: its menu categories and the class of its
    // windows, by which docks group them with the entry.
    UString categories;
    UString windowClass;
};
bool writeShortcut(const UString& path, const ShortcutFields& fields);
// The arguments the shortcut was made with; empty for an entry of another program and for
// a file that is no desktop entry.
UString shortcutArguments(const UString& path);
// True when the entry was made by this program (it names its target).
bool isOwnShortcut(const UString& path);
// The ".desktop" files directly in a folder (folders skipped), in name order.
std::vector<UString> listShortcutFiles(const UString& folder);
// The longest name of a shortcut file, in bytes.
size_t fileNameLimit();

// The user's local application-data folder: $XDG_DATA_HOME, else ~/.local/share; empty
// without either.
UString userDataFolder();
// Whether a program another program named (a registered handler) may be run: an
// absolute path to a regular executable file (links followed) owned by the user or by
// root and writable neither by its group nor by others.
bool isTrustedProgram(const UString& path);

} // namespace DesktopPlatform
