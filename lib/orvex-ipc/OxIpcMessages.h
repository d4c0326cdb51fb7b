#pragma once

#include "Message.h"
#include "SyncMessage.h"

#include <string>

// The parameter record of both application messages.
struct OX_IPC_MESSAGE_PARAM {
    int id = 1;
    std::string data;
    std::string reply;

    // id, data, reply; what follows a failed write is skipped.
    bool Write(IPC::Message* message) const;
    // True only when all three fields were read.
    bool Read(PickleIterator* iter);
};

// A notice or request that needs no answer.
class OX_IPC_MESSAGE : public IPC::Message {
public:
    static constexpr std::uint32_t ID = 0x0001000F;

    explicit OX_IPC_MESSAGE(const OX_IPC_MESSAGE_PARAM& param);
    static bool Read(const IPC::Message& message, OX_IPC_MESSAGE_PARAM* param);
};

namespace IPC {

// Fills the sender's record from the reply; the record stays the sender's.
class ParamDeserializer : public MessageReplyDeserializer {
public:
    explicit ParamDeserializer(OX_IPC_MESSAGE_PARAM* out) : out_(out) {}

private:
    bool SerializeOutputParameters(const Message& reply, PickleIterator iter) override;
    OX_IPC_MESSAGE_PARAM* out_;
};

} // namespace IPC

// A request whose sender waits for the answer in the reply's record.
class OX_IPC_MESSAGE_SYNC : public IPC::SyncMessage {
public:
    static constexpr std::uint32_t ID = 0x00010010;

    // replyOut receives the answer record; it must live until the send ends.
    OX_IPC_MESSAGE_SYNC(const OX_IPC_MESSAGE_PARAM& param, OX_IPC_MESSAGE_PARAM* replyOut);
    // Reads the record after the sync header.
    static bool ReadSendParam(const IPC::Message& message, OX_IPC_MESSAGE_PARAM* param);
    // Appends the answer record to a reply made by GenerateReply.
    static void WriteReplyParams(IPC::Message* reply, const OX_IPC_MESSAGE_PARAM& param);
};
