// Network facts from the kernel: interfaces from /sys/class/net, IPv4 addresses with their
// state from a netlink route dump, and address changes from a netlink route subscription.
#include "Utilities.h"

#include "Log.h"
#include "NetworkAdapters.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <map>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A file that is absent or cannot be read gives an empty string, which the callers' atoi then
// turns into 0.
std::string readLine(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool isTunnelType(int type)
{
    switch (type) {
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_IP6GRE:
    // ARPHRD_NONE marks a device without a link layer, as tun devices are, so it counts as a
    // tunnel.
    case ARPHRD_NONE:
        return true;
    default:
        return false;
    }
}

// The IPv4 addresses of every interface, by interface index, in the kernel's order, with
// whether each is usable (not tentative, deprecated or failed duplicate detection).
bool dumpAddresses(std::map<int, std::vector<std::pair<std::string, bool>>>& addresses)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    struct {
        nlmsghdr header;
        ifaddrmsg message;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.header.nlmsg_type = RTM_GETADDR;
    // NLM_F_DUMP asks for the whole address table. The answer may span several datagrams and ends
    // with NLMSG_DONE, which is why the loop below keeps receiving until it sees that message.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.ifa_family = AF_INET;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        ::close(fd);
        return false;
    }
    // The message headers are read in place, so the buffer needs their alignment.
    alignas(nlmsghdr) char buffer[16384];
    bool done = false, ok = true;
    while (!done && ok) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        auto length = static_cast<unsigned>(n);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (header->nlmsg_type == NLMSG_ERROR) {
                ok = false;
                break;
            }
            if (header->nlmsg_type != RTM_NEWADDR)
                continue;
            auto* message = static_cast<ifaddrmsg*>(NLMSG_DATA(header));
            if (message->ifa_family != AF_INET)
                continue;
            // The header field holds only the low eight flag bits. An IFA_FLAGS attribute carries
            // all 32 and replaces it when present.
            uint32_t flags = message->ifa_flags;
            const in_addr* local = nullptr;
            const in_addr* address = nullptr;
            int attrLength = static_cast<int>(IFA_PAYLOAD(header));
            for (auto* attr = IFA_RTA(message); RTA_OK(attr, attrLength); attr = RTA_NEXT(attr, attrLength)) {
                if (attr->rta_type == IFA_LOCAL)
                    local = static_cast<const in_addr*>(RTA_DATA(attr));
                else if (attr->rta_type == IFA_ADDRESS)
                    address = static_cast<const in_addr*>(RTA_DATA(attr));
                else if (attr->rta_type == IFA_FLAGS)
                    flags = *static_cast<const uint32_t*>(RTA_DATA(attr));
            }
            // On a point-to-point link IFA_ADDRESS is the peer's address and IFA_LOCAL our own, so
            // the local one is preferred whenever it is given.
            const in_addr* chosen = local ? local : address;
            if (!chosen)
                continue;
            char text[INET_ADDRSTRLEN];
            if (!::inet_ntop(AF_INET, chosen, text, sizeof text))
                continue;
            // For example, a permanent address (0x80) that is also deprecated (0x20) has flags
            // 0xa0 and is recorded as not usable.
            const bool preferred = !(flags & (IFA_F_TENTATIVE | IFA_F_DEPRECATED | IFA_F_DADFAILED));
            addresses[static_cast<int>(message->ifa_index)].emplace_back(text, preferred);
        }
    }
    ::close(fd);
    return ok;
}

