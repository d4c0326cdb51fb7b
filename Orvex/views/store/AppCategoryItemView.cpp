#include "AppCategoryItemView.h"

#include "App.h"
#include "MarketApp.h"
#include "UFlowLayout.h"
#include "UText.h"

namespace {

const UString flagName("ACTION_FLAG");

MarketApp* marketOf(App* app)
{
    return app && app->getMarketApp() ? dynamic_cast<MarketApp*>(app) : nullptr;
}

} // namespace

AppCategoryItemView::AppCategoryItemView()
    : AppInfoView(UString())
{
}

AppCategoryItemView::~AppCategoryItemView() = default;

UShape* AppCategoryItemView::makeTag(const UString& text, const char* id)
{
    auto* tag = new UText(text, UString());
    tag->setID(UString(id));
    tag->setFontSize(8);
    tag->setTextAnchor(UString("middle"));
    tag->setTextColor(static_cast<int32_t>(0xFFFFFFFF));
    return tag;
}

void AppCategoryItemView::updateActionButton()
{
    App* app = m_app;
    if (!app)
        return;
    if (app->getMarketApp() && !m_purchaseShape) {
        UShape* purchase = makeTag(UString("Purchase"), "purchase");
        purchase->setFill(purchaseFill);
        setActionText(purchase, UString("Purchase"));
        purchase->addEventHandler("click",
                                  [this](UShape* shape, void* data) { return onPurchaseClicked(shape, data); });
        m_purchaseShape = purchase;
    }
    MarketApp* market = marketOf(app);
    if (app->getMarketApp() && !(market && market->getCanTry()))
        return;

    UShape* tag = m_actionShape;
    const bool made = !tag;
    if (made)
        tag = makeTag(UString(), "actionbutton");
    UString key;
    bool stateOnly = false;
    actionKeyFor(app, key, stateOnly);
    setActionText(tag, key);
    if (stateOnly) {
        tag->setFill(stateOnlyFill);
    } else {
        // A grey of an earlier state (or of a click) gives way to the style's.
        tag->removeAttribute(UString("Fill"));
        tag->setStyleName(UString("searchitem"));
        tag->repaintNow();
    }
    tag->setDisabled(stateOnly);
    if (made) {
        m_actionShape = tag;
        tag->addEventHandler("click", [this](UShape* shape, void* data) { return onActionClicked(shape, data); });
    }
    tag->setAttribute(flagName, UValue(flagForKey(key)));
}

UGroup* AppCategoryItemView::buildLayout(int, bool)
{
    UGroup* block = AppInfoView::buildLayout(2, true);
    if (!block)
        return nullptr;
    auto* infoRight = dynamic_cast<UGroup*>(block->findChild(UString("#infoRight"), true));
    if (!infoRight)
        return block;
    UFlowLayout* flow = infoRight->getFlowLayout();
    if (m_app && m_app->getMarketApp() && m_purchaseShape) {
        m_purchaseShape->setPosition(1);
        m_purchaseShape->setToRight(tagRight);
        flow->placeItem(m_purchaseShape, 2, 2);
    }
    if (m_actionShape) {
        m_actionShape->setTop(tagTop);
        m_actionShape->setPosition(1);
        m_actionShape->setToRight(tagRight);
        flow->placeItem(m_actionShape, 2, 2);
    }
    // Built inside the rectangle the page's flow gave the card, each group
    // placed inside its parent's: the relayout that would follow the card's
    // first placement and first paint only repeats every step. A rectangle
    // other than this one still lays the card out again.
    takeLayoutAsDone();
    return block;
}

void AppCategoryItemView::finishProgress(bool ok)
{
    AppInfoView::finishProgress(ok);
    if (ok && m_actionShape)
        m_actionShape->setFill(finishedFill);
}
