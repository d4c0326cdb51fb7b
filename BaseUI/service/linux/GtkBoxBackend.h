#pragma once

#include "UBoxBackend.h"

// The platform's boxes on GTK 3: GtkMessageDialog for message boxes and
// GtkFileChooserDialog for the open, save and folder dialogs, each modal over
// its owner and centred on it. Without a display nothing can be shown: a box
// answers "other" (2) and a dialog chooses nothing.
class GtkBoxBackend : public UBoxBackend {
public:
    int messageBox(const UString& caption, const UString& text, int kind, UWndHandle owner) override;
    UString openFile(const FileRequest& request) override;
    UString saveFile(const FileRequest& request) override;
    UString browseFolder(UWndHandle owner) override;
};