// Joins two sources by interface index: the addresses from the netlink dump and the properties
// from sysfs. The list is written only on success.
bool enumerateAdapters(std::vector<NetworkAdapterInfo>& list)
{
    std::map<int, std::vector<std::pair<std::string, bool>>> addresses;
    if (!dumpAddresses(addresses))
        return false;
    std::error_code error;
    std::map<int, RawAdapter> adapters; // in interface-index order, the system's order
    for (const auto& entry : fs::directory_iterator("/sys/class/net", error)) {
        const fs::path dir = entry.path();
        const int index = std::atoi(readLine(dir / "ifindex").c_str());
        RawAdapter adapter;
        const std::string alias = readLine(dir / "ifalias");
        adapter.name = alias.empty() ? dir.filename().string() : alias;
        const int type = std::atoi(readLine(dir / "type").c_str());
        adapter.loopback = type == ARPHRD_LOOPBACK;
        adapter.tunnel = isTunnelType(type);
        // Only the exact word counts, so an interface that reports "unknown", as loopback usually
        // does, is not marked up.
        adapter.up = readLine(dir / "operstate") == "up";
        const int hardwareLength = std::atoi(readLine(dir / "addr_len").c_str());
        const std::string mac = readLine(dir / "address");
        // Each byte is two hex digits and a separator, hence the step of 3. With
        // "02:42:ac:11:00:02", 17 characters long, i runs through 0, 3, 6, 9, 12 and 15 and gives
        // six bytes; a lone digit at the end is dropped.
        for (size_t i = 0; hardwareLength > 0 && i + 1 < mac.size() + 1; i += 3) {
            if (i + 2 > mac.size())
                break;
            adapter.hardwareAddress.push_back(static_cast<uint8_t>(std::strtoul(mac.substr(i, 2).c_str(), nullptr, 16)));
        }
        // Text that does not yield exactly addr_len bytes leaves the address empty rather than
        // partly filled.
        if (static_cast<int>(adapter.hardwareAddress.size()) != hardwareLength)
            adapter.hardwareAddress.clear();
        adapter.addresses = addresses[index];
        adapters.emplace(index, std::move(adapter));
    }
    // When the directory cannot be opened, the iterator starts at its end and the loop body never
    // runs, so the error is looked at here.
    if (error)
        return false;
    std::vector<RawAdapter> ordered;
    for (auto& [index, adapter] : adapters)
        ordered.push_back(std::move(adapter));
    list = buildAdapterList(ordered);
    return true;
}

// The first IPv4 address of a name as dotted text, loopback addresses passed over when asked.
bool resolveFirst(const std::string& name, bool skipLoopback, std::string& out)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || !result)
        return false;
    bool found = false;
    for (addrinfo* item = result; item && !found; item = item->ai_next) {
        char text[INET_ADDRSTRLEN];
        const auto* address = reinterpret_cast<const sockaddr_in*>(item->ai_addr);
        // An address without a dotted form is passed over like a loopback one.
        if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            continue;
        if (skipLoopback && std::strncmp(text, "127", 3) == 0)
            continue;
        out = text;
        found = true;
        if (!skipLoopback)
            break;
    }
    ::freeaddrinfo(result);
    return found;
}

// Shared by the watching thread and by those that start, wake and stop it. The running flag is
// atomic because the watch loop reads it without the mutex.
struct WatchState {
    std::atomic<bool> running{false};
    std::mutex mutex;        // guards eventFd and thread
    int eventFd = -1;
    std::thread thread;
};

// A started watch must be stopped before process exit: the state is destroyed then, and destroying
// a thread that is still joinable terminates the program.
WatchState& watchState()
{
    static WatchState state;
    return state;
}

// The steady clock keeps the throttle's times from jumping when the wall clock is set.
int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

namespace Utilities {

// The first non-empty result is kept for the life of the process, so later interface changes do
// not show. A failed or empty enumeration is not kept, and the next call tries again. Callers get
// their own copy, made under the lock.
std::vector<NetworkAdapterInfo> getAdapters()
{
    static std::mutex mutex;
    static std::vector<NetworkAdapterInfo> adapters;
    std::lock_guard<std::mutex> lock(mutex);
    if (adapters.empty()) {
        std::vector<NetworkAdapterInfo> found;
        if (enumerateAdapters(found))
            adapters = std::move(found);
    }
    return adapters;
}

bool getLocalAddress(std::string& address)
{
    // One byte more than the length passed on, so the name stays terminated even if all 80 bytes
    // are filled.
    char host[81] = {};
    if (::gethostname(host, 80) != 0)
        return false;
    // Loopback is passed over because many systems map their own host name to a 127 address in the
    // hosts file.
    return resolveFirst(host, true, address);
}

bool getHostAddress(const std::string& host, std::string& address)
{
    std::string found;
    if (!resolveFirst(host, false, found) || found.size() > 255)
        return false;
    address = found;
    return true;
}

// Hands out the flag itself. Clearing it does not end a wait in progress; the loop sees the change
// only after a wake-up or a notification.
std::atomic<bool>& networkWatchRunning()
{
    return watchState().running;
}

// The event's counter stays readable until it is read, so a wake-up sent before the watcher
// reaches poll is not lost.
void wakeNetworkWatch()
{
    WatchState& state = watchState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.eventFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(state.eventFd, &one, sizeof one);
    }
}

