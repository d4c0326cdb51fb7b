/*
 * Copies a record and its text into one heap block, with text pointing just behind the header;
 * destroy releases both together, accepts null and is the counterpart for such copies.
 */
#include "LogRecord.h"

#include <cstring>
#include <new>

LogRecord* LogRecord::copyOf(const LogRecord& header)
{
    const size_t length = header.length > 0 ? static_cast<size_t>(header.length) : 0;
    void* block = ::operator new(sizeof(LogRecord) + length);
    auto* record = new (block) LogRecord(header);
    char* text = static_cast<char*>(block) + sizeof(LogRecord);
    if (length)
        std::memcpy(text, header.text, length);
    record->text = text;
    return record;
}

void LogRecord::destroy(LogRecord* record)
{
    if (!record)
        return;
    record->~LogRecord();
    ::operator delete(static_cast<void*>(record));
}
