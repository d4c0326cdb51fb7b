#pragma once

#include "Log.h"

// Every line of the service client goes to the main logger at the debug level,
// under the one source unit of the client whichever file of it writes.
#define SERVICE_LOG(...)                                                        \
    do {                                                                        \
        if (fennicLogEnabled(1))                                                \
            fennicLog(1, "AppManager/ServerInvoker", __LINE__, __VA_ARGS__);    \
    } while (0)
