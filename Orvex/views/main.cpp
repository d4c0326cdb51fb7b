// The program's entry. Until the application shell lands it only says who it is.
#include "OrvexVersion.h"

#include <cstdio>

int main()
{
    std::printf("Quarrin Orvex %s\n", ORVEX_VERSION_TEXT);
    return 0;
}
