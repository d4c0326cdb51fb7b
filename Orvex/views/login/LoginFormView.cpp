/*
 * Gives the login forms a common look and the parts to build them from. The makers only create and
 * size a label or an edit; the caller has to put it into a layout. Both get the same rowHeight, so
 * a label's centred text lines up with the edit beside it.
 */
#include "LoginFormView.h"

#include "BaseUI.h"
#include "UController.h"
#include "UEdit.h"
#include "UText.h"

U_IMPLEMENT_ABSTRACT_CLASS(LoginFormView, UControllerView)

LoginFormView::LoginFormView()
    : UControllerView(UString())
{
    // Square: a rounded background would be a child, which the flow would place.
    setFill(static_cast<int32_t>(0xFFFFFFFFu));
    setStroke(static_cast<int32_t>(0xFFD3D3D3u));
}

LoginFormView::~LoginFormView() = default;

UText* LoginFormView::makeLabel(const UString& key, int32_t width)
{
    auto* label = new UText(key);
    // A width of 0 or less leaves the label at its own width.
    if (width > 0)
        label->setWidth(width);
    label->setHeight(rowHeight);
    label->setTextAnchor(UString("end"));
    label->setLineAnchor(UString("middle"));
    return label;
}

UEdit* LoginFormView::makeEdit(const UString& id, int32_t width)
{
    auto* edit = new UEdit();
    edit->setID(id);
    edit->setWidth(width)->setHeight(rowHeight);
    return edit;
}

void LoginFormView::runOnEnter(UEdit* edit, const UString& action)
{
    edit->addEventHandler(UString("keydown"), [this, action](UShape*, void*) {
        // Posted for this view, so the action is dropped if the view is gone by then.
        BaseUI::postIfAlive(
            this, BaseUI::KindControllerView,
            [this, action] {
                if (UController* controller = getController(true))
                    controller->execAction(action);
            },
            false);
        return 1;
    });
}
