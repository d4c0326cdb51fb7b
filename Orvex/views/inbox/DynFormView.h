#pragma once

// The service's Message (the IPC library has a Message.h of its own).
#include "MessageStore.h"
#include "UControllerView.h"

class UFlowLayout;
class UView;

// The page of a form message (its controller a DynFormController): the form's
// title, one numbered row per field of its definition (a "text" field an
// edit, a "bool" field a check box, any other type its number and label
// only), and the "Commit" button (ID "CommitResult"). Its ID is "MsgForm".
//
// Each answer control carries "queryResult" true, its "type" and the field's
// id as its ID. A committed form shows its stored answers, disabled, and a
// disabled Commit: nothing can be typed, ticked or sent again.
//
// Commit asks "CommitConfirmInfo"; on Yes the answers go, percent-encoded, into
// the commit text (id=answer pairs joined by "&", then "msgId" and "macId"),
// and written into the form's definition as each field's "value". That answered
// definition is also written to "formResult.xml" in the "form" folder of the
// work path's temp folder, in one step. When the form's address is not allowed
// or the answered form cannot be written, an error box says so, the
// definition stays as it was and nothing is sent.
//
// Events: "refreshMessage" builds the page again; "commitOK" marks the form
// committed in memory and in the store and disables Commit.
//
// UI thread only.
class DynFormView : public UControllerView {
    U_DECLARE_CLASS(DynFormView)
public:
    DynFormView();
    ~DynFormView() override;

    // The view's own building, then buildForm.
    void onCreated() override;
    int onEvent(const UString& name, const UValue& value) override;

    void buildForm();
    // The title row, the fields and Commit; false (nothing added) for an empty
    // definition or one that does not parse.
    bool buildFields(const UString& xml, bool readOnly);
    void addField(int number, const UString& type, const UString& label, const UString& id, const UString& value,
                  bool readOnly);
    // Commit's click: asks first.
    int onCommitClick();
    void onCommitConfirmed();
    // The answers as a query text, with the answered definition kept in the
    // message and in the result file; false, changing nothing, when the
    // definition does not parse or the answered form cannot be written.
    bool collectAnswers(UString& query);
    static UString getFormResultPath();
    void saveCommittedForm();
    // Every answer control takes no more input.
    void setAnswersReadOnly();
    // The text as one query component: every byte but ASCII letters, digits and
    // "-._~" as "%" and two hexadecimal digits.
    static UString encodeComponent(const UString& text);

    UView* getPanelView() const { return m_panelView; }

private:
    UFlowLayout* m_panelLayout = nullptr;
    UView* m_panelView = nullptr;
    // The controller's message; the controller lives as long as this view.
    Message* m_message = nullptr;
};
