/*
 * Shows a help article as one markdown text put together from the attributes of the controller's
 * model. setController takes the title early, onCreated builds the page, and "refreshHelpInfo"
 * empties it and builds it again with what the model holds by then.
 */
#include "HelpInfoView.h"

#include "UController.h"
#include "UMarkdown.h"
#include "UModel.h"
#include "UScrollView.h"

U_IMPLEMENT_CLASS(HelpInfoView, UControllerView)

HelpInfoView::HelpInfoView() = default;

HelpInfoView::~HelpInfoView() = default;

UString HelpInfoView::modelText(const char* key)
{
    // A missing controller, model or attribute reads as an empty text, so build() also works
    // before the article has been read.
    UController* controller = getController(false);
    UModel* model = controller ? controller->getModel(false) : nullptr;
    return model ? model->getAttribute(UString(key), UValue(UString())).toString() : UString();
}

void HelpInfoView::setController(UController* controller, bool owns)
{
    UControllerView::setController(controller, owns);
    if (controller && controller->getModel(false)) {
        setID(UString("Help"));
        setTitle(modelText("title"));
    }
}

void HelpInfoView::onCreated()
{
    UControllerView::onCreated();
    build();
}

int HelpInfoView::onEvent(const UString& name, const UValue& value)
{
    if (name == "refreshHelpInfo") {
        removeAllChildren(false);
        // The old text left with the children, so the pointer is dropped before build() sets a new
        // one.
        m_markdown = nullptr;
        build();
    }
    return UControllerView::onEvent(name, value);
}

void HelpInfoView::build()
{
    const UString title = modelText("title");
    setTitle(title);
    getLayout(true, UString("ULayout"));
    auto* scroll = new UScrollView();
    addChild(scroll);
    scroll->setLeft(20)->setTop(10)->setToRight(20)->setToBottom(10);
    m_markdown = new UMarkdown(this, UString());
    scroll->setContentView(m_markdown);
    // In markdown two spaces before a newline break the line, and an empty line starts a new
    // paragraph.
    m_markdown->setText("## " + title + "  \n" + "![](icon_ask.png) " + modelText("company") + "     "
                        + modelText("serviceCodeOrgName") + "  \n\n" + modelText("description") + "  \n\n"
                        + modelText("solventContent"));
}
