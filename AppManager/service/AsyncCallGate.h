#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The service client's account of its asynchronous calls, and the door through
// which their results reach the UI thread.
//
// A call is admitted when a member accepts it and ends when its body has
// returned, or when its task is dropped unrun. Once the client shuts down
// (close) no call is admitted, a body that has not begun its request leaves it
// out, every body waiting for the UI thread is released with its delivery
// dropped, and close returns only when every admitted call has ended: no body
// outlives the client it runs against.
//
// A delivery is sent, not posted: the body blocks until the UI thread has run
// the job, so the job may refer to the body's own result objects. The wait
// also ends, with the job dropped, when the job cannot reach the UI thread (no
// main window, the UI service shutting down or gone) or the gate closes. A
// dropped job never runs later: the job that runs always runs while its body
// still waits.
//
// Held through shared ownership: queued jobs and passes keep the gate alive
// after its client is gone. close must not be called from a delivered job (it
// would wait for the body that waits for that job).
class AsyncCallGate : public std::enable_shared_from_this<AsyncCallGate> {
public:
    // One admitted call. It ends at finish(), or at the latest when its last
    // holder lets go of it.
    class Pass {
    public:
        explicit Pass(std::shared_ptr<AsyncCallGate> gate);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

        // False once the gate is closing: the call then makes no request.
        bool mayRun() const;
        void finish();
        AsyncCallGate& gate() const { return *m_gate; }

    private:
        std::shared_ptr<AsyncCallGate> m_gate;
        std::atomic<bool> m_finished {false};
    };

    // A pass for a new call; null once the gate is closing.
    std::shared_ptr<Pass> admit();
    bool isClosing();
    // The calls admitted and not yet ended.
    int pendingCount();

    // Runs the job on the UI thread and waits until it has run (true). False,
    // with the job never run, when it cannot get there or the gate closes
    // first. Never from the UI thread.
    bool deliver(std::function<void()> job);

    // Admits nothing more, releases the waiting deliveries and waits until every
    // admitted call has ended.
    void close();

private:
    struct Delivery;
    struct DropNotice;

    // Queued -> Running, under the lock; false when the body gave up the job.
    bool beginRun(Delivery& delivery);
    // Ran, or Dropped for a job still queued.
    void settle(Delivery& delivery, int state);
    void leave();

    std::mutex m_lock;    // guards the members below and every delivery's state
    std::condition_variable m_changed;
    int m_pending = 0;
    bool m_closing = false;
};
