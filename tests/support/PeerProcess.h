#pragma once

// A stand-in program started with its standard input and output on pipes. The
// peers announce their ports as the first output line ("name=port ..."), take
// commands on their input, and end when their input closes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

class PeerProcess {
public:
    PeerProcess() = default;
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Closes the peer's input; a peer that has not ended within 30 s is killed.
    ~PeerProcess()
    {
        if (m_input >= 0)
            ::close(m_input);
        if (m_output >= 0)
            ::close(m_output);
        if (m_pid <= 0)
            return;
        int status = 0;
        for (int i = 0; i < 3000 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            usleep(10000);
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }

    // Starts args[0] with the arguments and reads the ports line; false when the
    // program did not start.
    bool start(std::vector<std::string> args)
    {
        int toPeer[2], fromPeer[2];
        if (pipe(toPeer) != 0 || pipe(fromPeer) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
        posix_spawn_file_actions_addclose(&actions, toPeer[1]);
        posix_spawn_file_actions_addclose(&actions, fromPeer[0]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const bool spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toPeer[0]);
        ::close(fromPeer[1]);
        m_input = toPeer[1];
        m_output = fromPeer[0];
        fcntl(m_input, F_SETFD, FD_CLOEXEC);
        fcntl(m_output, F_SETFD, FD_CLOEXEC);
        if (!spawned) {
            m_pid = -1;
            return false;
        }
        std::istringstream words(readLine());
        std::string word;
        while (words >> word) {
            const size_t eq = word.find('=');
            if (eq != std::string::npos)
                m_ports[word.substr(0, eq)] = std::atoi(word.c_str() + eq + 1);
        }
        return true;
    }

    pid_t pid() const { return m_pid; }

    // The announced port of a name; 0 when none.
    int port(const std::string& name) const
    {
        auto found = m_ports.find(name);
        return found == m_ports.end() ? 0 : found->second;
    }

    bool writeLine(const std::string& line)
    {
        const std::string text = line + "\n";
        return ::write(m_input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // One line of the peer's output without its line break; false at its end.
    bool readLine(std::string& line)
    {
        line.clear();
        char c;
        while (::read(m_output, &c, 1) == 1) {
            if (c == '\n')
                return true;
            line += c;
        }
        return false;
    }
    std::string readLine()
    {
        std::string line;
        readLine(line);
        return line;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::map<std::string, int> m_ports;
};
