#include "AppsPageView.h"

#include "App.h"
#include "AppManager.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "UShellHooks.h"
#include "UText.h"
#include "UController.h"

#include <algorithm>

U_IMPLEMENT_CLASS(AppsPageView, UDynaPageView)

namespace {

const UString tilePrefix("PV_");

} // namespace

AppsPageView::AppsPageView()
    : UDynaPageView(UString())
{
}

AppsPageView::~AppsPageView() = default;

void AppsPageView::setAppManager(AppManager* manager)
{
    m_manager = manager;
}

std::vector<UString> AppsPageView::listAppIds()
{
    std::vector<UString> ids;
    if (!m_manager)
        return ids;
    m_manager->forEachApp([&ids](App* app) {
        ids.push_back(app->getId());
        return true;
    });
    return ids;
}

void AppsPageView::reloadPages()
{
    m_appIds = listAppIds();
    UDynaPageView::reloadPages();
}

int32_t AppsPageView::findItem(const UString& id)
{
    const UString bare = id.startsWith(UString("PV")) ? id.substring(tilePrefix.length(), -1) : id;
    const auto it = std::find(m_appIds.begin(), m_appIds.end(), bare);
    return it == m_appIds.end() ? -1 : static_cast<int32_t>(it - m_appIds.begin());
}

void AppsPageView::addAppTile(const UString& appId)
{
    if (findItem(appId) >= 0)
        return;
    reloadPages();
}

uptr<UGroup> AppsPageView::createPage(int32_t)
{
    auto page = std::make_unique<UView>(UString());
    page->getFlowLayout(UString());
    return page;
}

uptr<UShape> AppsPageView::createItem(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(m_appIds.size()) || !m_manager)
        return nullptr;
    const UString id = m_appIds[static_cast<size_t>(index)];
    UString name, icon;
    m_manager->withApp(id, [&](App* app) {
        if (!app)
            return;
        name = app->getLocalizedName();
        icon = app->getIconPath(false);
        if (icon.isEmpty())
            icon = app->getIconName();
    });
    auto tile = std::make_unique<UView>(UString());
    tile->setID(tilePrefix + id);
    tile->setWidth(tileWidth);
    tile->setHeight(tileHeight);
    tile->setPointerEvents(1);
    tile->setCornerRadius(8);
    tile->setFill(static_cast<int32_t>(0xFFF4F6F8));
    auto* image = new UImage(icon);
    image->setAnchor(8);
    image->setLeft(31)->setTop(10);
    image->setWidth(48);
    image->setHeight(48);
    image->setPointerEvents(0);
    tile->addChild(image);
    auto* label = new UText(name);
    label->setLeft(0)->setTop(66);
    label->setWidth(tileWidth);
    label->setHeight(36);
    label->setTextAnchor(UString("middle"));
    label->setPointerEvents(0);
    tile->addChild(label);
    tile->addEventHandler(UString("click"), [id](UShape*, void*) {
        AppManager::getInstance()->asyncStartApp(id, UString(), 0, UString(), -1, nullptr);
        return 1;
    });
    tile->addEventHandler(UString("mousein"), [id](UShape*, void*) {
        if (UController* root = UShellHooks::getMainController())
            root->sendEvent(UString("hoverApp"), UValue(id));
        return 0;
    });
    return tile;
}

int32_t AppsPageView::getItemCount()
{
    return static_cast<int32_t>(m_appIds.size());
}

int32_t AppsPageView::countItemsPerPage(const URect& content)
{
    const int columns = std::max(1, content.width() / tileWidth);
    const int rows = std::max(1, content.height() / tileHeight);
    return columns * rows;
}

void requestCloseGroupView()
{
    if (UController* root = UShellHooks::getMainController())
        root->sendEvent(UString("closeGroupView"), UValue::null());
}
