#pragma once

#include "Message.h"
#include "MessageReplyDeserializer.h"

#include <memory>

namespace base {
class WaitableEvent;
}

namespace IPC {

// A message whose sender waits for its reply. Its payload starts with the sync
// header, the message id; the reply carries the same id first.
class SyncMessage : public Message {
public:
    static constexpr int kSyncMessageHeaderSize = 4;

    SyncMessage(std::int32_t routingId, std::uint32_t type, PriorityValue priority,
                std::unique_ptr<MessageReplyDeserializer> deserializer);
    ~SyncMessage() override;

    // Hands the deserializer over to the one who waits for the reply.
    std::unique_ptr<MessageReplyDeserializer> GetReplyDeserializer() { return std::move(deserializer_); }
    // No message of this system sets one.
    base::WaitableEvent* pump_messages_event() const { return pump_messages_event_; }

    // The message id of a sync message or a reply; 0 for anything else.
    static int GetMessageId(const Message& message);
    static bool IsMessageReplyTo(const Message& message, int requestId);
    // An iterator past the sync header.
    static PickleIterator GetDataIterator(const Message& message);
    // A new reply to the request: its routing id, the reply type, its priority,
    // the reply flag and, as the first field, its message id.
    static std::unique_ptr<Message> GenerateReply(const Message& request);

private:
    std::unique_ptr<MessageReplyDeserializer> deserializer_;
    base::WaitableEvent* pump_messages_event_ = nullptr;
};

} // namespace IPC
