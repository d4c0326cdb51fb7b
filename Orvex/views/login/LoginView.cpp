/*
 * Builds the login page at fixed coordinates inside one white panel and keeps that panel centred
 * in the client area. onCreated makes the panel and its controls; relayout then moves only the
 * panel, so the controls keep their bounds relative to it. The page holds no login logic of its
 * own: the password field's key handler hands over to the controller by running the action
 * "Login".
 */
#include "LoginView.h"

#include "BaseUI.h"
#include "UButton.h"
#include "UCheckBox.h"
#include "UController.h"
#include "UEdit.h"
#include "UText.h"

#include <algorithm>

U_IMPLEMENT_CLASS(LoginView, UControllerView)

namespace {

constexpr int32_t margin = 40;
constexpr int32_t fieldHeight = 34;

} // namespace

LoginView::LoginView()
    : UControllerView(UString())
{
    setTitle(UString("Login"));
    setFill(static_cast<int32_t>(0xFFF4F5F7u));
}

LoginView::~LoginView() = default;

void LoginView::onCreated()
{
    UControllerView::onCreated();
    m_panel = new UView();
    m_panel->setFill(static_cast<int32_t>(0xFFFFFFFFu));
    m_panel->setStroke(static_cast<int32_t>(0xFFD3D3D3u));
    m_panel->setCornerRadius(4);
    m_panel->setPosition(1);
    m_panel->setWidth(panelWidth)->setHeight(panelHeight);
    addChild(m_panel);

    // The room between the two margins, 540 - 2 * 40 = 460, so full-width controls run from x = 40
    // to x = 500.
    const int32_t width = panelWidth - 2 * margin;
    auto* title = new UText(UString("LoginTitle"));
    title->setFontSize(16);
    title->setFontBold(true);
    title->setBounds(URect(margin, 24, margin + width, 56));
    m_panel->addChild(title);

    auto* user = new UEdit();
    user->setID(UString("userName"));
    user->setPlaceholder(UString("UserNameHint"));
    user->setBounds(URect(margin, 72, margin + width, 72 + fieldHeight));
    m_panel->addChild(user);

    auto* password = new UEdit();
    password->setID(UString("password"));
    password->setPasswordMode(true);
    password->setPlaceholder(UString("PasswordHint"));
    password->setBounds(URect(margin, 118, margin + width, 118 + fieldHeight));
    m_panel->addChild(password);
    // Enter in the password field signs in, once the field's text is in the model.
    password->addEventHandler(UString("keydown"), [this](UShape*, void*) {
        // The action is posted instead of run inside the key handler, so the handler returns
        // first. The view is passed along because the callback uses this and must not run once the
        // page is gone.
        BaseUI::postIfAlive(this, BaseUI::KindControllerView, [this] {
            if (UController* controller = getController(true))
                controller->execAction(UString("Login"));
        }, false);
        return 1;
    });

    auto* remember = new UCheckBox(UString("RememberUser"));
    remember->setID(UString("rememberUser"));
    remember->setBounds(URect(margin, 164, margin + 200, 194));
    m_panel->addChild(remember);
    auto* automatic = new UCheckBox(UString("AutoLogin"));
    automatic->setID(UString("autoLogin"));
    automatic->setBounds(URect(margin + 220, 164, margin + width, 194));
    m_panel->addChild(automatic);

    // The other ways in beside the sign-in button.
    auto* quick = new UButton(UString("DynamicLogin"), UString("minor"));
    quick->setID(UString("DynamicLogin"));
    quick->setCursorID(1);
    quick->setBounds(URect(margin, 212, margin + 130, 212 + 40));
    m_panel->addChild(quick);
    auto* qrCode = new UButton(UString("QRCodeLogin"), UString("minor"));
    qrCode->setID(UString("QRCodeLogin"));
    qrCode->setCursorID(1);
    qrCode->setBounds(URect(margin + 140, 212, margin + 270, 212 + 40));
    m_panel->addChild(qrCode);
    auto* button = new UButton(UString("LoginButton"));
    button->setID(UString("Login"));
    button->setDefault(true);
    // Takes what the two 130 wide buttons and the gaps of 10 leave: x = 320 to x = 500, 180 wide.
    button->setBounds(URect(margin + 280, 212, margin + width, 212 + 40));
    m_panel->addChild(button);
}

void LoginView::relayout()
{
    // m_panel is null until onCreated has run, hence the two checks in this method.
    if (m_panel) {
        const URect client = getClientRect();
        // Half of the spare room goes to the left: a client width of 1000 gives (1000 - 540) / 2 =
        // 230. A width of 400 would give -70; the clamp to 0 keeps the panel's left and top edges
        // in view.
        const int32_t left = std::max(0, (client.width() - panelWidth) / 2);
        const int32_t top = std::max(0, (client.height() - panelHeight) / 2);
        m_panel->setLeft(left)->setTop(top);
    }
    UControllerView::relayout();
    if (!m_panel)
        return;
    // An open edit's field lies over the window, not in the panel: it is moved
    // along with the panel.
    for (int32_t i = 0; i < m_panel->getChildCount(); ++i) {
        UShape* child = m_panel->getChild(i);
        if (child->isEditing())
            child->setLayoutRect(child->getLayoutRect());
    }
}
