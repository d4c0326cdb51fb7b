#pragma once

#include "UGroup.h"

class UImage;
class UTabStrip;
class UText;

// One tab header of the main window's tab strip: a stretched background
// picture that shows whether the tab is the selected one, a 16 px status icon,
// the grey title and a small close button at the right end.
//
// The strip makes its tabs by class name, sets "Index", "ID" and "TabID" (the
// tab key), "Title", "Icon" (when the page has one) and "Activated", sizes
// them, and handles the close button's "click" (the button carries the tab's
// ID, so "UImage#" + key finds it). A click selects the tab through the strip,
// a double click on the selected tab and the right button are passed on, and
// the mouse over the tab reports the title to the main controller ("hoverTab").
// A narrow tab drops its close button (unselected) or its icon (selected) so
// that some of the title stays readable.
//
// The parts are ordinary children (deleted with the group); the members only
// point at them. UI thread only.
class UTab : public UGroup {
    U_DECLARE_CLASS(UTab)
public:
    UTab();
    ~UTab() override;

    // After the shape's own handling: "Title" goes to the title shape,
    // "Activated" to the background (and a narrow tab swaps icon and button).
    void onAttributeChanged(const UString& name) override;
    // The background picture covers the tab: no "Fill" or "Stroke" of its own.
    void paintBackground(UPainter& painter) override;
    // Builds the parts from ID, "Activated", "Icon", "Title" and the rectangle
    // the tab has now.
    void onCreated() override;
    // Places icon, title and close button for the tab's width.
    void relayout() override;

    virtual bool setActivated(bool activated);
    virtual bool isActivated();
    virtual bool setTitle(const UString& title);
    virtual UString getTitle();
    virtual bool setUrl(const UString& url);
    virtual UString getUrl();
    virtual bool setTabID(const UString& id);
    virtual UString getTabID();
    virtual bool setHotFill(int32_t argb);
    virtual int32_t getHotFill();
    virtual bool setIcon(const UString& icon);
    virtual UString getIcon();
    virtual bool setIndex(int32_t index);
    virtual int32_t getIndex();

    // 0 ready (the tab's "Icon", or the green dot without one), anything else
    // busy (the waiting animation); only for a tab that shows an icon.
    void updateStatus(int& status);
    // Sends "hoverTab" to the main controller: the title when the mouse came
    // in, an empty text when it left.
    void notifyHover(bool in);

    UText* getTitleShape() const { return m_title; }
    UImage* getBackground() const { return m_background; }
    UImage* getIconShape() const { return m_icon; }
    UImage* getCloseButton() const { return m_closeButton; }
    bool isNarrow() const { return m_narrow; }

private:
    int onBackgroundClick();
    int onBackgroundDoubleClick();
    int onBackgroundRightDown();
    void addHoverHandlers(UShape* shape);

    UText* m_title = nullptr;
    UImage* m_background = nullptr;
    UImage* m_icon = nullptr;
    UImage* m_closeButton = nullptr;
    // The strip of the tab manager, which holds the tab; not owned.
    UTabStrip* m_tabStrip = nullptr;
    bool m_narrow = false;
};
