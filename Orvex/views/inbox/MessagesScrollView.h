#pragma once

#include "UScrollView.h"

// The scroll view of the inbox's list: a scroll view that tells its list
// (MessagesView) when the viewport moves or changes size, so that the list
// makes the rows that come into view.
class MessagesScrollView : public UScrollView {
public:
    MessagesScrollView();
    ~MessagesScrollView() override;

    void onAttributeChanged(const UString& name) override;
    void relayout() override;

private:
    void showVisibleRows();
};
