// Checks on the program's own instances while it starts: whether it runs from a temporary
// folder, the process-id file "procid" of the first instance, another running instance,
// and ending a process by its executable.
#include "MPUtil.h"

#include "AppContext.h"
#include "DesktopPlatform.h"
#include "Log.h"
#include "MPUtilShared.h"
#include "OSInfo.h"
#include "Util.h"
#include "Utilities.h"
#include "WideText.h"

using namespace MPUtil::detail;

namespace {

// The download cache of the Internet Explorer family, where a downloaded program may run.
const char kDownloadCache[] = "/Temporary Internet Files/";

bool isTemporaryPath(const UString& path, const UString& temporaryFolder)
{
    return path.indexOf(UString(kDownloadCache)) >= 0
           || (!temporaryFolder.isEmpty() && path.indexOf(temporaryFolder) >= 0);
}

UString processIdFile()
{
    return AppContext::getInstance(true)->getWorkPath() + "/procid";
}

// The usual decimal reading: leading blanks, a sign and the digits that follow; 0 without.
long long leadingNumber(const UString& text, bool& garbled)
{
    const std::string bytes = text.str();
    size_t at = bytes.find_first_not_of(" \t\r\n");
    long long sign = 1, value = 0;
    if (at != std::string::npos && (bytes[at] == '-' || bytes[at] == '+'))
        sign = bytes[at++] == '-' ? -1 : 1;
    const size_t digits = at;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && value < (1LL << 40))
        value = value * 10 + (bytes[at++] - '0');
    garbled = at == digits || at == std::string::npos || bytes.find_first_not_of(" \t\r\n", at) != std::string::npos;
    return sign * value;
}

} // namespace

namespace MPUtil {

bool isRunningFromTempFolder(const std::function<void(const UString&)>& callback)
{
    const UString program = programPath();
    const UString temporary = DesktopPlatform::temporaryFolder();
    if (!isTemporaryPath(program, temporary))
        return false;
    // A permanent copy belongs where auto-start runs the program from, else on the desktop.
    // A place that is itself temporary, or that is this very file, is no permanent place:
    // the copy would find itself in the same state and hand over again, without end.
    const auto unsuitable = [&](const UString& path) {
        return isTemporaryPath(path, temporary) || DesktopPlatform::isSameFile(path, program);
    };
    UString target;
    std::u16string command;
    if (Utilities::getAutoRunCommand(command))
        target = UString(wideToUtf8(command));
    if (unsuitable(target))
        target = UString();
    if (target.isEmpty())
        target = UString(wideToUtf8(Utilities::getDesktopPath())) + "/orvex";
    if (unsuitable(target)) {
        logOnce("The program runs from the temporary place " + program + ", but its permanent place " + target
                + (DesktopPlatform::isSameFile(target, program) ? UString(" is this program file")
                                                                : UString(" is temporary too"))
                + ": it starts where it is");
        return false;
    }
    if (callback)
        callback(target);
    return true;
}

bool writeProcessIdFile()
{
    return Util::writeFile(UString::format("%u", DesktopPlatform::currentProcessId()), processIdFile());
}

bool isOtherInstanceRunning()
{
    const uint32_t current = DesktopPlatform::currentProcessId();
    const UString program = programPath();
    const UString programName = Util::getFileName(program);
    const UString content = Util::readFile(processIdFile());
    if (!content.isEmpty()) {
        bool garbled = false;
        const long long id = leadingNumber(content, garbled);
        if (garbled)
            logOnce("the process-id file holds no process id: " + content.substring(0, 32));
        if (id == current)
            return false;
        if (id > 0 && id <= UINT32_MAX) {
            const uint32_t other = static_cast<uint32_t>(id);
            // Without ".exe" a name is part of longer ones ("orvex" of "orvex-launcher"): the
            // executable's own file name must be the program's.
            const UString executable = Utilities::getProcessExecutable(other);
            if (!executable.isEmpty()
                && Util::getFileName(executable).compare(programName, false) == 0
                && DesktopPlatform::isProcessRunning(other))
                return true;
        }
    }
    const uint32_t found = Utilities::findProcessByPath(program, current);
    ULOG_DEBUG("has found orvex running %d, current = %d, other = %d", found != 0 ? 1 : 0,
               static_cast<int>(current), static_cast<int>(found));
    return found != 0 && found != current;
}

bool killProcessByPath(const UString& path)
{
    const uint32_t found = Utilities::findProcessByPath(path);
    if (found == 0) {
        ULOG_DEBUG("cant't find process name %s", path.c_str());
        return false;
    }
    ULOG_DEBUG("find process %s, id is: %d", path.c_str(), static_cast<int>(found));
    return DesktopPlatform::endProcess(found, path);
}

} // namespace MPUtil
