#pragma once

#include "UGeometry.h"
#include "UStyleObject.h"
#include "UWndHandle.h"
#include "UWndMessages.h"

#include <cstdint>
#include <memory>
#include <vector>

class UBitmap;
class UGroup;
class UImage;
class ULine;
class UMemDC;
class UPainter;
class UShape;
class UText;

// The toolkit's native window: one top-level or child window of the platform
// that hosts two retained shape trees and paints them through a memory buffer.
// The root group fills the client area; the caption group is the window's own
// title bar, drawn in the band above the client area. Input reaches shapes
// through the window: it hit-tests its trees, keeps the hover, pressed and
// focus shapes, and fires the shapes' events.
//
// Every window with a native handle is in the UI service's window registry;
// the first one becomes the main window. Shapes find their window there by the
// handle they carry, and call back into it to repaint (invalidate,
// invalidateCaption), to move the keyboard focus (setFocusShape) and when they
// die (onShapeRemoved).
//
// Messages. The platform turns its events into the window messages of
// UWndMessages.h and runs them through one window procedure (sendMessage):
// each handler answers E_NOTIMPL for a message it leaves to the default
// handling, which searches the derived window's message table and then lets
// the platform act (close, move and resize from the caption and borders, the
// arrow cursor). Derived windows add handlers through getMessageTable.
//
// Life. Everything the platform holds for a window (pending paints, posted
// messages, its event handlers) dies with the native window, so nothing runs
// for a window after it is destroyed or after the object is deleted.
//
// All geometry is in pixels; the window does no scaling of its own. UI thread
// only; other threads reach a window through the UI service's posted
// functions.
//
// The platform half (the native window, painting onto it, mouse capture,
// cursors, posted messages) lives in linux/ and sits behind `Native`. On X11
// the handle is the X window id: of the top-level window, or of a child
// window's client area, into which another program's window can be
// re-parented.
class UWnd : public UStyleObject {
    U_DECLARE_CLASS(UWnd)
public:
    // One entry of a derived window's message table: the handler gets the
    // window and (wParam, lParam). The table ends at the first entry without a
    // handler.
    struct MessageEntry {
        uint32_t message;
        int (*handler)(UWnd* wnd, uintptr_t wParam, intptr_t lParam);
    };

    // The shapes of the caption bar, made by the first layoutCaption. The
    // content item, the separator and the three further items are a derived
    // window's to set.
    struct CaptionItems {
        UText* title = nullptr;
        UShape* contentItem = nullptr;
        UImage* closeButton = nullptr;
        UImage* maxButton = nullptr;
        UImage* minButton = nullptr;
        UShape* separator = nullptr;
        UShape* furtherItems[3] = {};
    };

    // No native window yet. A non-empty caption is stored as "Caption";
    // "BackColor" is opaque white; styling is on in the normal state, so the
    // theme's plain "UWnd" entry applies.
    explicit UWnd(const UString& caption = UString());
    // Deletes both trees and the caption buffer, destroys a native window that
    // is left, releases the caption image.
    ~UWnd() override;

    // Property accessors over the table (theme first).
    virtual bool setCaption(const UString& caption);
    virtual UString getCaption();
    virtual bool setBackColor(int32_t argb);
    virtual int32_t getBackColor();
    virtual bool setCaptionColor(int32_t argb);
    virtual int32_t getCaptionColor();
    virtual bool setBorderColor(int32_t argb);
    virtual int32_t getBorderColor();
    virtual bool setTitleBackColor(int32_t argb);
    virtual int32_t getTitleBackColor();

