#pragma once

// A second way into the stand-in's commands while something else holds its
// standard input (scripts/run does): a Unix socket at a path the caller names.
// Each line a connection sends runs as one command; its reply follows, ended by
// a line holding a single ".", as on standard input. Only processes of the
// stand-in's own user are answered (the socket file is 0600 and every peer's
// credentials are checked), and a live stand-in's socket is never taken over; a
// socket file nobody listens on any more is replaced.
#include <functional>
#include <string>

namespace command_socket {

// Listens at `path` on a thread of its own, running each command with `run`
// (which answers the reply lines without the closing "."). False, with the
// reason on standard error, when the path cannot be taken.
bool listen(const std::string& path, std::function<std::string(const std::string&)> run);

// Removes the socket file when it is still the one `listen` made.
void remove();

// The client side: sends `command` to the stand-in listening at `path` and
// writes its reply (without the closing ".") to standard output. The exit code:
// 0 with a reply, 1 when no stand-in answers there.
int send(const std::string& path, const std::string& command);

} // namespace command_socket
