#pragma once

#include "UGeometry.h"
#include "UStyleObject.h"
#include "UWndHandle.h"

#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

class UGroup;
class UPainter;
class UWnd;

// The base of everything the toolkit draws. A shape's look and geometry are
// properties of its table, which the theme can supply per class, style name and
// state (UStyleObject); the shape turns them into a rectangle, paints itself
// through the painter, answers hit tests, and asks its window to repaint it.
//
// Tree. Every shape but a root has a parent group, which owns it. Every shape
// of a window carries the window's handle, through which it finds its UWnd in
// the UI service's window registry; shapes of the caption tree carry the
// frame-layer flag as well.
//
// Geometry. Bounds are in the parent's content coordinates (the parent's
// window origin: its bounds' top-left plus padding minus its scroll offsets,
// summed up the tree). A property read that finds nothing reads as 0, false
// or "".
//
// Threads: the UI thread only; other threads reach shapes through the UI
// service's posted functions.
class UShape : public UStyleObject {
    U_DECLARE_CLASS(UShape)
public:
    // A handler of a named event: (shape, event data) -> answer. Mouse events
    // carry a pointer to the UPoint in window coordinates; "endEdit" and
    // "scrollout" carry null.
    using EventHandler = std::function<int(UShape*, void*)>;

    // PointerEvents values.
    enum PointerMode {
        PointerBounds = -1,      // the whole bounds are the hit area, padding included
        PointerNone = 0,         // never hit, nor anything below
        PointerSelf = 1,         // takes mouse input over its client rectangle
        PointerChildren = 2,     // only its children can be hit (groups)
    };

    // Styling on in the normal state, so that the theme's entry of the shape's
    // class applies even without a style name; PointerEvents 1.
    explicit UShape(const UString& styleName = UString());
    // Tells the window to forget the shape (focus, hover, pressed); a pending
    // deferred deletion of this shape is cancelled. Deleting a shape does not
    // take it out of its parent: removeFromParent or deleteLater do.
    ~UShape() override;

    // Redraws after any change of the table; "Left" and "Top" also move a
    // layout rectangle. It also ends the cached geometry, so derived shapes
    // that override it call it.
    void onAttributeChanged(const UString& name) override;
    bool clearAttributes() override;
    void setStyleEnabled(bool enabled) override;
    // State 0 shows as active (3) while "Active" is set; redraws unless editing.
    void setStyleState(int state) override;
    void setActive(bool active) override;
    void setStyleName(const UString& name) override;

    // Property accessors: setters store through setAttribute (answer true),
    // getters read through the theme-aware getAttribute.
    virtual bool setFill(int32_t argb);
    virtual int32_t getFill();
    virtual bool setStroke(int32_t argb);
    virtual int32_t getStroke();
    virtual bool setStrokeWidth(int32_t width);
    virtual int32_t getStrokeWidth();
    virtual bool setPointerEvents(int32_t mode);
    virtual int32_t getPointerEvents();
    virtual bool setID(const UString& id);
    virtual UString getID();
    virtual bool setShowIf(const UString& text);
    virtual UString getShowIf();
    virtual bool setLinkTo(const UString& link);
    virtual UString getLinkTo();
    virtual bool setCursorID(int32_t id);
    virtual int32_t getCursorID();
    virtual bool setPaddingLeft(int32_t value);
    virtual int32_t getPaddingLeft();
    virtual bool setPaddingRight(int32_t value);
    virtual int32_t getPaddingRight();
    virtual bool setPaddingTop(int32_t value);
    virtual int32_t getPaddingTop();
    virtual bool setPaddingBottom(int32_t value);
    virtual int32_t getPaddingBottom();
    virtual bool setShadow(int32_t width);
    virtual int32_t getShadow();
    virtual bool setPosition(int32_t mode);
    virtual int32_t getPosition();
    virtual bool setScrollable(bool scrollable);
    virtual bool getScrollable();
    virtual bool setOutScrollable(bool scrollable);
    virtual bool getOutScrollable();
    virtual bool setVScrollPos(int32_t pos);
    virtual int32_t getVScrollPos();
    virtual bool setHScrollPos(int32_t pos);
    virtual int32_t getHScrollPos();
    // Members, announced through onPropertyEvent: no repaint.
    virtual bool setMaxWidth(int32_t width);
    virtual int32_t getMaxWidth();
    virtual bool setMinWidth(int32_t width);
    virtual int32_t getMinWidth();
    virtual bool setUsableWidth(int32_t width);
    virtual int32_t getUsableWidth();
    // A parent paints its "Actived" child after the others, on top.
    virtual bool setActived(bool actived);
    virtual bool getActived();
    // "Disabled" and "Hidden": a shape is also disabled (hidden) while an
    // ancestor is. Disabling sets the disable state.
    virtual bool setDisabled(bool disabled);
    virtual bool isDisabled();
    virtual bool setHidden(bool hidden);
    virtual bool isHidden();

