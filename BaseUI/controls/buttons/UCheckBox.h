#pragma once

#include "UGroup.h"

#include <memory>

class UImage;
class UText;

// The check box: a small picture ("check_checked" or "check_unchecked")
// followed by a label, both made when the box is placed in a window
// (onCreated). A click on either toggles the box and then raises "click" and
// "itemclick" on the box (data null). Its value is "1" while checked, "0"
// otherwise; "1" or "true" check it.
//
// The box keeps the group's PointerEvents 2, so the mouse reaches its
// picture and label.
class UCheckBox : public UGroup {
    U_DECLARE_CLASS(UCheckBox)
public:
    // "Text".
    explicit UCheckBox(const UString& text = UString());
    ~UCheckBox() override;

    UString getValue() override;
    // Checks the box for exactly "1" or "true" and shows the matching picture.
    void setValue(const UString& value) override;
    // The picture's width + 1 and the label's natural width + 2, 30 high.
    USize getNaturalSize() override;
    // The picture, then the label when there is a text, in a flow.
    void onCreated() override;
    void relayout() override;

    // Stores the state only: the picture follows at the next setValue, click
    // or onCreated.
    virtual bool setChecked(bool checked);
    virtual bool isChecked();
    // A label already made shows the new text.
    virtual bool setText(const UString& text);
    virtual UString getText();

    UImage* getPicture() const { return m_picture; }
    UText* getLabel() const { return m_label; }

private:
    // The "click" handler of the picture and the label.
    int onClick();

    // Children, owned through the child list; null before onCreated (the
    // label also without text).
    UImage* m_picture = nullptr;
    UText* m_label = nullptr;
    // Gone with the box: an event handler may delete the box it was called for.
    std::shared_ptr<char> m_life = std::make_shared<char>();
};
