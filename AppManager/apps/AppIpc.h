#pragma once

#include "UString.h"

// The IPC channels the app model opens for the programs it starts, and what it sends
// over them. A channel is named "UK_" and a number; the program started with the name
// connects to it, and the tab manager handles its requests. The peer name "ALL"
// stands for every registered channel.

// A new channel name and, with `listen`, its channel registered with the connection
// manager and listening. Every call answers another name, from any thread; the first
// is the time in seconds since 1970 plus one. A channel stays open for the program's
// life, so one is opened only where a program can learn its name.
UString newIpcChannelName(bool listen = true);

// Sends the text to the peer (asynchronously, as UTF-8) when both are given; whether
// it arrived is not known.
void postToIpcPeer(const UString& peer, const UString& text);

// Sends the text as a request and answers the reply (empty when none): at most two
// attempts of 5 ms each, 500 ms apart; "ALL" asks every channel and counts as sent.
UString sendToIpcPeerAndWait(const UString& peer, const UString& text);
