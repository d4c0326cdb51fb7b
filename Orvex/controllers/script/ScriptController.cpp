#include "ScriptController.h"

#include "AppContext.h"
#include "BaseUI.h"
#include "Log.h"
#include "UFile.h"
#include "UModel.h"
#include "UtilFile.h"

namespace {

const UString pathnameKey("pathname");
const UString titleKey("title");
const UString scriptKey("script");

void showBox(const char* text, int kind)
{
    if (BaseUI* service = BaseUI::getInstance())
        service->showBox(UString(text), kind, nullptr, nullptr);
}

} // namespace

U_BEGIN_ACTIONS(ScriptController, UController)
U_ACTION("run", ScriptController::onRun)
U_ACTION("save", ScriptController::onSave)
U_ACTION("open", ScriptController::onOpen)
U_END_ACTIONS()

ScriptController::ScriptController() = default;

// The executor goes with the controller, and with it the Lua state and every
// object its scripts made.
ScriptController::~ScriptController() = default;

void ScriptController::onViewAttached()
{
    UController::onViewAttached();
    // The console's own path stays empty: a script opened by the shell is saved
    // under a new name unless the console's Open or Save chose one.
    const UString path = getModel(true)->getAttribute(pathnameKey, UValue(UString())).toString();
    if (!path.isEmpty())
        loadScript(path);
}

void ScriptController::loadScript(const UString& path)
{
    UFile file(path, "rb");
    if (!file.isOpen())
        return;
    UString text;
    file.readText(text);
    UModel* model = getModel(true);
    model->setAttribute(titleKey, UValue(Util::getFileName(path, true)));
    model->setAttribute(scriptKey, UValue(text));
    sendEvent(UString("open"), UValue::null());
}

int ScriptController::onOpen()
{
    BaseUI* service = BaseUI::getInstance();
    const UString path = service ? service->openFileDialog(m_scriptPath, UString(kFilter)) : UString();
    if (path.isEmpty())
        return 1;
    m_scriptPath = path;
    loadScript(path);
    return 1;
}

int ScriptController::onSave()
{
    const UString proposed = m_scriptPath.isEmpty() ? UString(kNewScriptName) : m_scriptPath;
    BaseUI* service = BaseUI::getInstance();
    const UString path = service ? service->saveFileDialog(proposed, UString(kFilter)) : UString();
    if (path.isEmpty())
        return 1;
    const UString script = getModel(true)->getAttribute(scriptKey, UValue(UString())).toString();
    // Written beside the file and renamed over it: a failed write leaves the
    // old file whole, and says so.
    if (!Util::writeFile(script, path)) {
        ULOG_ERROR("The script could not be saved to %s", path.c_str());
        showBox("SaveFail", BaseUI::BoxError);
        return 1;
    }
    m_scriptPath = path;
    showBox("SaveOK", BaseUI::BoxInformation);
    return 1;
}

int ScriptController::onRun()
{
    AppContext* context = AppContext::getInstance(true);
    // The console that ran last gets every later line; lines reach it on the
    // UI thread, and only while it lives.
    context->setConsoleCallback([this, life = std::weak_ptr<bool>(m_life)](const UString& line) {
        BaseUI::postIfAlive(
            this, BaseUI::KindController,
            [this, life, line] {
                if (!life.expired())
                    sendEvent(UString("output"), UValue(line));
            },
            false);
    });
    // Once per process; a capture that cannot start leaves the script's lines
    // unseen, and the next run tries again.
    if (!context->startConsoleCapture())
        ULOG_WARN("The script console cannot capture the standard output");

    if (!m_scriptExecutor)
        m_scriptExecutor = UScriptExecutor::create(UString());
    if (!m_scriptExecutor) {
        sendEvent(UString("run_Fail"), UValue(UString("no script executor")));
        return 1;
    }
    const UString script = getModel(true)->getAttribute(scriptKey, UValue(UString())).toString();
    const UValue loaded = m_scriptExecutor->loadString(script);
    if (loaded.kind() == UValue::Error) {
        sendEvent(UString("run_Fail"), UValue(loaded.errorMessage()));
        return 1;
    }
    const UValue result = m_scriptExecutor->run();
    if (result.kind() == UValue::Error)
        sendEvent(UString("run_Fail"), UValue(result.errorMessage()));
    else
        sendEvent(UString("run_OK"), UValue::null());
    return 1;
}
