#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The queue of functions waiting to run on the UI thread: any thread pushes,
// the UI thread drains. Order is first in, first out across all threads. A
// function pushed with a ticket lets its caller wait until it has run.
//
// Once closed (the UI service shuts down) every pending function is dropped,
// every waiting caller is released with false, and pushes fail.
class UIThreadQueue {
public:
    // Asks the UI thread to call drain() soon. Called from the pushing thread,
    // outside the queue's lock, at most once per drain.
    using Wake = std::function<void()>;

    class Ticket {
    public:
        // Blocks until the function ran (true) or was dropped (false).
        bool wait();

    private:
        friend class UIThreadQueue;
        enum State { Pending, Ran, Dropped };
        void settle(State state);

        std::mutex m_lock;    // guards m_state
        std::condition_variable m_settled;
        State m_state = Pending;
    };

    explicit UIThreadQueue(Wake wake);
    ~UIThreadQueue();

    UIThreadQueue(const UIThreadQueue&) = delete;
    UIThreadQueue& operator=(const UIThreadQueue&) = delete;

    // Queues f; false when the queue is closed. With `ticket` the caller gets
    // the ticket to wait on.
    bool push(std::function<void()> f, std::shared_ptr<Ticket>* ticket = nullptr);
    // Runs the functions that were queued when the drain began, one at a time
    // and in order. A function may run a nested loop that drains further; each
    // one still runs once and in order. UI thread only.
    void drain();
    // Ends the drain in progress after the function now running, as a quit
    // message ends a message loop before the messages behind it; they run at
    // the next drain. UI thread only.
    void interruptDrain();
    void close();
    bool isClosed();

private:
    struct Item {
        std::function<void()> function;
        std::shared_ptr<Ticket> ticket;
    };

    bool pop(Item& item);

    Wake m_wake;
    std::mutex m_lock;    // guards the members below
    std::deque<Item> m_items;
    bool m_wakePending = false;
    bool m_closed = false;
    bool m_interrupted = false;    // UI thread only
};
