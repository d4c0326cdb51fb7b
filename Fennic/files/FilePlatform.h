#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The few file-system services the portable file code needs from the
// operating system. Paths are UTF-8 with '/' separators.
class FilePlatform {
public:
    // Writes the bytes as the whole file: a temporary file in the same folder
    // ("<path>.tmp-" and six characters) is written, flushed to disk and
    // renamed over the old one, so a reader (or a crash) sees the old content
    // or the new, never a mix. The file keeps the permissions of the one it
    // replaces; a new file gets `newFileMode` under the user's umask. A failure
    // leaves the old file whole and answers false. The writer holds its
    // temporary file locked until it is renamed, and the first replace of a
    // path in a process clears what writers that died left of that path.
    static bool replaceFile(const std::string& path, const char* data, size_t size,
                            unsigned newFileMode = 0666);
    // Removes the temporary files that replaceFile left of this path when its
    // process died mid-write. A temporary file that a writer of any process
    // (or thread) is still writing is locked by it and left alone.
    static void removeLeftTemporaries(const std::string& path);

    enum class ReadResult {
        Read,
        Missing, // there is no such file
        Failed,  // the file is there but could not be read whole
    };
    // Reads the whole file, every byte as it is, into `bytes`.
    static ReadResult readWhole(const std::string& path, std::string& bytes);

    // Last-write time as a file time (100 ns since 1601), 0 when unknown.
    static uint64_t modifyTime(const std::string& path);
    // Sets the last-write (and access) time from a file time.
    static bool setModifyTime(const std::string& path, uint64_t fileTime);
    // Sets the permission bits of the file (not following a link).
    static bool setMode(const std::string& path, unsigned mode);

    // Reading a file at any position, without a read position of its own:
    // a descriptor (or -1), then the count read at the offset (-1 on failure).
    static int openForReading(const std::string& path);
    static long readAt(int fd, char* buffer, size_t size, uint64_t offset);

    // A file written from its start. A regular file at the path is written
    // over in place, its blocks reused (neither freed nor allocated again, and
    // closing it does not wait for them); the writer cuts it at its new length.
    // One that cannot be opened for writing (read-only, a program running from
    // it) is removed and made anew. `replacedMode` is the permission bits of
    // the file that was there, else 0. A link is followed and a folder fails.
    // A descriptor, or -1.
    static int openForRewrite(const std::string& path, unsigned& replacedMode);
    static bool writeFd(int fd, const char* data, size_t size);
    // Cuts an open file at the length.
    static bool cutAt(int fd, uint64_t size);
    // The permission bits of an open file, and setting them.
    static unsigned modeOf(int fd);
    static bool setModeOf(int fd, unsigned mode);
    // Sets the last-write (and access) time of an open file from a file time.
    static bool setModifyTimeOf(int fd, uint64_t fileTime);
    // Closes a written file; false when its bytes may not all have been kept.
    static bool closeWritten(int fd);

    // The current user's home folder from the user database.
    static std::string userHome();
    // The full path of the running program file.
    static std::string programPath();

    // Console capture: standard output is redirected into a new pipe. Answers
    // the pipe's read end and a copy of the old standard output, or false.
    static bool redirectStdout(int& readFd, int& savedStdoutFd);
    // Puts the saved standard output back (closing the pipe's write end).
    static void restoreStdout(int savedStdoutFd);
    // Reads up to `size` bytes, waiting at most `timeoutMs`: the count read,
    // 0 at the end of the pipe, -1 on failure, -2 when nothing came in time.
    static long readFd(int fd, char* buffer, size_t size, int timeoutMs);
    static void closeFd(int fd);
    // A new close-on-exec descriptor of the same file, or -1.
    static int duplicateFd(int fd);
};