    // Shows, restores and raises the window above the others.
    virtual void activate();
    // Caption hit codes (HTCLOSE, HTMAXBUTTON, HTMINBUTTON, HTCAPTION) for a
    // point in screen coordinates, or E_NOTIMPL (the platform decides: borders).
    virtual int onNcHitTest(const UPoint& screenPoint);
    // Moves the keyboard focus to the next focusable shape (Tab).
    virtual bool focusNext(bool shift);
    // Makes the shape the focus shape; the old one may refuse (false).
    virtual bool setFocusShape(UShape* shape);
    // Tab moves the focus on key-down and answers 0; other keys E_NOTIMPL.
    virtual int onKey(uint32_t virtualKey, bool down);
    // Once, right after the native window exists: lays the caption out and
    // queues WM_USER_AFTER_CREATE.
    virtual int onCreate();
    virtual void onAfterCreate();
    // Paints the dirty area from the root group's buffer.
    virtual int onPaint();
    // Quits the loop when this is the main window, destroys the native window
    // and, with auto-delete, the object. True lets the default handling go on.
    virtual bool onClose();
    virtual void onDestroy();
    virtual void onSize(int sizeType, int width, int height);
    // Fills the client with "BackColor" until the first client paint.
    virtual bool onEraseBkgnd(UPainter* painter);
    // Shrinks the proposed rectangle to the client area inside the caption and
    // the 1-pixel frame.
    virtual int onNcCalcSize(bool calcValidRects, URect* proposed);
    // Paints the caption band from its buffer.
    virtual int onNcPaint();
    virtual void layoutCaption();
    // The 1-pixel border; with a null painter, one on the window is made.
    virtual int paintFrame(UPainter* painter);
    // The "click" handler of the caption buttons: "close", "max", "min".
    virtual int onCaptionButton(UShape* button, void* data);
    virtual int onKeyDown(uint32_t virtualKey);
    // Forgets the shape as focus, hover and pressed shape; answers it.
    virtual UShape* onShapeRemoved(UShape* shape);
    // A box of the UI service came to the bottom of the client area or went
    // (BaseUI::showBox, showInfoBox, a box that was answered); nothing here.
    virtual void onBoxesChanged() {}
    virtual void onTimer(uint32_t id);
    // A look at every message first; E_NOTIMPL lets it through.
    virtual int preTranslateMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // The hover shape's cursor; E_NOTIMPL leaves the arrow.
    virtual int onSetCursor(int hitTest, uint32_t mouseMessage);
    virtual int onMouseActivate(uintptr_t wParam, intptr_t lParam);
    // The pointer left the caption (nonClient) or the client area: the shape
    // of that part it hovered loses the hover.
    virtual void onMouseLeave(bool nonClient);
    virtual int onShowWindow(uintptr_t wParam, intptr_t lParam);
    virtual int onSetFocus(uintptr_t wParam, intptr_t lParam);
    virtual int onGetIcon(uintptr_t wParam, intptr_t lParam);
    virtual int onKillFocus(uintptr_t wParam, intptr_t lParam);
    virtual int onActivateApp(uintptr_t wParam, intptr_t lParam);
    // The derived window's own message handlers; null for none.
    virtual const MessageEntry* getMessageTable();

    // Mouse messages of the client area and of the caption (nonClient), as
    // shape events: hover, press, click, drag, wheel.
    virtual int dispatchMouse(uint32_t message, uintptr_t wParam, intptr_t lParam, bool nonClient);
    // The next shape that can take the focus after `start`, or null.
    virtual UShape* findNextFocusable(UShape* start);
    virtual bool containsShape(UShape* shape, UGroup* group);
    // The caption band's height: 0 without a caption style; otherwise
    // "CaptionHeight" (or the caption image's height + 1), at least 41 unless
    // exactly 40.
    virtual int getCaptionHeight(bool fromProperty);

    // The class every window of the toolkit carries (the X11 WM_CLASS): the
    // program's desktop entries name it, so that docks group its windows with them.
    static constexpr const char* kWindowClass = "QuarrinUWnd";
    // One icon in the sizes it is drawn in: the desktop picks the size it shows
    // (a task bar's 16 or 24 pixels, a switcher's 64 or more).
    using ClassIcon = std::vector<std::shared_ptr<UBitmap>>;
    // Creates the native window (owned by the parent, or by the main window
    // when there is no parent); true when it exists. The first window created
    // gives every window its class icon.
    bool create(uint32_t style, uint32_t exStyle, UWnd* parent, const ClassIcon& classIcon = {});
    // Destroys the native window and takes it out of the registry.
    void destroyWindow();
    // Gives the keyboard focus to the window's client area (away from a native
    // text field laid over it, say).
    void setNativeFocus();

    // Start-up notices: a desktop's launcher shows a program it starts as busy
    // (a busy cursor, a spinning entry) until the program ends the notice,
    // named by the id the launcher gave it. The first window shown ends the
    // notice of the process's own start.
    // The id this process was started with; empty when none.
    static UString launchStartupId();
    // Takes over the notice of another start of the program that handed its
    // request over here: the notice's time counts as the user's last action in
    // this window, so that bringing it forward is not refused.
    void takeStartupId(const UString& startupId);
    // Ends a notice: the launcher stops showing its start as busy.
    static void endStartupNotice(const UString& startupId);

