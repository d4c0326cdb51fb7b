#include "UNativeMenu.h"

#include "MenuRows.h"
#include "NativeMenuWindow.h"
#include "UFlowLayout.h"
#include "UGroup.h"
#include "UNativeMenuHandler.h"
#include "UPainter.h"
#include "UText.h"

#include <cstdlib>

U_IMPLEMENT_CLASS_WITH(UNativeMenu, UWnd, []() -> UObject* { return new UNativeMenu(nullptr); })

namespace {

const UString styleName("nativemenu");
const UString clickName("click");

constexpr int menuWidth = 196;
constexpr int32_t itemHeight = 36;
constexpr int32_t separatorHeight = 9;
constexpr int32_t itemFontSize = 9;
// The "nativemenu" menu outline of the theme.
constexpr uint32_t borderColor = 0xFFE6E6E6u;
// Without a window to measure, a row added is this wide.
constexpr int32_t fallbackRowWidth = 100;

} // namespace

UNativeMenu::UNativeMenu(UNativeMenuHandler* handler)
    : m_handler(handler)
{
    setStyleName(styleName);
}

UNativeMenu::~UNativeMenu() = default;

int UNativeMenu::onNcHitTest(const UPoint&)
{
    return HTCLIENT;
}

int UNativeMenu::onCreate()
{
    UWnd::onCreate();
    NativeMenuWindow::prepare(*this);
    m_root = getRootGroup();
    m_root->setStyleName(getStyleName());
    m_contentGroup = MenuRows::makeContent(m_root, m_scrollable, m_scrollView);
    if (!m_items.empty()) {
        const int32_t width = std::abs(getWindowRect().width()) - MenuRows::sideMargins(m_contentGroup);
        for (const uptr<UMenuItem>& item : m_items)
            createRow(*item, width);
    }
    return 0;
}

void UNativeMenu::createRow(UMenuItem& item, int32_t width)
{
    UShape* row;
    if (!item.isSeparator()) {
        auto* text = new UText(item.text, getStyleName());
        text->setID(item.id);
        text->setHeight(itemHeight);
        text->setFontSize(itemFontSize);
        text->addEventHandler(clickName, [this](UShape* shape, void* data) { return onItemClick(shape, data); });
        row = text;
    } else {
        row = MenuRows::makeSeparator(width, separatorHeight);
    }
    MenuRows::place(m_contentGroup, row, m_scrollable ? m_scrollView : nullptr);
    item.row = row;
}

void UNativeMenu::addItem(const UString& id, const UString& text)
{
    m_items.push_back(std::make_unique<UMenuItem>(id, text));
    if (!m_contentGroup)
        return;
    int32_t width = std::abs(getWindowRect().width()) - MenuRows::sideMargins(m_contentGroup);
    if (width == 0)
        width = fallbackRowWidth;
    createRow(*m_items.back(), width);
}

void UNativeMenu::setItemDisabled(const UString& id, bool disabled)
{
    for (const uptr<UMenuItem>& item : m_items) {
        if (item->id == id) {
            if (item->row)
                item->row->setDisabled(disabled);
            return;
        }
    }
}

void UNativeMenu::popup(int x, int y)
{
    if (!getHandle())
        return;
    UFlowLayout* layout = m_contentGroup ? m_contentGroup->getFlowLayout(m_contentGroup->getStyleName()) : nullptr;
    const int height = MenuRows::contentHeight(layout, m_items, itemHeight, separatorHeight);
    moveWindow(URect(x, y, x + menuWidth, y + height));
    showWindow(SW_SHOW);
    activate();
    setNativeFocus();
    m_root = getRootGroup();
    m_root->relayout();
}

void UNativeMenu::onSize(int sizeType, int width, int height)
{
    UWnd::onSize(sizeType, width, height);
    if (!m_contentGroup)
        return;
    const int32_t rowWidth = width - MenuRows::sideMargins(m_contentGroup);
    for (const uptr<UMenuItem>& item : m_items) {
        if (item->row)
            item->row->setWidth(rowWidth);
    }
    // The size arrives after the window was shown: the rows take their new
    // width now.
    if (m_root)
        m_root->relayout();
}

UString UNativeMenu::getClickedId()
{
    return m_clickedId;
}

int UNativeMenu::onItemClick(UShape* row, void*)
{
    m_clickedId = row ? row->getID() : UString();
    const std::weak_ptr<bool> life = m_life;
    if (m_handler) {
        m_handler->onMenuCommand(m_clickedId, contextText);
        if (life.expired())
            return 1;
    }
    showWindow(SW_HIDE);
    // The hidden window loses the focus, which closes the menu; where the
    // platform reports that late or not at all (no window manager to move the
    // focus), it closes here, once.
    if (!life.expired() && m_closeOnFocusLoss && getHandle())
        close();
    return 1;
}

int UNativeMenu::onKillFocus(uintptr_t, intptr_t)
{
    if (m_closeOnFocusLoss)
        close();
    return 0;
}

void UNativeMenu::close()
{
    // Destroying the focused window loses the focus once more: that second
    // notice closes nothing.
    if (!getHandle() || m_closing)
        return;
    m_closing = true;
    // No "mouseout" may reach a row that goes with the window.
    m_hoverShape = nullptr;
    destroyWindow();
    m_closing = false;
    if (m_handler)
        m_handler->onMenuClosed();
}

void UNativeMenu::onDestroy()
{
    // The root group and every row are deleted with the window: nothing of
    // them may be used afterwards.
    for (const uptr<UMenuItem>& item : m_items)
        item->row = nullptr;
    m_contentGroup = nullptr;
    m_scrollView = nullptr;
    m_root = nullptr;
    UWnd::onDestroy();
}

int UNativeMenu::onNcPaint()
{
    UPainter* painter = getNonClientPainter();
    if (!painter) {
        invalidateNonClient();
        return 0;
    }
    const URect window = getWindowRect();
    const int width = std::abs(window.right - window.left);
    const int height = std::abs(window.bottom - window.top);
    painter->fillRect(URect(0, 0, width, height), 0xFFFFFFFFu);
    painter->strokeRect(URect(0, 0, width - 1, height - 1), borderColor, 1.0);
    return 0;
}
