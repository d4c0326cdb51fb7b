/*
 * Keeps a list of items and shows one as selected, by a radio picture or by a chip laid over a tab
 * label. Changing the list only marks it; creation or the next relayout turns it into child shapes
 * and then shows the current value on them again. A click reads the item id from the shape, asks
 * the handlers, and goes through setValue to selectItem, which finds shapes by class and id. The
 * busy flag keeps building and measuring from starting each other.
 */
#include "URadio.h"

#include "UFlowLayout.h"
#include "UImage.h"
#include "ULine.h"
#include "URectangle.h"
#include "UShapeNames.h"
#include "UText.h"
#include "UView.h"

#include <algorithm>

U_IMPLEMENT_CLASS(URadio, UGroup)

namespace P = UShapeNames;

namespace {

const UString selectedTextStyleName("SelectedTextStyle");
const UString textStyleName("TextStyle");
const UString itemSpaceName("ItemSpace");
const UString itemIdName("ItemID");
const UString clickEvent("click");
const UString itemClickEvent("itemclick");
const UString beforeChangeEvent("beforeradiochange");
const UString checkedPicture("radio_checked");
const UString uncheckedPicture("radio_unchecked");
const UString pointerPicture("radio_tab_ind");
const UString noneValue("[none]");
const UString middle("middle");

constexpr int32_t itemHeight = 30;
constexpr int32_t measureWidth = 2048;
// The picture's left edge, centred vertically.
constexpr int32_t pictureAnchor = 7;
constexpr int32_t baseLineColor = static_cast<int32_t>(0xFFD3D3D3u);
constexpr int32_t underlineColor = static_cast<int32_t>(0xFFFF0000u);
constexpr int32_t chipFill = static_cast<int32_t>(0xFFFFFFFFu);
constexpr int32_t chipTextColor = static_cast<int32_t>(0xFFFFFFFFu);
// A chip needs more than this height; the line under it and the pointer take 3.
constexpr int32_t smallestChip = 6;
constexpr int32_t chipBottom = 3;

// Left, Top, ToRight and ToBottom of a shape placed by its own edges.
void pinToEdges(UShape* shape, int32_t bottom)
{
    shape->setLeft(0)->setTop(0)->setToRight(0)->setToBottom(bottom);
    shape->setPosition(1);
}

} // namespace

URadio::URadio(int32_t type, const UString& styleName)
    : UGroup(styleName)
    , m_type(type)
{
    setItemSpace(10);
}

URadio::~URadio() = default;

bool URadio::setSelectedTextStyle(const UString& style) { return setAttribute(selectedTextStyleName, UValue(style)); }
UString URadio::getSelectedTextStyle() { return getAttribute(selectedTextStyleName).toString(); }
bool URadio::setTextStyle(const UString& style) { return setAttribute(textStyleName, UValue(style)); }
UString URadio::getTextStyle() { return getAttribute(textStyleName).toString(); }
bool URadio::setItemSpace(int32_t space) { return setAttribute(itemSpaceName, UValue(space)); }
int32_t URadio::getItemSpace() { return getAttribute(itemSpaceName).toInt(); }

const URadioItem* URadio::getItem(int32_t index) const
{
    if (index < 0 || index >= getItemCount())
        return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}

URadio* URadio::addItem(const UString& id, const UString& text, int32_t width)
{
    m_items.push_back(std::make_unique<URadioItem>(URadioItem {id, text, width}));
    m_itemsChanged = true;
    return this;
}

bool URadio::removeItem(const UString& id)
{
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if ((*it)->id == id) {
            m_items.erase(it);
            m_itemsChanged = true;
            m_widthCache = 0;
            return true;
        }
    }
    return false;
}

bool URadio::hasItem(const UString& id) const
{
    for (const uptr<URadioItem>& item : m_items)
        if (item->id == id)
            return true;
    return false;
}

void URadio::setItemText(const UString& id, const UString& text)
{
    for (const uptr<URadioItem>& item : m_items) {
        if (item->id == id) {
            item->text = text;
            m_itemsChanged = true;
            return;
        }
    }
}

UString URadio::getValue()
{
    return m_value;
}

void URadio::setValue(const UString& id)
{
    // Shown before m_value changes, because selectItem of type 0 reads m_value to find the picture
    // to uncheck. Without child shapes only the value is kept, and onCreated or relayout shows it
    // once the shapes exist.
    if (getChildCount() > 0)
        selectItem(id);
    m_value = id;
}

int32_t URadio::getSelectedIndex()
{
    if (m_value.isEmpty())
        return -1;
    for (int32_t i = 0; i < getItemCount(); ++i) {
        if (m_items[static_cast<size_t>(i)]->id == m_value)
            return i;
    }
    return -1;
}

void URadio::setSelectedIndex(int32_t index)
{
    if (const URadioItem* item = getItem(index)) {
        const UString id = item->id;
        selectItem(id);
        m_value = id;
        return;
    }
    // Meant to match no item, this id makes selectItem uncheck the old picture or hide the chip,
    // and getSelectedIndex then answers -1. No item may use it as its own id.
    selectItem(noneValue);
    m_value = noneValue;
}

