/*
 * Keeps a growable malloc block in which writes land at a movable position, with grow as the one
 * way to enlarge it and m_size holding the highest position written.
 */
#include "UBuffer.h"

#include <cstdlib>
#include <cstring>

UBuffer::UBuffer(size_t capacity, size_t step)
    : m_step(step ? step : 1024)
{
    if (capacity) {
        m_data = static_cast<uint8_t*>(std::malloc(capacity));
        if (m_data)
            m_capacity = capacity;
    }
}

UBuffer::~UBuffer()
{
    std::free(m_data);
}

UBuffer::UBuffer(const UBuffer& other)
    : m_step(other.m_step)
{
    *this = other;
}

UBuffer& UBuffer::operator=(const UBuffer& other)
{
    if (this == &other)
        return *this;
    std::free(m_data);
    m_data = nullptr;
    m_capacity = m_position = m_size = 0;
    m_step = other.m_step;
    // Only the m_size used bytes are copied; if the allocation fails, the copy stays empty with
    // capacity 0.
    if (other.m_capacity) {
        m_data = static_cast<uint8_t*>(std::malloc(other.m_capacity));
        if (m_data) {
            std::memcpy(m_data, other.m_data, other.m_size);
            m_capacity = other.m_capacity;
            m_position = other.m_position;
            m_size = other.m_size;
        }
    }
    return *this;
}

bool UBuffer::grow(size_t n)
{
    // With step 1024 and capacity 1024, n = 1 gives (1025 / 1024 + 1) * 1024 = 2048.
    size_t wanted = ((m_capacity + n) / m_step + 1) * m_step;
    void* grown = std::realloc(m_data, wanted);
    if (!grown)
        return false;
    m_data = static_cast<uint8_t*>(grown);
    m_capacity = wanted;
    return true;
}

bool UBuffer::write(const void* bytes, size_t count)
{
    if (count == 0)
        return true;
    if (m_position + count > m_capacity && !grow(count))
        return false;
    std::memcpy(m_data + m_position, bytes, count);
    m_position += count;
    if (m_position > m_size)
        m_size = m_position;
    return true;
}

void UBuffer::clear()
{
    m_position = 0;
    m_size = 0;
}

bool UBuffer::seek(size_t position)
{
    if (position > m_capacity && !grow(position - m_capacity))
        return false;
    // m_size stays as it is: moving the position alone does not count as used bytes.
    m_position = position;
    return true;
}
