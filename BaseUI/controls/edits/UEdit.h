#pragma once

#include "UEditControl.h"
#include "UText.h"

#include <memory>

class UList;

// The text-entry control. Idle, it is a text shape: its text, or a grey
// placeholder while the text is empty. Editing, it lays the platform's edit
// control exactly over its client area (its bounds inset by the paddings and
// 4 px), draws a three-line blue glow around itself, and hands the control's
// keys their meanings: Tab moves the focus on, Enter ends the edit and raises
// "keydown" (with "WantReturn": breaks the line, and Ctrl+Enter ends the edit
// and raises "sendmsg"), Escape ends it without taking the typed text, Up and
// Down pick entries of the input history. Ending takes the typed text into
// "Text" (unless cancelled), closes the control and raises "endEdit".
//
// Input history: with a key and a folder the last entries committed are kept,
// newest first, one per line, in the file <folder>/history/<key>, and offered
// in a drop-down list under the edit while it edits; typing narrows the list.
//
// The edit opens its control whenever it becomes its window's focus shape (a
// press on it, Tab, setFocus) and closes it when the focus leaves it (unless
// "AlwaysInEdit"), when the edit leaves its parent, and when the mouse wheel
// turns in its window. A disabled edit takes no focus and opens no control.
class UEdit : public UText, private UEditControl::Listener {
    U_DECLARE_CLASS(UEdit)
public:
    // "Stroke" #FFA9A9A9, "FocusIndicator" 1.
    explicit UEdit(const UString& text = UString(), const UString& styleName = UString());
    // Closes an open control without taking its text or raising events.
    ~UEdit() override;

    // Moves an open control along with the shape.
    void setLayoutRect(const URect& rect) override;
    // The text, or the placeholder while idle and empty.
    void paint(UPainter& painter) override;
    // The bounds inset by each side's padding plus 4 px.
    URect getClientRect() override;
    // Opens the control over the area (window coordinates), or over the client
    // rectangle when the area is all zeros; an open control only gets the
    // focus. True; false, opening nothing, while the edit is disabled.
    bool beginEdit(const URect& area) override;
    // Closes the control, taking its text unless cancelled, records the
    // history, raises "endEdit" and hands the focus to the parent. True.
    bool endEdit(bool cancel) override;
    UWndHandle getEditWindow() override;
    // Not while disabled.
    bool canFocus() override;
    // Width 0, height 30.
    USize getNaturalSize() override;
    // The glow while editing (with "FocusIndicator" 1), else fill and outline.
    void paintBackground(UPainter& painter) override;
    // EN_CHANGE of the control the user changed narrows the history list.
    int onCommand(UWndHandle control, int32_t code) override;
    // See the class comment; false keeps the focus while it moves into the
    // history list.
    bool onFocusLost(UShape* newFocus) override;
    // Leaving the parent ends an open edit, taking its text.
    void onRemoved() override;
    // The open control shows the new text as well.
    bool setText(const UString& text) override;
    // With "WantReturn" a tab stop every 20 px.
    UTextFormat setupStringFormat() override;

    virtual bool setPlaceholder(const UString& text);
    virtual UString getPlaceholder();
    virtual bool setFocusIndicator(int32_t indicator);
    virtual int32_t getFocusIndicator();
    virtual bool setWantReturn(bool want);
    virtual bool getWantReturn();
    virtual bool setAlwaysInEdit(bool always);
    virtual bool getAlwaysInEdit();
    virtual bool setVScrollVisible(bool visible);
    virtual bool getVScrollVisible();
    virtual bool setHScrollVisible(bool visible);
    virtual bool getHScrollVisible();
    // The most characters taken over from the control when an edit ends: 5119
    // at first; a negative limit takes the whole text (an editor of documents).
    void setMaxTextLength(int32_t chars) { m_maxTextLength = chars; }
    int32_t getMaxTextLength() const { return m_maxTextLength; }
    // For the owning view; the edit does not read it.
    virtual bool setNoEndNotify(bool noNotify);
    virtual bool getNoEndNotify();

    // A non-empty key keeps an input history in <folder>/history/<key> (the
    // folder is made now); an empty key turns it off.
    void setHistory(const UString& key, const UString& folder);
    // Puts the entry (trimmed) at the top of the history file, dropping an
    // equal older line and keeping at most the limit of older lines.
    void addHistory(const UString& entry);
    UString getHistoryPath() const;
    // The drop-down of the current edit, or null.
    UList* getHistoryList() const;
    // The entry picked with the arrow keys; -1 for none.
    int32_t getHistoryIndex() const { return m_historyIndex; }
    // The open control, or null.
    UEditControl* getControl() const { return m_control.get(); }

protected:
    // The client rectangle in window coordinates, a single line centred in
    // it when the edit is one line.
    URect controlRect();
    // Shows the history file's entries in a fresh drop-down list.
    void showHistoryList();
    int onHistoryItemClick(UList* list);
    // Moves the picked entry down or up and shows it in the control.
    void moveHistorySelection(bool down);
    // Closes the control (see endEdit); without refocus the parent is not
    // given the focus.
    bool finishEdit(bool cancel, bool refocus);

private:
    class HistoryList;

    // The control's keys, before the control sees them.
    bool onControlKey(uint32_t virtualKey, bool down, bool ctrl) override;
    // A control left open ("AlwaysInEdit") that the user clicks into makes the
    // edit its window's focus shape again, so that leaving it takes the text.
    void onControlFocused() override;
    void dropHistoryList();

    uptr<UEditControl> m_control;
    UString m_historyKey;
    UString m_historyFolder;
    // The drop-down, a child of the edit's topmost group; it tells the edit
    // when it dies first.
    HistoryList* m_historyList = nullptr;
    int32_t m_historyIndex = -1;
    int32_t m_maxTextLength;
    // Lives exactly as long as the edit: "endEdit" handlers may delete it.
    std::shared_ptr<bool> m_life = std::make_shared<bool>(true);
};
