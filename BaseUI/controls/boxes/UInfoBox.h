#pragma once

#include "BaseUI.h"
#include "UView.h"

#include <functional>
#include <vector>

class UButton;
class UImage;
class UText;

// The in-window message strip: a band with an icon, a wrapped message and,
// by its kind, "Yes" and "No" buttons, buttons given by its owner, or a
// "Copy" button revealed when the user clicks the box. The UI service shows
// its boxes with it along the bottom of a window (BaseUI::showBox,
// showInfoBox); the owner sets the result callback, the icon and the button
// texts before the box joins a window, where it builds its content.
//
// Kinds (BaseUI::BoxKind): 0 information, 2 error (message in red),
// 3 question (Yes and No), 4 wait (an animated icon, no button); others show
// no icon of their own. Given button texts replace the kind's buttons; the
// first one is the default button and ends up rightmost.
//
// A button closes the box: the box takes a copy of its callback, deletes
// itself, and only then calls the copy with 4 (Yes), 8 (No) or the given
// button's 0-based position, so the callback may open another box or close
// the window. A box removed otherwise never calls back.
class UInfoBox : public UView {
    U_DECLARE_CLASS(UInfoBox)
public:
    using ResultCallback = std::function<void(int)>;

    // Takes the mouse itself, so that a click on the box reaches it.
    explicit UInfoBox(const UString& text = UString(), int kind = BaseUI::BoxInformation);
    ~UInfoBox() override;

    // Width 0; the message's height + 20, at most 80; 40 before the message
    // shape exists.
    USize getNaturalSize() override;
    // The most a box can be high: what a page under a docked box keeps free
    // below its last row.
    static int32_t greatestHeight();
    // Builds the icon, the buttons and the message, once.
    void onCreated() override;

    const UString& getText() const { return m_text; }
    // A new message for a box already shown (a status line that follows an
    // operation); the box lays itself out again.
    void setText(const UString& text);
    int getKind() const { return m_kind; }
    void setResultCallback(ResultCallback callback) { m_callback = std::move(callback); }
    bool hasResultCallback() const { return static_cast<bool>(m_callback); }
    // An image name that replaces the kind's icon; empty for the kind's.
    void setIconName(const UString& icon) { m_iconName = icon; }
    const UString& getIconName() const { return m_iconName; }
    // Texts (localization keys) of the owner's buttons, the first rightmost.
    void setButtons(const std::vector<UString>& buttons) { m_buttons = buttons; }
    const std::vector<UString>& getButtons() const { return m_buttons; }
    // The texts of the buttons that answer: the given ones, or "Yes" and "No"
    // of a question; none otherwise.
    std::vector<UString> getButtonTexts() const;
    // The answer of the button at that position of getButtonTexts.
    int resultOfButton(int index) const;
    // Closes the box as a button does: deletes it, then calls a copy of the
    // callback with the result. The box must not be touched afterwards.
    void answer(int result);

    UImage* getIcon() const { return m_icon; }
    UText* getMessageShape() const { return m_message; }
    // The buttons in the order they were made (the first is rightmost).
    const std::vector<UButton*>& getButtonShapes() const { return m_buttonShapes; }
    UButton* getCopyButton() const { return m_copyButton; }

private:
    int onYesClick();
    int onNoClick();
    int onButtonClick(UShape* button);
    int onCopyClick();
    int onBoxClick();
    UButton* addButton(const UString& text, bool isDefault);

    UString m_text;
    int m_kind;
    UString m_iconName;
    std::vector<UString> m_buttons;
    ResultCallback m_callback;
    // Children, owned through the child list; null before onCreated.
    UImage* m_icon = nullptr;
    UText* m_message = nullptr;
    std::vector<UButton*> m_buttonShapes;
    UButton* m_copyButton = nullptr;
};
