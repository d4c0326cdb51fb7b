/*
 * Builds the strip's controls once in onCreated and afterwards only shows, hides, enables or fills
 * them. Clicks become small JSON requests sent through MainTabManager to the browser of the
 * current page, while load state and address are read back from the page's entry. updateLoadState
 * ties the bar to a page by storing its key, and syncAddress and the Enter key then work with that
 * key. Until the controls exist, the update methods change none of them.
 */
#include "FloatBarView.h"

#include "AppContext.h"
#include "BaseUI.h"
#include "MainController.h"
#include "MainTabManager.h"
#include "MainWnd.h"
#include "PageEntry.h"
#include "ServerInvoker.h"
#include "TabbarView.h"
#include "UAddressEdit.h"
#include "UImage.h"
#include "ULayout.h"
#include "UPainter.h"
#include "USpace.h"
#include "tabParams.h"

U_IMPLEMENT_CLASS(FloatBarView, UView)

namespace {

constexpr int backBit = 0x2;
constexpr int forwardBit = 0x4;
constexpr int reloadBit = 0x8;
constexpr int addressBit = 0x10;
constexpr int readOnlyBit = 0x200;
constexpr int disabledBit = 0x40000000;
constexpr int enterKey = 13;

USpace* space(int width)
{
    auto* shape = new USpace();
    shape->setWidth(width);
    return shape;
}

UImage* button(const char* image, const char* style, const char* id, int width, int height)
{
    auto* shape = new UImage(UString(image), UString(style));
    shape->setID(UString(id));
    shape->setPointerEvents(UShape::PointerSelf);
    shape->setWidth(width)->setHeight(height);
    return shape;
}

} // namespace

FloatBarView::FloatBarView()
    : UView(UString())
{
}

FloatBarView::~FloatBarView() = default;

void FloatBarView::paintBackground(UPainter& painter)
{
    const URect rect = getRect();
    painter.drawLine(rect.left, rect.bottom - 1, rect.right, rect.bottom - 1, 0xFFD3D3D3u, 1);
}

void FloatBarView::onCreated()
{
    UView::onCreated();
    URect rect = getClientRect();
    rect.bottom = rect.top + 40;
    setLayoutRect(rect);
    ULayout* row = getLayout(true, UString("HBoxLayout"), UString("slide"));
    // The row adds no gaps of its own, so a new control needs a space() before it. With everything
    // visible the back button starts at 10, forward at 10 + 14 + 10 = 34 and reload at 58.
    row->setItemSpace(0);
    row->setMarginLeft(0);
    row->setMarginRight(0);

    backButton = button("gotoback", "tab_gotoback", "goback", 14, 40);
    backButton->setAnchor(0);
    backButton->addEventHandler(UString("click"), [this](UShape*, void*) {
        postNavigate("goback");
        return 1;
    });
    row->addItem(space(10));
    row->addItem(backButton);

    forwardButton = button("forward", "tab_forward", "goforward", 14, 13);
    forwardButton->addEventHandler(UString("click"), [this](UShape*, void*) {
        postNavigate("goforward");
        return 1;
    });
    row->addItem(space(10));
    row->addItem(forwardButton);

    reloadButton = button("tab_close", "", "reloadstop", 14, 14);
    reloadButton->addEventHandler(UString("click"), [this](UShape*, void*) { return sendNavigate(); });
    row->addItem(space(10));
    row->addItem(reloadButton);

    addressEdit = new UAddressEdit(UString(), UString("UAddressEdit"));
    addressEdit->setID(UString("urladdressedit"));
    addressEdit->setMinWidth(200);
    addressEdit->setMaxWidth(-1);
    addressEdit->setHeight(27);
    addressEdit->setMarginLeft(9);
    addressEdit->setPlaceholder(UString("NavigateFieldPrompt"));
    // The user's own addresses complete what is typed.
    AppContext* context = AppContext::getInstance(true);
    addressEdit->setAddressHistory(context->getUserPath(ServerInvoker::getInstance()->getUserFolderName()));
    addressEdit->addEventHandler(UString("keydown"), [this](UShape*, void* data) { return onAddressKeyDown(data); });
    row->addItem(space(10));
    row->addItem(addressEdit);
    row->addItem(space(16));

    auto* zoom = new UImage(UString("zoom"));
    zoom->setWidth(14)->setHeight(14);
    zoom->setAnchor(8);
    addressEdit->addLeftPart(zoom);
    addressEdit->layoutContent();

    spacer = new USpace();
    spacer->setWidth(0);
    row->addItem(spacer);
    updateButtons();
}

void FloatBarView::relayout()
{
    const URect client = getClientRect();
    setWidth(client.width());
    setHeight(client.height());
    setLeft(0);
    setTop(0);
    setToRight(0);
    UView::relayout();
}

