#pragma once

#include "UMenuItem.h"
#include "UWnd.h"

#include <memory>
#include <vector>

class UNativeMenuHandler;
class UScrollView;

// A popup menu in a top-level window of its own, so that it can reach beyond
// the edges of the window that opens it: one 36 px text row per item and a
// 9 px line per separator, painted with the "nativemenu" styles.
//
// The menu object lives long; its native window lives for one showing. For
// each showing the owner sets the context text, creates the window (create:
// the rows are built then), enables or disables items, and pops the menu up
// at a screen point. A click on an item tells the handler (the item's ID and
// the context text), and any loss of the keyboard focus (the hide after a
// click, a click outside, another window activated) destroys the window and
// tells the handler that the menu closed. The rows go with the window: items
// added while no window exists get their rows with the next one.
//
// The menu has no keys of its own: Escape does not close it.
class UNativeMenu : public UWnd {
    U_DECLARE_CLASS(UNativeMenu)
public:
    // The style name "nativemenu"; closes on focus loss; scrollable.
    explicit UNativeMenu(UNativeMenuHandler* handler = nullptr);
    ~UNativeMenu() override;

    // The whole window is client area: it cannot be moved or sized.
    int onNcHitTest(const UPoint& screenPoint) override;
    // Builds a new root layout and a row per item.
    int onCreate() override;
    // The rows follow the client width.
    void onSize(int sizeType, int width, int height) override;
    // Closes the menu when the close-on-focus-loss flag is set; answers 0.
    int onKillFocus(uintptr_t wParam, intptr_t lParam) override;
    // The rows and groups go with the window.
    void onDestroy() override;
    // A thin light border in the frame band.
    int onNcPaint() override;

    // The ID of the last clicked item; empty before any click.
    virtual UString getClickedId();
    // The row becomes the clicked one, the handler hears of it, and the
    // window hides (which closes the menu). Answers 1.
    virtual int onItemClick(UShape* row, void* data);

    // Appends an item (an empty ID makes a separator; the text is shown
    // translated). With a window its row is built at once.
    void addItem(const UString& id, const UString& text);
    // Disables or enables the row of the first item with the ID; nothing when
    // there is none or it has no row (no window).
    void setItemDisabled(const UString& id, bool disabled);
    // Shows the window with its top-left corner at the screen point, 196 px
    // wide and as tall as its rows, on top and with the keyboard focus;
    // nothing without a window.
    void popup(int x, int y);

    void setHandler(UNativeMenuHandler* handler) { m_handler = handler; }
    void setCloseOnFocusLoss(bool close) { m_closeOnFocusLoss = close; }
    bool getCloseOnFocusLoss() const { return m_closeOnFocusLoss; }
    // Read when the window is created.
    void setScrollable(bool scrollable) { m_scrollable = scrollable; }
    bool isScrollable() const { return m_scrollable; }
    const std::vector<uptr<UMenuItem>>& getItems() const { return m_items; }
    // The group holding the rows while a window exists, else null.
    UGroup* getContentGroup() const { return m_contentGroup; }

    // Set by the owner before each showing; handed to the handler with every
    // click.
    UString contextText;

private:
    void createRow(UMenuItem& item, int32_t width);
    // Destroys the window and tells the handler, once per window.
    void close();

    std::vector<uptr<UMenuItem>> m_items;
    bool m_closeOnFocusLoss = true;
    // The clicked item's ID outlives its row, which goes with the window.
    UString m_clickedId;
    UGroup* m_contentGroup = nullptr;
    UGroup* m_root = nullptr;
    UScrollView* m_scrollView = nullptr;
    bool m_scrollable = true;
    bool m_closing = false;
    UNativeMenuHandler* m_handler;
    // Lives exactly as long as the menu: a handler may delete it.
    std::shared_ptr<bool> m_life = std::make_shared<bool>(true);
};
