#pragma once

#include "UObject.h"
#include "UString.h"

// A minimal TCP client: connect to an IPv4 address and port, send bytes, close.
class USocket : public UObject {
public:
    // Closes an open connection first; true when connected.
    virtual bool connect(const UString& address, int port) = 0;
    // Sends all the bytes; false without a connection or on a socket error.
    virtual bool send(const void* bytes, int length) = 0;
    virtual int reserved(int argument) = 0;
    virtual void close() = 0;
};
