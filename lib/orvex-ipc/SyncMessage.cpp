/*
 * Puts a message id in front of a request's parameters and the same id in its reply, so that a
 * waiting sender can tell which reply is its own. The constructor and GenerateReply write the id
 * as the first payload field; GetMessageId reads it back, and GetDataIterator skips the sync
 * header to reach the parameters.
 */
#include "SyncMessage.h"

#include <atomic>

namespace IPC {

namespace {
// One process-wide series of message ids, shared by all channels; the first is 0.
std::atomic<int> nextMessageId {0};
}

bool MessageReplyDeserializer::SerializeOutputParameters(const Message& reply)
{
    PickleIterator iter = SyncMessage::GetDataIterator(reply);
    return SerializeOutputParameters(reply, iter);
}

SyncMessage::SyncMessage(std::int32_t routingId, std::uint32_t type, PriorityValue priority,
                         std::unique_ptr<MessageReplyDeserializer> deserializer)
    : Message(routingId, type, priority), deserializer_(std::move(deserializer))
{
    set_sync();
    set_unblock(true);
    // Written here, ahead of any parameters, so that it is the first payload field.
    WriteInt(nextMessageId.fetch_add(1));
}

SyncMessage::~SyncMessage() = default;

int SyncMessage::GetMessageId(const Message& message)
{
    if (!message.is_sync() && !message.is_reply())
        return 0;
    PickleIterator iter(message);
    int id = 0;
    if (!iter.ReadInt(&id))
        return 0;
    return id;
}

bool SyncMessage::IsMessageReplyTo(const Message& message, int requestId)
{
    return message.is_reply() && GetMessageId(message) == requestId;
}

PickleIterator SyncMessage::GetDataIterator(const Message& message)
{
    PickleIterator iter(message);
    // Too short a payload gives an iterator on which each read fails.
    if (!iter.SkipBytes(kSyncMessageHeaderSize))
        return PickleIterator();
    return iter;
}

std::unique_ptr<Message> SyncMessage::GenerateReply(const Message& request)
{
    auto reply = std::make_unique<Message>(request.routing_id(), Message::REPLY_MESSAGE_TYPE,
                                           request.priority());
    reply->set_reply();
    reply->WriteInt(GetMessageId(request));
    return reply;
}

} // namespace IPC
