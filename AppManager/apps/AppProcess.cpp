#include "AppProcess.h"

AppProcess::AppProcess() = default;

AppProcess::~AppProcess() = default;
