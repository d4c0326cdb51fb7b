/*
 * Runs the help search page: Enter goes to the controller as "HelpSearch", and the answer comes
 * back as an event. The hit list and its controller are made with the first "searchHelp_OK" and
 * kept, so later searches only refill them. A failure leaves the list untouched and shows a box.
 */
#include "HelpView.h"

#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "HelpSearchResultController.h"
#include "HelpSearchResultView.h"
#include "MainController.h"
#include "MainWnd.h"
#include "UButton.h"
#include "UEdit.h"
#include "UFlowLayout.h"
#include "ULine.h"
#include "UNavigationView.h"

#include <vector>

U_IMPLEMENT_CLASS(HelpView, UControllerView)

namespace {

// Below the dialog layout's top margin, the 30 high search line and the line.
constexpr int32_t resultTop = 40 + 30 + 20 + 2 + 10;

} // namespace

HelpView::HelpView()
{
    setTitle(UString("Help"));
}

HelpView::~HelpView() = default;

void HelpView::onCreated()
{
    UControllerView::onCreated();
    // Going back from the help does not bring back the tab that was current.
    if (MainWnd* wnd = getMainWnd(); wnd && wnd->navigationView)
        wnd->navigationView->setNavigationCode(0);
    UFlowLayout* flow = getFlowLayout(UString("dialog"));

    auto* search = new UButton(UString("Search"));
    search->setID(UString("Search"));
    search->setDefault(true);
    search->setHeight(30);
    flow->placeItem(search, 2, 2);

    auto* edit = new UEdit();
    edit->setID(UString("searchText"));
    edit->setPlaceholder(UString("HelpSearchPrompt"));
    edit->setHistory(UString("help_search"),
                     AppContext::getInstance(true)->getUserTempPath(getUserFolderName()) + "/history");
    edit->setHeight(30);
    // The event's data points to the key code; without data it reads as 0, which is not Enter.
    edit->addEventHandler(UString("keydown"), [this](UShape*, void* data) {
        return onSearchKeyDown(data ? *static_cast<const int32_t*>(data) : 0) ? 1 : 0;
    });
    flow->addItem(edit);

    auto* line = new ULine();
    line->setLineColor(static_cast<int32_t>(0xFFD3D3D3));
    line->setHeight(2);
    flow->placeItem(line, 1, 0);
}

bool HelpView::onSearchKeyDown(int32_t keyCode)
{
    if (keyCode != 13)
        return false;
    if (UController* controller = getController(false))
        controller->onNotify(UString("HelpSearch"), UValue(int32_t {13}));
    return true;
}

int HelpView::onEvent(const UString& name, const UValue& value)
{
    if (name == "searchHelp_OK") {
        // The hits come as the address of the sender's vector; a value of another kind is ignored.
        auto* hits = static_cast<std::vector<uptr<HelpInfo>>*>(
            const_cast<void*>(value.kind() == UValue::Pointer ? value.toPointer() : nullptr));
        if (!hits)
            return 0;
        if (!m_resultView) {
            m_resultView = new HelpSearchResultView();
            auto* list = new HelpSearchResultController();
            // Articles open the way the help page itself was opened: in tabs.
            list->setShowHandler([this](uptr<UController>& child, const UString& viewName, int mode) {
                // The page's controller is asked for at each opening rather than captured, so a
                // missing one gives 0 instead of a stale pointer.
                UController* own = getController(false);
                return own ? own->showController(child, viewName, mode) : 0;
            });
            // The list owns its controller from here on, so the raw pointer needs no delete.
            m_resultView->setController(list, true);
            // The list takes the room below the search line.
            m_resultView->setPosition(1);
            // resultTop adds up to 102. It is a fixed sum, so a change to the heights set in
            // onCreated has to be made there too.
            m_resultView->setLeft(0)->setTop(resultTop)->setToRight(0)->setToBottom(0);
        }
        // Only the first time: the list needs its height before reloadPages works out the rows of
        // a page.
        if (!m_resultView->getParent()) {
            UFlowLayout* flow = getFlowLayout(UString("dialog"));
            flow->placeItem(m_resultView, 1, 0);
            flow->arrange();
        }
        // The hits are moved, not copied, and the old rows go inside setHits; reloadPages then
        // makes the new ones.
        m_resultView->setHits(std::move(*hits));
        m_resultView->reloadPages();
        return 0;
    }
    if (name == "searchHelp_Fail") {
        UString text = value.toString();
        if (text.isEmpty())
            text = UString("SearchFail");
        if (BaseUI* service = BaseUI::getInstance())
            service->showBox(text, BaseUI::BoxError, nullptr, getWindow());
    }
    return 0;
}