    UWnd* showWindow(int showCommand);
    UWnd* centerWindow();
    // The client tree, made on first use over the client rectangle.
    UGroup* getRootGroup();
    // The caption tree, made on first use over the caption band.
    UGroup* getCaptionGroup();
    // Marks the rectangle (client coordinates; all of the client when null)
    // for repainting; it joins the dirty rectangle. Nothing without a handle.
    void invalidate(const URect* rect = nullptr);
    // Repaints the caption band once for a run of requests.
    void invalidateCaption();

    // Runs the message through the window procedure now and answers its
    // result; a message nobody handles gets the platform's default handling.
    int sendMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    // Queues the message for the window; false without a native window. A
    // queued message is dropped when the window is destroyed first.
    bool postMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

    UWndHandle getHandle() const { return m_handle; }
    // Shown (a minimised window counts as shown), and its parents too.
    bool isVisible() const;
    // False while the platform shows nothing of the client area (not shown
    // yet, hidden, minimised): its shapes then need no repaint, as showing
    // it repaints it whole. True for a window without a native side.
    bool isClientOnScreen() const;
    bool isMaximized() const;
    bool isMinimized() const;
    // The style given to create, with WS_VISIBLE, WS_MINIMIZE and WS_MAXIMIZE
    // as the window is now.
    uint32_t getStyle() const;
    // Replaces the style bits (the state bits above are the window's own).
    void setStyle(uint32_t style);
    // The client area's rectangle, (0, 0) at its top-left.
    URect getClientRect() const;
    // The window's rectangle in screen coordinates, caption and frame included.
    URect getWindowRect() const;
    // Moves and sizes the window: screen coordinates for a top-level window,
    // the parent's client coordinates for a child window.
    void moveWindow(const URect& rect);
    // The window that owns this one (or, for a child window, its parent).
    UWnd* getOwner() const;
    // The screen point in client coordinates, and back.
    UPoint screenToClient(const UPoint& point) const;
    UPoint clientToScreen(const UPoint& point) const;
    // The top-level window that has the keyboard focus now, or 0.
    static UWndHandle getActiveWindowHandle();
    // The work area (the screen less panels) of the monitor nearest to the
    // rectangle (screen coordinates), or of the primary monitor.
    static URect getWorkArea(const URect* near);
    // The platform's container of the client area (a GtkOverlay* here, whose
    // first child is the drawing area), for native controls laid over shapes;
    // null without a native window.
    void* getNativeClientContainer() const;
    // The painter on the client area while the platform repaints it, null
    // otherwise: a buffer for the client area is made compatible with it.
    const UPainter* getClientRepaintPainter() const;

    UShape* getFocusShape() const { return m_focusShape; }
    UShape* getHoverShape() const { return m_hoverShape; }
    UShape* getPressedShape() const { return m_pressedShape; }
    // The union of the client rectangles invalidated since the last paint.
    const URect& getDirtyRect() const { return m_dirtyRect; }
    void setDirtyRect(const URect& rect) { m_dirtyRect = rect; }
    void setAutoDelete(bool autoDelete) { m_autoDelete = autoDelete; }
    bool getAutoDelete() const { return m_autoDelete; }
    // The smallest size (window rectangle) the user can drag the window to;
    // a width of 0 leaves the platform's.
    void setMinTrackSize(int width, int height);
    void setCaptionImage(std::shared_ptr<UBitmap> image) { m_captionImage = std::move(image); }
    const std::shared_ptr<UBitmap>& getCaptionImage() const { return m_captionImage; }
    void setCaptionLogoRect(const URect& rect) { m_captionLogoRect = rect; }
    const URect& getCaptionLogoRect() const { return m_captionLogoRect; }
    CaptionItems* getCaptionItems() const { return m_captionItems.get(); }

protected:
    // The native window exists under this handle now (or no longer, with 0):
    // the handle is registered with the UI service (or unregistered). The
    // platform half calls these; tests stand in for it.
    void attachHandle(UWndHandle handle);
    void detachHandle();