USize URadio::getNaturalSize()
{
    if (m_busy)
        return USize {m_widthCache, itemHeight};
    // 0 stands for not computed. Without its own Width the radio is laid out over 2048 px from its
    // left edge and keeps that rectangle until it is laid out anew; with a Width the children are
    // measured where they stand.
    if (m_widthCache == 0 && getChildCount() > 0) {
        m_busy = true;
        if (getAttribute(P::Width).kind() == UValue::Null) {
            // Laid out as wide as a line can be, the items take as few lines
            // as they can.
            URect wide = getRect();
            wide.right = wide.left + measureWidth;
            setLayoutRect(wide);
            UGroup::relayout();
        }
        // The child reaching furthest right decides: right edges at 60 and 130, each with a right
        // padding of 5, give 135.
        int32_t width = 0;
        for (int32_t i = 0; i < getChildCount(); ++i) {
            UShape* child = getChild(i);
            width = std::max(width, child->getRect().right + child->getPaddingRight());
        }
        m_busy = false;
        m_widthCache = width;
    }
    return USize {m_widthCache, itemHeight};
}

UText* URadio::makeTabLabel(const URadioItem& item)
{
    // The ID lets selectItem find the label as "UText#" plus the id, while ItemID is what a click
    // reads. An item without a positive width gets half the item space on either side: 10 gives 5
    // and 5, an odd 7 gives 3 and 3.
    auto* label = new UText(item.text, getTextStyle());
    label->setID(item.id);
    label->setAttribute(itemIdName, UValue(item.id));
    label->setTextAnchor(middle);
    label->setPaddingBottom(5);
    if (item.width > 0) {
        label->setWidth(item.width);
    } else {
        label->setPaddingLeft(getItemSpace() / 2);
        label->setPaddingRight(getItemSpace() / 2);
    }
    return label;
}

void URadio::buildItems()
{
    m_busy = true;
    removeAllChildren(false);
    // It went with the other children.
    m_indicator = nullptr;
    UFlowLayout* layout = getFlowLayout(UString());
    if (!layout) {
        // Each way out must clear the flag, or relayout would never build the shapes again and
        // getNaturalSize would keep answering the old width.
        m_busy = false;
        return;
    }
    const auto onClick = [this](UShape* shape, void* data) { return onItemClick(shape, data); };
    for (const uptr<URadioItem>& item : m_items) {
        if (m_type == 0) {
            auto* picture = new UImage(uncheckedPicture, UString());
            // Only the picture carries the item's ID, as it is the shape selectItem changes; the
            // label needs just ItemID, for its clicks.
            picture->setID(item->id);
            picture->setAnchor(pictureAnchor);
            picture->setWidth(picture->getRect().width() + 1);
            picture->setHeight(itemHeight);
            picture->setAttribute(itemIdName, UValue(item->id));
            picture->addEventHandler(clickEvent, onClick);

            auto* label = new UText(item->text, getTextStyle());
            label->setTextAnchor("start");
            if (item->width > 0)
                label->setWidth(item->width);
            else
                label->setPaddingRight(getItemSpace());
            label->setHeight(itemHeight);
            label->setAttribute(itemIdName, UValue(item->id));
            label->addEventHandler(clickEvent, onClick);

            // A width of -1 is not above 0, so the label keeps its natural width, and the picture
            // is placed with 1, which starts a new line.
            layout->placeItem(picture, item->width == -1 ? 1 : 0, 0);
            // Never on another line than its picture.
            layout->placeItem(label, 2, 0);
        } else if (m_type == 1 || m_type == 2) {
            UText* label = makeTabLabel(*item);
            label->addEventHandler(clickEvent, onClick);
            layout->addItem(label);
        }
    }
    if (m_type == 1) {
        auto* baseLine = new ULine(UString());
        baseLine->setPosition(1);
        baseLine->setLeft(0)->setToRight(0)->setToBottom(0)->setHeight(3);
        baseLine->setLineColor(baseLineColor);
        layout->addItem(baseLine);
    }
    m_widthCache = 0;
    m_busy = false;
}

void URadio::selectItem(const UString& id)
{
    // The old picture is left alone when it is also the picked one: after a rebuild the id equals
    // m_value, and unchecking would wipe out the mark just set. An id without a picture only
    // unchecks the old one.
    if (m_type == 0) {
        UShape* picked = id.isEmpty() ? nullptr : findChild("UImage#" + id, false);
        if (auto* picture = dynamic_cast<UImage*>(picked))
            picture->setSrc(checkedPicture);
        UShape* old = m_value.isEmpty() ? nullptr : findChild("UImage#" + m_value, false);
        if (auto* picture = dynamic_cast<UImage*>(old); picture && old != picked)
            picture->setSrc(uncheckedPicture);
        return;
    }
    if (m_type == 1 || m_type == 2)
        placeChip(id.isEmpty() ? nullptr : findChild("UText#" + id, false), this, m_type);
}

