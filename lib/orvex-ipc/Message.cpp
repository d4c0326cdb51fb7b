#include "Message.h"

#include "base/Logging.h"

#include <atomic>

namespace IPC {

namespace {

// Counts every message made in this process, on all channels.
std::atomic<std::uint32_t> messageCounter {0};

// Bits 8-21: the low 14 bits of the counter; bits 22-31: the low 10 bits of
// the process id. Receivers never read it; it only tells messages apart in traces.
std::uint32_t traceReference()
{
    const std::uint32_t count = (messageCounter.fetch_add(1) + 1) & 0x3FFF;
    const std::uint32_t pid = std::uint32_t(base::GetCurrentProcId()) & 0x3FF;
    return (count | (pid << 14)) << 8;
}

} // namespace

Message::Message() : Pickle(int(sizeof(Header)))
{
    header()->routing = 0;
    header()->type = 0;
    header()->flags = traceReference();
}

Message::Message(std::int32_t routingId, std::uint32_t type, PriorityValue priority)
    : Pickle(int(sizeof(Header)))
{
    header()->routing = routingId;
    header()->type = type;
    header()->flags = (std::uint32_t(priority) & 0xFF) | traceReference();
}

Message::Message(const char* data, int dataLen) : Pickle(data, dataLen) {}

Message::Message(const Message& other) = default;

Message& Message::operator=(const Message& other) = default;

Message::~Message() = default;

void Message::setFlag(std::uint32_t bit)
{
    if (IsValid() && capacity() != kCapacityReadOnly)
        header()->flags |= bit;
}

void Message::set_unblock(bool unblock)
{
    if (!IsValid() || capacity() == kCapacityReadOnly)
        return;
    if (unblock)
        header()->flags |= UNBLOCK_BIT;
    else
        header()->flags &= ~std::uint32_t(UNBLOCK_BIT);
}

} // namespace IPC
