#pragma once

#include "URect.h"
#include "UStyleObject.h"

class UGroup;
class UShape;

// The placement strategy of one group: it computes a layout rectangle for each
// child and hands it to the child (UShape::setLayoutRect). The group owns its
// layout, calls arrange when it is re-laid out and reset when its children are
// removed; views add children through addItem when they want them placed.
//
// A plain ULayout leaves each child at its own geometry. Its settings are int
// properties, read theme-first for the layout's class and name (the name is
// its style name). Flow, row and cascade layouts derive from it.
class ULayout : public UStyleObject {
    U_DECLARE_CLASS(ULayout)
public:
    explicit ULayout(const UString& name = UString());
    ~ULayout() override;

    virtual bool setMarginLeft(int32_t value);
    virtual int32_t getMarginLeft();
    virtual bool setMarginRight(int32_t value);
    virtual int32_t getMarginRight();
    virtual bool setMarginTop(int32_t value);
    virtual int32_t getMarginTop();
    virtual bool setMarginBottom(int32_t value);
    virtual int32_t getMarginBottom();
    virtual bool setItemHeight(int32_t value);
    virtual int32_t getItemHeight();
    virtual bool setItemWidth(int32_t value);
    virtual int32_t getItemWidth();
    virtual bool setLineSpace(int32_t value);
    virtual int32_t getLineSpace();
    virtual bool setItemSpace(int32_t value);
    virtual int32_t getItemSpace();
    // addItem of every child in order.
    virtual void arrange();
    // Forgets placement state; nothing for a plain layout.
    virtual void reset();
    // The owner's client rectangle moved to the origin, less the margins.
    virtual URect getContentRect();
    // Adopts a shape without parent into the owner; a visible shape's layout
    // rectangle becomes its own calculated rectangle.
    virtual void addItem(UShape* shape);

    UGroup* getOwner() const { return m_owner; }
    // Set by the group that makes the layout.
    void setOwner(UGroup* owner) { m_owner = owner; }

    // The metrics are read again after any change of the layout's own
    // properties or style.
    void onAttributeChanged(const UString& name) override;
    bool clearAttributes() override;
    void setStyleEnabled(bool enabled) override;
    void setStyleState(int state) override;
    void setStyleName(const UString& name) override;

protected:
    UGroup* m_owner = nullptr;

private:
    // A layout reads its margins, sizes and spaces for every item it places:
    // they are kept, a bit per metric, until the layout's own properties or
    // style change.
    enum Metric {
        MetricMarginLeft,
        MetricMarginRight,
        MetricMarginTop,
        MetricMarginBottom,
        MetricItemHeight,
        MetricItemWidth,
        MetricLineSpace,
        MetricItemSpace,
        MetricCount,
    };
    int32_t metric(Metric slot, const UString& name);
    uint32_t m_metricsKnown = 0;
    int32_t m_metrics[MetricCount] = {};
};
