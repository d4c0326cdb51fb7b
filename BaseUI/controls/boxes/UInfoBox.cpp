/*
 * Builds a message strip from its kind, icon name and button texts, and turns a click on an
 * answering button into one result for the callback. Icon and buttons are read once, in onCreated,
 * while the text can still change later through setText. The click handlers of the answering
 * buttons all end in answer, which asks for the box's deletion before it calls back; the copy
 * button leaves the box open. Given button texts take precedence over the kind, and onCreated,
 * getButtonTexts and resultOfButton have to agree on that.
 */
#include "UInfoBox.h"

#include "MPTool.h"
#include "UButton.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "ULocalization.h"
#include "UText.h"
#include "UWnd.h"

#include <algorithm>

U_IMPLEMENT_CLASS(UInfoBox, UView)

namespace {

const UString yesText("Yes");
const UString noText("No");
const UString copyText("Copy");
const UString clickEvent("click");
const UString indexName("index");
const UString layoutStyle("infobox");
// The flow layout's hint of a right-aligned item: kept on a button that starts
// hidden, so that it goes to the right once it shows.
const UString positionHint("position");

constexpr int32_t emptyHeight = 40;
constexpr int32_t messageMargin = 20;
constexpr int32_t maxHeight = 80;
constexpr int32_t iconWidth = 30;
// Fitted inside its shape, keeping its proportions.
constexpr int32_t iconAnchor = 8;
constexpr int32_t messagePadding = 5;
constexpr int32_t buttonPadding = 3;
constexpr int32_t rightAligned = 2;
// The value is above the int32_t range, so it is written unsigned and cast, which keeps its bit
// pattern.
constexpr int32_t errorColor = static_cast<int32_t>(0xFFFF0000u);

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
    default:
        return UString();
    }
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
    // The same order of choice as in onCreated: a question with its own texts has no "Yes" and
    // "No".
    if (!m_buttons.empty())
        return m_buttons;
    if (m_kind == BaseUI::BoxQuestion)
        return {yesText, noText};
    return {};
}

int UInfoBox::resultOfButton(int index) const
{
    // Position 0 of a plain question gives 4 and any other position 8. With given texts the
    // position itself is the result, so the second button answers 1 even in a question.
    if (m_buttons.empty() && m_kind == BaseUI::BoxQuestion)
        return index == 0 ? BaseUI::BoxYes : BaseUI::BoxNo;
    return index;
}

void UInfoBox::answer(int result)
{
    // The callback dies with the box: a copy outlives it.
    const ResultCallback callback = m_callback;
    // Fetched before the deletion is asked for. The window and the callback are locals, so no
    // member is read after deleteLater, and the window is told of the change before the callback
    // runs, which may open another box.
    UWnd* wnd = getWindow();
    deleteLater(0);
    if (wnd)
        wnd->onBoxesChanged();
    if (callback)
        callback(result);
}

int32_t UInfoBox::greatestHeight()
{
    return maxHeight;
}

USize UInfoBox::getNaturalSize()
{
    if (!m_message)
        return USize {0, emptyHeight};
    // A message 30 high gives 50; one 70 high would give 90 and is cut to 80.
    return USize {0, std::min(m_message->getNaturalSize().height + messageMargin, maxHeight)};
}

UButton* UInfoBox::addButton(const UString& text, bool isDefault)
{
    auto* button = new UButton(text, UString());
    button->setPaddingTop(buttonPadding);
    button->setDefault(isDefault);
    // Without a flow layout the button still becomes a child and works, but is not aligned to the
    // right here.
    if (UFlowLayout* layout = getFlowLayout(layoutStyle))
        layout->placeItem(button, 0, rightAligned);
    else
        addChild(button);
    return button;
}