    // The painter of the caption band and frame while the platform repaints
    // them (during WM_NCPAINT from the platform), else null; it draws in
    // window coordinates (0, 0 at the window's top-left).
    UPainter* getNonClientPainter() const;
    // Asks the platform to repaint the caption band and frame (it sends
    // WM_NCPAINT with the painter above).
    void invalidateNonClient();
    // Maximises a window that is not maximised (dropping WS_THICKFRAME for
    // WS_BORDER), restores one that is (bringing WS_THICKFRAME back): the
    // caption's maximise button and a double click on the bare caption.
    void toggleMaximized();

    UWndHandle m_handle = 0;
    uptr<UGroup> m_rootGroup;
    uptr<UGroup> m_captionGroup;
    UShape* m_focusShape = nullptr;
    UShape* m_hoverShape = nullptr;
    UShape* m_pressedShape = nullptr;
    std::shared_ptr<UBitmap> m_captionImage;
    uptr<CaptionItems> m_captionItems;
    ULine* m_captionLine = nullptr;    // in the caption group, which owns it
    bool m_autoDelete = false;
    int m_lastCaptionWidth = 0;
    uptr<UMemDC> m_captionBuffer;
    bool m_paintingCaption = false;
    bool m_clientPainted = false;
    int m_minTrackWidth = 0;
    int m_minTrackHeight = 0;
    URect m_dirtyRect;
    UPoint m_pressPoint;
    bool m_dragging = false;
    int64_t m_lastMouseTime = 0;
    URect m_captionLogoRect;

private:
    // The platform's side of the window, defined there with its deleter.
    struct Native;
    struct NativeDeleter {
        void operator()(Native* native) const;
    };
    std::unique_ptr<Native, NativeDeleter> m_native;
    // Lives exactly as long as the object: whoever called into the window
    // keeps a weak copy to learn whether the call deleted it.
    std::shared_ptr<UWnd*> m_life = std::make_shared<UWnd*>(this);
    // Shapes a running dispatch still refers to; onShapeRemoved nulls a
    // pointer here whose shape dies meanwhile.
    std::vector<UShape**> m_watchedShapes;
    class ShapeWatch;

    // The handlers of the message table above (not the derived table); answers
    // E_NOTIMPL where the default handling takes over.
    int windowProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // The derived window's message table, then E_NOTIMPL.
    int callMessageTable(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // The point (window coordinates) lies in the shape's bounds, edges included.
    static bool containsPoint(UShape* shape, const UPoint& point);

    // The platform's part, each a no-op without a native window.
    // Creates the native window and attaches its handle.
    bool createNative(uint32_t style, uint32_t exStyle, UWnd* parent, const ClassIcon& classIcon);
    // Destroys the native window; its WM_DESTROY arrives while the handle is
    // still registered.
    void destroyNative();
    // What the platform does for a message no handler took.
    int defaultProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Asks the platform to repaint the area (client coordinates; all when null).
    void invalidateNative(const URect* rect);
    // A painter on the client area while the platform repaints it, with the
    // area to paint; null outside such a repaint.
    UPainter* getClientPainter(URect& area) const;
    // Repaints the pending area at once, through WM_PAINT; false when the
    // window cannot be painted now.
    bool paintPendingNow();
    // Removes every queued message of that number.
    void removePostedMessages(uint32_t message);
    // Mouse capture (a drag gets every mouse message until released), the
    // cursor over the client area.
    void setCapture(bool capture);
    void setNativeCursor(uint32_t cursorId);
    // Whether the key or mouse button (VK_*) was down when the message being
    // handled arose.
    bool isKeyDown(uint32_t virtualKey) const;
    // The mouse position (screen coordinates) of the message being handled.
    UPoint getCursorPos() const;
    // Shows, hides, minimises, maximises or restores the native window.
    void showNative(int showCommand);
    // Brings the top-level window to the front with the keyboard focus.
    void raiseNative();
    // Sends WM_GETMINMAXINFO and gives the answer to the platform.
    void applySizeLimits();

    // A caption button of the style name and ID in the caption group, whose
    // click runs onCaptionButton.
    UImage* makeCaptionButton(const char* styleName, const UString& id);
    // Draws the caption band (its background, the caption group and the
    // frame) into the painter.
    void renderCaption(UPainter& painter, const URect& band);
};
