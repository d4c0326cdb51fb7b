#include "AppBaseInfoView.h"

#include "App.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "MPTool.h"
#include "MarketApp.h"
#include "UButton.h"
#include "UController.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "ULocalization.h"
#include "UText.h"

U_IMPLEMENT_CLASS(AppBaseInfoView, UControllerView)

namespace {

constexpr int failedBit = 0x1;
constexpr int updateBit = 0x2;
constexpr int busyBits = 0xFF00;

constexpr int32_t greyFill = static_cast<int32_t>(0xFFD3D3D3);
constexpr int32_t greyStroke = static_cast<int32_t>(0xFFA9A9A9);
constexpr int32_t greenFill = static_cast<int32_t>(0xFF008000);

const UString actionFlag("ACTION_FLAG");
const UString separator(":  ");

UView* makeLine(const char* id, int32_t height)
{
    auto* line = new UView();
    line->setID(UString(id));
    line->setHeight(height);
    line->setWidth(600);
    return line;
}

UText* smallText(const UString& text, int32_t width = 0)
{
    auto* shape = new UText(text);
    shape->setFontSize(9);
    if (width > 0)
        shape->setWidth(width);
    return shape;
}

// The folder as a file address: every byte outside the unreserved set and "/"
// escaped, so that the opener gets one plain argument.
UString folderAddress(const UString& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (const char c : path.str()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '/' || byte == '-' || byte == '_' || byte == '.' || byte == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return UString(out);
}

} // namespace

AppBaseInfoView::AppBaseInfoView()
    : UControllerView(UString())
{
    // The icon and the info block side by side.
    setWidth(700)->setHeight(80);
}

AppBaseInfoView::~AppBaseInfoView()
{
    releaseApp();
    // A button the tab never took (a market app's header) is still ours.
    if (m_action && !m_actionPlaced)
        delete m_action;
}

void AppBaseInfoView::releaseApp()
{
    // A listener left on the app would reach whatever view lives at this
    // address later.
    if (m_app && m_listenerId != 0 && BaseUI::isObjectAlive(m_app, BaseUI::KindApp))
        m_app->removeListener(m_listenerId);
    m_app = nullptr;
    m_listenerId = 0;
}

void AppBaseInfoView::setApp(App* app)
{
    releaseApp();
    m_app = app;
    if (app) {
        m_listenerId = app->addListener(2, [this, app](UModel*, const UString& name) {
            if (!BaseUI::isObjectAlive(this, BaseUI::KindControllerView))
                return false;
            if (name == "MODEL-DESTROY") {
                if (m_app == app) {
                    m_app = nullptr;
                    m_listenerId = 0;
                }
                return true;
            }
            if (name == "Status" || name == "Icon")
                BaseUI::postIfAlive(
                    this, BaseUI::KindControllerView,
                    [this, app, name] {
                        if (m_app == app)
                            onModelChanged(app, name);
                    },
                    false);
            return true;
        });
    }
    updateActionButton();
}

void AppBaseInfoView::onModelChanged(UModel* model, const UString& name)
{
    UControllerView::onModelChanged(model, name);
    if (!m_app || model != m_app)
        return;
    if (name == "Status")
        updateActionButton();
    else if (name == "Icon" && m_icon)
        m_icon->setSrc(m_app->getIconPath(false));
}

void AppBaseInfoView::onCreated()
{
    UControllerView::onCreated();
    UFlowLayout* flow = getFlowLayout(UString("searchitem"));
    m_icon = new UImage(m_app ? m_app->getIconPath(false) : UString(), UString("app"));
    m_icon->setID(UString("appIcon"));
    m_icon->setWidth(72)->setHeight(72);
    flow->addItem(m_icon);
    buildLayout();
}

bool AppBaseInfoView::actionKeyFor(App* app, UString& key, bool& stateOnly)
{
    if (!app)
        return false;
    const int status = app->getStatus();
    const int operation = (status & busyBits) >> 8;
    const auto set = [&](const char* k, bool state) {
        key = UString(k);
        stateOnly = state;
        return true;
    };
    if (operation == 1)
        return set("Installing", true);
    if (status & failedBit)
        return set("SetupFail", true);
    if (operation != 0)
        return set("Added", true);
    const bool plugin = app->getCategory() == "Plugin";
    if (plugin)
        return app->isInstalled() ? set("Remove", false) : set("P_Add", false);
    if (app->getMarketApp()) {
        if (app->isInstalled() && AppManager::isUserApp(app->getId()))
            return set((status & updateBit) ? "Upgrade" : "Open", false);
        auto* market = dynamic_cast<MarketApp*>(app);
        if (market && market->getCanTry())
            return set("Trial", false);
        return false;
    }
    if (app->isInstalled())
        return set((status & updateBit) ? "Upgrade" : "Open", false);
    return set("P_Add", false);
}

UButton* AppBaseInfoView::takeActionButton()
{
    m_actionPlaced = m_action != nullptr;
    return m_action;
}

int AppBaseInfoView::actionFlagFor(const UString& key)
{
    if (key == "Open")
        return 1;
    if (key == "P_Add")
        return 2;
    if (key == "Upgrade")
        return 3;
    return 0;
}

UString AppBaseInfoView::categoryText(App* app)
{
    return ULocalization::tr(UString("Category")) + separator + ULocalization::tr(app->getCategory());
}

void AppBaseInfoView::updateActionButton()
{
    UString key;
    bool stateOnly = false;
    actionKeyFor(m_app, key, stateOnly);
    if (!m_action) {
        m_action = new UButton(UString(), UString());
        // The header's own flow, which its icon and lines join later.
        getFlowLayout(UString("searchitem"));
        m_action->addEventHandler(UString("click"), [this](UShape* button, void*) { return onActionClicked(button); });
    }
    m_action->setText(key);
    if (stateOnly) {
        m_action->setFill(greyFill);
        m_action->setStroke(greyStroke);
    } else {
        m_action->setFill(greenFill);
    }
    m_action->setAttribute(actionFlag, UValue(actionFlagFor(key)));
    m_action->setDisabled(stateOnly);
}

UGroup* AppBaseInfoView::buildLayout()
{
    auto* block = new UView();
    block->setWidth(600)->setHeight(72);
    addChild(block);
    UFlowLayout* blockFlow = block->getFlowLayout(UString("searchinfo"));
    auto* left = new UView();
    left->setID(UString("infoLeft"));
    left->setWidth(600)->setHeight(72);
    blockFlow->addItem(left);
    UFlowLayout* lines = left->getFlowLayout(UString());
    UView* line1 = makeLine("line1", 24);
    UView* line2 = makeLine("line2", 20);
    UView* line3 = makeLine("line3", 20);
    lines->addItem(line1);
    lines->placeItem(line2, 1, 0);
    lines->placeItem(line3, 1, 0);

    auto* name = new UText(m_app ? m_app->getLocalizedName() : UString(), UString("searchinfoname"));
    name->setID(UString("AppName"));
    line1->getFlowLayout(UString())->addItem(name);
    if (!m_app)
        return block;

    UFlowLayout* l2 = line2->getFlowLayout(UString());
    UFlowLayout* l3 = line3->getFlowLayout(UString());
    auto* market = m_app->getMarketApp() ? dynamic_cast<MarketApp*>(m_app) : nullptr;
    if (market) {
        l2->addItem(smallText(ULocalization::tr(UString("Vendor")) + market->getVendor()));
    } else {
        UString version = m_app->getProductVersion();
        if (version.isEmpty())
            version = m_app->getVersion();
        if (version.isEmpty())
            version = UString("1.0");
        l2->addItem(smallText(ULocalization::tr(UString("Version")) + separator + version));
    }

    UText* category = smallText(categoryText(m_app), 160);
    category->setID(UString("AppCategory"));
    if (m_app->getMarketApp()) {
        l3->addItem(category);
        return block;
    }
    if (line2->getChildCount() > 0)
        line2->getChild(0)->setWidth(160);
    l2->placeItem(smallText(UString("ID:  ") + m_app->getId(), 200), 2, 0);
    l3->addItem(category);
    const UString path = m_app->getPath();
    if (!path.isEmpty()) {
        UText* label = smallText(ULocalization::tr(UString("InstallDir")) + separator);
        label->setID(UString("AppInstallDir"));
        l3->placeItem(label, 2, 0);
        auto* link = new UText(path, UString("link"));
        link->setFontSize(9);
        link->setLinkTo(path);
        // The click opens the folder itself: a link's own opener takes only
        // web addresses.
        link->addEventHandler(UString("click"), [this](UShape* shape, void*) { return onFolderClicked(shape); });
        l3->placeItem(link, 2, 0);
    }
    return block;
}

void AppBaseInfoView::relayout()
{
    if (m_app) {
        if (auto* category = dynamic_cast<UText*>(findChild(UString("UText#AppCategory"), true)))
            category->setText(categoryText(m_app));
        if (auto* label = dynamic_cast<UText*>(findChild(UString("UText#AppInstallDir"), true)))
            label->setText(ULocalization::tr(UString("InstallDir")) + separator);
    }
    UControllerView::relayout();
}

int AppBaseInfoView::onFolderClicked(UShape* link)
{
    const UString folder = link ? link->getLinkTo() : UString();
    if (folder.isEmpty())
        return 1;
    MPTool::instance()->openFolder(folderAddress(folder));
    return 1;
}

int AppBaseInfoView::onActionClicked(UShape* button)
{
    if (!button || button->isDisabled())
        return 2;
    App* found = m_app ? AppManager::getInstance()->findApp(m_app->getId()) : nullptr;
    if (found && found->getCategory().toUpper() != "PLUGIN" && !AppManager::isUserApp(found->getId()))
        found = nullptr;
    const int flag = button->getAttribute(actionFlag).toInt();
    UController* controller = getController(true);
    if (flag == 1) {
        if (controller)
            controller->execAction(UString("AppOpen"));
        return 1;
    }
    if (flag == 3 && found && (found->getStatus() & updateBit)) {
        button->setFill(greyFill);
        button->setStroke(greyStroke);
        if (auto* shown = dynamic_cast<UButton*>(button))
            shown->setText(UString("Installing"));
        button->setDisabled(true);
        AppManager::getInstance()->asyncUpgradeApp(found->getId(), AppEventCallback());
        return 1;
    }
    updateActionButton();
    return 1;
}
