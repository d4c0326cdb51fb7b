#pragma once

#include <string>

// An exclusive lock between processes (and between objects of one process), held
// on a lock file for the life of the object: the read-change-write of a file that
// several processes rewrite whole runs under it, so that no writer loses another's
// change; and a process that must be the only one of its kind holds one for as
// long as it runs. The lock ends with the object, or with the process however it
// ends; the lock file itself stays unless its holder removes it. Programs this
// process starts do not inherit it.
class FileLock {
public:
    enum class Wait {
        UntilFree,  // block until the lock is free
        No,         // take it only when it is free now
    };
    enum class State {
        Locked,  // this object holds the lock
        Busy,    // another holder has it (Wait::No only)
        Failed,  // the lock file could not be opened or locked
    };

    // Takes the lock; the lock file is created (mode 0600) when missing. A lock file
    // that its holder removed meanwhile is not the lock any more: the lock is taken
    // on the file now at the path.
    explicit FileLock(const std::string& lockPath, Wait wait = Wait::UntilFree);
    ~FileLock();

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // False when the lock is not held (see state()).
    bool isLocked() const { return m_fd >= 0; }
    State state() const { return m_state; }

    // Removes the lock file while the lock is still held, for a lock that guards
    // something that is gone with it. False when the lock is not held or the file
    // could not be removed.
    bool removeLockFile();

private:
    std::string m_path;
    int m_fd = -1;
    State m_state = State::Failed;
};
