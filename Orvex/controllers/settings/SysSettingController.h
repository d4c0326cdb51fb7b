#pragma once

#include "TabControllerBase.h"
#include "UClass.h"
#include "UController.h"

#include <functional>

class UControllerView;

// The System Settings page's controller ("SysSetting", SysSettingView), in the
// tab "SysSettingController". It gathers what the page edits from where it
// lives (the settings file, auto start, the trusted sites of the registry
// store, the service client and the push listener) into its model, writes it
// back on "Save" of the unsaved-changes bar, moves the work folder and
// restarts the program, and tests a service or push-server address.
//
// Model keys (bool or text as loaded; text once a control wrote them):
// "WorkPath", "AutoStart", "AutoJRE", "CloseKirraPrompt",
// "ShowFloatBarByDefault", "JoinUEIP", "UseVellum", "CloseExit", "Network",
// "HttpProxyIP", "HttpProxyPort", "HttpsProxyIP", "HttpsProxyPort",
// "TrustedSites" (sites one per "\r\n" line), "OrvexCloud",
// "OrvexCloudBackup", "PushServer" (shown only: their rows store them).
//
// Notices from the view (onNotify): "OrvexCloud", "OrvexCloudBackup" and
// "PushServer" with an address test it in the background; "ServerOK",
// "ServerNotOK" or "ServerInvalid" tell the outcome. A service address is
// tried with no session of the user's and only over http or https.
//
// UI thread only; the tests run on the worker pool.
class SysSettingController : public UController, public TabControllerBase {
    U_DECLARE_CLASS(SysSettingController)
    U_DECLARE_ACTIONS()
public:
    // Starts the program again for the work-folder move: the program file and
    // its arguments; true when it started. Tests record instead.
    using Restarter = std::function<bool(const UString& program, const UString& arguments)>;

    SysSettingController();
    ~SysSettingController() override;

    // Fills the model from where each value lives and starts tracking changes.
    void loadSettings();
    // Loads the settings unless loadSettings ran already.
    void onViewAttached() override;
    // Writes the model back; false (the bar stays) only for a blank work path.
    bool save() override;
    // "Browse": the chosen folder becomes "WorkPath" (a change of the page).
    int onBrowse();
    int onNotify(const UString& name, const UValue& value) override;

    UString getTabKey() override { return UString("SysSettingController"); }
    void onViewCreated(UControllerView* view) override;

    // The answer to "WdChangePrompt" for the path: on Yes, with no app
    // starting or busy, the work folder is copied there in the background.
    void onChangeWorkDirAnswer(int answer, const UString& path);
    // The answer to "WorkPathChanged": on Yes, the apps end and the program
    // starts again ("/t" and this process's id), then this one closes.
    static void onRestartAnswer(int answer);

    // The proxy text of the two hosts and ports (each trimmed; port "80" when
    // empty); parts of an empty host are left out.
    static UString composeProxy(const UString& httpHost, const UString& httpPort, const UString& httpsHost,
                                const UString& httpsPort);
    // A service address the rows store: trimmed, http or https; empty otherwise.
    static UString serviceAddress(const UString& text);
    // A push-server address the row stores: trimmed, http, https, ws or wss.
    static UString pushAddress(const UString& text);

    static void setRestarter(Restarter restarter);

private:
    void loadProxy(const UString& proxy);
    void showBox(const char* key, int kind);
    void testCloudServer(const UString& address);
    void testPushServer(const UString& address);
    // Any thread: the box of a test's outcome (0 connected), while the page lives.
    void reportTest(int outcome);

    bool m_loaded = false;

};
