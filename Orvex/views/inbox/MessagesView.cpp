/*
 * Shows a long list through a small window of real rows. "fetchMessages_OK" fills m_messages;
 * showVisibleRows then works out from the scroll position which indexes should exist, drops the
 * other rows and makes the missing ones, with m_shown as the record of what exists. Both
 * containers use the same index, so they must be cleared together. A row's place follows from its
 * index alone, so no row needs its neighbours to be there.
 */
#include "MessagesView.h"

#include "BaseUI.h"
#include "MainController.h"
#include "MainWnd.h"
#include "MessageItemView.h"
#include "MessagesController.h"
#include "ServerInvoker.h"
#include "UICallback.h"
#include "ULine.h"
#include "UMessageManager.h"
#include "UScrollView.h"
#include "USpace.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Rows made beyond each edge of the viewport, so that a short scroll finds
// them there.
constexpr int spareRows = 3;
// The viewport assumed before the list has one.
constexpr int32_t assumedViewport = 2000;

} // namespace

MessagesView::MessagesView()
    : UControllerView(UString())
{
    setPlaceholder(UString("MessagesFetching"));
}

MessagesView::~MessagesView() = default;

// Measured once; -1 means not yet. A separator 1 high gives 80 + 10 + 1 + 10 = 101. The pitch is
// at least 100, so showVisibleRows can divide by it.
int32_t MessagesView::rowPitch()
{
    if (m_separatorHeight < 0) {
        // The theme's separator ("ULine$separator") says how high it is.
        ULine probe {UString("separator")};
        m_separatorHeight = std::max(0, probe.getHeight());
    }
    return rowHeight + lineSpace + m_separatorHeight + lineSpace;
}

void MessagesView::onActivated()
{
    UControllerView::onActivated();
    // An inbox that was fetched and found empty has a count of 0 too, so it is asked for again at
    // each activation.
    if (m_rowCount == 0) {
        if (UController* controller = getController(false))
            controller->execAction(UString("refreshData"));
    }
}

int MessagesView::onEvent(const UString& name, const UValue& value)
{
    if (name == "fetchMessages_OK") {
        // The placeholder's layout goes too: the rows are placed by their own
        // bounds (see place).
        removeAllChildren(true);
        // m_shown and m_end still point to the children just removed, so they are cleared before
        // anything can use them.
        m_shown.clear();
        m_end = nullptr;
        m_messages.clear();
        m_rowCount = 0;
        // Read before any row is made, because addMessageRow hands it to each new row.
        m_loggedIn = ServerInvoker::getInstance()->isLoggedIn();
        if (const auto* messages = static_cast<const std::vector<Message>*>(
                value.kind() == UValue::Pointer ? value.toPointer() : nullptr)) {
            // The store answers oldest first: the newest goes on top.
            m_messages.assign(messages->rbegin(), messages->rend());
        }
        m_rowCount = static_cast<int>(m_messages.size());
        if (m_rowCount > 0) {
            // The spacer has to exist before the rows: addMessageRow puts a row in front of it
            // when no later row is there.
            m_end = new USpace();
            m_end->setPointerEvents(PointerNone);
            addChild(m_end);
            showVisibleRows();
        }
        // Runs for an empty result too, so the parent takes in the new height. A
        // MessagesScrollView calls showVisibleRows again from its relayout; rows that already
        // exist are kept.
        if (UGroup* parent = getParent())
            parent->relayout();
    } else if (name == "readMessages_OK") {
        const UString id = value.toString();
        // The message exists twice. The list's copy counts when a dropped row is made again; the
        // row's own copy, changed below, is what onRowClick looks at.
        for (Message& message : m_messages) {
            if (message.id == id)
                message.hasRead = StateRead;
        }
        if (MessageItemView* row = findRow(id)) {
            row->getMessage().hasRead = StateRead;
            row->removeUnreadMark();
        }
    }
    return UControllerView::onEvent(name, value);
}

void MessagesView::showVisibleRows()
{
    if (m_messages.empty())
        return;
    auto* scroll = dynamic_cast<UScrollView*>(getParent());
    const int32_t top = scroll ? std::max(0, scroll->getVScrollPos()) : 0;
    int32_t viewport = scroll ? std::abs(scroll->getClientRect().height()) : 0;
    if (viewport <= 0)
        viewport = assumedViewport;
    const int32_t pitch = rowPitch();
    const int last = static_cast<int>(m_messages.size()) - 1;
    // With a pitch of 101, a position of 1010 and a viewport of 500, the rows in view are 10 to
    // 14, and the spare ones make it 7 to 17. The limits keep both ends inside the list.
    const int first = std::max(0, top / pitch - spareRows);
    const int end = std::min(last, (top + viewport) / pitch + spareRows);

    for (auto it = m_shown.begin(); it != m_shown.end();) {
        // The iterator moves on before dropRow erases the entry; erasing from a map leaves the
        // iterators to other entries valid.
        const int index = (it++)->first;
        if (index < first || index > end)
            dropRow(index);
    }
    for (int index = first; index <= end; ++index) {
        if (!m_shown.count(index))
            addMessageRow(index, m_messages[static_cast<size_t>(index)]);
    }
}

