/*
 * Shows a text that can be edited in place: idle, it paints the text or a placeholder; in editing,
 * a native control lies over it and holds what is typed. beginEdit opens the control, and
 * finishEdit reads it, closes it, stores the text and raises "endEdit"; keys, focus changes and
 * removal from the parent lead there. With a history key set, committed texts go to a file and
 * come back as a drop-down list, filtered while typing. Handlers may delete the edit, so m_life is
 * checked where code goes on after an event.
 */
#include "UEdit.h"

#include "BaseUI.h"
#include "UList.h"
#include "ULocalization.h"
#include "UPainter.h"
#include "UWnd.h"
#include "UtilFile.h"

#include <cstdlib>

U_IMPLEMENT_CLASS(UEdit, UText)

namespace {

const UString placeholderName("Placeholder");
const UString focusIndicatorName("FocusIndicator");
const UString wantReturnName("WantReturn");
const UString alwaysInEditName("AlwaysInEdit");
const UString vScrollVisibleName("VScrollVisible");
const UString hScrollVisibleName("HScrollVisible");
const UString noEndNotifyName("NoEndNotify");
const UString endEditName("endEdit");
const UString keyDownName("keydown");
const UString sendMsgName("sendmsg");
const UString itemClickName("itemclick");
const UString listStyle("list");

constexpr int32_t defaultStroke = static_cast<int32_t>(0xFFA9A9A9u);
constexpr uint32_t placeholderColor = 0xFF808080u;
// The three lines of the editing glow, inside out.
constexpr uint32_t glowColors[] = {0xFFEEF8FEu, 0xFFD1EAFBu, 0xFF65B8F1u};
constexpr int32_t clientInset = 4;
constexpr int32_t redrawMargin = 5;
constexpr int32_t defaultFontSize = 10;
constexpr int32_t tabStop = 20;
// What is taken over from the control when an edit ends, and what narrows
// the history list while typing.
constexpr int32_t maxCommitChars = 5119;
constexpr int32_t maxFilterChars = 1023;
// How many older entries the history file keeps under the newest.
constexpr size_t historyLimit = 10;
constexpr int32_t historyListGap = 5;
constexpr int32_t enterKey = 13;


} // namespace

// The drop-down of an edit's input history. It lives in the edit's topmost
// group, not below the edit, so either may go first: the list tells its edit
// when it dies, and an edit that dies first lets go of its list.
class UEdit::HistoryList : public UList {
public:
    explicit HistoryList(UEdit* edit)
        : UList(listStyle, false)
        , owner(edit)
    {
    }
    ~HistoryList() override
    {
        // owner is null once the edit has let go of the list, and the edit itself may then be
        // gone.
        if (owner)
            owner->m_historyList = nullptr;
    }

    UEdit* owner;
    // Watched by the delayed deletion in dropHistoryList, which must not touch a list that died
    // first.
    std::shared_ptr<bool> life = std::make_shared<bool>(true);
};

UEdit::UEdit(const UString& text, const UString& styleName)
    : UText(text, styleName)
    , m_maxTextLength(maxCommitChars)
{
    m_editable = true;
    setStroke(defaultStroke);
    setFocusIndicator(1);
}

UEdit::~UEdit()
{
    // The control was given this edit when it was opened, so it is closed while the edit is still
    // whole.
    m_control.reset();
    dropHistoryList();
}

// Properties.

