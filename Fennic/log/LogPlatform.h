#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The few system facts the loggers need, answered by the platform layer.
namespace LogPlatform {

int processId();
// The kernel's id of the calling thread.
uint32_t threadId();
// Local calendar time of seconds since 1970-01-01 UTC; false when it cannot be converted.
bool localTime(int64_t seconds, std::tm& out);
// Last-write time of a file in seconds since 1970-01-01 UTC, or -1 when there is no such file.
int64_t fileWriteTime(const std::string& path);
bool isFolder(const std::string& path);
bool exists(const std::string& path);
bool makeFolder(const std::string& path);
enum class RenameResult { Done, TargetExists, Failed };
// Moves a file, never replacing an existing one.
RenameResult renameFile(const std::string& from, const std::string& to);

} // namespace LogPlatform
