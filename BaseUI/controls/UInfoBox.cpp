#include "UInfoBox.h"

U_IMPLEMENT_CLASS(UInfoBox, UView)

namespace {

const UString yesText("Yes");
const UString noText("No");

constexpr int emptyHeight = 40;
constexpr int textMargin = 20;
constexpr int maxHeight = 80;

} // namespace

UInfoBox::UInfoBox(const UString& text, int kind)
    : UGroup(UString())
    , m_text(text)
    , m_kind(kind)
{
    setPointerEvents(PointerSelf);
}

UInfoBox::~UInfoBox() = default;

std::vector<UString> UInfoBox::getButtonTexts() const
{
    if (!m_buttons.empty())
        return m_buttons;
    if (m_kind == BaseUI::BoxQuestion)
        return {yesText, noText};
    return {};
}

int UInfoBox::resultOfButton(int index) const
{
    if (m_buttons.empty() && m_kind == BaseUI::BoxQuestion)
        return index == 0 ? BaseUI::BoxYes : BaseUI::BoxNo;
    return index;
}

void UInfoBox::answer(int result)
{
    // Taken first: deleting the box deletes the callback with it.
    ResultCallback callback = std::move(m_callback);
    m_callback = nullptr;
    deleteLater(0);
    if (callback)
        callback(result);
}

USize UInfoBox::getNaturalSize()
{
    if (m_text.isEmpty())
        return USize {getWidth(), emptyHeight};
    const int textHeight = 0;
    return USize {getWidth(), std::min(textHeight + textMargin, maxHeight)};
}

void UInfoBox::onCreated()
{
    UGroup::onCreated();
}
