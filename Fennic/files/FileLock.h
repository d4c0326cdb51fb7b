#pragma once

#include <string>

// An exclusive lock between processes, held on a lock file for the life of the
// object: the read-change-write of a file that several processes rewrite whole
// runs under it, so that no writer loses another's change. The lock ends with
// the object, or with the process however it ends; the lock file itself stays.
class FileLock {
public:
    // Waits until the lock is free; the lock file is created (mode 0600) when missing.
    explicit FileLock(const std::string& lockPath);
    ~FileLock();

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // False when the lock file could not be opened or locked.
    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
