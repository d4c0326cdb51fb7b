#pragma once

#include "UString.h"

#include <functional>

class UController;

// What the controls need of the program's shell and workspace, which live in
// units above the toolkit: each owner installs its part at start-up.
//
// - The main controller: the application shell's main controller sets itself
//   here when it is made and clears itself when it goes; tabs send it their
//   hover events.
// - The question box of the workspace's controllers: asks a yes/no question
//   by localization key and answers 4 ("Yes") or 8 ("No") through the
//   callback. Until the workspace installs its own, the toolkit's question
//   box of the active window (or the main window) asks it.
//
// UI thread only.
class UShellHooks {
public:
    // Box answers of a question.
    static constexpr int AnswerYes = 4;
    static constexpr int AnswerNo = 8;

    using AnswerCallback = std::function<void(int)>;
    using QuestionBox = std::function<void(const UString& textKey, AnswerCallback)>;

    // Null clears it.
    static void setMainController(UController* controller);
    // The main controller while it is set and alive, else null.
    static UController* getMainController();
    // Sends the event to the main controller; 0 without one.
    static int sendToMainController(const UString& name, const UString& text);

    // An empty function puts the toolkit's own question box back.
    static void setQuestionBox(QuestionBox box);
    static void showQuestionBox(const UString& textKey, AnswerCallback callback);
};
