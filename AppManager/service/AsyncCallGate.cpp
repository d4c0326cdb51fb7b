#include "AsyncCallGate.h"

#include "BaseUI.h"

namespace {

enum DeliveryState { Queued, Running, Ran, Dropped, Abandoned };

} // namespace

struct AsyncCallGate::Delivery {
    int state = Queued;    // guarded by the gate's lock
};

// Travels with the job to the UI thread. When the last copy of the job goes
// without having run (the queue dropped it, or it never got in), the waiting
// body learns that at once.
struct AsyncCallGate::DropNotice {
    std::shared_ptr<AsyncCallGate> gate;
    std::shared_ptr<Delivery> delivery;
    ~DropNotice() { gate->settle(*delivery, Dropped); }
};

AsyncCallGate::Pass::Pass(std::shared_ptr<AsyncCallGate> gate)
    : m_gate(std::move(gate))
{
}

AsyncCallGate::Pass::~Pass()
{
    finish();
}

bool AsyncCallGate::Pass::mayRun() const
{
    return !m_gate->isClosing();
}

void AsyncCallGate::Pass::finish()
{
    if (!m_finished.exchange(true))
        m_gate->leave();
}

std::shared_ptr<AsyncCallGate::Pass> AsyncCallGate::admit()
{
    {
        std::lock_guard lock(m_lock);
        if (m_closing)
            return nullptr;
        ++m_pending;
    }
    return std::make_shared<Pass>(shared_from_this());
}

bool AsyncCallGate::isClosing()
{
    std::lock_guard lock(m_lock);
    return m_closing;
}

int AsyncCallGate::pendingCount()
{
    std::lock_guard lock(m_lock);
    return m_pending;
}

void AsyncCallGate::leave()
{
    std::lock_guard lock(m_lock);
    --m_pending;
    m_changed.notify_all();
}

bool AsyncCallGate::beginRun(Delivery& delivery)
{
    std::lock_guard lock(m_lock);
    if (delivery.state != Queued)
        return false;
    delivery.state = Running;
    return true;
}

void AsyncCallGate::settle(Delivery& delivery, int state)
{
    std::lock_guard lock(m_lock);
    if (state == Dropped && delivery.state != Queued)
        return;
    delivery.state = state;
    m_changed.notify_all();
}

bool AsyncCallGate::deliver(std::function<void()> job)
{
    if (isClosing())
        return false;
    auto delivery = std::make_shared<Delivery>();
    std::shared_ptr<DropNotice> notice(new DropNotice {shared_from_this(), delivery});
    // Posted rather than sent through the UI service's own wait: this body's
    // wait must also end when the client shuts down, which the UI service
    // cannot know of.
    const bool queued = BaseUI::post(
        [notice, job = std::move(job)]() {
            AsyncCallGate& gate = *notice->gate;
            if (!gate.beginRun(*notice->delivery))
                return;
            // The body waits until this is settled, also when the job throws.
            struct RanNotice {
                AsyncCallGate& gate;
                Delivery& delivery;
                ~RanNotice() { gate.settle(delivery, Ran); }
            } ran {gate, *notice->delivery};
            job();
        },
        false);
    notice.reset();
    if (!queued)
        return false;
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&]() {
        return delivery->state == Ran || delivery->state == Dropped || (m_closing && delivery->state == Queued);
    });
    if (delivery->state == Queued)
        delivery->state = Abandoned;
    return delivery->state == Ran;
}

void AsyncCallGate::close()
{
    std::unique_lock lock(m_lock);
    m_closing = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this]() { return m_pending == 0; });
}
