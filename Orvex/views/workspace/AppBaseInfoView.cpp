/*
 * Fills the info card of one app: it takes the block that the base class builds and adds category,
 * ID and install folder to its second and third lines. Apart from the block it keeps an action
 * button whose text, colours and flag follow the app's state. updateActionButton makes and
 * restyles that button, and takeActionButton hands it to the caller that places it, which also
 * ends this view's duty to delete it. The category and the folder label carry IDs, so relayout can
 * find and translate them again.
 */
#include "AppBaseInfoView.h"

#include "App.h"
#include "MPTool.h"
#include "UButton.h"
#include "UFlowLayout.h"
#include "ULocalization.h"
#include "UText.h"

namespace {

constexpr int32_t greyFill = static_cast<int32_t>(0xFFD3D3D3);
constexpr int32_t greyStroke = static_cast<int32_t>(0xFFA9A9A9);
constexpr int32_t greenFill = static_cast<int32_t>(0xFF008000);

const UString separator(":  ");

UText* smallText(const UString& text, int32_t width = 0)
{
    auto* shape = new UText(text, UString());
    shape->setFontSize(9);
    if (width > 0)
        shape->setWidth(width);
    return shape;
}

UFlowLayout* lineFlow(UGroup* block, const char* id)
{
    auto* line = dynamic_cast<UGroup*>(block->findChild(UString(id), true));
    return line ? line->getFlowLayout() : nullptr;
}

} // namespace

AppBaseInfoView::AppBaseInfoView()
    : AppInfoView(UString())
{
    // Room for the three info lines inside the card's margins.
    setHeight(86);
}

AppBaseInfoView::~AppBaseInfoView()
{
    // A button that was never taken has no other owner.
    if (m_actionShape && !m_actionPlaced) {
        delete m_actionShape;
        m_actionShape = nullptr;
    }
}

UButton* AppBaseInfoView::getActionButton() const
{
    return dynamic_cast<UButton*>(m_actionShape);
}

UButton* AppBaseInfoView::takeActionButton()
{
    // From here on this view no longer deletes the button, yet m_actionShape still points at it
    // for later updates, so it must live as long as updateActionButton is called.
    m_actionPlaced = m_actionShape != nullptr;
    return getActionButton();
}

int AppBaseInfoView::actionFlagFor(const UString& key)
{
    if (key == "Open")
        return FlagOpen;
    if (key == "P_Add")
        return FlagAdd;
    if (key == "Upgrade")
        return FlagUpgrade;
    return FlagNone;
}

UString AppBaseInfoView::categoryText(App* app)
{
    return ULocalization::tr(UString("Category")) + separator + ULocalization::tr(app->getCategory());
}

UString AppBaseInfoView::folderAddress(const UString& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (const char c : path.str()) {
        // Unsigned, or a byte above 0x7F could turn negative and index outside the hex table.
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

void AppBaseInfoView::updateActionButton()
{
    UString key;
    bool stateOnly = false;
    actionKeyFor(m_app, key, stateOnly);
    if (!m_actionShape) {
        // The button's theme entry gives its stroke and text only, so that the
        // fill set here shows: a button's class entry would paint over it.
        auto* button = new UButton(UString(), UString("detailaction"));
        getLayout(true, UString("ULayout"));
        button->addEventHandler(UString("click"),
                                [this](UShape* shape, void* data) { return onActionClicked(shape, data); });
        m_actionShape = button;
    }
    setActionText(m_actionShape, key);
    // A key that only tells a state gives a grey, disabled button; the others give a green one
    // that takes clicks.
    if (stateOnly) {
        m_actionShape->setFill(greyFill);
        m_actionShape->setStroke(greyStroke);
    } else {
        m_actionShape->setFill(greenFill);
        // The grey stroke of an earlier state gives way to the theme's.
        m_actionShape->removeAttribute(UString("Stroke"));
    }
    m_actionShape->setAttribute(UString("ACTION_FLAG"), UValue(actionFlagFor(key)));
    m_actionShape->setDisabled(stateOnly);
}

UGroup* AppBaseInfoView::buildLayout(int, bool)
{
    UGroup* block = AppInfoView::buildLayout(0, false);
    if (!block || !m_app)
        return block;
    UFlowLayout* l2 = lineFlow(block, "#line2");
    UFlowLayout* l3 = lineFlow(block, "#line3");
    if (!l2 || !l3)
        return block;

    UText* category = smallText(categoryText(m_app), 160);
    category->setID(UString("AppCategory"));
    // A market app shows neither ID nor folder: the category is all that is added for it.
    if (m_app->getMarketApp()) {
        l3->addItem(category);
        return block;
    }
    // The first text gets the same 160 as the category below it, so that the second items of both
    // lines start in one column.
    UGroup* line2 = l2->getOwner();
    if (line2 && line2->getChildCount() > 0)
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

// The texts are translated again before the base pass, so that it works with their new lengths.
// The folder label is missing for a market app or an empty path, hence the test on each search.
void AppBaseInfoView::relayout()
{
    if (m_app) {
        if (auto* category = dynamic_cast<UText*>(findChild(UString("UText#AppCategory"), true)))
            category->setText(categoryText(m_app));
        if (auto* label = dynamic_cast<UText*>(findChild(UString("UText#AppInstallDir"), true)))
            label->setText(ULocalization::tr(UString("InstallDir")) + separator);
    }
    AppInfoView::relayout();
}

int AppBaseInfoView::onFolderClicked(UShape* link)
{
    // The link holds the plain path; it becomes an encoded address only for the call that opens
    // it.
    const UString folder = link ? link->getLinkTo() : UString();
    if (!folder.isEmpty())
        MPTool::instance()->openFolder(folderAddress(folder));
    return 1;
}
