#pragma once

#include "UControllerView.h"

#include <cstdint>
#include <memory>

class ClientRelease;
class UMarkdown;

// The about page and the upgrade page ("OrvexInfo"), told apart by the
// controller's model "type" ("Upgrade" for the upgrade page). Both show the
// program's icon, "QuarrinOrvex" and a version line over a separator, and
// below it a scrolled markdown text: the about page the program's version,
// the "Copyright" notice and the product's introduction; the upgrade page the
// newest release's version, package size and build date, its description,
// the "upgrade" button and the release notes, in the UI language.
//
// The page keeps its own share of the release it was built from (the update
// check may replace the app manager's meanwhile), and asks for the package's
// size once, on the worker pool: the UI never waits for the network.
//
// UI thread only.
class OrvexInfoView : public UControllerView {
    U_DECLARE_CLASS(OrvexInfoView)
public:
    OrvexInfoView();
    ~OrvexInfoView() override;

    void onCreated() override;
    // The info texts and the markdown text again (a language may have
    // changed), then the layout.
    void relayout() override;

    // "Size : 12.50 M": the label, and the bytes in megabytes.
    static UString formatSize(int64_t bytes);
    // "Update Time:  2024-10-17" from the eight digits after the version's
    // '+'; "2016-01-01" without one.
    static UString formatUpdateTime(const UString& version);

    bool isUpgradePage() const { return m_upgrade; }
    const std::shared_ptr<ClientRelease>& getRelease() const { return m_release; }
    UMarkdown* getMarkdown() const { return m_markdown; }
    // Whether the size of the release's package has arrived.
    bool isSizeKnown() const { return m_sizeKnown; }

private:
    void buildContent();
    void refreshInfoTexts();
    // Fetches the package size on the worker pool.
    void fetchSize();
    UString modelText(const char* key);

    UMarkdown* m_markdown = nullptr;    // in the view tree
    UString m_source;
    UString m_rendered;
    UString m_description;
    UString m_version;
    std::shared_ptr<ClientRelease> m_release;
    bool m_upgrade = false;
    bool m_sizeKnown = false;
    int64_t m_size = 0;
};
