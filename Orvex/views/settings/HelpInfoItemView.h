#pragma once

#include "HelpInfo.h"
#include "UView.h"

// One hit of the help search: its title over two grey lines of its
// description, 80 high; the whole row takes the click.
//
// UI thread only.
class HelpInfoItemView : public UView {
public:
    explicit HelpInfoItemView(const HelpInfo& hit);
    ~HelpInfoItemView() override;

    void onCreated() override;
    const HelpInfo& getHit() const { return m_hit; }

private:
    HelpInfo m_hit;
};
