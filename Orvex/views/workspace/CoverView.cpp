/*
 * Fills the cover with a single translucent picture and turns a click on it into an event for the
 * main controller.
 */
#include "CoverView.h"

#include "UController.h"
#include "UImage.h"
#include "UShellHooks.h"

U_IMPLEMENT_CLASS(CoverView, UView)

CoverView::CoverView()
    : UView(UString())
{
}

void CoverView::onCreated()
{
    UView::onCreated();
    auto* picture = new UImage(UString("cover.jpg"), UString());
    picture->setLeft(0)->setTop(0);
    picture->setToRight(0);
    picture->setToBottom(0);
    // Stretched over the whole cover.
    picture->setAnchor(2);
    picture->setAlpha(pictureAlpha);
    picture->addEventHandler(UString("click"), [](UShape*, void*) {
        // Looked up at each click, so a click while no main controller exists sends nothing.
        if (UController* main = UShellHooks::getMainController())
            main->sendEvent(UString("closeGroupView"), UValue::null());
        return 1;
    });
    addChild(picture);
}
