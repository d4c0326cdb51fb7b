#include "LoginView.h"

#include "BaseUI.h"
#include "UButton.h"
#include "UCheckBox.h"
#include "UController.h"
#include "UEdit.h"
#include "UFlowLayout.h"
#include "UModel.h"
#include "UText.h"

U_IMPLEMENT_CLASS(LoginView, LoginFormView)

namespace {

constexpr int32_t formLabelWidth = 100;
constexpr int32_t linkWidth = 140;

} // namespace

LoginView::LoginView()
{
    setTitle(UString("Login"));
    setWidth(540)->setHeight(280);
}

LoginView::~LoginView() = default;

void LoginView::onCreated()
{
    UControllerView::onCreated();
    UFlowLayout* flow = getFlowLayout(UString("dialog"));
    const auto clickRunsAction = [this](UShape* shape) {
        shape->setCursorID(1);
        // The action of the shape's ID, the focus given to the window first.
        shape->addEventHandler(UString("click"),
                               [this](UShape* clicked, void* data) { return onButtonClick(clicked, data) ? 1 : 0; });
    };
    const auto link = [&](const char* key) {
        auto* text = makeLabel(UString(key), linkWidth);
        text->setStyleName(UString("link"));
        text->setID(UString(key));
        text->setTextAnchor(UString("start"));
        text->setPaddingLeft(20);
        clickRunsAction(text);
        return text;
    };

    flow->addItem(makeLabel(UString("Uid_c"), formLabelWidth));
    flow->addItem(makeEdit(UString("userName")));
    flow->addItem(link("Register"));

    flow->placeItem(makeLabel(UString("Password_c"), formLabelWidth), 1, 0);
    UEdit* password = makeEdit(UString("password"));
    password->setPasswordMode(true);
    password->addEventHandler(UString("keydown"),
                              [this](UShape* shape, void* data) { return onPasswordKeyDown(shape, data); });
    flow->addItem(password);
    flow->addItem(link("ForgetPassword"));

    auto* remember = new UCheckBox(UString("RememberUid"));
    remember->setID(UString("rememberUser"));
    remember->setWidth(240);
    remember->setPaddingLeft(108);
    flow->placeItem(remember, 1, 0);
    auto* automatic = new UCheckBox(UString("AutoLogin"));
    automatic->setID(UString("autoLogin"));
    automatic->setWidth(120);
    flow->addItem(automatic);

    auto* quick = new UButton(UString("DynamicLogin"), UString("minor"));
    quick->setID(UString("DynamicLogin"));
    quick->setWidth(160);
    quick->setPaddingTop(10);
    quick->setPaddingLeft(60);
    clickRunsAction(quick);
    flow->placeItem(quick, 1, 0);
    auto* qrCode = new UButton(UString("QRCodeLogin"), UString("minor"));
    qrCode->setID(UString("QRCodeLogin"));
    qrCode->setWidth(100);
    qrCode->setPaddingTop(10);
    clickRunsAction(qrCode);
    flow->addItem(qrCode);
    // No handler of its own: the view's wiring makes its click run "Login".
    auto* login = new UButton(UString("Login"));
    login->setID(UString("Login"));
    login->setWidth(160);
    login->setDefault(true);
    login->setPaddingTop(10);
    login->setPaddingRight(60);
    login->setCursorID(1);
    flow->addItem(login);
}

int LoginView::onPasswordKeyDown(UShape*, void* data)
{
    if (!data || *static_cast<int*>(data) != 13)
        return 0;
    // Run after the edit's own handling of the key: the typed password is in
    // the model by then.
    BaseUI::postIfAlive(
        this, BaseUI::KindControllerView,
        [this] {
            if (UController* controller = getController(true))
                controller->execAction(UString("Login"));
        },
        false);
    return 1;
}

void LoginView::relayout()
{
    if (UShape* remember = findChild(UString("#rememberUser"), false)) {
        remember->setPaddingLeft(108);
        remember->setWidth(240);
    }
    if (UShape* automatic = findChild(UString("#autoLogin"), false))
        automatic->setWidth(120);
    LoginFormView::relayout();
}

void LoginView::onActivated()
{
    BaseUI::postIfAlive(
        this, BaseUI::KindControllerView,
        [this] {
            UShape* user = findChild(UString("#userName"), true);
            UShape* password = findChild(UString("#password"), true);
            UShape* focused = user && user->getValue().isEmpty() ? user : password;
            if (focused)
                focused->setFocus();
        },
        false);
}

void LoginView::onModelChanged(UModel* model, const UString& name)
{
    if (name != "password" || !model || !model->getAttribute(name, UValue(UString())).toString().isEmpty())
        return;
    UShape* password = findChild(UString("#password"), true);
    if (password && !password->isEditing() && !password->getValue().isEmpty())
        password->setValue(UString());
}
