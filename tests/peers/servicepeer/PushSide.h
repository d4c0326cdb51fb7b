#pragma once

// The push side of the service stand-in: the event bus the client connects to,
// over a plain and (with a certificate) a TLS WebSocket port on loopback. It
// keeps which address each connection registered, logs every frame it receives,
// and sends notices and errors, closes and drops connections, and stops and
// starts listening on command.
//
// Built apart from the rest of the stand-in, at the language level its WebSocket
// library compiles in; this header names none of that library's types.
#include <functional>
#include <string>

namespace push_side {

// Starts listening; `runCommand` runs one command of the stand-in (for "after").
// False when a port could not be opened.
bool start(const std::string& cert, const std::string& key, std::function<void(const std::string&)> runCommand);
// The port of the plain or the TLS side; 0 when it is not there.
int port(bool tls);
// Runs one push command; false when `name` is none of them.
bool command(const std::string& name, const std::string& rest, std::string& reply);
// Empties the frame log.
void clearLog();

} // namespace push_side
