#pragma once

#include "UController.h"
#include "UScriptExecutor.h"

#include <memory>

// The script console's controller, shown as "Script" (ScriptView): the user
// writes, opens, saves and runs Lua scripts against the running program.
//
// Model keys (texts): "pathname", the file loaded when the view attaches (the
// shell's "Open Script"); "title", the file name of the last file loaded;
// "script", the script (the editor's ID, so an ended edit lands here).
//
// Actions: "run" runs the script in the console's own executor (the program's
// default one, made at the first run and kept with the controller, so globals
// stay from run to run); "open" and "save" go through the file dialogs, the
// path of the last one kept for the next ("NewScript.lua" proposed before
// any); Save replaces the file only once the new text is safely written.
//
// Events to the view: "open" after a file was loaded; "run_OK" and "run_Fail"
// (the error text) after each run; "output" with each line the program writes
// to its standard output, which the run captures: the console that ran last
// gets the lines, in order, after its run's own event.
//
// UI thread only.
class ScriptController : public UController {
    U_DECLARE_ACTIONS()
public:
    static constexpr const char* kFilter = "Lua Script(*.lua)";
    static constexpr const char* kNewScriptName = "NewScript.lua";

    ScriptController();
    ~ScriptController() override;

    // Loads "pathname" when it names a file.
    void onViewAttached() override;
    // The key of the console's tab.
    UString getTabKey() const { return UString("ScriptController"); }

    // The file (a leading UTF-8 byte-order mark dropped) into "script", its
    // name into "title", then "open"; nothing when it cannot be opened.
    void loadScript(const UString& path);

    int onRun();
    int onSave();
    int onOpen();

    const UString& getScriptPath() const { return m_scriptPath; }
    // Null before the first run.
    UScriptExecutor* getExecutor() const { return m_scriptExecutor.get(); }

private:
    UString m_scriptPath;
    uptr<UScriptExecutor> m_scriptExecutor;
    // Expires with the controller: captured lines posted for it are dropped.
    std::shared_ptr<bool> m_life = std::make_shared<bool>(true);
};
