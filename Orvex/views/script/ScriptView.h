#pragma once

#include "UControllerView.h"

class UEdit;
class UText;
class UView;

// The script console's page (ScriptController): a toolbar with Open, Save and
// Run along the top, the script's editor below it, and the output pane along
// the bottom, 100 pixels high. A run paints the pane green and empties it,
// or shows the error in red and selects the line the error names in the
// editor; the lines the script prints follow in the pane, each on its own
// line. Its title is the loaded file's name, "New Script" before one.
class ScriptView : public UControllerView {
    U_DECLARE_CLASS(ScriptView)
public:
    static constexpr int32_t toolbarHeight = 30;
    static constexpr int32_t outputHeight = 100;

    ScriptView();
    ~ScriptView() override;

    void onCreated() override;
    int onEvent(const UString& name, const UValue& value) override;

    // The line an error text names ("... line 3: ..."), or 0 for none.
    static int errorLine(const UString& errorText);
    // Selects the whole line (1 for the first) in the open editor; false when
    // the editor has no such line or is not open.
    bool selectScriptLine(int line);

    UEdit* getScriptEdit() const { return m_scriptEdit; }
    UText* getOutputText() const { return m_outputText; }
    UView* getToolbar() const { return m_toolbar; }

private:
    // Owned by the view's tree.
    UView* m_toolbar = nullptr;
    UEdit* m_scriptEdit = nullptr;
    UText* m_outputText = nullptr;
};
