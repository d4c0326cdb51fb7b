/*
 * Builds the message box's children when it is created and turns a button press into one result.
 * buildContent() reads the text, kind, icon name and button texts once, so setting the icon or
 * buttons later does not change what is shown; the callback is read only at the press.
 * getButtonTexts() and resultOfButton() both put own buttons before the kind and must stay in
 * agreement. Answer buttons end in answer(), while the copy button leaves the box open.
 */
#include "UInfoBox.h"

#include "MPTool.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "ULocalization.h"
#include "UText.h"

#include <algorithm>

U_IMPLEMENT_CLASS(UInfoBox, UView)

namespace {

const UString yesText("Yes");
const UString noText("No");
const UString copyText("Copy");
const UString clickEvent("click");
const UString indexName("index");
const UString flowLayout("UFlowLayout");
const UString layoutStyle("infobox");
const UString buttonStyleClass("UButton");

constexpr int emptyHeight = 40;
constexpr int textMargin = 20;
constexpr int maxHeight = 80;
constexpr int buttonWidth = 72;
constexpr int buttonHeight = 28;
constexpr uint32_t errorTextColor = 0xFFFF0000;

// The icon a kind shows when no icon name was given.
UString kindIcon(int kind)
{
    switch (kind) {
    case BaseUI::BoxInformation:
        return UString("icon_info");
    case BaseUI::BoxError:
        return UString("icon_error");
    case BaseUI::BoxQuestion:
        return UString("icon_ask");
    case BaseUI::BoxWait:
        return UString("waiting.gif");
    // The remaining kinds have no icon: buildContent() then adds no image unless an icon name was
    // given.
    default:
        return UString();
    }
}

// A button of the box: its label in the look of the theme's buttons.
UText* makeButton(const UString& label)
{
    auto* button = new UText(label);
    button->setStyleClass(buttonStyleClass);
    button->setStyleEnabled(true);
    button->setTextAnchor(UString("middle"));
    // The size is fixed, whatever the length of the label.
    button->setWidth(buttonWidth)->setHeight(buttonHeight);
    button->setCursorID(1);
    return button;
}

} // namespace

UInfoBox::UInfoBox(const UString& text, int kind)
    : UView(UString())
    , m_text(text)
    , m_kind(kind)
{
    setPointerEvents(PointerSelf);
}

UInfoBox::~UInfoBox() = default;

std::vector<UString> UInfoBox::getButtonTexts() const
{
    // Own texts win even for a question, which then shows no Yes and No.
    if (!m_buttons.empty())
        return m_buttons;
    if (m_kind == BaseUI::BoxQuestion)
        return {yesText, noText};
    return {};
}

int UInfoBox::resultOfButton(int index) const
{
    // Only a question with its default buttons answers Yes or No; one given its own buttons
    // answers with the index, so its first button gives 0.
    if (m_buttons.empty() && m_kind == BaseUI::BoxQuestion)
        return index == 0 ? BaseUI::BoxYes : BaseUI::BoxNo;
    return index;
}

void UInfoBox::answer(int result)
{
    // Taken first: deleting the box deletes the callback with it.
    ResultCallback callback = std::move(m_callback);
    // A moved-from function has no specified content; clearing it makes sure that a second answer
    // calls nothing.
    m_callback = nullptr;
    deleteLater(0);
    if (callback)
        callback(result);
}

USize UInfoBox::getNaturalSize()
{
    if (m_text.isEmpty())
        return USize {0, emptyHeight};
    // Before the content exists, a temporary text is measured instead. A text 30 high gives 50;
    // one 70 high would give 90 and is held at 80.
    const int textHeight = m_textShape ? m_textShape->getNaturalSize().height : UText(m_text).getNaturalSize().height;
    return USize {0, std::min(textHeight + textMargin, maxHeight)};
}

void UInfoBox::onCreated()
{
    // Built before the base class's step, so that the children are already in the layout when it
    // runs.
    buildContent();
    UView::onCreated();
}

void UInfoBox::buildContent()
{
    ULayout* layout = getLayout(true, flowLayout, layoutStyle);

    m_textShape = new UText(m_text);
    m_textShape->setID(UString("text"));
    // Text and icon take no pointer events, which leaves clicks on them to the box and its handler
    // that reveals the copy button.
    m_textShape->setPointerEvents(PointerNone);
    if (m_kind == BaseUI::BoxError)
        m_textShape->setTextColor(static_cast<int32_t>(errorTextColor));

    const UString icon = m_iconName.isEmpty() ? kindIcon(m_kind) : m_iconName;
    if (!icon.isEmpty()) {
        auto* image = new UImage(icon);
        image->setID(UString("icon"));
        image->setPointerEvents(PointerNone);
        // As high as the text's first line, the icon centred in it.
        image->setHeight(UText(UString("X")).getNaturalSize().height);
        layout->addItem(image);
    }
    layout->addItem(m_textShape);

    const std::vector<UString> labels = getButtonTexts();
    for (size_t i = 0; i < labels.size(); ++i) {
        UText* button = makeButton(labels[i]);
        button->setAttribute(indexName, UValue(static_cast<int32_t>(i)));
        if (i == 0)
            button->setStyleState(StateActive);
        // Worked out now and captured by value: the second button yields 8 in a plain question but
        // 1 among own buttons. The handler uses nothing of the box after answer().
        const int result = resultOfButton(static_cast<int>(i));
        button->addEventHandler(clickEvent, [this, result](UShape*, void*) {
            answer(result);
            return 1;
        });
        layout->addItem(button);
    }

    // A box that nobody answers offers to copy its text once it is clicked.
    if (labels.empty() && m_kind != BaseUI::BoxWait) {
        UText* copy = makeButton(copyText);
        copy->setHidden(true);
        // Copies the translated text, not the key the box was given.
        copy->addEventHandler(clickEvent, [this](UShape*, void*) {
            MPTool::instance()->setClipboardText(ULocalization::tr(m_text));
            return 1;
        });
        layout->addItem(copy);
        // Later clicks change nothing more, as the button stays visible once shown.
        addEventHandler(clickEvent, [copy](UShape*, void*) {
            copy->setHidden(false);
            return 1;
        });
    }
}
