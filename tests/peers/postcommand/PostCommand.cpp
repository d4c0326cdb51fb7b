// orvex_post_command PIPE COMMAND: sends {"identifier": "menucommand",
// "command": COMMAND} to the running Orvex that serves the pipe; exits 0 when
// the window took it.
#include "UProcessComm.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PIPE COMMAND\n", argv[0]);
        return 2;
    }
    const long command = std::strtol(argv[2], nullptr, 10);
    uptr<UProcessComm> client = UProcessComm::create();
    client->replyTimeoutMs = 10000;
    if (!client->connect(UString(argv[1]))) {
        std::fprintf(stderr, "no running Orvex serves %s\n", argv[1]);
        return 1;
    }
    const UString reply = client->request(
        UString("{\"identifier\": \"menucommand\", \"command\": ") + std::to_string(command).c_str() + "}");
    if (reply != "OK") {
        std::fprintf(stderr, "the command was not taken\n");
        return 1;
    }
    return 0;
}
