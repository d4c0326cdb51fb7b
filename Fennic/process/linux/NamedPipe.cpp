// Named pipes as Unix domain stream sockets in a private runtime folder.
//
// The socket file alone cannot say whether its server is still alive, so each
// name also has a lock file beside it ("NAME.lock") on which the server holds an
// flock. The lock belongs to the open file description, which the listening end
// shares with every connection it accepted (dup): the name stays taken while any
// of them is open and becomes free when the process dies, whatever way it dies.
#include "NamedPipe.h"

#include "Log.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLockSuffix = ".lock";

// Milliseconds left until deadline; -1 stays "no limit".
int remainingMs(int timeoutMs, Clock::time_point start)
{
    // With a time-out of 100, 30 ms spent leaves 70 and 130 ms spent leaves 0. The result never
    // drops below 0 for a limited wait, because poll would take a negative value as "no limit".
    if (timeoutMs < 0)
        return -1;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return spent >= timeoutMs ? 0 : int(timeoutMs - spent);
}

bool isPipeWord(std::string_view word)
{
    if (word.size() != 4)
        return false;
    const char* expected = "pipe";
    for (std::size_t i = 0; i < 4; ++i) {
        char c = word[i];
        // Folds ASCII capitals only, so "PIPE" and "Pipe" match whatever the locale is.
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != expected[i])
            return false;
    }
    return true;
}

// The local part NAME of "\\.\pipe\NAME"; empty when the name is not one.
std::string_view localName(std::string_view pipeName)
{
    constexpr std::string_view start = "\\\\.\\";
    // The prefix takes 4 characters and "pipe\" another 5, so a name needs at least 10 in all.
    // This check also keeps the fixed offsets below inside the string.
    if (pipeName.size() <= start.size() + 5 || pipeName.substr(0, start.size()) != start)
        return {};
    if (!isPipeWord(pipeName.substr(start.size(), 4)) || pipeName[start.size() + 4] != '\\')
        return {};
    std::string_view name = pipeName.substr(start.size() + 5);
    // The name becomes one file name in our folder: nothing that walks elsewhere.
    if (name == "." || name == ".." || name.find('/') != std::string_view::npos
        || name.find('\0') != std::string_view::npos)
        return {};
    // A pipe called "a.lock" would have its socket file at the very path where pipe "a" keeps its
    // lock file, so the suffix is reserved.
    if (name.size() >= kLockSuffix.size() && name.substr(name.size() - kLockSuffix.size()) == kLockSuffix)
        return {};
    return name;
}

std::string folderPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative value is ignored, since it would make the folder depend on the working directory.
    // Server and client must both arrive at the same folder here, or they will not find each
    // other.
    if (runtime && runtime[0] == '/') {
        struct stat st {};
        if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
            return std::string(runtime) + "/orvex";
    }
    return "/tmp/orvex-" + std::to_string(getuid());
}