// Runs on the calling thread until the running flag is cleared, and returns without watching if it
// was never set. The callback gets -1 when the watch cannot be set up, otherwise 1 or 0 after a
// change, depending on whether a local address is found.
void watchNetworkChange(const std::function<void(int)>& callback)
{
    WatchState& state = watchState();
    {
        // The wake-up event exists before the flag is looked at, so that a stop never misses it.
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.eventFd < 0)
            state.eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    const int eventFd = state.eventFd;
    const int route = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Membership of this group brings a message for each IPv4 address added or removed.
    local.nl_groups = RTMGRP_IPV4_IFADDR;
    if (eventFd < 0 || route < 0 || ::bind(route, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        if (route >= 0)
            ::close(route);
        if (state.running.load() && callback)
            callback(-1);
    } else {
        NetworkChangeThrottle throttle;
        while (state.running.load()) {
            pollfd fds[2] = {{route, POLLIN, 0}, {eventFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0)
                continue; // a failed wait is passed over
            if (fds[1].revents & POLLIN) {
                // Reading sets the counter back to 0; left unread, it would make every later poll
                // return at once.
                uint64_t count;
                [[maybe_unused]] const ssize_t n = ::read(eventFd, &count, sizeof count);
            }
            if (!(fds[0].revents & POLLIN))
                continue;
            // Take every pending notification: a burst is one change.
            char buffer[8192];
            // The socket is non-blocking, so recv fails once the queue is empty and the loop ends.
            while (::recv(route, buffer, sizeof buffer, 0) > 0) {
            }
            // The flag is tested again so that a stop seen by now suppresses the callback.
            if (throttle.report(steadyMs()) && state.running.load()) {
                std::string address;
                if (callback)
                    callback(getLocalAddress(address) ? 1 : 0);
            }
        }
        ::close(route);
    }
    ULOG_DEBUG("watch network connection status thread quit!");
}

bool startNetworkWatch(const std::function<void(int)>& callback)
{
    WatchState& state = watchState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // A thread that was not yet taken over by stopNetworkWatch also refuses the start, since
    // assigning over a joinable std::thread terminates the program.
    if (state.running.load() || state.thread.joinable())
        return false;
    // Set before the thread exists, because a watcher that finds it false quits at once. It is
    // taken back below if the thread cannot be created.
    state.running = true;
    try {
        state.thread = std::thread([callback] { watchNetworkChange(callback); });
    } catch (const std::exception& error) {
        state.running = false;
        ULOG_ERROR("cannot start the network watcher: %s", error.what());
        return false;
    }
    return true;
}

// Must not be called from the watch callback, as the watcher would then have to join itself.
void stopNetworkWatch()
{
    WatchState& state = watchState();
    // The exchange lets just one of several concurrent callers carry out the stop.
    if (!state.running.exchange(false))
        return;
    wakeNetworkWatch();
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // The thread is moved out and joined without the mutex: the watcher takes that mutex when
        // it starts, and joining under it could deadlock.
        thread = std::move(state.thread);
    }
    if (thread.joinable())
        thread.join();
    // The event is closed only after the join, since the watcher polls it until it quits.
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.eventFd >= 0) {
        ::close(state.eventFd);
        state.eventFd = -1;
    }
}

} // namespace Utilities
