#pragma once

#include "LogRecord.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// The bounded queue between the logging threads and the writer thread. Records are
// copied, header and formatted text together, into one block of bytes allocated
// once: a line costs its length and no allocation of its own. The writer takes
// everything queued at once by exchanging the block for an empty one, so the queue
// lock is held only for a copy of one line or for the exchange, never while a file
// is written.
//
// The queue holds at most `capacity` bytes of records. A logging thread that finds
// it full waits for the writer to take it; no record is ever dropped. When no
// writer is attached (it was stopped), push refuses instead of waiting and the
// caller writes the queued records itself.
class LogQueue {
public:
    // The records taken by one `take`, in queue order.
    class Batch {
    public:
        size_t count() const { return m_count; }
        bool empty() const { return m_count == 0; }
        void forEach(const std::function<void(const LogRecord&)>& visit) const;

    private:
        friend class LogQueue;
        std::unique_ptr<char[]> m_bytes;
        size_t m_size = 0;
        size_t m_used = 0;
        size_t m_count = 0;
    };

    explicit LogQueue(size_t capacity);

    // Appends a copy of the record. When the queue is full: waits for room while a
    // writer is attached, or answers false, queueing nothing, when none is. With
    // mayWait false (the writer itself logs) the record is kept beyond the bound.
    bool push(const LogRecord& record, bool mayWait);
    // Moves every queued record into the batch (whose old records are dropped) and
    // wakes the threads that wait for room; false when nothing was queued.
    bool take(Batch& batch);

    // The writer's pause: returns at the latest after `pause`, early once the queue has
    // filled up to its wake-up mark, a logging thread waits for room, or `running` has
    // been cleared and `wakeWriter` called.
    void waitForWork(std::chrono::milliseconds pause, const std::atomic<bool>& running);
    void wakeWriter();
    void attachWriter();
    // Detaches the writer when the queue is empty; false (still attached) otherwise.
    bool detachWriterIfEmpty();

    // Records queued and not yet taken.
    uint64_t queuedCount();

private:
    // A lock for sections of a few dozen instructions: a thread that finds it taken
    // spins a little before it sleeps, since the holder is about to leave.
    class Lock {
    public:
        void lock();
        bool try_lock();
        void unlock();

    private:
        std::atomic<int> m_state{0}; // 0 free, 1 taken, 2 taken and a thread sleeps on it
    };

    struct Header;
    static size_t recordSize(int length);
    // Under m_lock: makes room for size more bytes beyond the bound (the writer logs).
    void grow(size_t size);

    const size_t m_capacity;
    const size_t m_wakeMark;        // queued bytes from which the writer is woken at once

    Lock m_lock;                    // guards everything below
    std::condition_variable_any m_writerCondition;
    std::condition_variable_any m_roomCondition;
    std::unique_ptr<char[]> m_bytes; // the queued records
    size_t m_size;                  // bytes of m_bytes
    size_t m_used = 0;
    size_t m_count = 0;             // records in m_bytes
    bool m_writerWanted = false;    // the writer has been asked to come now
    bool m_writerAttached = false;
    int m_waitingForRoom = 0;
};
