// A stand-in for the browsers that web apps open in: the browser program's editions,
// Chromium, Firefox and the desktop's opener. A test installs it under those names
// (links to this program) on a PATH of its own; started under any of them, it adds
// one record to the file named by ORVEX_BROWSER_RECORD and ends at once:
//
//   program NAME        the name it was started as (the last part of argv[0])
//   arg TEXT            one line per argument, in order; a line feed inside an
//                       argument is written as "\n", a backslash as "\\"
//   end
//
// The record goes out in one write, so records of browsers started at the same time
// never interleave.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

std::string escaped(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n')
            out += "\\n";
        else if (*p == '\\')
            out += "\\\\";
        else
            out += *p;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const char* file = std::getenv("ORVEX_BROWSER_RECORD");
    if (!file || !*file)
        return 2;
    std::string name = argv[0];
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    std::string record = "program " + name + "\n";
    for (int i = 1; i < argc; ++i)
        record += "arg " + escaped(argv[i]) + "\n";
    record += "end\n";
    const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return 3;
    const bool written = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    close(fd);
    return written ? 0 : 4;
}
