#include "ChannelReader.h"

#include "Listener.h"
#include "Message.h"
#include "base/Logging.h"

#include <cstdint>
#include <cstring>

namespace IPC {

namespace {

constexpr std::size_t kHeaderSize = sizeof(Message::Header);

// The size of the whole message that starts at start, or 0 while its header has
// not fully arrived.
std::size_t messageSize(const char* start, std::size_t available)
{
    if (available < kHeaderSize)
        return 0;
    std::uint32_t payload = 0;
    std::memcpy(&payload, start, sizeof payload);
    return kHeaderSize + std::size_t(payload);
}

} // namespace

bool ChannelReader::ProcessIncomingMessages()
{
    // Read what is there, a chunk at a time; a few chunks per turn leave the
    // loop free for the channel's other work.
    for (int turn = 0; turn < 64; ++turn) {
        std::size_t bytesRead = 0;
        const ReadState state = ReadData(input_buf_, kReadBufferSize, &bytesRead);
        if (state == READ_FAILED)
            return false;
        if (state == READ_PENDING)
            return true;
        if (!DispatchInputData(input_buf_, bytesRead))
            return false;
        // A read that did not fill the buffer took everything there was: the loop
        // reports the next bytes, with no read in vain meanwhile.
        if (bytesRead < kReadBufferSize)
            return true;
    }
    return true;
}

bool ChannelReader::DispatchInputData(const char* inputData, std::size_t inputDataLen)
{
    const char* p;
    const char* end;
    if (input_overflow_buf_.empty()) {
        p = inputData;
        end = inputData + inputDataLen;
    } else {
        if (input_overflow_buf_.size() + inputDataLen > kMaximumMessageSize) {
            input_overflow_buf_.clear();
            IPC_LOG(LOG_ERROR, "IPC message is too big");
            return false;
        }
        input_overflow_buf_.append(inputData, inputDataLen);
        p = input_overflow_buf_.data();
        end = p + input_overflow_buf_.size();
    }

    while (p < end) {
        const std::size_t available = std::size_t(end - p);
        const std::size_t size = messageSize(p, available);
        if (size == 0)
            break;
        // A message that could never be buffered whole is refused as soon as
        // its header says so, instead of collecting input up to the limit.
        if (size > kMaximumMessageSize) {
            input_overflow_buf_.clear();
            IPC_LOG(LOG_ERROR, "IPC message is too big");
            return false;
        }
        if (size > available)
            break;
        // The header is read in place as 32-bit words: a message that does not
        // start on a 4-byte boundary (after one whose size is not a multiple of
        // 4) is viewed through an aligned copy.
        const char* start = p;
        if (reinterpret_cast<std::uintptr_t>(p) % alignof(Message::Header) != 0) {
            aligned_.resize((size + 3) / 4);
            std::memcpy(aligned_.data(), p, size);
            start = reinterpret_cast<const char*>(aligned_.data());
        }
        Message message(start, int(size));
        if (!ShouldDispatchInputMessage(message))
            return false;
        if (message.IsHelloMessage()) {
            if (!HandleHelloMessage(message))
                return false;
        } else {
            listener_->OnMessageReceived(message);
        }
        p += size;
    }

    // Keep the start of a message that has not fully arrived.
    if (p == end) {
        input_overflow_buf_.clear();
    } else if (input_overflow_buf_.empty()) {
        input_overflow_buf_.assign(p, std::size_t(end - p));
    } else {
        input_overflow_buf_.erase(0, std::size_t(p - input_overflow_buf_.data()));
    }

    if (input_overflow_buf_.empty())
        return DidEmptyInputBuffers();
    return true;
}

} // namespace IPC