bool UEdit::setPlaceholder(const UString& text) { return setAttribute(placeholderName, UValue(text)); }
UString UEdit::getPlaceholder() { return getAttribute(placeholderName).toString(); }
bool UEdit::setFocusIndicator(int32_t indicator) { return setAttribute(focusIndicatorName, UValue(indicator)); }
int32_t UEdit::getFocusIndicator() { return getAttribute(focusIndicatorName).toInt(); }
bool UEdit::setWantReturn(bool want) { return setAttribute(wantReturnName, UValue(want)); }
bool UEdit::getWantReturn() { return getAttribute(wantReturnName).toBool(); }
bool UEdit::setAlwaysInEdit(bool always) { return setAttribute(alwaysInEditName, UValue(always)); }
bool UEdit::getAlwaysInEdit() { return getAttribute(alwaysInEditName).toBool(); }
bool UEdit::setVScrollVisible(bool visible) { return setAttribute(vScrollVisibleName, UValue(visible)); }
bool UEdit::getVScrollVisible() { return getAttribute(vScrollVisibleName).toBool(); }
bool UEdit::setHScrollVisible(bool visible) { return setAttribute(hScrollVisibleName, UValue(visible)); }
bool UEdit::getHScrollVisible() { return getAttribute(hScrollVisibleName).toBool(); }
bool UEdit::setNoEndNotify(bool noNotify) { return setAttribute(noEndNotifyName, UValue(noNotify)); }
bool UEdit::getNoEndNotify() { return getAttribute(noEndNotifyName).toBool(); }

bool UEdit::setText(const UString& text)
{
    // An open control gets the text as well; otherwise finishEdit would read the old one back and
    // overwrite it.
    UText::setText(text);
    if (m_control)
        m_control->setText(text);
    return true;
}

bool UEdit::canFocus()
{
    return !isDisabled();
}

USize UEdit::getNaturalSize()
{
    return USize {0, 30};
}

UWndHandle UEdit::getEditWindow()
{
    return m_control ? m_control->getHandle() : 0;
}

// Geometry and painting.

URect UEdit::getClientRect()
{
    const URect r = getRect();
    return URect(r.left + getPaddingLeft() + clientInset, r.top + getPaddingTop() + clientInset,
                 r.right - getPaddingRight() - clientInset, r.bottom - getPaddingBottom() - clientInset);
}

URect UEdit::controlRect()
{
    URect rect = getClientRect();
    if (UGroup* parent = getParent()) {
        const UPoint origin = parent->getWindowOrigin();
        rect = rect.offsetBy(origin.x, origin.y);
    }
    if (!getAutoWrap() && !getWantReturn()) {
        // One line sits in the middle of a taller edit.
        const UFont* font = getFont();
        const int32_t size = font ? static_cast<int32_t>(font->getSize()) : defaultFontSize;
        const int32_t height = std::abs(rect.bottom - rect.top);
        // A line is taken as twice the font size plus 2. With size 10 that is 22, so a client area
        // 32 high loses 5 at top and bottom, and one of 22 stays whole.
        if (height > 2 * size + 2) {
            const int32_t d = (height - 2 * size - 2) / 2;
            rect.top += d;
            rect.bottom -= d;
        }
    }
    return rect;
}

void UEdit::setLayoutRect(const URect& rect)
{
    UShape::setLayoutRect(rect);
    if (m_control)
        m_control->move(controlRect());
}

UTextFormat UEdit::setupStringFormat()
{
    UTextFormat format = UText::setupStringFormat();
    if (getWantReturn())
        format.tabStop = tabStop;
    return format;
}

void UEdit::paintBackground(UPainter& painter)
{
    if (!isEditing() || getFocusIndicator() != 1) {
        UShape::paintBackground(painter);
        return;
    }
    // The glow takes the place of the usual background. Its second and third lines lie 1 and 2 px
    // outside the bounds, which is why beginEdit and finishEdit redraw redrawMargin px around the
    // edit.
    const URect r = getRect();
    const URect bounds(r.left, r.top, r.left + std::abs(r.width()), r.top + std::abs(r.height()));
    const int32_t width = getStrokeWidth();
    for (int32_t line = 0; line < 3; ++line)
        painter.strokeRect(bounds.inflatedBy(line, line), glowColors[line], width);
}

void UEdit::paint(UPainter& painter)
{
    UText::paint(painter);
    if (!getText().isEmpty() || isEditing())
        return;
    const UString placeholder = ULocalization::tr(getPlaceholder());
    const UFont* font = getFont();
    if (placeholder.isEmpty() || !font)
        return;
    UTextFormat format;
    format.lineAlignment = UTextFormat::Center;
    painter.drawText(placeholder, *font, placeholderColor, URectF::fromRect(getClientRect()), format);
}

