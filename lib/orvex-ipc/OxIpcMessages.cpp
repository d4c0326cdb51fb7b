/*
 * Packs an id and two strings into a message payload and reads them back, using the same record
 * for notices, synchronous requests and their answers.
 */
#include "OxIpcMessages.h"

bool OX_IPC_MESSAGE_PARAM::Write(IPC::Message* message) const
{
    // Read takes the fields in this same order, so a change here needs the matching change there.
    return message->WriteInt(id) && message->WriteString(data) && message->WriteString(reply);
}

bool OX_IPC_MESSAGE_PARAM::Read(PickleIterator* iter)
{
    // Read into locals first, so a payload that breaks off midway leaves the object unchanged.
    int readId = 0;
    std::string readData;
    std::string readReply;
    if (!iter->ReadInt(&readId) || !iter->ReadString(&readData) || !iter->ReadString(&readReply))
        return false;
    id = readId;
    data = std::move(readData);
    reply = std::move(readReply);
    return true;
}

OX_IPC_MESSAGE::OX_IPC_MESSAGE(const OX_IPC_MESSAGE_PARAM& param)
    : IPC::Message(MSG_ROUTING_NONE, ID, PRIORITY_NORMAL)
{
    param.Write(this);
}

bool OX_IPC_MESSAGE::Read(const IPC::Message& message, OX_IPC_MESSAGE_PARAM* param)
{
    PickleIterator iter(message);
    return param->Read(&iter);
}

bool IPC::ParamDeserializer::SerializeOutputParameters(const Message&, PickleIterator iter)
{
    return out_->Read(&iter);
}

// The answer is read into replyOut after this constructor has returned, so the sender must keep it
// valid until then.
OX_IPC_MESSAGE_SYNC::OX_IPC_MESSAGE_SYNC(const OX_IPC_MESSAGE_PARAM& param, OX_IPC_MESSAGE_PARAM* replyOut)
    : IPC::SyncMessage(MSG_ROUTING_NONE, ID, PRIORITY_NORMAL,
                       std::make_unique<IPC::ParamDeserializer>(replyOut))
{
    param.Write(this);
}

bool OX_IPC_MESSAGE_SYNC::ReadSendParam(const IPC::Message& message, OX_IPC_MESSAGE_PARAM* param)
{
    PickleIterator iter = GetDataIterator(message);
    return param->Read(&iter);
}

void OX_IPC_MESSAGE_SYNC::WriteReplyParams(IPC::Message* reply, const OX_IPC_MESSAGE_PARAM& param)
{
    param.Write(reply);
}