    // The rectangle a layout assigns; the null rectangle means none.
    virtual void setLayoutRect(const URect& rect);
    // Paints the background and frame and records the painted bounds; derived
    // shapes paint their content after calling it.
    virtual void paint(UPainter& painter);
    // The shape when the point (window coordinates) lies in its client
    // rectangle (its bounds with PointerEvents -1), edges included; else null.
    virtual UShape* hitTest(const UPoint& point);
    // The rectangle from the geometry properties.
    virtual URect calcRect();
    // The layout rectangle when set, else calcRect.
    virtual URect getRect();
    // getRect less the paddings.
    virtual URect getClientRect();
    // Sets Left, Top, Width and Height (dropping a layout rectangle); answers
    // the shape.
    virtual UShape* setBounds(const URect& rect);
    // Editing (texts and edits): a plain shape cannot be edited.
    virtual bool beginEdit(const URect& area);
    virtual bool endEdit(bool cancel);
    // The native edit window while editing, else 0.
    virtual UWndHandle getEditWindow();
    virtual bool isEditing();
    // Deletes the shape after the delay (ms), or at once for 0 or less, for a
    // shape in no window, or while another shape is already waiting. Never
    // while a paint is under way: then the deletion waits for its end.
    virtual void deleteLater(int32_t delayMs);
    virtual void removeFromParent();
    // The value that controller views read and fill by ID.
    virtual UString getValue();
    virtual void setValue(const UString& value);
    virtual bool isEditable();
    virtual bool canFocus();
    // The scroll extent (groups compute theirs).
    virtual void setContentSize(int32_t width, int32_t height);
    virtual USize getContentSize();
    // The size the content wants; "Width" and "Height" for a plain shape.
    virtual USize getNaturalSize();
    // Wheel scrolling by a delta in wheel units (120 a notch, positive away
    // from the user); a shape that does not scroll passes it to its parent.
    virtual void scroll(int32_t delta);
    // The "Active" property.
    virtual bool getActiveState();
    // Asks the window to repaint the rectangle (parent's content coordinates),
    // or the shape's old and new bounds grown by 2 pixels when null.
    virtual void redraw(const URect* rect = nullptr);
    // The cursor to show over the shape (IDC_* of UWndMessages.h), or 0.
    virtual uint32_t getCursor();
    // Runs the handler of the event (see UShape's event rules) and answers its
    // answer; 0 without one.
    virtual int fireEvent(const UString& name, void* data);
    // Keeps the first handler registered for a name; later ones are dropped.
    virtual UShape* addEventHandler(const UString& name, EventHandler handler);
    virtual void paintBackground(UPainter& painter);
    // A grey drop shadow of the width below and right of the bounds.
    virtual void paintShadow(UPainter& painter, int32_t width);
    // A mouse message on the shape (point in window coordinates).
    virtual int onMouseEvent(uint32_t message, uintptr_t wParam, const UPoint& point);
    // Called when the shape joins a group while it has no window handle
    // (normally once; views build their children here).
    virtual void onCreated();
    // Called each time the shape joins a group.
    virtual void onAdded();
    // Called after the shape left its group.
    virtual void onRemoved();
    // Called when the bounds changed.
    virtual void onRectChanged();
    // A command of the native edit window while editing; E_NOTIMPL.
    virtual int onCommand(UWndHandle control, int32_t code);
    // Keyboard focus arrives (the window's focus shape changed to newFocus).
    virtual void focus(UShape* newFocus);
    // Keyboard focus leaves for newFocus; false keeps it here.
    virtual bool onFocusLost(UShape* newFocus);

    // Chainable geometry setters: shape->setLeft(10)->setTop(20)->setWidth(50).
    UShape* setLeft(int32_t value);
    UShape* setTop(int32_t value);
    UShape* setWidth(int32_t value);
    UShape* setHeight(int32_t value);
    UShape* setToRight(int32_t value);
    UShape* setToBottom(int32_t value);
    // The effective geometry.
    int32_t getX();
    int32_t getY();
    int32_t getWidth();
    int32_t getHeight();
    // Window coordinates of this shape's content origin.
    UPoint getWindowOrigin();
    // A rectangle of the parent's content coordinates in window coordinates.
    URect toWindowRect(const URect& rect);
    bool hasAncestor(const UShape* shape) const;
    // Redraws and paints the window at once: the window's onPaint answer, or
    // none without a registered window.
    std::optional<int> repaintNow();
    // Animates properties to the targets (ease "linear", "decelerate" or the
    // elastic default) and keeps the animation as the shape's one running
    // animation. Built with the animations.
    void animate(const UString& ease, int32_t durationMs, int32_t delayMs, const std::map<UString, UValue>& targets,
                 std::function<void()> completion);
    // Asks the window to make this shape its focus shape; false outside a
    // registered window.
    bool setFocus();

