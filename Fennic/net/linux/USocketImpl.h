/*
 * Declares a TCP socket that owns one descriptor, -1 while closed, and closes it on destruction.
 */
#pragma once

#include "USocket.h"

class USocketImpl : public USocket {
public:
    USocketImpl() = default;
    ~USocketImpl() override;

    bool connect(const UString& address, int port) override;
    bool send(const void* bytes, int length) override;
    int reserved(int) override { return 0; }
    void close() override;

private:
    int m_socket = -1;
};
