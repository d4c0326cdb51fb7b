#pragma once

#include "App.h"
#include "LightArgsInfo.h"

#include <vector>

// A web app: its "url" execute entry names the page, which opens in a tab of the
// browser program of the work folder or is handed over to a browser outside the
// program. Before the page is opened its address is completed: the signed-in user's
// id and mobile number, the entry's page parameters (some fetched from a server at
// launch time) and, for apps bound to the identity service, the single sign-on
// address of the service's CAS login. An address from another kind of page (not a
// descriptor) becomes a web app through the template "misc/light_app_template.esc"
// (createFromAddress, LightAppPage.cpp).
//
// Every address this kind hands to a program is an http or https address made into
// one command-line argument; values filled into it are percent-encoded, so neither a
// user's data nor a fetched text can add parameters or arguments of its own. The
// user's mobile number goes only to the service, to the identity server or to a
// server the service recognises.
//
// No state of its own: everything lives in the app's properties, profiles and
// resource entries. buildLaunchCommand, getSsoUrl, clearCache and createFromAddress
// make synchronous HTTP requests on the calling thread.
class LightApp : public App {
    U_DECLARE_CLASS(LightApp)
public:
    static UObject* create();

    // Also copies the source's launch arguments (not their version and supports).
    void copyProperties(UObject* other) override;
    // Always "LIGHT".
    UString getCategory() override;
    // The chosen entry's LightArgsInfo; with `create`, an entry without arguments gets
    // an empty record that it keeps.
    ArgsInfo* getArgsInfo(int startFlags, bool create) override;
    // "icon_light", whatever the app's state.
    UString getIconName() override;
    bool createFromAddress(const UString& address, UString& descriptor) override;
    uptr<LaunchCommand> buildLaunchCommand(int startFlags, const UString& argsOverride, const UString& extraArgs,
                                           int embedMode) override;
    // Deletes the browser cache of the app; true when everything in it went.
    bool clearCache() override;
    // Brings the Chrome runtime resource and the url entry's browser in line with the
    // app's "browser" property.
    void applyBrowser() override;
    UXmlNode* writeArgs(ExecuteInfo* entry, UXmlNode* profile) override;
    uptr<ArgsInfo> readArgs(UXmlNode* execute, int profileIndex, int execIndex, bool installedCopy) override;

    // The address to open: the single sign-on address of the identity service for a
    // signed-in user of an app bound to it, else the address unchanged.
    virtual UString getSsoUrl(const UString& address);

    // Whether the app needs the Flash edition of the browser program: only an
    // embedded app with launch arguments; `ignoreBrowser` leaves the "ie" choice aside.
    bool usesFlashBrowser(bool ignoreBrowser);

    // The program and arguments that show a page whose address `url` is made for a
    // command line (Util::toCommandLineAddress). Embedded: the browser program's
    // edition for the arguments, with `extraArgs`, or where that is not installed a
    // browser installed on this machine, else the desktop's default browser. Handed
    // over: the browser the arguments name, else the default browser, which is given
    // nothing but the address. True when the chosen program takes the browser options.
    static bool choosePageProgram(LaunchCommand& command, const LightArgsInfo& args, const UString& url,
                                  const UString& extraArgs, bool handOver);

private:
    // A codebase naming a "portal" whose page carries the portal's shortcut icon.
    bool isPortalSite();
    // The page parameters of the entry's command line with placeholders filled and
    // fetched values put in, percent-encoded; the fetched values join `secrets`.
    UString fillPageParameters(const UString& url, const UString& commandLine, bool identityAllowed,
                               std::vector<UString>& secrets);
    static bool chooseEmbeddedProgram(LaunchCommand& command, const LightArgsInfo& args, const UString& url,
                                      const UString& extraArgs);
    static bool chooseHandOverProgram(LaunchCommand& command, const LightArgsInfo& args, const UString& url);
    // The descriptor's browser options as arguments of a command line: those that are
    // options ("-" and a name), each quoted as one argument, "--user-data-dir=."
    // pointing at `workDir`; anything else (an address, a word, the "--" that would
    // make the page's address an option's, an option that makes the browser start a
    // program it names) is left out.
    static UString browserOptions(const UString& options, const UString& workDir);
};

// The trimmed texts between the opening tags of that name (lower case first, then
// upper case from where that search stopped) and the next "<".
std::vector<UString> collectTagTexts(const UString& markup, const UString& tagName);
// The first of collectTagTexts, or an empty text.
UString getTagText(const UString& markup, const UString& tagName);
