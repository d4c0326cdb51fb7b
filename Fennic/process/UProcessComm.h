#pragma once

#include "UString.h"
#include "uptr.h"

#include <functional>

// Request and answer between processes of one user over the local pipe "\\.\Pipe\" + name.
// A server binds a name and answers each request text through the request handler; a client
// sends one text and receives one answer per connection. Both texts travel as UTF-8.
class UProcessComm {
public:
    using RequestHandler = std::function<UString(const UString& request)>;

    // A new channel of the platform, neither bound nor connected.
    static uptr<UProcessComm> create();

    virtual ~UProcessComm() = default;

    // Stops what runs, takes the name and serves it on a background thread; false when the
    // name cannot be taken (another live server holds it).
    virtual bool bind(const UString& name) = 0;
    virtual bool connect(const UString& name) = 0;
    // Sends the text (connecting by the stored name when needed) and answers the reply;
    // empty when no server answers, or none within replyTimeoutMs. Every request uses a
    // fresh connection.
    virtual UString request(const UString& text) = 0;
    // Stops the server (waiting for its thread) and closes the client end.
    virtual void close() = 0;

    // Set before bind; called on the server thread, one request at a time.
    RequestHandler requestHandler;
    // How long a request waits for its reply, in milliseconds; -1 waits without limit.
    int replyTimeoutMs = -1;
};
