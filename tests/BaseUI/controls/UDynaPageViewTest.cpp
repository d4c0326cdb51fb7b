// On-demand page views: pages made when asked for, filled only when shown,
// items kept and moved when the pages flow again, and freed with the view.
#include "UITestSupport.h"

#include "UDynaPageView.h"
#include "UFlowLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using ui_test::FakeWnd;

// A plain shape as an item (not a view), counting the items alive.
class Item : public UShape {
public:
    Item(int index, int* alive)
        : m_alive(alive)
    {
        ++*m_alive;
        setID(UString::format("PV_item%d", index));
        setWidth(50);
        setHeight(50);
    }
    ~Item() override { --*m_alive; }

private:
    int* m_alive;
};

class GridPages : public UDynaPageView {
public:
    uptr<UGroup> createPage(int32_t index) override
    {
        pagesMade.push_back(index);
        auto page = std::make_unique<UView>();
        page->getFlowLayout(UString());
        return page;
    }
    uptr<UShape> createItem(int32_t index) override
    {
        asked.push_back(index);
        if (index >= items)
            return nullptr;
        return std::make_unique<Item>(index, alive);
    }
    int32_t getItemCount() override { return items; }
    int32_t countItemsPerPage(const URect& content) override
    {
        contents.push_back(content);
        return perPage;
    }

    int items = 0;
    int perPage = 10;
    // The test's count of items alive: it outlives the view.
    int* alive = nullptr;
    std::vector<int> asked;
    std::vector<int> pagesMade;
    std::vector<URect> contents;
};

class UDynaPageViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        ui_test::useShippedTheme();
        root = wnd.getRootGroup();
        root->setBounds(URect(0, 0, 600, 400));
        view = new GridPages;
        view->alive = &alive;
    }
    void TearDown() override
    {
        if (view && !view->getParent())
            delete view;
    }
    // Sized in the window: the first layout counts the pages.
    void show()
    {
        root->addChild(view);
        view->setBounds(URect(0, 0, 600, 400));
    }
    std::vector<int> itemsOn(int page)
    {
        std::vector<int> out;
        auto* group = dynamic_cast<UGroup*>(view->getPage(page));
        for (int i = 0; group && i < group->getChildCount(); ++i) {
            const std::string id = group->getChild(i)->getID().str();
            out.push_back(std::stoi(id.substr(7)));
        }
        return out;
    }
    static std::vector<int> range(int from, int to)
    {
        std::vector<int> out;
        for (int i = from; i < to; ++i)
            out.push_back(i);
        return out;
    }

    int alive = 0;
    FakeWnd wnd;
    UGroup* root = nullptr;
    GridPages* view = nullptr;
};

TEST_F(UDynaPageViewTest, NoItemsMakeOneEmptyPageWithoutDots)
{
    show();
    EXPECT_EQ(view->getPageCount(), 1);
    ASSERT_NE(view->getPage(0), nullptr);
    EXPECT_TRUE(itemsOn(0).empty());
    EXPECT_EQ(view->getIndicator(), nullptr);
    // The content rectangle is the page's client area less its flow margins.
    ASSERT_FALSE(view->contents.empty());
    EXPECT_EQ(view->contents.back(), URect(0, 0, 600, 400));
}

TEST_F(UDynaPageViewTest, OnlyTheShownPageIsMadeAndFilled)
{
    view->items = 25;
    show();
    EXPECT_EQ(view->getPageCount(), 3);
    EXPECT_EQ(view->pagesMade, std::vector<int> {0});
    EXPECT_EQ(view->asked, range(0, 10));
    EXPECT_EQ(itemsOn(0), range(0, 10));
    EXPECT_EQ(view->getIndicator()->getChildCount(), 3);

    view->asked.clear();
    ASSERT_TRUE(view->setCurrentPage(2));
    // The last page asks for a whole page; the hook answers null past the end.
    EXPECT_EQ(view->asked, range(20, 30));
    EXPECT_EQ(itemsOn(2), range(20, 25));
    EXPECT_EQ(view->pagesMade, (std::vector<int> {0, 2}));
    EXPECT_EQ(view->getCachedItem(22)->getPageNumber(), 2);
    EXPECT_EQ(view->getPage(2)->getPageNumber(), 2);
    // Items of a page never shown are not found.
    EXPECT_EQ(view->findItem("item22"), 22);
    EXPECT_EQ(view->findItem("item15"), -1);
    EXPECT_EQ(alive, 15);

    // Going back to a valid page makes nothing new.
    view->asked.clear();
    ASSERT_TRUE(view->setCurrentPage(0));
    EXPECT_TRUE(view->asked.empty());
    EXPECT_EQ(view->getPage(-1), nullptr);
    EXPECT_EQ(view->getPage(3), nullptr);
}

