// orvex_settings_writer <data folder> <value length>
// Sets the global setting "blob" to a value of 'b's, then of 'a's, and so on,
// until it is killed.
#include "AppContext.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const size_t length = static_cast<size_t>(std::atol(argv[2]));
    AppContext context{UString(argv[1]), UString("writer")};
    for (unsigned long round = 0;; ++round) {
        const std::string value(length, round % 2 == 0 ? 'b' : 'a');
        if (!context.setSetting(UString("blob"), UValue(UString(value))))
            return 1;
    }
}
