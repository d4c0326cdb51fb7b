/*
 * Passes formatted lines from the logging threads to the writer through one block of bytes. push
 * appends header and text under m_lock; take swaps the whole block with that of the batch, and
 * forEach then walks the records without the lock. One condition wakes the writer when much is
 * queued or a thread needs room, the other wakes the threads that wait on a full queue.
 */
#include "LogQueue.h"

#include "SpinPause.h"

#include <cstring>
#include <mutex>

namespace {

// How often a thread tries a taken lock again before it sleeps.
constexpr int kSpins = 200;

} // namespace

// The fixed part of a queued record; its text follows it, padded to 8 bytes.
struct LogQueue::Header {
    Logger* logger;
    int64_t time;
    int32_t milliseconds;
    int32_t level;
    uint32_t threadId;
    int32_t length;
};

bool LogQueue::Lock::try_lock()
{
    int expected = 0;
    return m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

void LogQueue::Lock::lock()
{
    for (int spin = 0; spin < kSpins; ++spin) {
        if (m_state.load(std::memory_order_relaxed) == 0 && try_lock())
            return;
        spinPause();
    }
    // Sleep until the holder leaves; whoever takes the lock from here on marks it as
    // slept on, so that the holder wakes the next sleeper.
    while (m_state.exchange(2, std::memory_order_acquire) != 0)
        m_state.wait(2, std::memory_order_relaxed);
}

void LogQueue::Lock::unlock()
{
    // Only state 2 calls for a wake-up. A thread that has slept takes the lock as 2 even if nobody
    // else sleeps, which may cost a needless notify but leaves no sleeper behind.
    if (m_state.exchange(0, std::memory_order_release) == 2)
        m_state.notify_one();
}

LogQueue::LogQueue(size_t capacity)
    : m_capacity(capacity)
    , m_wakeMark(capacity / 4)
    , m_bytes(new char[capacity])
    , m_size(capacity)
{
}

size_t LogQueue::recordSize(int length)
{
    const size_t text = length > 0 ? static_cast<size_t>(length) : 0;
    // Rounds up to a multiple of 8: with a header of 32 bytes, 10 bytes of text take 48. push and
    // forEach must both step by this size, or the walk misses the record starts.
    return (sizeof(Header) + text + 7) & ~size_t(7);
}

void LogQueue::grow(size_t size)
{
    const size_t wanted = std::max(m_size * 2, m_used + size);
    std::unique_ptr<char[]> bigger(new char[wanted]);
    std::memcpy(bigger.get(), m_bytes.get(), m_used);
    m_bytes = std::move(bigger);
    m_size = wanted;
}

bool LogQueue::push(const LogRecord& record, bool mayWait)
{
    const size_t size = recordSize(record.length);
    bool wakeWriter = false;
    {
        std::unique_lock<Lock> lock(m_lock);
        while (m_used + size > m_capacity) {
            // A writer that waited here would wait for itself, so its record goes in beyond
            // m_capacity. A block grown earlier may already have the room.
            if (!mayWait) {
                if (m_used + size > m_size)
                    grow(size);
                break;
            }
            if (!m_writerAttached)
                return false;
            if (!m_writerWanted) {
                m_writerWanted = true;
                m_writerCondition.notify_one();
            }
            ++m_waitingForRoom;
            m_roomCondition.wait(lock);
            --m_waitingForRoom;
        }
        char* at = m_bytes.get() + m_used;
        const Header header{record.logger, record.time, record.milliseconds, record.level, record.threadId,
                            record.length};
        std::memcpy(at, &header, sizeof header);
        if (record.length > 0)
            std::memcpy(at + sizeof header, record.text, static_cast<size_t>(record.length));
        m_used += size;
        ++m_count;
        // The flag stays set until take clears it, so a filling queue does not notify the writer
        // again for every line.
        if (!m_writerWanted && m_used >= m_wakeMark) {
            m_writerWanted = true;
            wakeWriter = true;
        }
    }
    if (wakeWriter)
        m_writerCondition.notify_one();
    return true;
}

bool LogQueue::take(Batch& batch)
{
    batch.m_used = 0;
    batch.m_count = 0;
    // The batch's block becomes the queue's: it must hold a full queue.
    if (batch.m_size < m_capacity) {
        // Allocated before the lock is taken, so that logging threads do not wait for it. A batch
        // used again brings back a block that is large enough.
        batch.m_bytes.reset(new char[m_capacity]);
        batch.m_size = m_capacity;
    }
    bool wakeWaiting;
    {
        std::lock_guard<Lock> lock(m_lock);
        // Cleared even when nothing is queued; otherwise the next waitForWork would return at
        // once.
        m_writerWanted = false;
        if (m_count == 0)
            return false;
        std::swap(m_bytes, batch.m_bytes);
        std::swap(m_size, batch.m_size);
        batch.m_used = m_used;
        batch.m_count = m_count;
        m_used = 0;
        m_count = 0;
        wakeWaiting = m_waitingForRoom > 0;
    }
    if (wakeWaiting)
        m_roomCondition.notify_all();
    return true;
}

void LogQueue::Batch::forEach(const std::function<void(const LogRecord&)>& visit) const
{
    size_t at = 0;
    for (size_t i = 0; i < m_count; ++i) {
        Header header;
        std::memcpy(&header, m_bytes.get() + at, sizeof header);
        LogRecord record;
        record.logger = header.logger;
        record.level = header.level;
        record.time = header.time;
        record.milliseconds = header.milliseconds;
        record.threadId = header.threadId;
        record.length = header.length;
        // The text is not copied: the pointer holds only until the batch is filled again or
        // destroyed.
        record.text = m_bytes.get() + at + sizeof header;
        visit(record);
        at += recordSize(header.length);
    }
}

void LogQueue::waitForWork(std::chrono::milliseconds pause, const std::atomic<bool>& running)
{
    std::unique_lock<Lock> lock(m_lock);
    m_writerCondition.wait_for(lock, pause, [&] { return m_writerWanted || !running.load(); });
}

void LogQueue::wakeWriter()
{
    {
        // Setting the flag under the lock keeps the request from falling between the writer's test
        // and its sleep.
        std::lock_guard<Lock> lock(m_lock);
        m_writerWanted = true;
    }
    m_writerCondition.notify_all();
}

void LogQueue::attachWriter()
{
    std::lock_guard<Lock> lock(m_lock);
    m_writerAttached = true;
}

bool LogQueue::detachWriterIfEmpty()
{
    {
        // The test and the detaching share one hold of the lock, so no record can slip in between
        // them.
        std::lock_guard<Lock> lock(m_lock);
        if (m_count != 0)
            return false;
        m_writerAttached = false;
    }
    // Nobody waits for room in an empty queue; a thread that came to wait meanwhile
    // learns that it has to make room itself.
    m_roomCondition.notify_all();
    return true;
}

uint64_t LogQueue::queuedCount()
{
    std::lock_guard<Lock> lock(m_lock);
    return m_count;
}
