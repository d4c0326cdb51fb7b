/*
 * Packs ints, strings and raw bytes into one growing block and reads them back in the same order.
 * Writes end in WriteBytes, which aligns the field, grows the block through Resize and moves the
 * payload size in the header forward; reads go through GetReadPointerAndAdvance, which checks the
 * bounds. A pickle either owns a block from realloc or views bytes it does not own, and capacity_
 * alone tells the two apart. Iterators hold bare pointers into the block, so one made before a
 * write that moves it must not be used afterwards.
 */
#include "Pickle.h"

#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the wire format is little-endian and is copied as is");

namespace {
constexpr std::size_t kPayloadUnit = 64;
constexpr std::size_t kNewCapacity = 64;
// Beyond this a payload size no longer fits its 32-bit header word.
constexpr std::size_t kMaxSize = 0x7FFFFFC0;
}

PickleIterator::PickleIterator(const Pickle& pickle)
{
    if (!pickle.header_)
        return;
    read_ptr_ = pickle.payload();
    read_end_ptr_ = pickle.end_of_payload();
}

const char* PickleIterator::GetReadPointerAndAdvance(std::size_t numBytes)
{
    if (!read_ptr_)
        return nullptr;
    const std::size_t left = std::size_t(read_end_ptr_ - read_ptr_);
    // Compared before rounding, so a huge length cannot wrap around. Zero bytes at the very end
    // still succeed, which lets an empty last string be read.
    if (numBytes > left)
        return nullptr;
    const char* current = read_ptr_;
    // The filling after the last field is not sent, so stop at the end.
    const std::size_t step = numBytes + (4 - numBytes % 4) % 4;
    // With 5 bytes left, a 5-byte read would step 8, so it steps 5 and stops exactly at the end.
    read_ptr_ += step > left ? left : step;
    return current;
}

bool PickleIterator::ReadInt(int* result)
{
    const char* p = GetReadPointerAndAdvance(sizeof(int));
    if (!p)
        return false;
    std::memcpy(result, p, sizeof(int));
    return true;
}

bool PickleIterator::ReadString(std::string* result)
{
    int length = 0;
    if (!ReadInt(&length) || length < 0)
        return false;
    const char* p = GetReadPointerAndAdvance(std::size_t(length));
    if (!p)
        return false;
    result->assign(p, std::size_t(length));
    return true;
}

bool PickleIterator::SkipBytes(int numBytes)
{
    return numBytes >= 0 && GetReadPointerAndAdvance(std::size_t(numBytes)) != nullptr;
}

Pickle::Pickle() : Pickle(int(sizeof(Header))) {}

Pickle::Pickle(int headerSize) : header_size_(AlignInt(std::size_t(headerSize), 4))
{
    // The first block is 64 bytes and is not grown for the header, so a longer header aborts.
    if (!Resize(kNewCapacity) || header_size_ > std::size_t(capacity_)) {
        std::fputs("Check failed: resized.\n", stderr);
        std::abort();
    }
    std::memset(header_, 0, header_size_);
    header_->payload_size = 0;
}

Pickle::Pickle(const char* data, int dataLen) : capacity_(kCapacityReadOnly)
{
    if (!data || dataLen < int(sizeof(Header)))
        return;
    const std::uint32_t payload = reinterpret_cast<const Header*>(data)->payload_size;
    if (payload > std::uint32_t(dataLen))
        return;
    // 28 bytes with a payload size of 12 give a header of 16. The check above keeps this
    // subtraction from wrapping.
    const std::size_t headerSize = std::size_t(dataLen) - payload;
    if (headerSize % 4 != 0 || headerSize < sizeof(Header))
        return;
    header_size_ = headerSize;
    header_ = reinterpret_cast<Header*>(const_cast<char*>(data));
}

Pickle::Pickle(const Pickle& other) : header_size_(other.header_size_)
{
    if (!other.header_) {
        capacity_ = 0;
        return;
    }
    const std::size_t total = other.size();
    if (!Resize(total)) {
        std::fputs("Check failed: resized.\n", stderr);
        std::abort();
    }
    std::memcpy(header_, other.header_, total);
}

Pickle::~Pickle()
{
    if (capacity_ != kCapacityReadOnly)
        std::free(header_);
}

Pickle& Pickle::operator=(const Pickle& other)
{
    if (this == &other)
        return *this;
    // Let go of the borrowed bytes without freeing them. Resize refuses a read-only pickle; with
    // capacity_ at 0 it allocates a block instead.
    if (capacity_ == kCapacityReadOnly) {
        header_ = nullptr;
        capacity_ = 0;
    }
    header_size_ = other.header_size_;
    if (!other.header_) {
        std::free(header_);
        header_ = nullptr;
        capacity_ = 0;
        return *this;
    }
    if (!Resize(other.size())) {
        std::fputs("Check failed: resized.\n", stderr);
        std::abort();
    }
    std::memcpy(header_, other.header_, other.size());
    return *this;
}

bool Pickle::Resize(std::size_t newCapacity)
{
    if (capacity_ == kCapacityReadOnly)
        return false;
    newCapacity = AlignInt(newCapacity, kPayloadUnit);
    if (newCapacity > kMaxSize)
        return false;
    if (header_ && newCapacity <= std::size_t(capacity_))
        return true;
    // On failure the old block stays valid and owned, since header_ is replaced only after the
    // check.
    void* p = std::realloc(header_, newCapacity);
    if (!p)
        return false;
    header_ = static_cast<Header*>(p);
    capacity_ = std::ptrdiff_t(newCapacity);
    return true;
}

bool Pickle::WriteString(const std::string& value)
{
    if (value.size() > std::size_t(INT_MAX))
        return false;
    if (!WriteInt(int(value.size())))
        return false;
    return WriteBytes(value.data(), int(value.size()));
}

bool Pickle::WriteBytes(const void* data, int dataLen)
{
    if (capacity_ == kCapacityReadOnly || !header_ || dataLen < 0)
        return false;
    const std::size_t offset = AlignInt(header_->payload_size, 4);
    const std::size_t needed = header_size_ + offset + std::size_t(dataLen);
    if (needed > kMaxSize)
        return false;
    if (needed > std::size_t(capacity_)) {
        // A 64-byte block that needs 70 grows to 128; one that needs 200 gets 256 after rounding.
        const std::size_t doubled = std::size_t(capacity_) * 2;
        if (!Resize(doubled > needed ? doubled : needed))
            return false;
    }
    // Computed after Resize, because realloc may have moved the block.
    char* dest = reinterpret_cast<char*>(header_) + header_size_ + offset;
    if (dataLen)
        std::memcpy(dest, data, std::size_t(dataLen));
    const std::size_t end = offset + std::size_t(dataLen);
    // The filling is not counted: 5 bytes at offset 4 give a size of 9, and the next field starts
    // at 12.
    header_->payload_size = std::uint32_t(end);
    // Zero the filling up to the next field; it stays inside the 64-byte units.
    const std::size_t padded = AlignInt(end, 4);
    if (padded != end && header_size_ + padded <= std::size_t(capacity_))
        std::memset(dest + dataLen, 0, padded - end);
    return true;
}
