// Machine facts from the system: local time, the environment and the memory figures.
#include "UtilSystem.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/sysinfo.h>

namespace Util {

UString formatTime(const UString& format, int64_t seconds)
{
    const auto value = static_cast<time_t>(seconds);
    struct tm local;
    if (!localtime_r(&value, &local))
        return UString();
    char buffer[64];
    const size_t length = std::strftime(buffer, sizeof buffer, format.c_str(), &local);
    if (length == 0)
        return UString();
    return UString(std::string(buffer, length));
}

UString getEnv(const UString& name)
{
    const char* value = std::getenv(name.c_str());
    return value && *value ? UString(value) : UString();
}

uint32_t getMemoryStatus(uint32_t* available)
{
    // MemAvailable is what the kernel could hand out without swapping: the counterpart of
    // the available physical memory; the load is the part in use, in percent.
    uint64_t totalKb = 0, availableKb = 0;
    bool haveAvailable = false;
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t number = 0;
    std::string unit;
    while (in >> key >> number) {
        std::getline(in, unit);
        if (key == "MemTotal:")
            totalKb = number;
        else if (key == "MemAvailable:") {
            availableKb = number;
            haveAvailable = true;
        }
    }
    if (totalKb == 0 || !haveAvailable) {
        struct sysinfo info;
        if (sysinfo(&info) != 0 || info.totalram == 0)
            return 0;
        totalKb = static_cast<uint64_t>(info.totalram) * info.mem_unit / 1024;
        availableKb = static_cast<uint64_t>(info.freeram + info.bufferram) * info.mem_unit / 1024;
    }
    if (availableKb > totalKb)
        availableKb = totalKb;
    const auto load = static_cast<uint32_t>((totalKb - availableKb) * 100 / totalKb);
    return memoryStatusFrom(totalKb * 1024, availableKb * 1024, load, available);
}

} // namespace Util