// Editing.

bool UEdit::beginEdit(const URect& area)
{
    // A disabled edit shows its text and takes no typing.
    if (!m_control && isDisabled())
        return false;
    // Already open: the area is ignored, and only the focus and the history list are renewed.
    if (m_control) {
        m_control->focus();
        showHistoryList();
        return true;
    }
    const URect around = getRect().inflatedBy(redrawMargin, redrawMargin);
    redraw(&around);
    const UString text = getText();
    const URect rect = area.left == 0 && area.top == 0 && area.right == 0 && area.bottom == 0 ? controlRect() : area;

    UEditControl::Options options;
    options.multiLine = getAutoWrap() || getWantReturn();
    options.hScroll = getHScrollVisible();
    options.vScroll = getVScrollVisible();
    options.password = getPasswordMode();
    const UString anchor = getTextAnchor();
    // "end", which right-aligns a painted text, leaves the control as it is.
    options.alignment = anchor == "middle" ? UEditControl::AlignCenter
                        : anchor == "right" ? UEditControl::AlignRight
                                            : UEditControl::AlignLeft;
    if (getWantReturn())
        options.tabStop = tabStop;
    m_control = UEditControl::open(getWindow(), rect, getFont(), options, this);
    if (m_control) {
        m_control->setText(text);
        m_control->focus();
        // A text without WantReturn is selected whole, so that typing replaces it; 0 to -1 is how
        // a Win32 edit control marks all of its text.
        if (!getWantReturn())
            m_control->setSelection(0, -1);
    }
    showHistoryList();
    return true;
}

bool UEdit::endEdit(bool cancel)
{
    return finishEdit(cancel, true);
}

bool UEdit::finishEdit(bool cancel, bool refocus)
{
    if (m_control) {
        // Focus and text can only be asked while the control exists. On cancel the typed text is
        // dropped and the stored one stays.
        const bool hadFocus = m_control->hasFocus();
        const UString typed = cancel ? UString() : m_control->getText(m_maxTextLength);
        m_control.reset();
        if (!cancel)
            UText::setText(typed);
        // The keyboard stays with the window rather than with no widget.
        if (hadFocus) {
            if (UWnd* wnd = getWindow())
                wnd->setNativeFocus();
        }
    }
    if (!m_historyKey.isEmpty() && !cancel && !getText().isEmpty())
        addHistory(getText());
    // Only hidden, not deleted: this may run inside the list's own click handler. The next
    // showHistoryList or the destructor gets rid of it.
    if (m_historyList)
        m_historyList->setHidden(true);
    const URect around = getRect().inflatedBy(redrawMargin, redrawMargin);
    redraw(&around);
    // An "endEdit" handler may delete the edit, and nothing of it may be used after that.
    const std::weak_ptr<bool> life = m_life;
    fireEvent(endEditName, nullptr);
    if (life.expired())
        return true;
    if (refocus) {
        if (UGroup* parent = getParent())
            parent->setFocus();
    }
    redraw(nullptr);
    return true;
}

void UEdit::onControlFocused()
{
    UWnd* wnd = getWindow();
    if (wnd && wnd->getFocusShape() != this)
        wnd->setFocusShape(this);
}

