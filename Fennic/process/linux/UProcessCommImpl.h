#pragma once

#include "UProcessComm.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class NamedPipe;

// The pipe channel over the NamedPipe layer (message pipes, same-user peers only). The
// server keeps up to four clients connected and answers them one request at a time.
// UProcessComm::create makes one; owners may also make it in place.
class UProcessCommImpl : public UProcessComm {
public:
    static constexpr int kInstances = 4;
    // A request carries at most this many bytes; a longer one drops its connection.
    static constexpr size_t kRequestLimit = 4096;
    // The server sends at most this many bytes of an answer, then a NUL.
    static constexpr size_t kReplyLimit = 4095;
    // The client keeps at most this many bytes of an answer.
    static constexpr size_t kClientReplyLimit = 1023;

    UProcessCommImpl();
    ~UProcessCommImpl() override;

    bool bind(const UString& name) override;
    bool connect(const UString& name) override;
    UString request(const UString& text) override;
    void close() override;

private:
    void serve(std::unique_ptr<NamedPipe> listener);
    std::string answer(const std::string& request);

    std::unique_ptr<NamedPipe> m_client;
    std::thread m_server;
    std::atomic<bool> m_stop{false};
    int m_wake = -1; // eventfd that ends the server's waits
    UString m_name;  // the channel name, without the "\\.\Pipe\" prefix
};
