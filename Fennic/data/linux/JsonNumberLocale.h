#pragma once

// For the life of the object, cJSON reads every number on the calling thread
// as the "C" locale reads it, whatever locale the process runs in.
//
// cJSON reads a number by putting the locale's decimal mark in place of '.'
// and handing the digits to strtod, which rounds to the nearest double in every
// locale. That fails only where the mark is not one byte (Pashto's is two):
// there the thread reads in the "C" locale while the object lives. Elsewhere
// the thread keeps its locale, so that cJSON, which asks for the mark through
// a buffer shared by all threads, reads the same mark as cJSON users on other
// threads.
class JsonNumberLocale {
public:
    JsonNumberLocale();
    ~JsonNumberLocale();
    JsonNumberLocale(const JsonNumberLocale&) = delete;
    JsonNumberLocale& operator=(const JsonNumberLocale&) = delete;

private:
    // The thread's locale before, when it was changed.
    void* m_previous = nullptr;
};
