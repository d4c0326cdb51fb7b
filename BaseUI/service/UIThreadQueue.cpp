/*
 * Hands functions from any thread to the UI thread and reports their fate through tickets. push
 * stores an item and wakes the UI thread if no wake is pending; drain then pops and runs items,
 * settling each ticket as Ran. close settles what is left as Dropped. Functions, wakes and
 * settling run outside the queue's lock, so a running function may push again.
 */
#include "UIThreadQueue.h"

bool UIThreadQueue::Ticket::wait()
{
    std::unique_lock lock(m_lock);
    m_settled.wait(lock, [this] { return m_state != Pending; });
    return m_state == Ran;
}

void UIThreadQueue::Ticket::settle(State state)
{
    {
        std::lock_guard lock(m_lock);
        m_state = state;
    }
    m_settled.notify_all();
}

UIThreadQueue::UIThreadQueue(Wake wake)
    : m_wake(std::move(wake))
{
}

UIThreadQueue::~UIThreadQueue()
{
    close();
}

bool UIThreadQueue::push(std::function<void()> f, std::shared_ptr<Ticket>* ticket)
{
    Item item {std::move(f), ticket ? std::make_shared<Ticket>() : nullptr};
    bool wake = false;
    {
        std::lock_guard lock(m_lock);
        if (m_closed)
            return false;
        if (ticket)
            *ticket = item.ticket;
        m_items.push_back(std::move(item));
        // Three pushes before a drain cause one wake; the flag stays set until drain clears it.
        if (!m_wakePending) {
            m_wakePending = true;
            wake = true;
        }
    }
    if (wake && m_wake)
        m_wake();
    return true;
}

bool UIThreadQueue::pop(Item& item)
{
    std::lock_guard lock(m_lock);
    if (m_closed || m_items.empty())
        return false;
    item = std::move(m_items.front());
    m_items.pop_front();
    return true;
}

void UIThreadQueue::drain()
{
    size_t count;
    {
        std::lock_guard lock(m_lock);
        // Whatever is pushed from now on asks for a drain of its own, so a
        // function that keeps queueing itself never starves the loop.
        m_wakePending = false;
        count = m_items.size();
    }
    Item item;
    // A nested drain may already have taken some of the counted items, so pop can end the loop
    // early.
    for (size_t i = 0; i < count && pop(item); ++i) {
        if (item.function)
            item.function();
        if (item.ticket)
            item.ticket->settle(Ticket::Ran);
        // Frees what the function captured now, not when the next item replaces it.
        item = Item();
        if (m_interrupted)
            break;
    }
    if (!m_interrupted)
        return;
    m_interrupted = false;
    bool wake = false;
    {
        std::lock_guard lock(m_lock);
        // Items left by the interruption may have no wake coming, since drain cleared the flag at
        // its start; without this they would sit until another push.
        if (!m_items.empty() && !m_wakePending && !m_closed) {
            m_wakePending = true;
            wake = true;
        }
    }
    if (wake && m_wake)
        m_wake();
}

void UIThreadQueue::interruptDrain()
{
    m_interrupted = true;
}

void UIThreadQueue::close()
{
    std::deque<Item> dropped;
    {
        std::lock_guard lock(m_lock);
        m_closed = true;
        dropped.swap(m_items);
    }
    for (Item& item : dropped) {
        if (item.ticket)
            item.ticket->settle(Ticket::Dropped);
    }
}

bool UIThreadQueue::isClosed()
{
    std::lock_guard lock(m_lock);
    return m_closed;
}
