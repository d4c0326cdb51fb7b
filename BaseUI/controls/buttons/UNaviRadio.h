#pragma once

#include "URadio.h"

#include <map>

// The tab strip for more labels than fit in one line: it shows the labels
// that fit from a first visible index on and, in type 2, a box of two arrows
// at its right that move the selection and scroll the strip by one label.
// The selection chip is always the rounded one of type 2. The item shapes are
// made again at every relayout.
//
// Type 0 behaves as a radio of type 0.
class UNaviRadio : public URadio {
    U_DECLARE_CLASS(UNaviRadio)
public:
    explicit UNaviRadio(int32_t type = 0);
    ~UNaviRadio() override;

    void onCreated() override;
    void relayout() override;
    // The label strip ("bkview") with the labels that fit, and the arrows box
    // ("naviView") in type 2, hidden while every label fits.
    void buildItems() override;
    void selectItem(const UString& id) override;

    int32_t getFirstVisible() const { return m_firstVisible; }

private:
    // buildItems of the tab types.
    void buildStrip();
    int onLeftArrow();
    int onRightArrow();
    UGroup* labelStrip();

    // First visible index -> the number of labels that fitted when the strip
    // was built from it.
    std::map<int32_t, int32_t> m_fitCounts;
    int32_t m_firstVisible = 0;
};
