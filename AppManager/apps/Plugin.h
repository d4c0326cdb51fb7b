#pragma once

#include "App.h"

// A plug-in of the program, described by its "ext.esc". It is an App in the code, but
// the class registry knows it as a kind of "UModel" only, so a registry kind test for
// "App" is false for it and the app lists never take it for an app.
//
// The catalogue part is here (category, folders, the lookups' properties, the install
// test); loading its descriptor, its folders and icon, and starting it come with the
// plug-in host, which extends this class.
class Plugin : public App {
    U_DECLARE_CLASS(Plugin)
public:
    static UObject* create();

    // Always "Plugin", whatever the stored "Category" holds.
    UString getCategory() override;
    // The plug-in folder: that of another listed plug-in of the same "Id", else "Path"
    // when it lies in the plug-in root ("exts"), else the root + "/" + "Id".
    UString getInstallDir() override;
    // "Path" when it lies in the downloads folder, else the downloads folder + "/" + "Id".
    UString getDownloadDir() override;
    // Listed by its manager under its "Id".
    bool isInstalled() override;

    UString getEntryPoint();
    UString getExtCategory();

    // The JVM options of a launch record of the plug-in, for an app it serves: without
    // "-cp" and its value, without the heap and permanent-generation sizes when asked,
    // with "{ext_install_path}" standing for the plug-in's install folder. Empty for a
    // record that holds no Java options.
    UString getMemoryArgs(ArgsInfo* record, bool dropClasspath, bool dropMemory);
};
