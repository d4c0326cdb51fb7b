/*
 * Checks with stat and access that a path is a regular, executable file.
 */
#include "UpgradePlatform.h"

#include <sys/stat.h>
#include <unistd.h>

bool UpgradePlatform::isRunnableProgram(const UString& path)
{
    struct stat info {};
    return !path.isEmpty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
        && ::access(path.c_str(), X_OK) == 0;
}
