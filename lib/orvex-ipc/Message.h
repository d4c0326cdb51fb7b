#pragma once

#include "Pickle.h"

#include <cstdint>

namespace IPC {

// One message on a channel: the 16-byte header (payload size, routing id, type,
// flags) and a pickled payload. Messages are made on the heap and handed to a
// channel, which owns them from then on.
class Message : public Pickle {
public:
    enum PriorityValue {
        PRIORITY_LOW = 1,
        PRIORITY_NORMAL = 2,
        PRIORITY_HIGH = 3,
    };

    enum : std::uint32_t {
        PRIORITY_MASK = 0x03,
        SYNC_BIT = 0x04,
        REPLY_BIT = 0x08,
        REPLY_ERROR_BIT = 0x10,
        UNBLOCK_BIT = 0x20,
    };

    static constexpr std::int32_t MSG_ROUTING_NONE = -2;
    static constexpr std::uint32_t HELLO_MESSAGE_TYPE = 0x0000FFFF;
    static constexpr std::uint32_t REPLY_MESSAGE_TYPE = 0xFFFFFFF0;

    struct Header : Pickle::Header {
        std::int32_t routing;
        std::uint32_t type;
        std::uint32_t flags;
    };
    static_assert(sizeof(Header) == 16);

    Message();
    Message(std::int32_t routingId, std::uint32_t type, PriorityValue priority);
    // A read-only view over received bytes (valid while they are).
    Message(const char* data, int dataLen);
    Message(const Message& other);
    Message& operator=(const Message& other);
    ~Message() override;

    // False for a view whose bytes do not hold a whole header.
    bool IsValid() const { return has_header() && header_size() >= sizeof(Header); }

    std::int32_t routing_id() const { return IsValid() ? header()->routing : 0; }
    std::uint32_t type() const { return IsValid() ? header()->type : 0; }
    std::uint32_t flags() const { return IsValid() ? header()->flags : 0; }
    PriorityValue priority() const { return PriorityValue(flags() & PRIORITY_MASK); }

    bool is_sync() const { return flags() & SYNC_BIT; }
    bool is_reply() const { return flags() & REPLY_BIT; }
    bool is_reply_error() const { return flags() & REPLY_ERROR_BIT; }
    bool should_unblock() const { return flags() & UNBLOCK_BIT; }

    void set_sync() { setFlag(SYNC_BIT); }
    void set_reply() { setFlag(REPLY_BIT); }
    void set_reply_error() { setFlag(REPLY_ERROR_BIT); }
    void set_unblock(bool unblock);

    bool IsHelloMessage() const { return routing_id() == MSG_ROUTING_NONE && type() == HELLO_MESSAGE_TYPE; }

protected:
    const Header* header() const { return headerT<Header>(); }
    Header* header() { return headerT<Header>(); }

private:
    void setFlag(std::uint32_t bit);
};

} // namespace IPC
