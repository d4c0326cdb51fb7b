#include "UFile.h"

#include <cstring>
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

unsigned UFile::readAll(std::unique_ptr<char[]>& out, unsigned limit)
{
    if (!m_file)
        return 0;
    const long start = std::ftell(m_file);
    if (start < 0 || std::fseek(m_file, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(m_file);
    std::fseek(m_file, start, SEEK_SET);
    // Sizes are counted from the start of the file; a read position past the
    // start leaves fewer bytes, which the short read below accounts for.
    if (end <= 0)
        return 0;
    unsigned size = static_cast<unsigned>(end);
    if (limit != 0 && limit < size)
        size = limit;

    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + 1]);
    if (!buffer)
        return 0;
    const size_t got = std::fread(buffer.get(), 1, size, m_file);
    // Bytes the read did not deliver are zero rather than stale heap content.
    std::memset(buffer.get() + got, 0, size + 1 - got);
    out = std::move(buffer);
    return size;
}

unsigned UFile::readText(UString& out, unsigned limit)
{
    std::unique_ptr<char[]> bytes;
    const unsigned count = readAll(bytes, limit);
    if (count == 0)
        return 0;
    const char* text = bytes.get();
    if (count >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
        text += 3;
    // The buffer ends with a NUL, so the text stops at the first NUL byte.
    out = UString(text);
    return count;
}
