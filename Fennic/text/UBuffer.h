#pragma once

#include <cstddef>
#include <cstdint>

// A growable byte buffer: process output, registry binaries, upload bodies.
// Bytes are written at the write position; the buffer grows by whole steps.
class UBuffer {
public:
    explicit UBuffer(size_t capacity = 1024, size_t step = 1024);
    virtual ~UBuffer();

    UBuffer(const UBuffer& other);
    UBuffer& operator=(const UBuffer& other);

    // Grows the capacity so that n more bytes fit: the smallest multiple of
    // the step strictly above capacity + n. False when the allocation fails.
    bool grow(size_t n);

    // Writes count bytes at the write position (growing as needed) and moves
    // the position past them. False when the buffer could not grow.
    bool write(const void* bytes, size_t count);
    bool append(const void* bytes, size_t count) { return write(bytes, count); }

    // Empties the buffer: position and used size 0; the capacity stays.
    void clear();

    // Moves the write position; a position past the capacity grows the buffer.
    bool seek(size_t position);

    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    size_t position() const { return m_position; }
    size_t capacity() const { return m_capacity; }
    size_t size() const { return m_size; }
    size_t step() const { return m_step; }

private:
    uint8_t* m_data = nullptr;
    size_t m_position = 0;
    size_t m_capacity = 0;
    size_t m_size = 0;   // highest position written so far
    size_t m_step = 1024;
};