// Applies the flag bits to the controls. 543 is 512 + 31: the bits 2, 4, 8 and 16 within 31 show
// the three buttons and the field, and 512 (0x200) disables the field. 31 alone shows the same
// controls with a field that can be edited. Call it again after changing flags, since nothing here
// watches them.
void FloatBarView::updateButtons()
{
    if (!backButton)
        return;
    const bool disabled = (flags & disabledBit) != 0;
    backButton->setHidden(!(flags & backBit));
    forwardButton->setHidden(!(flags & forwardBit));
    reloadButton->setHidden(!(flags & reloadBit));
    addressEdit->setHidden(!(flags & addressBit));
    // The spacer is visible exactly when the field is hidden, so one of the two remains in the
    // row.
    spacer->setHidden((flags & addressBit) != 0);
    backButton->setDisabled(disabled);
    forwardButton->setDisabled(disabled);
    reloadButton->setDisabled(disabled);
    addressEdit->setDisabled((flags & readOnlyBit) != 0 || disabled);
}

// Returns false when there is no tab manager, no current page or no channel that takes the
// message. The type goes into the JSON text as it stands, so pass only plain words without quotes.
// The window handle is written in hex: 4660 becomes "0x1234".
bool FloatBarView::postNavigate(const char* type)
{
    MainTabManager* tabs = MainTabManager::getInstance();
    std::shared_ptr<PageEntry> entry = tabs ? tabs->currentPage() : nullptr;
    if (!entry)
        return false;
    const UString text = UString::format("{\"identifier\":\"navigate\",\"type\":\"%s\", \"hwnd\":\"0x%x\"}", type,
                                         static_cast<unsigned>(entry->pageWindow));
    return tabs->postToBrowser(entry->getIpcName(), text);
}

// Reads the load state at the moment of the click, not from the picture on the button. Without a
// current page the old value of loading stays, but postNavigate then sends nothing.
int FloatBarView::sendNavigate()
{
    MainTabManager* tabs = MainTabManager::getInstance();
    if (std::shared_ptr<PageEntry> entry = tabs ? tabs->currentPage() : nullptr)
        loading = entry->loading != 0;
    postNavigate(loading ? "stop" : "reload");
    return 1;
}

void FloatBarView::updateLoadState()
{
    MainTabManager* tabs = MainTabManager::getInstance();
    std::shared_ptr<PageEntry> entry;
    // An empty key means the bar is not tied to a page yet: it takes the current one and keeps its
    // key below, so later updates follow that page even after another tab becomes current.
    if (tabs)
        entry = pageKey.isEmpty() ? tabs->currentPage() : tabs->findPage(pageKey);
    // These values hold when no entry is found: the bar then looks as if a page were loading, with
    // back and forward disabled.
    bool isLoading = true;
    bool backDisabled = true;
    bool forwardDisabled = true;
    if (entry) {
        pageKey = entry->key;
        isLoading = entry->loading != 0;
        backDisabled = entry->canGoBack == 0;
        forwardDisabled = entry->canGoForward == 0;
    }
    // Tested only after the key is stored, so an early call still ties the bar to its page.
    if (!backButton)
        return;
    backButton->setDisabled(backDisabled);
    forwardButton->setDisabled(forwardDisabled);
    if (isLoading) {
        reloadButton->setStyleName(UString());
        reloadButton->setSrc(UString("tab_close"));
    } else {
        reloadButton->setStyleName(UString("tab_reload"));
        reloadButton->setSrc(UString("reload"));
    }
    relayout();
}

void FloatBarView::syncAddress(const UString& key, const tabParams* params)
{
    if (!(flags & addressBit) || !addressEdit)
        return;
    // An empty key stands for the bar's own page. A key of another page is ignored, so a
    // background tab cannot overwrite the address shown.
    if (!key.isEmpty() && key != pageKey)
        return;
    MainTabManager* tabs = MainTabManager::getInstance();
    // The entry wins over the request, and with neither the field keeps its text. Both go through
    // shownText, so the field may differ from the address the entry holds.
    if (std::shared_ptr<PageEntry> entry = tabs ? tabs->findPage(pageKey) : nullptr)
        addressEdit->setText(MainTabManager::shownText(entry->address));
    else if (params)
        addressEdit->setText(MainTabManager::shownText(params->url));
}

// The event data points to the key code as an int. Enter gives 1, even without a main window to
// take the text; other keys and missing data give 0.
int FloatBarView::onAddressKeyDown(void* data)
{
    if (!data || *static_cast<int*>(data) != enterKey)
        return 0;
    const UString text = addressEdit ? addressEdit->getText() : UString();
    if (MainWnd* wnd = getMainWnd())
        wnd->openAddressInput(pageKey, text);
    return 1;
}
