// A second process writing into a registry store.
//
//   orvex_registry_writer FOLDER values PREFIX COUNT
//       writes the dword values PREFIX0 .. PREFIX(COUNT-1) = index under "SOFTWARE\Race"
//   orvex_registry_writer FOLDER blob SIZE
//       rewrites the binary value "Blob" under "SOFTWARE\Torn" forever, every byte of the
//       n-th write equal to n % 251; prints n after each write
//   orvex_registry_writer FOLDER value-as-user NAME NUMBER
//       writes one dword under "SOFTWARE\Quarrin\Orvex"; started as root it first becomes
//       the user "nobody", so that file modes bind it as they bind a user
// Exit code 0 when every write answered true, 1 when one answered false.
#include "Registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const std::string mode = argv[2];
    if (mode == "value-as-user" && argc == 5 && ::getuid() == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 3;
    }
    const std::unique_ptr<Registry> registry = Registry::create(argv[1], std::string());
    if (mode == "value-as-user" && argc == 5) {
        return registry->writeValue(HKEY_CURRENT_USER, "SOFTWARE\\Quarrin\\Orvex", argv[3],
                                    RegistryValue::dword(static_cast<uint32_t>(std::atoi(argv[4]))))
                   ? 0
                   : 1;
    }
    if (mode == "values" && argc == 5) {
        const std::string prefix = argv[3];
        const int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i) {
            if (!registry->writeValue(HKEY_CURRENT_USER, "SOFTWARE\\Race", prefix + std::to_string(i),
                                      RegistryValue::dword(static_cast<uint32_t>(i))))
                return 1;
        }
        return 0;
    }
    if (mode == "blob") {
        const size_t size = std::strtoul(argv[3], nullptr, 10);
        for (unsigned n = 1;; ++n) {
            const std::vector<uint8_t> bytes(size, static_cast<uint8_t>(n % 251));
            if (!registry->writeValue(HKEY_CURRENT_USER, "SOFTWARE\\Torn", "Blob", RegistryValue::binary(bytes)))
                return 1;
            std::printf("%u\n", n);
            std::fflush(stdout);
        }
    }
    return 2;
}