// Makes sure the folder exists, is a real folder of ours and only we can enter it.
bool ensureFolder(const std::string& path, int& error)
{
    // An existing folder is the normal case after the first run; the checks below decide whether
    // it may be used.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        return false;
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link planted under this name shows up as a link
    // and fails the S_ISDIR test.
    if (lstat(path.c_str(), &st) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        ULOG_ERROR("pipe folder \"%s\" is not a folder of this user", path.c_str());
        error = EACCES;
        return false;
    }
    // Runs after the ownership test, so only a folder of this user has its mode changed. It also
    // repairs a folder that already existed with wider or narrower rights.
    if ((st.st_mode & 0777) != 0700 && chmod(path.c_str(), 0700) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool fillAddress(const std::string& path, sockaddr_un& address, int& error)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The terminating zero must fit as well: with the 108 bytes Linux gives sun_path, the longest
    // path has 107 characters. The path is refused rather than cut, as a cut one would name a
    // different socket.
    if (path.size() >= sizeof address.sun_path) {
        error = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool peerCredentials(int fd, ucred& cred)
{
    socklen_t length = sizeof cred;
    // The kernel records these ids itself, at connect for a client and at listen for a server, so
    // the peer cannot supply its own. Both callers treat a failed lookup like a foreign user.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && length == sizeof cred;
}

void setError(int* out, int value)
{
    if (out)
        *out = value;
}

} // namespace

std::string NamedPipe::pathFor(std::string_view pipeName)
{
    const std::string_view name = localName(pipeName);
    if (name.empty())
        return {};
    std::string path = folderPath() + "/" + std::string(name);
    // Same limit as in fillAddress, so a name that is too long already comes back empty, and
    // listen and connect report it as EINVAL.
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        return {};
    return path;
}

std::string NamedPipe::folder(int* error)
{
    int failure = 0;
    std::string path = folderPath();
    if (!ensureFolder(path, failure)) {
        setError(error, failure);
        return {};
    }
    setError(error, 0);
    return path;
}

NamedPipe::NamedPipe(int fd, Mode mode, bool listening, std::string path, int lockFd)
    : fd_(fd), lockFd_(lockFd), mode_(mode), listening_(listening), path_(std::move(path))
{
}

NamedPipe::~NamedPipe()
{
    close();
}

std::unique_ptr<NamedPipe> NamedPipe::listen(std::string_view pipeName, Mode mode, int* error)
{
    const std::string path = pathFor(pipeName);
    if (path.empty()) {
        setError(error, EINVAL);
        return nullptr;
    }
    int failure = 0;
    if (!ensureFolder(folderPath(), failure)) {
        setError(error, failure);
        return nullptr;
    }
    sockaddr_un address;
    if (!fillAddress(path, address, failure)) {
        setError(error, failure);
        return nullptr;
    }

    // The lock has to be taken before the socket file is touched; otherwise a second server would
    // unlink the socket of a live one. Nothing here deletes the lock file: with it gone, another
    // server could lock a new file of the same name while the old one is still locked.
    const std::string lockPath = path + std::string(kLockSuffix);
    // O_CLOEXEC matters for the name too: a program started from here would otherwise inherit the
    // descriptor and keep the lock after this process ended. O_NOFOLLOW makes the open fail on a
    // symbolic link.
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) {
        setError(error, errno);
        return nullptr;
    }
    if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved first because the close that follows may change it. A lock held elsewhere
        // is reported as an address in use.
        const int code = errno == EWOULDBLOCK ? EADDRINUSE : errno;
        ::close(lockFd);
        setError(error, code);
        return nullptr;
    }

    // We hold the name: a socket file still there belongs to a server that died.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        const int code = errno;
        ::close(lockFd);
        setError(error, code);
        return nullptr;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const int code = errno;
        ::close(lockFd);
        setError(error, code);
        return nullptr;
    }
    // Between bind and listen the file exists but refuses connections; connect counts ECONNREFUSED
    // among the errors worth retrying, so a client arriving then just tries again.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        const int code = errno;
        ::close(fd);
        ::unlink(path.c_str());
        ::close(lockFd);
        setError(error, code);
        return nullptr;
    }
    setError(error, 0);
    // From here on the object owns both descriptors, and its close gives them back.
    return std::unique_ptr<NamedPipe>(new NamedPipe(fd, mode, true, path, lockFd));
}

std::unique_ptr<NamedPipe> NamedPipe::connect(std::string_view pipeName, Mode mode, int timeoutMs, int* error)
{
    const std::string path = pathFor(pipeName);
    if (path.empty()) {
        setError(error, EINVAL);
        return nullptr;
    }
    sockaddr_un address;
    int failure = 0;
    if (!fillAddress(path, address, failure)) {
        setError(error, failure);
        return nullptr;
    }
    const auto start = Clock::now();
    for (;;) {
        // Each attempt gets a fresh socket, and a failed one is closed before the next.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            setError(error, errno);
            return nullptr;
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // Only our own folder guards the name, and the fallback folder in /tmp may have
            // been made by someone else: a server of another user is never spoken to.
            ucred cred {};
            if (!peerCredentials(fd, cred) || cred.uid != geteuid()) {
                ULOG_WARN("pipe \"%s\": refused a server of another user", path.c_str());
                ::close(fd);
                setError(error, EACCES);
                return nullptr;
            }
            // A client holds no lock, hence -1: its being open does not keep the name taken.
            auto pipe = std::unique_ptr<NamedPipe>(new NamedPipe(fd, mode, false, path, -1));
            pipe->peerPid_ = cred.pid;
            setError(error, 0);
            return pipe;
        }
        const int code = errno;
        ::close(fd);
        // No server (yet), or its queue is full: worth another try while time is left.
        const bool retry = code == ENOENT || code == ECONNREFUSED || code == EAGAIN;
        // A time-out of 0 thus means exactly one attempt. The caller gets the error of the last
        // attempt, such as ENOENT when no socket file was there.
        const int left = remainingMs(timeoutMs, start);
        if (!retry || left == 0) {
            setError(error, code);
            return nullptr;
        }
        // Never sleeps past the deadline: with 4 ms left it sleeps 4, not 10.
        std::this_thread::sleep_for(std::chrono::milliseconds(left < 0 ? 10 : std::min(left, 10)));
    }
}