void UInfoBox::onCreated()
{
    // Moving a built box to another group changes nothing.
    if (m_message)
        return;
    UView::onCreated();
    UFlowLayout* layout = getFlowLayout(layoutStyle);

    auto* icon = new UImage(UString(), UString());
    icon->setID("icon");
    icon->setWidth(iconWidth);
    // As high as a line of the message, beside its first line.
    icon->setPaddingTop(messagePadding);
    icon->setHeight(UText(UString("X"), UString()).getNaturalSize().height + messagePadding);
    icon->setAnchor(iconAnchor);
    icon->setPointerEvents(PointerNone);
    icon->setSrc(m_iconName.isEmpty() ? kindIcon(m_kind) : m_iconName);
    m_icon = icon;

    auto* message = new UText(m_text, UString());
    message->setID("text");
    message->setAutoWrap(true);
    message->setPaddingTop(messagePadding);
    message->setPointerEvents(PointerNone);
    if (m_kind == BaseUI::BoxError)
        message->setTextColor(errorColor);

    if (layout)
        layout->addItem(icon);
    else
        addChild(icon);

    // Each button goes to the left of the one made before it.
    if (!m_buttons.empty()) {
        for (size_t i = 0; i < m_buttons.size(); ++i) {
            UButton* button = addButton(m_buttons[i], i == 0);
            // The position is kept on the button, since the handlers are alike for all given
            // buttons; onButtonClick reads it back as the result.
            button->setAttribute(indexName, UValue(static_cast<int32_t>(i)));
            button->addEventHandler(clickEvent, [this](UShape* shape, void*) { return onButtonClick(shape); });
            m_buttonShapes.push_back(button);
        }
    } else if (m_kind == BaseUI::BoxQuestion) {
        UButton* yes = addButton(yesText, true);
        yes->addEventHandler(clickEvent, [this](UShape*, void*) { return onYesClick(); });
        UButton* no = addButton(noText, false);
        no->addEventHandler(clickEvent, [this](UShape*, void*) { return onNoClick(); });
        m_buttonShapes = {yes, no};
    } else if (m_kind != BaseUI::BoxWait) {
        // Kinds without an answer come here, except the wait box. The button is made hidden, and
        // onBoxClick shows it.
        auto* copy = new UButton(copyText, UString());
        copy->setPaddingTop(buttonPadding);
        copy->setHidden(true);
        copy->setAttribute(positionHint, UValue(rightAligned));
        copy->addEventHandler(clickEvent, [this](UShape*, void*) { return onCopyClick(); });
        if (layout)
            layout->addItem(copy);
        else
            addChild(copy);
        m_copyButton = copy;
        // The handler sits on the box itself: the icon and the message take no pointer events, so
        // a click over them is not theirs to handle.
        addEventHandler(clickEvent, [this](UShape*, void*) { return onBoxClick(); });
    }

    if (layout)
        layout->addItem(message);
    else
        addChild(message);
    // A set m_message marks the box as built: onCreated tests it to run once, and getNaturalSize
    // and setText use the shape only from then on.
    m_message = message;
}

int UInfoBox::onYesClick()
{
    answer(BaseUI::BoxYes);
    return 1;
}

int UInfoBox::onNoClick()
{
    answer(BaseUI::BoxNo);
    return 1;
}

int UInfoBox::onButtonClick(UShape* button)
{
    // A given button closes the box whether or not anybody listens.
    const UValue index = button->getAttribute(indexName);
    // A button without a stored index answers 0, as the first button does.
    answer(index.kind() == UValue::Null ? 0 : index.toInt());
    return 1;
}

int UInfoBox::onCopyClick()
{
    // The text may be a localization key, so the clipboard gets its translation and not the key.
    MPTool::instance()->setClipboardText(ULocalization::tr(m_text));
    return 1;
}

int UInfoBox::onBoxClick()
{
    // Only the first click has an effect: it shows the button and lays the box out again to give
    // it room. Later clicks find it visible and change nothing.
    if (m_copyButton && m_copyButton->isHidden()) {
        m_copyButton->setHidden(false);
        relayout();
    }
    return 1;
}

void UInfoBox::setText(const UString& text)
{
    m_text = text;
    // Before onCreated only m_text changes, and the message shape is later made from it.
    if (m_message)
        m_message->setText(text);
    relayout();
}
