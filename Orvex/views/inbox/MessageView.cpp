/*
 * Builds a message page from the controller's model and keeps its button in step with a running
 * task. build reads the model once, so later changes to it show only after "refreshMessage" has
 * emptied the view and called build again. The task events reach the button through its ID, and a
 * message without one still gets its outcome box.
 */
#include "MessageView.h"

#include "BaseUI.h"
#include "UButton.h"
#include "UController.h"
#include "UFlowLayout.h"
#include "ULocalization.h"
#include "UMarkdown.h"
#include "UModel.h"
#include "UScrollView.h"

U_IMPLEMENT_CLASS(MessageView, UControllerView)

MessageView::MessageView()
    : UControllerView(UString())
{
}

MessageView::~MessageView() = default;

void MessageView::onCreated()
{
    UControllerView::onCreated();
    build();
}

// The empty line in front of the body makes it a paragraph of its own. Title "A", sender "B", time
// "T" and body "C" give "## A", then the picture with "B     T", then an empty line and "C".
UString MessageView::makeMarkdown(const UString& title, const UString& sender, const UString& time,
                                  const UString& body)
{
    // Two blanks end a line of the heading and of the sender's line.
    return UString("## ") + title + "  \n" + "![](inbox/head.png) " + sender + "     " + time + "  \n\n" + body;
}

void MessageView::build()
{
    UController* controller = getController(false);
    UModel* model = controller ? controller->getModel(false) : nullptr;
    // Without a controller or a model the view stays empty and gets neither ID nor title.
    if (!model)
        return;
    const auto text = [model](const char* key) { return model->getAttribute(UString(key), UValue(UString())).toString(); };
    setID(UString("Message"));
    setTitle(text("title"));

    auto* scroll = new UScrollView();
    getFlowLayout(UString("scrollDialog"))->addItem(scroll);
    auto* markdown = new UMarkdown(this, UString());
    markdown->setText(makeMarkdown(text("title"), text("sender"), text("time"), text("markdownText")));
    scroll->setContentView(markdown);

    const UString type = text("type");
    if (type == "task" || type == "enterprisetask") {
        // Its own geometry at the bottom right, over the scroll view; its
        // click runs the controller's action of its ID, "execute".
        auto* execute = new UButton(UString("Execute"));
        execute->setID(UString("execute"));
        execute->setPosition(1);
        execute->setToRight(50);
        execute->setToBottom(30);
        execute->setDefault(true);
        execute->addEventHandler(UString("click"),
                                 [this](UShape* button, void* data) { return onButtonClick(button, data) ? 1 : 0; });
        addChild(execute);
    }
}

void MessageView::setButtonText(const UString& text)
{
    // For a message without the button the cast gives null, so callers need not check the
    // message's type.
    auto* button = dynamic_cast<UButton*>(findChild(UString("UButton#execute"), false));
    if (!button)
        return;
    button->setText(text);
    // The new text can need another width, so the parent places its children again.
    if (UGroup* parent = button->getParent())
        parent->relayout();
}

int MessageView::onEvent(const UString& name, const UValue& value)
{
    BaseUI* service = BaseUI::getInstance();
    if (name == "execTask_Start") {
        setButtonText(UString("Executing"));
    } else if (name == "execTask_OK") {
        setButtonText(UString("ExecAgain"));
        UString text = ULocalization::tr(UString("ExecOK"));
        // A script that gave nothing (or a number) shows the word alone.
        if (value.kind() == UValue::String && !value.toString().isEmpty())
            text += UString(": ") + value.toString();
        if (service)
            service->showBox(text, BaseUI::BoxInformation, nullptr, nullptr);
    } else if (name == "execTask_Fail") {
        setButtonText(UString("ExecAgain"));
        const UString text = ULocalization::tr(UString("ExecFail")) + ": " + value.toString();
        if (service)
            service->showBox(text, BaseUI::BoxError, nullptr, nullptr);
    } else if (name == "refreshMessage") {
        // The old children must go first: otherwise a second scroll view and a second button with
        // the ID "execute" would join them, and setButtonText could change the wrong one.
        removeAllChildren(false);
        build();
        navigateTo(UString("Message"));
    }
    // Events handled above go on to the base as well, and its answer is the result.
    return UControllerView::onEvent(name, value);
}