bool UEdit::onFocusLost(UShape* newFocus)
{
    // The list lies in the topmost group, not below the edit, so a press in it arrives as a loss
    // of focus to the list, one of its children or anything deeper. This is the only case answered
    // with false.
    if (m_historyList && newFocus &&
        (newFocus == m_historyList || newFocus->getParent() == m_historyList || newFocus->hasAncestor(m_historyList))) {
        // A press in the drop-down: the typing goes on in the control.
        if (m_control)
            m_control->focus();
        return false;
    }
    // The control stays open here: its text is copied and "endEdit" raised, but finishEdit does
    // not run, so no history entry is written and the parent is not told.
    if (isEditing() && getAlwaysInEdit()) {
        if (UWnd* wnd = getWindow())
            wnd->setNativeFocus();
        UText::setText(m_control->getText(m_maxTextLength));
        fireEvent(endEditName, nullptr);
        return true;
    }
    const std::weak_ptr<bool> life = m_life;
    if (isEditing()) {
        // Goes through the virtual endEdit, so that a derived edit can add its own steps, as
        // UAddressEdit does.
        endEdit(false);
        if (life.expired())
            return true;
    }
    if (UGroup* parent = getParent())
        parent->onChildFocusLost(this, newFocus);
    return true;
}

void UEdit::onRemoved()
{
    // Out of its parent now: the edit ends, but gives no parent the focus.
    if (isEditing()) {
        const std::weak_ptr<bool> life = m_life;
        finishEdit(false, false);
        if (life.expired())
            return;
    }
    UText::onRemoved();
}

int UEdit::onCommand(UWndHandle control, int32_t code)
{
    // EN_CHANGE can also follow a text set by the program; the modify flag tells typing from that,
    // and moveHistorySelection clears it for this reason. The rows change with the filter, so the
    // selection starts over at -1.
    if (code == EN_CHANGE && m_control && control == m_control->getHandle() && m_historyList &&
        m_control->getModify()) {
        m_historyList->filter(m_control->getText(maxFilterChars));
        m_historyIndex = -1;
    }
    return E_NOTIMPL;
}

bool UEdit::onControlKey(uint32_t virtualKey, bool down, bool ctrl)
{
    UWnd* wnd = getWindow();
    if (!wnd)
        return false;
    // The hook, endEdit and the events can each end in the deletion of the edit, so life is tested
    // after them before any member is used.
    const std::weak_ptr<bool> life = m_life;
    // The window's key hook first: Tab moves the focus on (which ends this
    // edit, taking its text).
    const int hook = wnd->onKey(virtualKey, down);
    if (life.expired())
        return true;
    if (down) {
        int32_t code = enterKey;
        switch (virtualKey) {
        case VK_DOWN:
        case VK_UP:
            moveHistorySelection(virtualKey == VK_DOWN);
            break;
        case VK_RETURN:
            if (getWantReturn()) {
                // Plain Enter breaks the line in the control.
                if (ctrl) {
                    // Ctrl+Enter commits the text here, since plain Enter is taken for line
                    // breaks.
                    endEdit(false);
                    if (!life.expired())
                        fireEvent(sendMsgName, &code);
                }
            } else {
                endEdit(false);
                if (!life.expired())
                    fireEvent(keyDownName, &code);
            }
            break;
        case VK_ESCAPE:
            endEdit(true);
            break;
        default:
            break;
        }
    }
    // True keeps the key from the control. A letter leaves the control open and gives false,
    // unless the hook took it, while Escape, or Enter without WantReturn, closes the control and
    // gives true.
    if (hook != E_NOTIMPL || life.expired())
        return true;
    // A key that closed the control is spent.
    return !m_control;
}

// Input history.

void UEdit::setHistory(const UString& key, const UString& folder)
{
    // An empty key turns the history off, so no folder is made for it.
    if (!key.isEmpty())
        Util::createDirectory(folder);
    m_historyKey = key;
    m_historyFolder = folder;
}

UString UEdit::getHistoryPath() const
{
    return m_historyFolder + "/history/" + m_historyKey;
}

UList* UEdit::getHistoryList() const
{
    return m_historyList;
}

void UEdit::dropHistoryList()
{
    if (!m_historyList)
        return;
    HistoryList* list = m_historyList;
    // Both pointers are cut first, so that neither destructor reaches for the other object.
    m_historyList = nullptr;
    list->owner = nullptr;
    list->setHidden(true);
    // The list's group may be taking its children down right now (the edit
    // dies with its window): the list goes on the next turn, if it is still
    // there then.
    const std::weak_ptr<bool> alive = list->life;
    BaseUI::post(
        [alive, list] {
            if (!alive.expired())
                list->deleteLater(0);
        },
        false);
}

