#pragma once

#include "UControllerView.h"

class UEdit;
class UList;
class URadio;
class UView;

// The System Settings page (SysSettingController), titled "SystemSettings":
// one scrolling form of the sections General, Network, Trusted Sites and
// Advance. Controls carry the model key they edit as their ID and report each
// change to the controller, which offers "Save" and "Restore". Three parts
// work differently: "Browse" runs the controller's action; the trusted sites
// are edited with Add and Remove and reported as one text; and the three
// server rows of the collapsible Advance panel store their address at once,
// each with its own Modify/Save button, and try it with their Test button.
//
// Page state kept on shapes: "show" on the button "Settings" (true while the
// panel is collapsed) and "state" on each row's button ("disable" while the
// row is read-only, "enable" while it is edited).
//
// UI thread only.
class SysSettingView : public UControllerView {
    U_DECLARE_CLASS(SysSettingView)
public:
    // The rows of the Advance panel, in order: model key and English label key.
    static constexpr const char* kServerRows[] = {"OrvexCloud", "OrvexCloudBackup", "PushServer"};

    SysSettingView();
    ~SysSettingView() override;

    void onCreated() override;
    // Lays out, then resets the server rows while the panel is collapsed.
    void relayout() override;
    // A model value changed: the control of that ID shows it.
    void onModelChanged(UModel* model, const UString& name) override;
    // "DATA_RESET" (the bar's "Restore") also rebuilds the site list and
    // applies the restored network choice.
    int onEvent(const UString& name, const UValue& value) override;

    int onNetworkChanged();
    int onAddSite();
    int onRemoveSite();
    int onToggleAdvanced();
    // A row's Modify/Save button, by its ID ("<key>_OK").
    int onServerButton(const UString& buttonId);
    // A row's Test button: the controller tries the row's text.
    int onTestServer(const UString& key);

    UView* getContentView() const { return m_content; }
    UList* getSiteList() const { return m_siteList; }
    UEdit* getSiteEdit() const { return m_siteEdit; }

private:
    void fillSiteList();
    void storeTrustedSites();
    void refreshServerRows();
    // Stores a checked address; a refused one leaves the row in its edit.
    bool saveServerAddress(const UString& key, const UString& text);
    void buildServerRows(UView* panel);
    UString modelText(const char* key);

    // Owned by the view tree.
    UView* m_content = nullptr;
    UList* m_siteList = nullptr;
    UEdit* m_siteEdit = nullptr;
    URadio* m_network = nullptr;
};
