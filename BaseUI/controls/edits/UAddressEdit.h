#pragma once

#include "UEdit.h"

#include <vector>

// The address field of the floating navigation bar: an edit whose box holds
// small shapes ("parts", such as a zoom icon) at its left and right ends, with
// the text area between them. It lays the parts out whenever its bounds
// change, paints them itself, routes mouse hits to them, and opens the edit
// control over the text area only, with completions from the user's address
// history.
//
// The parts are the owner's: the edit keeps them in two lists without owning
// them, and they must live as long as the edit. It reports the class of UEdit
// (its theme key is "UEdit" with its style name).
class UAddressEdit : public UEdit {
public:
    explicit UAddressEdit(const UString& text = UString(), const UString& styleName = UString());
    // Frees the lists, not the parts; the window forgets the parts.
    ~UAddressEdit() override;

    // The plain shape's: an open control is not moved here.
    void setLayoutRect(const URect& rect) override;
    // Background (with the focus glow), the text area, then the parts.
    void paint(UPainter& painter) override;
    // A part under the point, else the edit inside its rectangle, else null.
    UShape* hitTest(const UPoint& point) override;
    // Opens the control over the text area (the given area is not used) and
    // offers the address history as completions.
    bool beginEdit(const URect& area) override;
    // Keeps a committed address in the history, then ends as every edit.
    bool endEdit(bool cancel) override;
    // Lays the parts out again and redraws.
    void onRectChanged() override;

    virtual bool setMarginLeft(int32_t margin);
    virtual int32_t getMarginLeft();
    virtual bool setMarginRight(int32_t margin);
    virtual int32_t getMarginRight();

    // Appends the part to its list unless it is there, and lays out again.
    void addLeftPart(UShape* part);
    void addRightPart(UShape* part);
    // Places the parts and the text area.
    void layoutContent();
    // Where the text and the control go (parent's coordinates); all zero
    // until the first layout.
    const URect& getTextArea() const { return m_textArea; }
    // The folder of the user's address history; empty keeps none.
    void setAddressHistory(const UString& folder) { m_historyFolder = folder; }

private:
    // Places one part at x, moving right (or left) past it.
    void placePart(UShape* part, int32_t& x, bool movingLeft, int32_t height, int32_t& avail);
    void paintTextArea(UPainter& painter);

    std::vector<UShape*> m_rightParts;
    std::vector<UShape*> m_leftParts;
    URect m_textArea;
    UString m_historyFolder;
};
