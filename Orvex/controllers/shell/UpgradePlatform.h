#pragma once

#include "UString.h"

// What the self-upgrade's hand-over needs of the system.
namespace UpgradePlatform {

// Whether the path is a plain file this user may run as a program. A file that
// is not would be opened by the desktop in some other program instead.
bool isRunnableProgram(const UString& path);

} // namespace UpgradePlatform
