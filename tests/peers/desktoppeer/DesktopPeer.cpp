// Runs the desktop integration's functions as the program, one option after another,
// each writing one line "name=result":
//   --autostart on|off       setAutoStart            autostart=1
//   --is-autostart           isAutoStart             is-autostart=0
//   --register-scheme NAME   registerUrlProtocol     register-scheme=1
//   --scheme-command NAME    getUrlProtocolCommand   scheme-command=/path/of/program
//   --register-file EXT      registerFileAssociation register-file=1
//   --temp-check             isRunningFromTempFolder temp-check=1 /suggested/path
//   --write-pid              writeProcessIdFile      write-pid=1
//   --other-instance         isOtherInstanceRunning  other-instance=0
//   --pid                    its process id          pid=1234
//   --hold                   writes "hold=1", then runs until its input closes
//   --trusted-sites A B      setTrustedSites with A, B, A, ... until it is killed;
//                            "trusted-sites=n" after the n-th
#include "MPUtil.h"

#include <iostream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        const std::string name = option.substr(2);
        if (option == "--autostart") {
            std::cout << name << "=" << MPUtil::setAutoStart(next() == "on") << std::endl;
        } else if (option == "--is-autostart") {
            std::cout << name << "=" << MPUtil::isAutoStart() << std::endl;
        } else if (option == "--register-scheme") {
            std::cout << name << "=" << MPUtil::registerUrlProtocol(UString(next())) << std::endl;
        } else if (option == "--scheme-command") {
            std::cout << name << "=" << MPUtil::getUrlProtocolCommand(UString(next())).str() << std::endl;
        } else if (option == "--register-file") {
            std::cout << name << "=" << MPUtil::registerFileAssociation(UString(next())) << std::endl;
        } else if (option == "--temp-check") {
            std::string suggested;
            const bool temporary = MPUtil::isRunningFromTempFolder([&](const UString& path) { suggested = path.str(); });
            std::cout << name << "=" << temporary << " " << suggested << std::endl;
        } else if (option == "--write-pid") {
            std::cout << name << "=" << MPUtil::writeProcessIdFile() << std::endl;
        } else if (option == "--other-instance") {
            std::cout << name << "=" << MPUtil::isOtherInstanceRunning() << std::endl;
        } else if (option == "--pid") {
            std::cout << name << "=" << getpid() << std::endl;
        } else if (option == "--trusted-sites") {
            const UString lists[2] = {UString(next()), UString(next())};
            for (unsigned long n = 1;; ++n) {
                MPUtil::setTrustedSites(lists[n % 2]);
                std::cout << name << "=" << n << std::endl;
            }
        } else if (option == "--hold") {
            std::cout << name << "=1" << std::endl;
            std::string line;
            while (std::getline(std::cin, line)) {
            }
        } else {
            std::cerr << "unknown option " << option << std::endl;
            return 2;
        }
    }
    return 0;
}
