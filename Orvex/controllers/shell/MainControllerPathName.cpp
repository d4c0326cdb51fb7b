// The launcher's way to the program: the registry value "PathName" under the
// program's key names the program file that the launcher starts.
#include "MainController.h"

#include "MPTool.h"
#include "UValue.h"

void MainController::ensurePathName()
{
    // Paths keep their '/' here: the launcher takes only an absolute path.
    MPTool* tool = MPTool::instance();
    const UString path = tool->getShortPath(tool->getProgramPath());
    const UString key("Orvex");
    const UValue stored = tool->readRegistry(UString("PathName"), key);
    // A missing value, one of another type, or another text (letter case
    // counts) is written anew; an unchanged one is left alone.
    if (stored.kind() == UValue::String && stored.toString() == path)
        return;
    tool->writeRegistry(UString("PathName"), UValue(path), key);
}
