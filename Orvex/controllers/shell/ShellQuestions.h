#pragma once

#include "UShellHooks.h"
#include "UString.h"

// The questions the shell asks the user for the units below it.

class UWnd;

// A yes/no question with the localized text of the key (or a text already
// made from one) in the question box of the main window, which replaces a
// question still open there (its callback is never called); a platform message
// box while there is no window. The callback (may be empty) gets 4 for Yes and
// 8 for No, later, on the UI thread. The workspace's question box, installed
// with UShellHooks. UI thread.
void showQuestionBox(const UString& textKey, UShellHooks::AnswerCallback callback);
// The same in the given window (null: the main window).
void showQuestionBoxIn(UWnd* host, const UString& textKey, UShellHooks::AnswerCallback callback);

// Whether the user says Yes to the question (a text made already), asked in
// the workspace's question box on the UI thread while the calling worker
// waits for the answer; a question the user cannot answer any more (the
// program closes, the box is taken away) is a No. Never on the UI thread (it
// answers No there).
bool askConsent(const UString& question);
// askConsent whether a request (a command-line argument, a second instance's
// request, an "orvex://" address) installs or imports what it names.
bool askRequestConsent(const UString& request);
