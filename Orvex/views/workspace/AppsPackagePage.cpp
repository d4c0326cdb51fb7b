#include "AppsPackagePage.h"

#include "BaseUI.h"
#include "MainTabManager.h"
#include "UButton.h"
#include "UCheckBox.h"
#include "UControllerView.h"
#include "UFlowLayout.h"
#include "ULine.h"
#include "UScrollView.h"
#include "UView.h"

namespace apps_package_page {

UView* build(UControllerView* view, const char* buttonText, const char* buttonId,
             const std::function<void(bool)>& selectAll, const std::function<void(UView* bar)>& addToBar)
{
    view->getLayout(true, UString("ULayout"));
    auto* scroll = new UScrollView();
    view->addChild(scroll);
    scroll->setLeft(0)->setToRight(0)->setTop(0)->setToBottom(53);

    auto* line = new ULine();
    line->setLineColor(static_cast<int32_t>(0xFFD3D3D3));
    view->addChild(line);
    line->setLeft(0)->setToRight(0)->setToBottom(50)->setHeight(3);

    auto* bar = new UView();
    view->addChild(bar);
    bar->setLeft(0)->setToRight(0)->setToBottom(0)->setHeight(50);
    UFlowLayout* flow = bar->getFlowLayout();
    flow->setMarginLeft(40);
    flow->setMarginRight(40);
    flow->setMarginTop(10);

    auto* all = new UCheckBox(UString("SelectAll"));
    all->addEventHandler(UString("itemclick"), [selectAll](UShape* shape, void*) {
        selectAll(shape->getValue() == "1");
        return 1;
    });
    flow->addItem(all);

    auto* button = new UButton(UString(buttonText));
    button->setID(UString(buttonId));
    button->setDefault(true);
    flow->placeItem(button, 2, 2);
    if (addToBar)
        addToBar(bar);

    auto* content = new UView();
    scroll->setContentView(content);
    return content;
}

void fillRows(UView* content, const std::vector<App*>& apps, const std::function<UView*(App*)>& makeRow,
              std::vector<UView*>& rows)
{
    rows.clear();
    if (!content)
        return;
    content->removeAllChildren(false);
    UFlowLayout* flow = content->getFlowLayout(UString("dialog"));
    for (App* app : apps) {
        UView* row = makeRow(app);
        flow->placeItem(row, 1, 0);
        rows.push_back(row);
        auto* separator = new ULine(UString("separator"));
        flow->placeItem(separator, 1, 0);
    }
    content->relayout();
}

const std::vector<App*>* appList(const void* pointer)
{
    return static_cast<const std::vector<App*>*>(pointer);
}

void closeTabLater(const UString& tabBarKey)
{
    const UString key = tabBarKey;
    BaseUI::post(
        [key] {
            if (MainTabManager* tabs = MainTabManager::getInstance())
                tabs->closeTab(key);
        },
        false);
}

UCheckBox* addRowBox(UView* row, const UString& text, int width, const std::function<void(bool)>& changed)
{
    auto* box = new UCheckBox(text);
    box->setWidth(width)->setHeight(26);
    box->addEventHandler(UString("itemclick"), [changed](UShape* shape, void*) {
        changed(shape->getValue() == "1");
        return 1;
    });
    row->getFlowLayout(UString("searchitem"))->placeItem(box, 0, 2);
    return box;
}

} // namespace apps_package_page