void URadio::placeChip(UShape* label, UGroup* parent, int32_t chipType)
{
    if (!label) {
        if (m_indicator)
            m_indicator->setHidden(true);
        redraw(nullptr);
        return;
    }
    // The chip becomes a sibling of the label, so the label's left and right serve it unchanged;
    // top and bottom are stretched to the radio's full height. A label from 40 to 100 in a radio
    // 30 high gives a chip of 40, 0, 100, 30.
    URect chip = label->getRect();
    chip.top = 0;
    chip.bottom = getHeight();
    const UString text = label->getAttribute(P::Text).toString();
    if (m_indicator) {
        m_indicator->setBounds(chip);
        m_indicator->relayout();
        // Hidden by a selection that found no label, it shows again.
        m_indicator->setHidden(false);
    } else if (chip.height() > smallestChip) {
        // At 6 px or less nothing is made and m_indicator stays null, so that a later selection
        // can still create the chip.
        auto* chipView = new UView(UString());
        chipView->setBounds(chip);
        chipView->setPosition(1);
        // The chip only shows the selection: clicks go to the label below.
        chipView->setPointerEvents(PointerNone);
        if (parent == this) {
            addChild(chipView);
        } else if (UFlowLayout* parentLayout = parent->getFlowLayout(UString())) {
            parentLayout->addItem(chipView);
        } else {
            parent->addChild(chipView);
        }
        m_indicator = chipView;
        UFlowLayout* layout = chipView->getFlowLayout(UString());
        if (!layout)
            return;
        if (chipType == 1) {
            chipView->setFill(chipFill);
            auto* chipText = new UText(text, getSelectedTextStyle());
            chipText->setFontBold(true);
            chipText->setTextAnchor(middle);
            pinToEdges(chipText, chipBottom);
            layout->addItem(chipText);
            auto* underline = new ULine(UString());
            underline->setPosition(1);
            underline->setLeft(0)->setToRight(0)->setToBottom(0)->setHeight(3);
            underline->setLineColor(underlineColor);
            layout->addItem(underline);
        } else {
            auto* background = new URectangle(UString());
            background->setRX(2);
            background->setRY(2);
            pinToEdges(background, chipBottom);
            layout->addItem(background);
            auto* chipText = new UText(text, getSelectedTextStyle());
            chipText->setTextColor(chipTextColor);
            chipText->setTextAnchor(middle);
            pinToEdges(chipText, chipBottom);
            layout->addItem(chipText);
            auto* pointer = new UImage(pointerPicture, UString());
            // The padding pushes the pointer under the chip's body: in a radio 30 high it starts
            // at 27, where the background ends.
            pointer->setPaddingTop(getHeight() - chipBottom);
            layout->placeItem(pointer, 1, 1);
            // The chip takes the pointer's colour, so that both read as one.
            background->setFill(static_cast<int32_t>(pointer->samplePixel(0)));
        }
    }
    if (m_indicator) {
        if (auto* chipText = dynamic_cast<UText*>(m_indicator->findChild("UText", false)))
            chipText->setText(text);
    }
}

int URadio::onItemClick(UShape* shape, void* data)
{
    return clickItem(shape->getAttribute(itemIdName).toString(), data);
}

int URadio::clickItem(const UString& id, void* data)
{
    // Handlers may delete the radio, so m_life is watched from here, and once it has expired no
    // member is touched. The closing click event needs no check because nothing of the radio is
    // used after it.
    const std::weak_ptr<char> life = m_life;
    if (id != m_value) {
        const int veto = fireEvent(beforeChangeEvent, data);
        if (life.expired())
            return 1;
        if (veto == 0) {
            // The value changes and is painted before itemclick, so a handler finds the new value
            // and a slow one does not hold back the picture. A veto skips these steps, and the
            // click event still follows.
            setValue(id);
            repaintNow();
            fireEvent(itemClickEvent, data);
            if (life.expired())
                return 1;
        }
    }
    fireEvent(clickEvent, data);
    return 1;
}

void URadio::onCreated()
{
    redraw(nullptr);
    if (m_items.empty())
        return;
    // Cleared before building, so that the first relayout does not make the same shapes again.
    // With an empty list the flag is left alone, and items added later are built by relayout.
    m_itemsChanged = false;
    buildItems();
    if (!m_value.isEmpty())
        selectItem(m_value);
}

void URadio::relayout()
{
    // Comes from placing or measuring the items: only the children are laid out, since a rebuild
    // here would delete the shapes being placed.
    if (m_busy) {
        UGroup::relayout();
        return;
    }
    m_widthCache = 0;
    if (m_itemsChanged) {
        m_itemsChanged = false;
        buildItems();
        // The rebuild made every picture unchecked and dropped the chip, so the selection is shown
        // again.
        if (!m_value.isEmpty())
            selectItem(m_value);
    }
    UGroup::relayout();
}