void UEdit::addHistory(const UString& entry)
{
    if (m_historyKey.isEmpty() || m_historyFolder.isEmpty() || entry.isEmpty())
        return;
    const UString trimmed = entry.trim(" \n\r\t");
    // A blank entry would put an empty first line in the file, which ends the
    // list before any entry.
    if (trimmed.isEmpty())
        return;
    const UString path = getHistoryPath();
    UString content = trimmed;
    const std::vector<UString> lines = Util::readFile(path).split('\n');
    // Ten older lines are read, and a repeat of the new entry among them is left out without a
    // replacement: repeating the third of 11 lines leaves 10.
    for (size_t i = 0; i < lines.size() && i < historyLimit; ++i) {
        if (lines[i] == trimmed)
            continue;
        content += "\n";
        content += lines[i];
    }
    Util::writeFile(content, path);
}

void UEdit::showHistoryList()
{
    if (m_historyKey.isEmpty())
        return;
    m_historyIndex = -1;
    if (m_historyList) {
        HistoryList* old = m_historyList;
        m_historyList = nullptr;
        // Without this the old list's destructor, which runs later, would clear the pointer to the
        // new list.
        old->owner = nullptr;
        old->deleteLater(0);
    }
    const UString content = Util::readFile(getHistoryPath());
    if (content.isEmpty())
        return;
    UGroup* host = getParent();
    if (!host)
        return;
    while (host->getParent())
        host = host->getParent();

    auto* list = new HistoryList(this);
    m_historyList = list;
    const std::vector<UString> lines = content.split('\n');
    // At most 10 rows are shown, although the file can hold the newest entry and 10 more.
    for (size_t i = 0; i < lines.size() && i < historyLimit; ++i) {
        if (lines[i].isEmpty())
            break;
        list->addItem(lines[i]);
    }
    const URect bounds = toWindowRect(getRect());
    list->setWidth(std::abs(bounds.right - bounds.left));
    // The handler captures no edit and asks the list for its owner, which is null once the edit
    // has died or replaced the list.
    list->addEventHandler(itemClickName, [](UShape* shape, void*) {
        auto* history = static_cast<HistoryList*>(shape);
        return history->owner ? history->owner->onHistoryItemClick(history) : 0;
    });
    list->popup(bounds.left, bounds.bottom + historyListGap, host);
}

int UEdit::onHistoryItemClick(UList* list)
{
    UShape* row = list->getSelectedRow();
    const UString value = row ? row->getValue() : UString();
    // setText puts the chosen value in both the edit and the control; ending as cancelled then
    // keeps it, since the control is not read back. A cancelled edit writes no history, so the
    // entry is added here, and only if the edit outlived its handlers.
    setText(value);
    const std::weak_ptr<bool> life = m_life;
    endEdit(true);
    if (life.expired())
        return 1;
    if (!value.isEmpty())
        addHistory(value);
    return 1;
}

void UEdit::moveHistorySelection(bool down)
{
    if (!m_historyList)
        return;
    // An index of -1 stands for no row. With three rows shown, Down goes 0, 1, 2 and stays at 2,
    // and Up goes back to 0 and stays there, so the text typed before does not return.
    const int32_t shown = m_historyList->getVisibleRowCount();
    if (down) {
        if (m_historyIndex < shown - 1)
            ++m_historyIndex;
    } else if (m_historyIndex > 0) {
        --m_historyIndex;
    }
    if (m_historyIndex > shown - 1)
        m_historyIndex = shown - 1;
    const UString value = m_historyList->getItemValue(m_historyIndex);
    if (!value.isEmpty() && m_control) {
        // Cleared first, so that the change made by the new text does not filter the list down to
        // the chosen entry.
        m_control->setModify(false);
        m_control->setText(value);
    }
}
