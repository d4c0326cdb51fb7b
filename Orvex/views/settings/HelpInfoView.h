#pragma once

#include "UControllerView.h"

class UMarkdown;

// One help article (HelpInfoController), titled with its title: a scrolled
// markdown text of the title, the answering company and organisation, the
// question and its answer. Built again when the article has been read
// ("refreshHelpInfo").
//
// UI thread only.
class HelpInfoView : public UControllerView {
    U_DECLARE_CLASS(HelpInfoView)
public:
    HelpInfoView();
    ~HelpInfoView() override;

    void setController(UController* controller, bool owns) override;
    void onCreated() override;
    int onEvent(const UString& name, const UValue& value) override;

    UMarkdown* getMarkdown() const { return m_markdown; }

private:
    void build();
    UString modelText(const char* key);

    UMarkdown* m_markdown = nullptr;    // in the view tree
};
