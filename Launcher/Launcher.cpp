#include "Launcher.h"

int Launcher::run(const std::vector<std::string>& arguments)
{
    const std::string path = getPathName();
    if (path.empty())
        return 0;
    return startProgram(path, arguments) ? 1 : 0;
}