TEST_F(UDynaPageViewTest, FewerThanTwoPerPageCountAsOne)
{
    view->items = 3;
    for (int perPage : {0, 1}) {
        SCOPED_TRACE(perPage);
        view->perPage = perPage;
        view->reloadPages();
        show();
        EXPECT_EQ(view->getItemsPerPage(), 1);
        EXPECT_EQ(view->getPageCount(), 3);
    }
}

TEST_F(UDynaPageViewTest, AResizeMovesTheSameItemsOntoTheNewPages)
{
    view->items = 25;
    show();
    view->setCurrentPage(2);
    std::vector<UShape*> before;
    for (int k : {0, 5, 9, 20, 24})
        before.push_back(view->getCachedItem(k));

    // Thirteen fit now: two pages; the current one is clamped to the last.
    view->perPage = 13;
    view->asked.clear();
    view->setBounds(URect(0, 0, 700, 400));
    EXPECT_EQ(view->getPageCount(), 2);
    EXPECT_EQ(view->getCurrentIndex(), 1);
    EXPECT_EQ(itemsOn(1), range(13, 25));
    // Only items never made before are asked for.
    EXPECT_EQ(view->asked, (std::vector<int> {13, 14, 15, 16, 17, 18, 19, 25}));
    EXPECT_EQ(view->getIndicator()->getChildCount(), 2);
    EXPECT_TRUE(view->getPage(0)->isHidden());
    EXPECT_FALSE(view->getPage(0)->getAttribute(UDynaPageView::pageValidName).toBool());

    // Every item made is alive and in the cache, whatever page it was on; the
    // old page 2 gave its items up without deleting them.
    EXPECT_EQ(alive, view->getCachedItemCount());
    EXPECT_EQ(view->getCachedItem(20), before[3]);
    EXPECT_EQ(view->getCachedItem(24), before[4]);
    EXPECT_EQ(view->getCachedItem(20)->getPageNumber(), 1);

    view->setCurrentPage(0);
    EXPECT_EQ(itemsOn(0), range(0, 13));
    EXPECT_EQ(view->getCachedItem(0), before[0]);
    EXPECT_EQ(view->getCachedItem(9), before[2]);
    EXPECT_EQ(alive, 25);
}

TEST_F(UDynaPageViewTest, ReloadMakesEveryItemAnewOnTheSamePages)
{
    view->items = 25;
    show();
    view->setCurrentPage(1);
    UShape* page = view->getPage(1);
    UShape* old = view->getCachedItem(12);
    view->asked.clear();
    view->reloadPages();
    EXPECT_EQ(view->getPage(1), page);
    EXPECT_EQ(view->asked, range(10, 20));
    EXPECT_NE(view->getCachedItem(12), old);
    // The items of the other page went: only the shown page's are alive.
    EXPECT_EQ(alive, 10);
    EXPECT_EQ(view->pagesMade, (std::vector<int> {0, 1}));
    EXPECT_TRUE(UShape::isRedrawEnabled());
}

TEST_F(UDynaPageViewTest, ItemsGoWithTheView)
{
    view->items = 25;
    show();
    view->setCurrentPage(1);
    EXPECT_EQ(alive, 20);
    view->clearItems();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(view->getCachedItemCount(), 0);
    // A rebuild fills every page made so far.
    view->rebuildPages();
    EXPECT_EQ(alive, 20);
    EXPECT_EQ(itemsOn(0), range(0, 10));
    EXPECT_EQ(itemsOn(1), range(10, 20));
    // The view takes its items along.
    view->deleteLater(0);
    view = nullptr;
    EXPECT_EQ(alive, 0);
}

} // namespace
