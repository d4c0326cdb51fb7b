#pragma once

#include "UString.h"

#include <cstdint>
#include <cstdio>
#include <memory>

// Owner of one open file of the C runtime, with two readers that take the
// whole file: as bytes and as UTF-8 text. The file is closed with the object.
class UFile {
public:
    // Opens the path with an fopen mode ("rb", "wb", ...); when that fails the
    // object holds no file and every read answers 0.
    UFile(const UString& path, const char* mode);
    ~UFile();

    UFile(const UFile&) = delete;
    UFile& operator=(const UFile&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    // The caller may move or read through the handle: readAll then no longer assumes
    // the start of the file.
    FILE* handle() const
    {
        m_fresh = false;
        return m_file;
    }
    const UString& path() const { return m_path; }

    // Reads from the current position up to the end, or `limit` bytes when the
    // limit is not 0 and smaller than the file. The bytes (followed by one NUL)
    // replace what `out` held; the answer is the byte count requested. An empty
    // file answers 0 and leaves `out` as it was. Sizes are 64-bit throughout: a
    // file too big to hold in memory answers 0 and leaves `out` as it was, never
    // a part of the file.
    uint64_t readAll(std::unique_ptr<char[]>& out, uint64_t limit = 0);

    // readAll, then the bytes behind a leading UTF-8 byte-order mark up to the
    // first NUL become `out`. The answer counts the mark too.
    uint64_t readText(UString& out, uint64_t limit = 0);

private:
    FILE* m_file = nullptr;
    UString m_path;
    // Nothing has read or moved the file since it was opened.
    mutable bool m_fresh = true;
};
