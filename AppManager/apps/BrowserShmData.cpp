/*
 * Fills the block that startAppProcessWithSharedMemory passes on to the browser program. It starts
 * all zero; the text setters go through writeWide or writeBytes, which check the length before
 * touching the field, while the two numbers are copied in directly. The fields do not overlap, so
 * the setters may run in any order.
 */
#include "BrowserShmData.h"

#include "MPTool.h"

#include <cstring>

static_assert(BrowserShmData::kSize == MPTool::SharedMemorySize, "the browser program reads a block of this size");

BrowserShmData::BrowserShmData()
{
    m_bytes.fill(0);
}

void BrowserShmData::setPageWindow(UWndHandle window)
{
    // Window ids of the desktop fit in 32 bits.
    const uint32_t value = static_cast<uint32_t>(window);
    // Copied bytewise, since the byte array promises no alignment for an integer.
    std::memcpy(m_bytes.data() + kWindowOffset, &value, sizeof value);
}

bool BrowserShmData::writeWide(size_t offset, size_t units, const UString& text)
{
    const UString copy = text;
    const size_t length = static_cast<size_t>(copy.wideLength());
    // One unit is kept for the NUL: a field of 256 takes at most 255.
    if (length + 1 > units)
        return false;
    // Clearing the whole field ends the text and leaves no tail of a longer earlier one.
    std::memset(m_bytes.data() + offset, 0, units * sizeof(char16_t));
    if (length)
        std::memcpy(m_bytes.data() + offset, copy.toWide(), length * sizeof(char16_t));
    return true;
}

bool BrowserShmData::writeBytes(size_t offset, size_t bytes, const UString& text)
{
    const size_t length = text.str().size();
    // Counts UTF-8 bytes, not characters: 128 bytes hold 127 ASCII characters but fewer accented
    // ones.
    if (length + 1 > bytes)
        return false;
    std::memset(m_bytes.data() + offset, 0, bytes);
    std::memcpy(m_bytes.data() + offset, text.c_str(), length);
    return true;
}

bool BrowserShmData::setAddress(const UString& address)
{
    return writeWide(kAddressOffset, kAddressUnits, address);
}

bool BrowserShmData::setPageKey(const UString& key)
{
    return writeWide(kPageKeyOffset, kPageKeyUnits, key);
}

bool BrowserShmData::setIpcName(const UString& name)
{
    return writeBytes(kIpcNameOffset, kIpcNameBytes, name);
}

bool BrowserShmData::setOpenerName(const UString& name)
{
    return writeWide(kOpenerNameOffset, kOpenerNameUnits, name);
}

void BrowserShmData::setOpenerSize(int32_t size)
{
    std::memcpy(m_bytes.data() + kOpenerSizeOffset, &size, sizeof size);
}

bool BrowserShmData::setSessionId(const UString& id)
{
    return writeWide(kSessionIdOffset, kSessionIdUnits, id);
}

bool BrowserShmData::setWorkDir(const UString& folder)
{
    return writeWide(kWorkDirOffset, kWorkDirUnits, folder);
}

bool BrowserShmData::setAccessType(const UString& type)
{
    return writeBytes(kAccessTypeOffset, kAccessTypeBytes, type);
}

bool BrowserShmData::setProxy(const UString& proxy)
{
    return writeBytes(kProxyOffset, kProxyBytes, proxy);
}
