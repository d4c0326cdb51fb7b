// A second process writing into a registry store.
//
//   orvex_registry_writer FOLDER values PREFIX COUNT
//       writes the dword values PREFIX0 .. PREFIX(COUNT-1) = index under "SOFTWARE\Race"
//   orvex_registry_writer FOLDER blob SIZE
//       rewrites the binary value "Blob" under "SOFTWARE\Torn" forever, every byte of the
//       n-th write equal to n % 251; prints n after each write
#include "Registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const std::unique_ptr<Registry> registry = Registry::create(argv[1], std::string());
    const std::string mode = argv[2];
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