void MessagesView::dropRow(int index)
{
    auto found = m_shown.find(index);
    if (found == m_shown.end())
        return;
    // Copied, since erase destroys the entry that found points to. With the record gone first, no
    // later call finds a row that is about to be deleted.
    const Shown shown = found->second;
    m_shown.erase(found);
    if (shown.separator)
        shown.separator->deleteLater(0);
    shown.row->deleteLater(0);
}

void MessagesView::addMessageRow(int index, const Message& message)
{
    if (m_shown.count(index))
        return;
    // Children in the list's order: in front of the next row that exists, or
    // of the closing spacer.
    UShape* before = m_end;
    // A separator belongs to the row below it, so the new row goes in front of the next row's
    // separator. With rows 5 and 9 present, row 7 lands before the separator of 9.
    if (auto next = m_shown.upper_bound(index); next != m_shown.end())
        before = next->second.separator ? static_cast<UShape*>(next->second.separator) : next->second.row;

    Shown shown;
    if (index > 0) {
        shown.separator = new ULine(UString("separator"));
        shown.separator->setPointerEvents(PointerNone);
        addChild(shown.separator, before);
    }
    auto* row = new MessageItemView(UString("message"), message, m_loggedIn, this);
    row->setID(message.id);
    shown.row = row;
    m_shown[index] = shown;
    addChild(row, before);
    row->addEventHandler(UString("click"), [this, row](UShape*, void*) { return onRowClick(row); });
    row->addEventHandler(UString("rmousedown"), [this, row](UShape*, void* data) {
        // The list's controller offers no entries: no menu opens.
        UPoint point = data ? *static_cast<UPoint*>(data) : UPoint {};
        showContextMenu(row, point);
        return 1;
    });
    place(index, shown, std::abs(getClientRect().width()));
}

// With a separator 1 high, row 2 starts at 202 and its separator runs from 191 to 192. Row 1 ends
// at 181, which leaves 10 pixels on both sides.
void MessagesView::place(int index, const Shown& shown, int32_t width)
{
    const int32_t top = index * rowPitch();
    if (shown.separator)
        shown.separator->setBounds(URect(0, top - lineSpace - m_separatorHeight, width, top - lineSpace));
    shown.row->setBounds(URect(0, top, width, top + rowHeight));
}

void MessagesView::relayout()
{
    const int32_t width = std::abs(getClientRect().width());
    for (const auto& [index, shown] : m_shown)
        place(index, shown, width);
    // One pixel at the very bottom stands for all rows that do not exist as shapes: 100 rows with
    // a pitch of 101 end at 99 * 101 + 80 = 10079. m_end is set only for a list with rows, so the
    // count is at least 1 here.
    if (m_end) {
        const int32_t bottom = (m_rowCount - 1) * rowPitch() + rowHeight;
        m_end->setBounds(URect(0, bottom - 1, 1, bottom));
    }
    UControllerView::relayout();
}

MessageItemView* MessagesView::findRow(const UString& id)
{
    // Compared whole: an id is the service's text, whatever characters it holds.
    for (const auto& [index, shown] : m_shown) {
        if (shown.row->getMessage().id == id)
            return shown.row;
    }
    return nullptr;
}

int MessagesView::onRowClick(MessageItemView* row)
{
    const Message& message = row->getMessage();
    UController* controller = getController(false);
    if (message.basicInfoUrl.isEmpty()) {
        // The pointer leads into the row's own message and is good only as long as the row is.
        if (controller)
            controller->onNotify(UString("openMessage"), UValue(static_cast<const void*>(&message)));
        return 1;
    }
    if (MainWnd* wnd = getMainWnd())
        wnd->openUrlPage(message.basicInfoUrl, UString("message#") + message.id, UString(), -1, -1);
    // Copied for the callback: the row may have been scrolled out of view and deleted by the time
    // the answer comes.
    const UString id = message.id;
    const bool wasUnread = message.hasRead == StateUnread;
    UMessageManager::asyncMarkMessageRead(
        ifAlive(this, BaseUI::KindControllerView,
                [this, id, wasUnread](int code, int, Message&) {
                    // A failed mark, or a message that was already read at the click, is not
                    // reported to the controller.
                    if (code != 0 || !wasUnread)
                        return;
                    if (auto* list = dynamic_cast<MessagesController*>(getController(false)))
                        list->notifyMessageRead(id);
                }),
        id);
    return 1;
}

void MessagesView::deleteMessage(Message message)
{
    // The parameter is a copy that lives until onNotify returns, so the message outlasts its row
    // if handling the deletion removes that. The pointer must not be kept longer.
    if (UController* controller = getController(false))
        controller->onNotify(UString("deleteMessage"), UValue(static_cast<const void*>(&message)));
}