bool NamedPipe::waitFor(short events, int timeoutMs)
{
    pollfd entry {fd_, events, 0};
    for (;;) {
        const int n = ::poll(&entry, 1, timeoutMs);
        // poll also answers for a hang-up or a socket error, so true means only "try the call
        // again"; that call then reports what happened.
        if (n > 0)
            return true;
        if (n == 0)
            return false;
        if (errno != EINTR) {
            error_ = errno;
            return false;
        }
    }
}

std::unique_ptr<NamedPipe> NamedPipe::accept(int timeoutMs)
{
    if (!listening_ || fd_ < 0) {
        error_ = EINVAL;
        return nullptr;
    }
    const auto start = Clock::now();
    for (;;) {
        // Tried before any waiting, so a client already in the queue is taken even with a time-out
        // of 0. The listening socket is non-blocking, so a client that vanished after poll
        // reported it cannot hang this call.
        const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (conn >= 0) {
            ucred cred {};
            if (!peerCredentials(conn, cred) || cred.uid != geteuid()) {
                ULOG_WARN("pipe \"%s\": refused a client of another user", path_.c_str());
                ::close(conn);
                // The start time is kept, so refused clients do not extend the caller's time-out.
                continue;
            }
            // A duplicate shares the open file description and with it the flock, so closing the
            // listening end alone does not free the name.
            const int lockCopy = ::fcntl(lockFd_, F_DUPFD_CLOEXEC, 0);
            // Built with listening false: closing the connection later leaves the socket file
            // alone, although it carries the same path.
            auto pipe = std::unique_ptr<NamedPipe>(new NamedPipe(conn, mode_, false, path_, lockCopy));
            pipe->peerPid_ = cred.pid;
            error_ = 0;
            return pipe;
        }
        const int code = errno;
        if (code == EINTR || code == ECONNABORTED)
            continue;
        if (code != EAGAIN && code != EWOULDBLOCK) {
            error_ = code;
            return nullptr;
        }
        const int left = remainingMs(timeoutMs, start);
        error_ = EAGAIN;
        if (left == 0 || !waitFor(POLLIN, left)) {
            if (error_ == 0)
                error_ = EAGAIN;
            return nullptr;
        }
    }
}

NamedPipe::Result NamedPipe::writeSome(const void* data, std::size_t size, std::size_t& written)
{
    written = 0;
    if (fd_ < 0 || listening_) {
        error_ = EBADF;
        return Result::Failed;
    }
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE; without it SIGPIPE would by
        // default end the process.
        const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            written = std::size_t(n);
            return Result::Done;
        }
        if (errno == EINTR)
            continue;
        error_ = errno;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Result::WouldBlock;
        if (errno == EPIPE || errno == ECONNRESET)
            return Result::Closed;
        return Result::Failed;
    }
}

