#pragma once

#include "UString.h"
#include "UWndHandle.h"
#include "uptr.h"

#include <vector>

// The platform's modal boxes and dialogs, behind one small interface: the UI
// service decides what to show and maps the answers; the backend only shows
// and answers. Tests install a scripted backend that answers at once, so that
// no modal dialog ever waits for a user in a test run.
//
// Every operation runs on the UI thread and returns when the user has
// answered. `owner` is the window the box belongs to (0: none).
class UBoxBackend {
public:
    // One part of a filter list: "PNG image files(*.png)" shows that text and
    // offers the files matching "*.png".
    struct Filter {
        UString display;
        UString pattern;
    };

    struct FileRequest {
        UString initialPath;
        std::vector<Filter> filters;
        // Without the dot ("zip"); empty for none. Added to a chosen name that
        // has no extension of its own.
        UString defaultExtension;
        UWndHandle owner = 0;
    };

    // The filter parts of a list "Display(pattern);Display(pattern)": parts
    // without "(" or without a ")" after it are skipped.
    static std::vector<Filter> parseFilters(const UString& list);
    // The extension a save dialog proposes: that of the one specific pattern
    // of the list ("*.*" does not count), none when there are two or more.
    static UString defaultExtension(const std::vector<Filter>& filters);
    // The path with "." and the extension added when its file name has no
    // extension of its own; unchanged for an empty extension.
    static UString withDefaultExtension(const UString& path, const UString& extension);

    // The backend in use; the platform's until another is installed.
    static UBoxBackend* get();
    // Installs a backend for the whole process and answers the previous one
    // (null when the platform's had not been made yet).
    static uptr<UBoxBackend> install(uptr<UBoxBackend> backend);

    virtual ~UBoxBackend() = default;

    // A modal message box with the caption, the (translated) text, the icon
    // of the kind (BaseUI::BoxKind) and OK, or Yes and No for a question:
    // BaseUI::BoxOk, BoxYes, BoxNo, or BoxOther for anything else (closed).
    virtual int messageBox(const UString& caption, const UString& text, int kind, UWndHandle owner) = 0;
    // The chosen file's path, or an empty text when cancelled.
    virtual UString openFile(const FileRequest& request) = 0;
    // The chosen file's path with the default extension added where it has
    // none; the user confirms replacing an existing file. Empty when cancelled.
    virtual UString saveFile(const FileRequest& request) = 0;
    // The chosen folder with '/' separators, or an empty text.
    virtual UString browseFolder(UWndHandle owner) = 0;

protected:
    // The platform's backend; defined in the platform layer.
    static uptr<UBoxBackend> createPlatform();
};
