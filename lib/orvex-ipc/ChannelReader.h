#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace IPC {

class Listener;
class Message;

// Splits the incoming byte stream of a channel into messages.
class ChannelReader {
public:
    enum ReadState { READ_SUCCEEDED, READ_FAILED, READ_PENDING };

    // A read never brings more than this.
    static constexpr std::size_t kReadBufferSize = 4096;
    // Most input held while a message is incomplete.
    static constexpr std::size_t kMaximumMessageSize = 128 * 1024 * 1024;

    explicit ChannelReader(Listener* listener) : listener_(listener) {}
    virtual ~ChannelReader() = default;

    // Reads and dispatches what is there; false when the channel failed.
    bool ProcessIncomingMessages();
    // Dispatches the whole messages of the overflow and n new bytes of the
    // input buffer; false when the channel has to fail.
    bool DispatchInputData(const char* inputData, std::size_t inputDataLen);

protected:
    virtual ReadState ReadData(char* buffer, std::size_t bufferLen, std::size_t* bytesRead) = 0;
    virtual bool ShouldDispatchInputMessage(const Message& message) = 0;
    virtual bool DidEmptyInputBuffers() = 0;
    // False when the hello failed and the channel was closed.
    virtual bool HandleHelloMessage(const Message& message) = 0;

    Listener* listener() const { return listener_; }
    void set_listener(Listener* listener) { listener_ = listener; }
    void ClearInputBuffers() { input_overflow_buf_.clear(); }

    alignas(8) char input_buf_[kReadBufferSize];

private:
    Listener* listener_;
    std::string input_overflow_buf_;
    std::vector<std::uint32_t> aligned_; // a misaligned message, copied for viewing
};

} // namespace IPC
