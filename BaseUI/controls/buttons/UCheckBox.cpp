/*
 * Shows a check box as a picture with an optional label and keeps its state in an attribute. A
 * click on either child comes to onClick, which flips the state through setValue, so that the
 * picture follows, and only then raises the two events; their handlers therefore read the new
 * value. Children are made once, in onCreated, from the text and state set until then.
 */
#include "UCheckBox.h"

#include "UFlowLayout.h"
#include "UImage.h"
#include "UShapeNames.h"
#include "UText.h"

U_IMPLEMENT_CLASS(UCheckBox, UGroup)

namespace P = UShapeNames;

namespace {

const UString checkedName("Checked");
const UString checkedPicture("check_checked");
const UString uncheckedPicture("check_unchecked");
const UString clickEvent("click");
const UString itemClickEvent("itemclick");

constexpr int32_t naturalHeight = 30;
// The picture's left edge, centred vertically.
constexpr int32_t pictureAnchor = 7;

} // namespace

UCheckBox::UCheckBox(const UString& text)
    : UGroup(UString())
{
    setAttribute(P::Text, UValue(text));
}

UCheckBox::~UCheckBox() = default;

bool UCheckBox::setChecked(bool checked) { return setAttribute(checkedName, UValue(checked)); }
bool UCheckBox::isChecked() { return getAttribute(checkedName).toBool(); }
UString UCheckBox::getText() { return getAttribute(P::Text).toString(); }

bool UCheckBox::setText(const UString& text)
{
    setAttribute(P::Text, UValue(text));
    if (m_label)
        m_label->setText(text);
    return true;
}

UString UCheckBox::getValue()
{
    return UString(isChecked() ? "1" : "0");
}

void UCheckBox::setValue(const UString& value)
{
    const bool checked = value == "1" || value == "true";
    setChecked(checked);
    if (m_picture)
        m_picture->setSrc(checked ? checkedPicture : uncheckedPicture);
}

USize UCheckBox::getNaturalSize()
{
    USize size {0, naturalHeight};
    // A picture 20 wide adds 21 and a label 50 wide adds 52, which makes 73; before onCreated the
    // width is 0.
    if (m_picture)
        size.width += m_picture->getWidth() + 1;
    if (m_label)
        size.width += m_label->getNaturalSize().width + 2;
    return size;
}

void UCheckBox::onCreated()
{
    // Moving a created box to another group changes nothing.
    if (m_picture)
        return;
    redraw(nullptr);
    UFlowLayout* layout = getFlowLayout(UString());
    const int32_t height = getHeight();

    auto* picture = new UImage(UString(), UString());
    picture->setAnchor(pictureAnchor);
    picture->setHeight(height);
    picture->setSrc(isChecked() ? checkedPicture : uncheckedPicture);
    // The rectangle is read after height and source are set, since its width may depend on them;
    // 16 gives 17.
    picture->setWidth(picture->getRect().width() + 1);
    picture->addEventHandler(clickEvent, [this](UShape*, void*) { return onClick(); });
    m_picture = picture;
    if (layout)
        layout->addItem(picture);
    else
        addChild(picture);

    const UString text = getText();
    // Without a text no label is made, and a later setText then changes only the attribute.
    if (text.isEmpty())
        return;
    auto* label = new UText(text, UString());
    label->setTextAnchor("start");
    label->setHeight(height);
    label->addEventHandler(clickEvent, [this](UShape*, void*) { return onClick(); });
    m_label = label;
    if (layout)
        layout->addItem(label);
    else
        addChild(label);
}

void UCheckBox::relayout()
{
    UGroup::relayout();
}

int UCheckBox::onClick()
{
    setValue(UString(isChecked() ? "0" : "1"));
    // m_life is the only owner of its character, so this local weak pointer expires when the box
    // is destroyed. It can be tested after the event without touching a member.
    const std::weak_ptr<char> life = m_life;
    fireEvent(clickEvent, nullptr);
    // A "click" handler may have deleted the box.
    if (!life.expired())
        fireEvent(itemClickEvent, nullptr);
    return 1;
}