bool NamedPipe::write(const void* data, std::size_t size, int timeoutMs)
{
    if (fd_ < 0 || listening_) {
        error_ = EBADF;
        return false;
    }
    // On the wire a message is a 4-byte length, lowest byte first, followed by the body. A length
    // of 300 goes out as 2C 01 00 00, and readMessage puts it together in the same order.
    unsigned char prefix[4];
    iovec parts[2];
    int count = 0;
    if (mode_ == Mode::Message) {
        if (size > kMaxMessageSize) {
            error_ = EMSGSIZE;
            return false;
        }
        const auto length = std::uint32_t(size);
        for (int i = 0; i < 4; ++i)
            prefix[i] = static_cast<unsigned char>(length >> (8 * i));
        parts[count++] = {prefix, sizeof prefix};
    }
    parts[count++] = {const_cast<void*>(data), size};

    const auto start = Clock::now();
    std::size_t total = 0;
    int first = 0;
    while (first < count) {
        msghdr header {};
        header.msg_iov = parts + first;
        header.msg_iovlen = std::size_t(count - first);
        // Prefix and body go out in one call where they fit, without copying the body into a
        // joined buffer.
        const ssize_t n = ::sendmsg(fd_, &header, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                error_ = errno;
                close();
                return false;
            }
            const int left = remainingMs(timeoutMs, start);
            if (left == 0 || !waitFor(POLLOUT, left)) {
                // With nothing sent yet the stream is still intact, so the pipe stays open and the
                // caller may try again.
                error_ = total == 0 ? EAGAIN : ETIMEDOUT;
                // Half a message on the stream would corrupt everything after it.
                if (total != 0)
                    close();
                return false;
            }
            continue;
        }
        total += std::size_t(n);
        auto done = std::size_t(n);
        // Moves past what was sent. If 6 bytes of a 4-byte prefix and 10-byte body went out, the
        // prefix is done, 2 bytes count against the body, and the next send starts at body offset
        // 2 with 8 left. The >= also steps over an empty body, so an empty message ends after its
        // prefix.
        while (first < count && done >= parts[first].iov_len) {
            done -= parts[first].iov_len;
            ++first;
        }
        if (first < count) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
        }
    }
    error_ = 0;
    return true;
}

NamedPipe::Result NamedPipe::read(void* buffer, std::size_t size, std::size_t& got, int timeoutMs)
{
    got = 0;
    if (fd_ < 0 || listening_) {
        error_ = EBADF;
        return Result::Failed;
    }
    const auto start = Clock::now();
    for (;;) {
        // Receives before waiting, so data already there is returned even with a time-out of 0. It
        // may be less than size; callers needing more must call again.
        const ssize_t n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
        if (n > 0) {
            got = std::size_t(n);
            return Result::Done;
        }
        // The peer has shut the stream in an orderly way; error_ keeps its earlier value, unlike
        // on a reset.
        if (n == 0)
            return Result::Closed;
        if (errno == EINTR)
            continue;
        if (errno == ECONNRESET) {
            error_ = errno;
            return Result::Closed;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error_ = errno;
            return Result::Failed;
        }
        const int left = remainingMs(timeoutMs, start);
        if (left == 0 || !waitFor(POLLIN, left)) {
            if (error_ == 0 || error_ == EAGAIN)
                error_ = EAGAIN;
            return Result::WouldBlock;
        }
    }
}

NamedPipe::Result NamedPipe::readMessage(std::string& message, int timeoutMs)
{
    if (mode_ != Mode::Message) {
        error_ = EINVAL;
        return Result::Failed;
    }
    const auto start = Clock::now();
    char chunk[65536];
    for (;;) {
        // Looks at buffered bytes first, as one receive may have brought several messages; those
        // are handed out without touching the socket.
        if (pending_.size() >= 4) {
            std::uint32_t length = 0;
            for (int i = 0; i < 4; ++i)
                length |= std::uint32_t(static_cast<unsigned char>(pending_[std::size_t(i)])) << (8 * i);
            // Checked before any more is gathered, so a bad length cannot make the buffer grow
            // without bound. The stream has no marker to find the next message by, so the pipe is
            // closed.
            if (length > kMaxMessageSize) {
                error_ = EMSGSIZE;
                close();
                return Result::Failed;
            }
            if (pending_.size() - 4 >= length) {
                // For a 3-byte body this copies bytes 4 to 6 and erases 7; what follows belongs to
                // the next message and stays.
                message.assign(pending_, 4, length);
                pending_.erase(0, 4 + std::size_t(length));
                return Result::Done;
            }
        }
        std::size_t got = 0;
        // The time-out covers the whole message, not each receive. If it passes midway, the part
        // received stays in pending_ and the next call carries on from there.
        const Result result = read(chunk, sizeof chunk, got, remainingMs(timeoutMs, start));
        if (result != Result::Done)
            return result;
        pending_.append(chunk, got);
    }
}

void NamedPipe::close()
{
    // Both descriptors are set to -1 once closed, so a second call, such as the destructor's after
    // an explicit close, does nothing more to them.
    if (fd_ >= 0) {
        // Only the listening end made the socket file, and it still holds the
        // name, so the file is ours to remove.
        if (listening_ && !path_.empty())
            ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
    }
    // Comes last on purpose: if the lock were released before the unlink, a new server could take
    // the name and have its fresh socket file removed here.
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
    pending_.clear();
}
