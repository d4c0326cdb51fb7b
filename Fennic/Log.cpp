#include "Log.h"

// Placeholder until the logger lands: records are dropped.
bool fennicLogEnabled(int) { return false; }

void fennicLog(int, const char*, int, const char*, ...) {}
