#include "UFile.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>

UFile::UFile(const UString& path, const char* mode)
    : m_path(path)
{
    if (mode && *path.c_str())
        m_file = std::fopen(path.c_str(), mode);
}

UFile::~UFile()
{
    if (m_file)
        std::fclose(m_file);
}

uint64_t UFile::readAll(std::unique_ptr<char[]>& out, uint64_t limit)
{
    if (!m_file)
        return 0;
    // long is 64 bits on this platform, so ftell covers every file size.
    static_assert(sizeof(long) >= sizeof(int64_t));
    // A file read once from its start needs no buffer of the C runtime between the
    // disk and ours: the whole read is then one call, and the runtime does not ask the
    // system for the file's block size first.
    const bool fresh = m_fresh;
    m_fresh = false;
    if (fresh)
        std::setvbuf(m_file, nullptr, _IONBF, 0);
    const long start = fresh ? 0 : std::ftell(m_file);
    if (start < 0 || std::fseek(m_file, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(m_file);
    std::fseek(m_file, start, SEEK_SET);
    // Sizes are counted from the start of the file; a read position past the
    // start leaves fewer bytes, which the short read below accounts for.
    if (end <= 0)
        return 0;
    uint64_t size = static_cast<uint64_t>(end);
    if (limit != 0 && limit < size)
        size = limit;
    // The buffer holds the bytes and a NUL; a size that cannot be allocated is
    // a failure rather than a shorter read.
    if (size >= std::numeric_limits<size_t>::max())
        return 0;
    const size_t bytes = static_cast<size_t>(size);

    std::unique_ptr<char[]> buffer(new (std::nothrow) char[bytes + 1]);
    if (!buffer)
        return 0;
    const size_t got = std::fread(buffer.get(), 1, bytes, m_file);
    // Bytes the read did not deliver are zero rather than stale heap content.
    std::memset(buffer.get() + got, 0, bytes + 1 - got);
    out = std::move(buffer);
    return size;
}

uint64_t UFile::readText(UString& out, uint64_t limit)
{
    std::unique_ptr<char[]> bytes;
    const uint64_t count = readAll(bytes, limit);
    if (count == 0)
        return 0;
    const char* text = bytes.get();
    if (count >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
        text += 3;
    // The buffer ends with a NUL, so the text stops at the first NUL byte.
    out = UString(text);
    return count;
}
