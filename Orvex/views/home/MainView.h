#pragma once

#include "UControllerView.h"
#include "uptr.h"

#include <vector>

class BadgeView;
class MarkView;
class UModule;
class UText;

// The home view: the first page of the main window and the view of the root
// controller, so that every event the root controller sends arrives here. It
// fills the window's status bar (version, status message, help and contact
// links, language and its mark, updates and their badge, the login name and
// logout), each item running the root controller's action of its ID, and the
// inbox's item: "Messages" with the badge of the unread messages, which runs
// the root action "Messages" (the inbox module shows or hides its panel). The
// body of the page shows the apps.
//
// Its modules (the inbox) are made and started on "initExModules" and stopped
// and deleted on "releaseExModules".
class MainView : public UControllerView {
    U_DECLARE_CLASS(MainView)
public:
    // The status bar is the main window's; it stays the window's.
    explicit MainView(UView* statusBar = nullptr);
    ~MainView() override;

    // Builds the page and the status-bar items, then binds the root controller.
    void onCreated() override;
    int onEvent(const UString& name, const UValue& value) override;

    // The counters into the status bar (the badges).
    void refreshCounters();
    // "initExModules": the inbox module is made, then every module started.
    void startModules();
    // "releaseExModules": every module stopped and deleted.
    void stopModules();
    // The mark's text: the first two letters of "English", else the first
    // letter of the language's own name.
    static UString languageMarkText();

    UText* getStatusText() const { return m_statusText; }
    BadgeView* getUpdatesBadge() const { return m_updatesBadge; }
    BadgeView* getMessagesBadge() const { return m_messagesBadge; }
    int getUnreadCount() const { return m_unreadCount; }
    const std::vector<uptr<UModule>>& getModules() const { return m_modules; }
    MarkView* getLanguageMark() const { return m_languageMark; }

private:
    void buildStatusBar();
    // The inbox's text and badge, left of the items at the right.
    void addMessagesItem();
    // The status message (a localization key; empty clears it).
    void setStatus(const UString& key);
    void showLogin();
    void showLogout();

    UView* m_statusBar = nullptr;
    UText* m_versionText = nullptr;
    BadgeView* m_updatesBadge = nullptr;
    UText* m_statusText = nullptr;
    MarkView* m_languageMark = nullptr;
    int m_updatableCount = 0;
    BadgeView* m_messagesBadge = nullptr;
    // The unread messages as last reported.
    int m_unreadCount = 0;
    std::vector<uptr<UModule>> m_modules;
};
