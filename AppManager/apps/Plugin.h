#pragma once

#include "App.h"

#include <cstdint>
#include <vector>

class JavaArgsInfo;

// A plug-in of the program: a folder of its own below the plug-in root ("exts" of the
// work folder) described by "ext.esc". It is an App in the code, but the class registry
// knows it as a kind of "UModel" only, so a registry kind test for "App" is false for
// it and the app lists never take it for an app.
//
// Beside App's properties it has eight texts of its own (display names per language,
// extension type, entry point, extension category, the "apparg" command and
// parameter), its own resource list (App's stays empty), and the state of its native
// library: loaded once by loadNativePlugin, never unloaded, with the answer of its
// "init". A plug-in that is a program of its own starts as an app does, with the
// launch command buildLaunchCommand makes from its "start" entries.
//
// The resources and the library state are guarded by nothing: the resources change
// while the descriptor is read, before the plug-in is shared, and the library is
// loaded on the UI thread only.
class Plugin : public App {
    U_DECLARE_CLASS(Plugin)
public:
    static UObject* create();

    Plugin();
    ~Plugin() override;

    // Texts stored as read; the setters answer what setAttribute answers.
    virtual bool setDisplayNameHans(const UString& value);
    virtual UString getDisplayNameHans();
    virtual bool setDisplayNameEng(const UString& value);
    virtual UString getDisplayNameEng();
    virtual bool setDisplayNameHant(const UString& value);
    virtual UString getDisplayNameHant();
    virtual bool setExtType(const UString& value);
    virtual UString getExtType();
    // The name other parts of the program look the plug-in up by ("login").
    virtual bool setEntryPoint(const UString& value);
    virtual UString getEntryPoint();
    virtual bool setExtCategory(const UString& value);
    virtual UString getExtCategory();
    virtual bool setAppArg(const UString& value);
    virtual UString getAppArg();
    virtual bool setAppParameter(const UString& value);
    virtual UString getAppParameter();

    // The JVM options of a launch record: without "-cp" and its value, without the
    // heap and permanent-generation sizes when asked, with "{ext_install_path}" standing
    // for the plug-in's install folder (one argument, blanks and all). Empty for a null
    // record or one that holds no Java options.
    virtual UString filterJvmArgs(ArgsInfo* record, bool dropClasspath, bool dropMemory);
    // The record's class-path entries (else the plug-in's "jar" resources) resolved
    // against the base folder, then the options' own "-cp" value, then "."; joined by
    // ':'. "." for a null record.
    virtual UString getClasspath(ArgsInfo* record, const UString& baseDir);

    // Always "Plugin", whatever the stored "Category" holds.
    UString getCategory() override;
    // The plug-in folder: that of another listed plug-in of the same "Id", else "Path"
    // when it lies below the plug-in root, else the root + "/" + "Id".
    UString getInstallDir() override;
    // "Path" when it lies in the downloads folder, else the downloads folder + "/" + "Id".
    UString getDownloadDir() override;
    // The icon's file: "Icon" itself when it has no '.' or names an existing path, else
    // its file name in the plug-in's folder, fetched there (http or https only) when
    // asked and missing. Empty when the icon's file name is no plain name.
    UString getIconPath(bool downloadAllowed) override;
    // Listed by its manager under its "Id".
    bool isInstalled() override;
    // Reads "ext.esc". False, with the reason logged, only when the id or the name could
    // not name a folder (more than one path segment); the plug-in must then not be used.
    bool load(UXmlNode* root) override;
    // The command of the entry the flags choose; null without one. A "main" naming a
    // file below the install folder runs as a program with the entry's command line
    // (argsOverride instead when given); any other "main" is a Java class run by
    // "bin/java" of the entry's Java home, else of an installed runtime, with
    // " -Dorvex=true ", the JVM options, the class and the same arguments. A plug-in
    // lives in no page: extraArgs (the embedding) is not used.
    uptr<LaunchCommand> buildLaunchCommand(int startFlags, const UString& argsOverride, const UString& extraArgs,
                                           int embedMode) override;
    // A Java record for every execute element, or null when it says nothing.
    uptr<ArgsInfo> readArgs(UXmlNode* execute, int profileIndex, int execIndex, bool installedCopy) override;

    // Loads the plug-in's native library "<name>.so" from "<Path>/<name>" and calls its
    // "init" once (PluginNative.cpp). -1 when the library is missing or refused (its
    // folder is not below the plug-in root, or it or its folder could be changed by
    // another user); the stored init result when already loaded or when loading
    // failed (0 the first time); 0 when it has no "init"; else the answer of "init".
    int loadNativePlugin(void* data);
    // The loaded library (null until loaded) and the last answer of its "init".
    void* getModule() const { return module; }
    int32_t getInitResult() const { return initResult; }

    std::vector<uptr<ResourceEntry>>& getPluginResources() { return pluginResources; }

private:
    std::vector<uptr<ResourceEntry>> pluginResources;
    void* module = nullptr;    // never unloaded
    int32_t initResult = 0;
};
