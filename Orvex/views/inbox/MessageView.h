#pragma once

#include "UControllerView.h"

// The page of one message (its controller a MessageController): the message
// as one markdown text in a scroll view (a heading with the title, the sender
// with the head picture and the time, then the body), and for a task message
// ("task" or "enterprisetask") an "Execute" button at the bottom right (ID
// "execute", the controller's action of that name). Its ID is "Message".
//
// Events: "execTask_Start" makes the button say "Executing"; "execTask_OK"
// and "execTask_Fail" make it say "ExecAgain" and show the outcome in a box
// of the main window ("ExecOK", with ": " and a text result; "ExecFail", ": "
// and the error, as an error); "refreshMessage" builds the page again.
//
// UI thread only.
class MessageView : public UControllerView {
    U_DECLARE_CLASS(MessageView)
public:
    MessageView();
    ~MessageView() override;

    // The view's own building, then build.
    void onCreated() override;
    int onEvent(const UString& name, const UValue& value) override;

    // Fills the view from the controller's model (see the class comment).
    void build();
    // The markdown text of a message.
    static UString makeMarkdown(const UString& title, const UString& sender, const UString& time,
                                const UString& body);

private:
    // Gives the execute button, when there is one, the text.
    void setButtonText(const UString& text);
};
