#include "Launcher.h"

int main(int argc, char** argv)
{
    return Launcher::run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
