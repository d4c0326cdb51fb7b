#pragma once

#include <functional>

// Ends the program as its close button does when the system asks it to stop
// (SIGTERM, or SIGINT from a terminal): `close` runs on the UI thread and
// starts the orderly end (its closing work, then the end of the message loop);
// without one, or at a second signal, the message loop simply ends. The UI
// service must exist.
void quitOnTerminationSignals(std::function<void()> close);
