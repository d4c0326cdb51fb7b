#pragma once

#include "JavaApp.h"
#include "KirraArgsInfo.h"
#include "LightArgsInfo.h"
#include "LoginJarInfo.h"

// A desktop client of the Kirra ERP line, of the Tallis cloud line or of the Corbel
// reporting product. Its "java" entries start through the Java launcher archive
// (AppManager::extractGJar), whose launcher class loads the entry's starter class,
// with the agent, client-home, proxy and product properties the client expects; its
// "url" entries open the client's web page in a browser, with a sign-on ticket for
// the Tallis cloud line. A Kirra server's address becomes such an app through the
// descriptor template "misc/plinth_app_template.esc" (createFromAddress).
//
// Folders of the install folder: "kirra_client_home" (Kirra line) or
// "tallisc_client_home" (Tallis cloud line), each with the caches "KIRRACACHE" and
// "ntbdata". A file whose name holds ".unc" directly in the install folder switches
// the Java agent on. No lock and no state of its own.
class KirraApp : public JavaApp {
    U_DECLARE_CLASS(KirraApp)
public:
    static UObject* create();

    void copyProperties(UObject* other) override;
    // An administrator start (flag 1) picks a warmable entry, as a warm start does.
    ExecuteInfo* getExecuteInfo(int startFlags) override;
    // With `create`, a "java" entry gets an empty KirraArgsInfo, a "url" entry an empty
    // LightArgsInfo; other kinds keep what they have.
    ArgsInfo* getArgsInfo(int startFlags, bool create) override;
    UString getIconName() override;
    bool createFromAddress(const UString& address, UString& descriptor) override;
    uptr<LaunchCommand> buildLaunchCommand(int startFlags, const UString& argsOverride,
                                           const UString& extraArgs, int embedMode) override;
    // Ends the app's processes and deletes its two cache folders; true when both went.
    bool clearCache() override;
    UXmlNode* writeArgs(ExecuteInfo* entry, UXmlNode* profile) override;
    // Writes nothing.
    UXmlNode* writeExtra(UXmlNode* root) override;
    // The starter classes are warmable unless the descriptor says otherwise.
    uptr<ProfileInfo> readProfile(UXmlNode* profile, int profileIndex, bool installedCopy) override;
    uptr<ArgsInfo> readArgs(UXmlNode* execute, int profileIndex, int execIndex, bool installedCopy) override;

    // A file whose path holds ".unc" lies directly in the install folder.
    bool hasAgentMarker();

protected:
    uptr<JavaArgsInfo> makeJavaArgs() override;

private:
    uptr<LaunchCommand> buildPageCommand(ExecuteInfo& entry, int startFlags, const UString& argsOverride,
                                         const UString& extraArgs, int embedMode);
    uptr<LaunchCommand> buildJavaCommand(ExecuteInfo& entry, int startFlags, const UString& argsOverride,
                                         const UString& extraArgs);
    // Adds the Tallis cloud sign-on query to the page address of a Corbel, Plinth or
    // Tallis app whose address names the cloud's sign-on page.
    void addSignOn(UString& url, LaunchCommand& command);
};

// Whether a server's page hosts the Kirra login applet: the AppletContainer class
// (the 5 family, `family5` unchanged) or the KirraApplet class (the 6 family,
// `family5` becomes false).
bool isKirraLoginPage(const UString& page, bool& family5);

// Finds the login jar folder + prefix ... ".jar" in the page and fills `info` with it,
// the product version its name gives, and (for a versioned name) the runtime installer
// the page offers. False, with `info` unchanged, when the page names no such jar.
bool findLoginJar(const UString& page, const UString& folder, const UString& prefix, bool family5,
                  LoginJarInfo& info);
