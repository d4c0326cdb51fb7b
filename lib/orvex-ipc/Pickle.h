#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Pickle;

// Reads the fields of a pickle's payload in order. Every field starts at a
// multiple of 4 from the payload start; a read that does not fit fails and
// leaves nothing read past the end.
class PickleIterator {
public:
    PickleIterator() = default;
    explicit PickleIterator(const Pickle& pickle);

    bool ReadInt(int* result);
    bool ReadString(std::string* result);
    // Skips bytes (rounded up to a multiple of 4); false when fewer are left.
    bool SkipBytes(int numBytes);

private:
    const char* GetReadPointerAndAdvance(std::size_t numBytes);

    const char* read_ptr_ = nullptr;
    const char* read_end_ptr_ = nullptr;
};

// A buffer that starts with a header whose first word is the payload size,
// followed by the payload of pickled fields: int32 as 4 little-endian bytes,
// strings as an int32 length and their bytes, each field padded with zero bytes
// to a multiple of 4 before the next one.
class Pickle {
public:
    // Marks a read-only view over bytes the pickle does not own.
    static constexpr std::ptrdiff_t kCapacityReadOnly = -1;

    struct Header {
        std::uint32_t payload_size;
    };

    Pickle();
    // A new pickle with a header of headerSize bytes (a multiple of 4).
    explicit Pickle(int headerSize);
    // A read-only view over received bytes. Without a valid header (fewer than
    // 4 bytes, or a payload size that does not fit the length) it has no data.
    Pickle(const char* data, int dataLen);
    // A copy with a buffer of its own.
    Pickle(const Pickle& other);
    virtual ~Pickle();
    Pickle& operator=(const Pickle& other);

    bool WriteInt(int value) { return WriteBytes(&value, sizeof value); }
    bool WriteString(const std::string& value);
    bool WriteBytes(const void* data, int dataLen);

    // Whole size: header and payload.
    std::size_t size() const { return header_ ? header_size_ + header_->payload_size : 0; }
    const void* data() const { return header_; }
    std::size_t payload_size() const { return header_ ? header_->payload_size : 0; }
    const char* payload() const { return reinterpret_cast<const char*>(header_) + header_size_; }
    const char* end_of_payload() const { return header_ ? payload() + header_->payload_size : nullptr; }
    bool has_header() const { return header_ != nullptr; }
    std::size_t header_size() const { return header_size_; }
    std::ptrdiff_t capacity() const { return capacity_; }

protected:
    template <class T>
    T* headerT() { return static_cast<T*>(header_); }
    template <class T>
    const T* headerT() const { return static_cast<const T*>(header_); }

    // Grows the buffer to at least newCapacity (a multiple of 64); false when
    // it cannot.
    bool Resize(std::size_t newCapacity);

private:
    friend class PickleIterator;
    static std::size_t AlignInt(std::size_t i, std::size_t alignment) { return i + (alignment - i % alignment) % alignment; }

    Header* header_ = nullptr;
    std::size_t header_size_ = 0;
    std::ptrdiff_t capacity_ = 0;
    std::size_t variable_buffer_offset_ = 0; // always 0 here
};
