#pragma once

#include "Pickle.h"

namespace IPC {

class Message;

// Reads the answer record of a reply into storage that the sender supplied.
class MessageReplyDeserializer {
public:
    virtual ~MessageReplyDeserializer() = default;
    // True when the reply's record could be read.
    bool SerializeOutputParameters(const Message& reply);

private:
    virtual bool SerializeOutputParameters(const Message& reply, PickleIterator iter) = 0;
};

} // namespace IPC
