// A stand-in for the main program: it writes what it was started with to its standard
// output in one piece, as NUL-terminated fields (its process id, its session id, then each
// of its arguments, the first one included), and closes its output. With
// ORVEX_RECORDER_HOLD naming a file, it then stays until that file exists.
#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::string record = std::to_string(::getpid()) + '\0' + std::to_string(::getsid(0)) + '\0';
    for (int i = 0; i < argc; ++i)
        record.append(argv[i]).push_back('\0');
    size_t written = 0;
    while (written < record.size()) {
        const ssize_t n = ::write(1, record.data() + written, record.size() - written);
        if (n <= 0)
            return 2;
        written += static_cast<size_t>(n);
    }
    ::close(1);
    if (const char* hold = std::getenv("ORVEX_RECORDER_HOLD")) {
        struct stat there {};
        while (::stat(hold, &there) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}
