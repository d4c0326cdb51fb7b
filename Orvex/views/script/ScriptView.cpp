/*
 * Shows a script editor between a toolbar and an output pane, and turns the events of a run into
 * text, colour and a selection. onCreated fills the title and the editor from the controller's
 * model; afterwards onEvent drives the page. A failed run passes its message through errorLine to
 * get a line number, and selectScriptLine then marks that line in the open editor. The "open"
 * event reads the model again.
 */
#include "ScriptView.h"

#include "BaseUI.h"
#include "ToolbarButton.h"
#include "UController.h"
#include "UEdit.h"
#include "UEditControl.h"
#include "UFlowLayout.h"
#include "UModel.h"
#include "UText.h"
#include "UViewStack.h"
#include "UtilText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <tuple>

U_IMPLEMENT_CLASS(ScriptView, UControllerView)

namespace {

constexpr uint32_t outputFill = 0xFFE7ECEDu;
constexpr uint32_t outputStroke = 0xFFD3D3D3u;
constexpr uint32_t okColor = 0xFF008000u;
constexpr uint32_t failColor = 0xFFFF0000u;
constexpr int32_t buttonHeight = 24;
const UString lineBreak("\r\n");

// A missing controller, model or attribute gives an empty string, so callers need no null checks
// of their own.
UString modelText(UController* controller, const char* key)
{
    UModel* model = controller ? controller->getModel(true) : nullptr;
    return model ? model->getAttribute(UString(key), UValue(UString())).toString() : UString();
}

} // namespace

ScriptView::ScriptView()
    : UControllerView(UString())
{
}

ScriptView::~ScriptView() = default;

void ScriptView::onCreated()
{
    UControllerView::onCreated();
    UController* controller = getController(false);
    const UString title = modelText(controller, "title");
    setTitle(title.isEmpty() ? UString("NewScript") : title);
    getLayout(true, UString("ULayout"));

    m_toolbar = new UView(UString("toolbar"));
    addChild(m_toolbar);
    m_toolbar->setLeft(0)->setTop(0)->setToRight(0)->setHeight(toolbarHeight);
    UFlowLayout* flow = m_toolbar->getFlowLayout(UString("toolbar"));
    for (const auto& [icon, text, id] : {std::tuple {"tb_open.png", "Open", "open"},
                                         std::tuple {"tb_save.png", "Save", "save"},
                                         std::tuple {"tb_run.png", "Run", "run"}}) {
        auto* button = new ToolbarButton(UString(icon), UString(text));
        button->setID(UString(id));
        button->setHeight(buttonHeight);
        // The three buttons share onButtonClick; its bool answer becomes the 1 or 0 that an event
        // handler returns.
        button->addEventHandler(UString("click"),
                                [this](UShape* shape, void* data) { return onButtonClick(shape, data) ? 1 : 0; });
        flow->addItem(button);
    }
    m_toolbar->relayout();

    m_scriptEdit = new UEdit(modelText(controller, "script"));
    m_scriptEdit->setID(UString("script"));
    m_scriptEdit->setFocusIndicator(0);
    m_scriptEdit->setLineAnchor(UString("start"));
    m_scriptEdit->setWantReturn(true);
    m_scriptEdit->setAlwaysInEdit(true);
    m_scriptEdit->setVScrollVisible(true);
    m_scriptEdit->setHScrollVisible(true);
    // A script is a document: it is taken whole, however long.
    m_scriptEdit->setMaxTextLength(-1);
    addChild(m_scriptEdit);
    // Measured from the bottom edge, the output pane covers 1 to 101, and the editor ends at 100 +
    // 4 = 104, which leaves a gap of 3 pixels. A change of outputHeight moves both.
    m_scriptEdit->setLeft(1)->setTop(toolbarHeight + 1)->setToRight(2)->setToBottom(outputHeight + 4);

    m_outputText = new UText();
    m_outputText->setFill(static_cast<int32_t>(outputFill));
    m_outputText->setStroke(static_cast<int32_t>(outputStroke));
    m_outputText->setLineAnchor(UString("start"));
    m_outputText->setAutoWrap(true);
    addChild(m_outputText);
    m_outputText->setLeft(1)->setToRight(2)->setToBottom(1)->setHeight(outputHeight);
}

int ScriptView::onEvent(const UString& name, const UValue& value)
{
    // Empties the pane, so it has to arrive before the run's "output" events; lines shown earlier
    // are lost.
    if (name == "run_OK") {
        if (m_outputText) {
            m_outputText->setTextColor(static_cast<int32_t>(okColor));
            m_outputText->setText(UString());
        }
        return 1;
    }
    if (name == "run_Fail") {
        const UString error = value.toString();
        if (m_outputText) {
            m_outputText->setTextColor(static_cast<int32_t>(failColor));
            m_outputText->setText(error + lineBreak);
        }
        const int line = errorLine(error);
        if (line > 0) {
            // Posted, so this event is finished before the focus moves. setFocus comes before the
            // selection because selectScriptLine needs the editor's control and gives up while
            // there is none.
            BaseUI::postIfAlive(
                this, BaseUI::KindControllerView,
                [this, line] {
                    if (!m_scriptEdit)
                        return;
                    m_scriptEdit->setFocus();
                    selectScriptLine(line);
                },
                false);
        }
        return 1;
    }
    if (name == "output") {
        if (m_outputText) {
            const UString shown = m_outputText->getText();
            // The break goes between lines, not after them: "a" and then "b" give "a\r\nb", and
            // the first line in an empty pane gets no break before it.
            m_outputText->setText(shown.isEmpty() ? value.toString() : shown + lineBreak + value.toString());
        }
        return 1;
    }
    if (name == "open") {
        if (m_scriptEdit) {
            // The event's value is not used: title and script are both read from the model, which
            // must hold the new script by now.
            UController* controller = getController(false);
            setTitle(modelText(controller, "title"));
            m_scriptEdit->setText(modelText(controller, "script"));
            if (UViewStack* navigation = findNavigationView())
                navigation->updateTitle();
        }
        return 1;
    }
    return UControllerView::onEvent(name, value);
}

int ScriptView::errorLine(const UString& errorText)
{
    const int word = errorText.indexOf(UString("line"));
    if (word < 0)
        return 0;
    const int colon = errorText.indexOf(UString(":"), word);
    if (colon < 0)
        return 0;
    const UString number = errorText.substring(word + 4, colon - word - 4).trim(" \t\r\n");
    if (!Util::isNumber(number))
        return 0;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number. The INT_MAX check covers platforms where long is wider than int.
    errno = 0;
    const long value = std::strtol(number.c_str(), nullptr, 10);
    if (errno == ERANGE || value > INT_MAX)
        return 0;
    return static_cast<int>(value);
}

bool ScriptView::selectScriptLine(int line)
{
    UEditControl* control = m_scriptEdit ? m_scriptEdit->getControl() : nullptr;
    if (!control || line <= 0)
        return false;
    // The text comes from the open control, so the offsets found below fit what setSelection works
    // on.
    const UString text = control->getText(-1);
    int start = 0;
    for (int i = 1; i < line; ++i) {
        const int end = text.indexOf(uint32_t('\n'), start);
        if (end < 0)
            return false;
        start = end + 1;
    }
    // The '\n' itself stays out of the selection. The last line has none and ends with the text:
    // "cd" above is selected from 3 to 5. After a trailing break, the last line is an empty
    // selection.
    int end = text.indexOf(uint32_t('\n'), start);
    if (end < 0)
        end = text.length();
    control->setSelection(start, end);
    return true;
}
