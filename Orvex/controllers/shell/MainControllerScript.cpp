// The shell's side of the script console: its two menu commands.
#include "MainController.h"

#include "BaseUI.h"
#include "ScriptController.h"
#include "UModel.h"

namespace {

// A console page pushed onto the home area, loading the file when one is named.
void showScriptConsole(MainController& root, const UString& path)
{
    auto console = std::make_unique<ScriptController>();
    if (!path.isEmpty())
        console->getModel(true)->setAttribute(UString("pathname"), UValue(path));
    uptr<UController> page = std::move(console);
    root.showController(page, UString("Script"), UController::PushAnimated);
}

} // namespace

void MainController::newScript()
{
    openMainWnd();
    showScriptConsole(*this, UString());
}

void MainController::openScript()
{
    BaseUI* service = BaseUI::getInstance();
    const UString path = service ? service->openFileDialog(UString(), UString(ScriptController::kFilter)) : UString();
    if (!path.isEmpty())
        showScriptConsole(*this, path);
}
