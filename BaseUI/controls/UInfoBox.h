#pragma once

#include "BaseUI.h"
#include "UView.h"

#include <functional>
#include <vector>

class UText;

// A message docked along the bottom of a window: an icon by kind, the text,
// and buttons. The UI service makes it (showBox, showInfoBox) and gives it its
// identifier, result callback, icon name and button texts before it is added
// to a window.
//
// Kinds: 0 information, 1 warning, 2 error (text in red), 3 question (Yes and
// No), 4 wait (an animated icon, no button), 5 own buttons (the given texts).
// Pressing Yes, No or an own button deletes the box at once and then calls the
// callback with 4, 8 or the button's 0-based index. A box deleted unanswered
// (replaced by the next box of its identifier, or gone with its window) never
// calls it.
class UInfoBox : public UView {
    U_DECLARE_CLASS(UInfoBox)
public:
    using ResultCallback = std::function<void(int)>;

    // Pointer events on.
    // The kind is one of BaseUI::BoxKind.
    explicit UInfoBox(const UString& text = UString(), int kind = BaseUI::BoxInformation);
    ~UInfoBox() override;

    const UString& getText() const { return m_text; }
    int getKind() const { return m_kind; }
    void setResultCallback(ResultCallback callback) { m_callback = std::move(callback); }
    bool hasResultCallback() const { return static_cast<bool>(m_callback); }
    // Replaces the kind's icon when not empty.
    void setIconName(const UString& icon) { m_iconName = icon; }
    const UString& getIconName() const { return m_iconName; }
    void setButtons(const std::vector<UString>& buttons) { m_buttons = buttons; }
    const std::vector<UString>& getButtons() const { return m_buttons; }
    // The texts of the buttons the box shows: its own, or Yes and No for a
    // question; none otherwise.
    std::vector<UString> getButtonTexts() const;
    // The answer a button gives: 4 and 8 for a question, else the index.
    int resultOfButton(int index) const;

    // What a button press does: deletes the box, then calls the callback with
    // the result. The box must not be touched afterwards.
    void answer(int result);

    // 40 without a text; otherwise the text's height plus 20, at most 80.
    USize getNaturalSize() override;
    void onCreated() override;

private:
    // The icon of the kind (or the given one), the text, then the buttons, in
    // the flow layout "infobox".
    void buildContent();

    UString m_text;
    int m_kind;
    ResultCallback m_callback;
    UString m_iconName;
    std::vector<UString> m_buttons;
    UText* m_textShape = nullptr;    // a child, once the content is built
};
