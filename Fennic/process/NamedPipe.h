#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// A local pipe between two processes of the same user, addressed by a Windows
// style name "\\.\pipe\NAME" ("pipe" in any case).
//
// A server end is created with `listen`, which holds the name for as long as it,
// or any connection it accepted, is open: a second `listen` on the same name
// fails with EADDRINUSE, while a name left behind by a server that died is taken
// over. A client end is opened with `connect`. Only processes of the same user
// can reach a pipe, and a server end refuses any peer of another user.
//
// Byte pipes carry a plain byte stream. Message pipes keep the boundaries of
// what was written: each `write` is read back whole by one `readMessage`.
//
// Every pipe end is non-blocking underneath; the calls that take a time-out
// wait for at most that many milliseconds (-1: without limit, 0: not at all).
// Errors are errno values.
class NamedPipe {
public:
    enum class Mode { Byte, Message };

    enum class Result {
        Done,       // something was read or written
        WouldBlock, // the time-out passed first
        Closed,     // the other end went away
        Failed,     // see error()
    };

    // The socket file that stands for a pipe name; empty when the name is not a
    // valid local pipe name.
    static std::string pathFor(std::string_view pipeName);
    // The folder the pipes live in, created with mode 0700 when missing; empty
    // (and error set) when it cannot be made safe.
    static std::string folder(int* error = nullptr);

    // Creates the server end of the named pipe. Null on failure, with the errno
    // value in error (EADDRINUSE: a live server holds the name).
    static std::unique_ptr<NamedPipe> listen(std::string_view pipeName, Mode mode, int* error = nullptr);
    // Opens the client end, retrying for up to timeoutMs while no server listens.
    static std::unique_ptr<NamedPipe> connect(std::string_view pipeName, Mode mode, int timeoutMs,
                                              int* error = nullptr);

    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    // Server end only: waits for the next client of this user and answers its
    // connected end. Clients of other users are refused and waiting goes on.
    // Null on time-out (error() 0... EAGAIN) or failure.
    std::unique_ptr<NamedPipe> accept(int timeoutMs);

    // Writes all of data (a message pipe: as one message). False on failure or
    // when the time-out passes before everything has gone out; a write that
    // stops part way leaves the stream unusable, so the pipe is closed then.
    bool write(const void* data, std::size_t size, int timeoutMs = -1);
    bool write(std::string_view data) { return write(data.data(), data.size(), -1); }

    // Byte pipes: writes what fits now without waiting; written tells how much.
    Result writeSome(const void* data, std::size_t size, std::size_t& written);
    // Byte pipes: reads what is there, waiting up to timeoutMs for the first byte.
    Result read(void* buffer, std::size_t size, std::size_t& got, int timeoutMs);
    // Message pipes: reads one whole message.
    Result readMessage(std::string& message, int timeoutMs);

    // Closes this end. A server end also gives its name free once no
    // connection it accepted is open any more.
    void close();

    bool isOpen() const { return fd_ >= 0; }
    bool isServer() const { return listening_; }
    Mode mode() const { return mode_; }
    // The descriptor to wait on for readability (a server end: for a client).
    int handle() const { return fd_; }
    // The process id of the other end; 0 when unknown.
    int peerProcessId() const { return peerPid_; }
    int error() const { return error_.load(); }
    const std::string& path() const { return path_; }

    // Largest message a message pipe accepts.
    static constexpr std::uint32_t kMaxMessageSize = 64u * 1024u * 1024u;

private:
    NamedPipe(int fd, Mode mode, bool listening, std::string path, int lockFd);
    bool waitFor(short events, int timeoutMs);

    int fd_ = -1;
    int lockFd_ = -1; // holds the name; shared by a server and its connections
    Mode mode_ = Mode::Byte;
    bool listening_ = false;
    int peerPid_ = 0;
    // Atomic: one thread may read while another writes on the same end.
    std::atomic<int> error_{0};
    std::string path_;
    std::string pending_; // message pipes: bytes of a message not yet complete
};
