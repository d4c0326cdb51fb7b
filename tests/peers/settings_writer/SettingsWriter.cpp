// A second process writing the global settings file of a data folder.
//
//   orvex_settings_writer FOLDER blob LENGTH
//       sets "blob" to LENGTH 'b's, then 'a's, and so on, until it is killed;
//       prints n after the n-th write
//   orvex_settings_writer FOLDER keys PREFIX COUNT
//       sets PREFIX0 .. PREFIX(COUNT-1) to their index
//   orvex_settings_writer FOLDER set-as-user KEY VALUE
//       sets one key; started as root it first becomes the user "nobody", so
//       that file modes bind it as they bind a user
// Exit code 0 when every write answered true, 1 when one answered false.
#include "AppContext.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const std::string mode = argv[2];
    if (mode == "set-as-user" && argc == 5 && ::getuid() == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 3;
    }
    AppContext context{UString(argv[1]), UString("writer")};
    if (mode == "blob") {
        const size_t length = std::strtoul(argv[3], nullptr, 10);
        for (unsigned long n = 1;; ++n) {
            const std::string value(length, n % 2 == 1 ? 'b' : 'a');
            if (!context.setSetting(UString("blob"), UValue(UString(value))))
                return 1;
            std::printf("%lu\n", n);
            std::fflush(stdout);
        }
    }
    if (mode == "keys" && argc == 5) {
        const std::string prefix = argv[3];
        const int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i) {
            if (!context.setSetting(UString(prefix + std::to_string(i)), UValue(i)))
                return 1;
        }
        return 0;
    }
    if (mode == "set-as-user" && argc == 5)
        return context.setSetting(UString(argv[3]), UValue(UString(argv[4]))) ? 0 : 1;
    return 2;
}
