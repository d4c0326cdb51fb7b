#pragma once

#include "UString.h"

// What the single-instance start needs of the system about processes.
namespace InstancePlatform {

// This process's id.
int currentProcessId();

// The process a copy restart replaces ("/t" and its id): waits up to waitMs for it
// to end by itself, then ends it, but only when it still runs a program of this
// program's file name as this user (an id the system gave to another program
// meanwhile is left alone). True when it is gone.
bool endReplacedProcess(int processId, int waitMs);

} // namespace InstancePlatform
