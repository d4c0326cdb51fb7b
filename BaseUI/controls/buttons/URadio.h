#pragma once

#include "UGroup.h"

#include <memory>
#include <vector>

class UText;
class UView;

// One item of a radio group.
struct URadioItem {
    // The radio's value while the item is selected.
    UString id;
    UString text;
    // The label's width when above 0; 0 for its natural width; -1 (type 0)
    // starts a new line, so that such items stand one under the other.
    int32_t width = 0;
};

// A group of mutually exclusive items, each known by its id, in one of three
// forms chosen by the type given to the constructor:
// - 0: classic radio buttons, a picture ("radio_checked" or
//   "radio_unchecked") and a label per item;
// - 1: a strip of centred labels over a light grey base line; the selected
//   one is covered by a white chip with a bold copy of its label and a red
//   line under it;
// - 2: a strip whose selected label is covered by a coloured rounded chip with
//   a white copy of the label and a small pointer ("radio_tab_ind") below.
// Other types show nothing.
//
// A click on an item that is not selected raises "beforeradiochange" (the
// value is still the old id; a non-zero answer vetoes the change), then
// selects it and raises "itemclick"; every click on an item then raises
// "click". The events carry the data of the click that caused them.
//
// Item shapes are made when the radio is created, and made again at the next
// relayout after items were added or renamed; they carry "ItemID".
class URadio : public UGroup {
    U_DECLARE_CLASS(URadio)
public:
    // "ItemSpace" 10.
    explicit URadio(int32_t type = 0, const UString& styleName = UString());
    ~URadio() override;

    // The id of the selected item; empty when nothing was selected.
    UString getValue() override;
    // Selects the item of the id (none for an unknown id) without raising an
    // event.
    void setValue(const UString& id) override;
    // 30 high; as wide as the items need when laid out on as few lines as
    // 2048 px allow (or in the radio's own "Width"); 0 without item shapes.
    USize getNaturalSize() override;
    void onCreated() override;
    // Rebuilds the item shapes when items changed, then lays them out.
    void relayout() override;

    virtual bool setSelectedTextStyle(const UString& style);
    virtual UString getSelectedTextStyle();
    virtual bool setTextStyle(const UString& style);
    virtual UString getTextStyle();
    virtual bool setItemSpace(int32_t space);
    virtual int32_t getItemSpace();
    // Deletes the children and makes the item shapes of the type.
    virtual void buildItems();
    // Shows the item of the id as the selected one.
    virtual void selectItem(const UString& id);

    // Appends an item; the radio answers itself, so that calls chain.
    URadio* addItem(const UString& id, const UString& text, int32_t width = 0);
    // Removes the first item of the id; false for an unknown id. The value
    // stays as it was.
    bool removeItem(const UString& id);
    bool hasItem(const UString& id) const;
    // Renames the first item of the id; nothing for an unknown id.
    void setItemText(const UString& id, const UString& text);
    // The index of the selected item, -1 for none.
    int32_t getSelectedIndex();
    // Selects the item at the index; out of range, nothing is selected and the
    // value becomes "[none]".
    void setSelectedIndex(int32_t index);

    int32_t getType() const { return m_type; }
    int32_t getItemCount() const { return static_cast<int32_t>(m_items.size()); }
    const URadioItem* getItem(int32_t index) const;
    // The selection chip of types 1 and 2; null until a selection found its label.
    UView* getIndicator() const { return m_indicator; }

protected:
    // The "click" handler of every item shape.
    int onItemClick(UShape* shape, void* data);
    // A click on the item of the id, with the click's data (null from the
    // arrows of UNaviRadio).
    int clickItem(const UString& id, void* data);
    // A label of a tab strip (types 1 and 2) for the item.
    UText* makeTabLabel(const URadioItem& item);
    // Moves the chip over the label (making it in `parent` when there is none
    // and the chip would be more than 6 px high), or hides it without a label.
    void placeChip(UShape* label, UGroup* parent, int32_t chipType);

    std::vector<uptr<URadioItem>> m_items;
    int32_t m_type;
    // The natural width; 0 while not computed.
    int32_t m_widthCache = 0;
    UString m_value;
    // A child (of the radio, or of UNaviRadio's strip); null until a selection
    // found its label, and again after the item shapes were rebuilt.
    UView* m_indicator = nullptr;
    bool m_itemsChanged = false;
    // Gone with the radio: an event handler may delete the radio it was
    // called for.
    std::shared_ptr<char> m_life = std::make_shared<char>();
    // Set while the item shapes are made or measured: placing them asks the
    // radio for its size and may lay it out, which must then neither measure
    // nor make the shapes again.
    bool m_busy = false;
};
