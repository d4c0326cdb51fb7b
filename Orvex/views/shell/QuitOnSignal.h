#pragma once

// Ends the program as its close button does when the system asks it to stop
// (SIGTERM, or SIGINT from a terminal): the message loop ends, the main window
// closes and the application exits in its order. The UI service must exist.
void quitOnTerminationSignals();