    UGroup* getParent() const { return m_parent; }
    UWndHandle getWindowHandle() const { return m_windowHandle; }
    // The registered window of the shape's handle, or null.
    UWnd* getWindow() const;
    bool isFrameLayer() const { return m_frameLayer; }
    const URect& getLayoutRect() const { return m_layoutRect; }
    const URect& getPaintedBounds() const { return m_paintedBounds; }
    // The line a flow layout placed the shape on.
    int32_t getLayoutLine() const { return m_layoutLine; }
    void setLayoutLine(int32_t line) { m_layoutLine = line; }
    // Kept for the paged views; the toolkit does not read it.
    int32_t getPageNumber() const { return m_pageNumber; }
    void setPageNumber(int32_t page) { m_pageNumber = page; }
    // The pending scroll-bounce timer of the UI service, 0 when none.
    uint32_t getBounceTimer() const { return m_bounceTimer; }
    void setBounceTimer(uint32_t id) { m_bounceTimer = id; }

    // The toolkit-wide redraw switch: while off (a window re-lays out its whole
    // tree), redraw does nothing. On at start.
    static void setRedrawEnabled(bool enabled);
    static bool isRedrawEnabled();

    // Geometry reads (calculated rectangles, window origins) are cached until
    // any shape changes a property, its style state, its layout rectangle or
    // its place in a tree; what a shape reads of its own table alone
    // (paddings, colours, flags) until the shape itself changes. A shape whose
    // natural size changes for another reason (a translation table switched,
    // an image that arrived) calls this, which ends both.
    static void invalidateGeometry();
    // Ends the cached rectangles and origins of every shape, not what shapes
    // read of their own tables: a change of places, sizes or trees.
    static void geometryMoved();
    // The current generation: what a shape computed from its properties under
    // it holds until it changes.
    static uint64_t geometryGeneration();

protected:
    // Placing in a tree: set by the parent group only.
    friend class UGroup;
    // A new parent starts a new generation: whether a shape is hidden, kept
    // for a generation, depends on its ancestors.
    void setParent(UGroup* parent)
    {
        m_parent = parent;
        geometryMoved();
    }
    void setWindowHandle(UWndHandle handle, bool frameLayer)
    {
        m_windowHandle = handle;
        m_frameLayer = frameLayer;
    }
    // True when the rectangle differs from the known bounds, which then take it.
    bool updateKnownBounds(const URect& rect);

    // Properties read on every paint, kept as ints until the shape's own
    // table or style changes (see invalidateGeometry): a repaint of an
    // unchanged shape reads no property table, whatever changed elsewhere.
    enum CachedInt {
        CacheFill,
        CacheStroke,
        CacheStrokeWidth,
        CacheHidden,
        CacheShadow,
        CachePointerEvents,
        CacheLineColor,
        CacheDashStyle,
        CacheScrollable,
        CacheHScrollPos,
        CacheVScrollPos,
        CacheCornerRadius,
        CachePosition,
        CachedIntCount,
    };
    int32_t cachedInt(CachedInt slot, const UString& name);
    // Changes whenever the shape's table or style changes or any shape calls
    // invalidateGeometry; never 0. What a shape works out from its own
    // properties alone holds while it stays.
    uint64_t ownStamp() const;

    // Marks a paint under way for its life (nested scopes count). Shapes that
    // deleteLater asks to delete meanwhile are deleted when the outermost
    // scope ends, never under the paint that may still use them.
    class PaintScope {
    public:
        PaintScope();
        ~PaintScope();
        PaintScope(const PaintScope&) = delete;
        PaintScope& operator=(const PaintScope&) = delete;
    };

    int32_t m_maxWidth = 0;
    int32_t m_minWidth = 0;
    int32_t m_usableWidth = 0;
    bool m_actived = false;
    // The scroll extent; a group treats (0, 0) as not yet computed.
    int32_t m_contentWidth = 0;
    int32_t m_contentHeight = 0;

private:
    UWndHandle m_windowHandle = 0;
    UGroup* m_parent = nullptr;
    URect m_paintedBounds;
    URect m_knownBounds;
    URect m_layoutRect;
    bool m_frameLayer = false;
    std::unordered_map<UString, EventHandler> m_handlers;
    // Cached geometry: the rectangle and origin valid while their generation
    // is the toolkit's current one; paddings and ints while their stamp is
    // the shape's own (see ownStamp).
    struct GeometryCache {
        uint64_t rectGeneration = 0;
        URect rect;
        uint64_t paddingStamp = 0;
        int32_t padding[4] = {};    // left, top, right, bottom
        uint64_t originGeneration = 0;
        UPoint origin;
        uint64_t intStamp = 0;
        uint32_t intValid = 0;    // a bit per CachedInt slot
        int32_t ints[CachedIntCount] = {};
        // Whether the shape or an ancestor is hidden, for one generation.
        uint64_t hiddenGeneration = 0;
        bool hidden = false;
    } m_geometry;
    const int32_t* paddings();
    // Ends the cached geometry, the shape's own reads with it.
    void ownGeometryChanged();
    uint64_t m_ownStamp = 0;
    // The running UAnimation (it derives from UObject), or null.
    uptr<UObject> m_animation;
    int32_t m_layoutLine = 0;
    int32_t m_pageNumber = 0;
    uint32_t m_bounceTimer = 0;
};
