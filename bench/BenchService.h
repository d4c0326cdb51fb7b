#pragma once

// The catalogue's service calls (the usage records at its release) go to a closed port,
// so that a benchmark of the catalogue never waits on the network.

#include "ServerInvoker.h"

namespace bench_files {

inline void quietService()
{
    ServerInvoker::getInstance()->setCloudUrl(UString("http://127.0.0.1:1"));
    ServerInvoker::getInstance()->setCloudBackupUrl(UString("http://127.0.0.1:1"));
}

} // namespace bench_files
