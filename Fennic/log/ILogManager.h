#pragma once

#include <cstdint>

class ILogger;

// The registry of loggers and the writer of their queued records.
class ILogManager {
public:
    virtual ~ILogManager() = default;

    virtual ILogger* getLogger(const char* name) = 0;
    virtual bool loadConfigFile(const char* path) = 0;
    virtual bool loadConfigText(const char* text) = 0;
    virtual bool reloadConfig() = 0;
    virtual bool setReloadInterval(int seconds) = 0;
    // Set: loggers write each record on the calling thread instead of queueing it.
    virtual void setFlag(bool synchronous) { m_synchronous = synchronous; }
    virtual bool getFlag() { return m_synchronous; }
    virtual bool startWriter() = 0;
    virtual bool stopWriter() = 0;
    virtual uint64_t getWriteCount() = 0;
    virtual uint64_t getWriteBytes() = 0;
    virtual uint64_t getQueuedCount() = 0;
    virtual int getLoggerCount() = 0;

protected:
    bool m_synchronous = false;
};
