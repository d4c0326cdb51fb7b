#pragma once

#include <string>

// One named log channel. Levels: 0 trace, 1 debug, 2 info, 3 warn, 4 error, 5 fatal.
// Texts are UTF-8 unless the parameter is a wide text. Every setter answers true.
class ILogger {
public:
    virtual ~ILogger() = default;

    virtual bool isLevelEnabled(int level) = 0;
    // The UTF-16 and wide forms convert the text to UTF-8 and go on as the narrow one.
    virtual bool write(int level, const char16_t* text, const char* sourceFile, int line) = 0;
    virtual bool write(int level, const wchar_t* text, const char* sourceFile, int line) = 0;
    virtual bool write(int level, const char* text, const char* sourceFile, int line) = 0;
    // Formats into a buffer of 4,096 characters (longer texts are cut) and writes
    // without source file and line.
    virtual bool printf(int level, const wchar_t* format, ...) = 0;
    virtual bool printf(int level, const char* format, ...) __attribute__((format(printf, 3, 4))) = 0;

    virtual bool setName(const char* name) = 0;
    virtual std::string getName() = 0;
    virtual bool setEnable(bool enable) = 0;
    virtual bool isEnable() = 0;
    virtual bool setPath(const char* path) = 0;
    virtual std::string getPath() = 0;
    virtual bool setLevel(int level) = 0;
    virtual int getLevel() = 0;
    virtual bool setFileLine(bool on) = 0;
    virtual bool isFileLine() = 0;
    virtual bool setDisplay(bool on) = 0;
    virtual bool isDisplay() = 0;
    virtual bool setOutFile(bool on) = 0;
    virtual bool isOutFile() = 0;
    // Megabytes; 0 means no limit and is stored as -1.
    virtual bool setLimitSize(int megabytes) = 0;
    virtual int getLimitSize() = 0;
    virtual bool setMonthDir(bool on) = 0;
    virtual bool isMonthDir() = 0;
    virtual bool flush() = 0;
};
