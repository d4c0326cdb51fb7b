/*
 * Checks the address edit inside the test window and the address history on disk. The layout cases
 * give an edit plain red shapes as parts and compare the rectangles it assigns them with its text
 * area; further tests probe hit testing, a click landing on a part, and painted pixels. The
 * fixture owns the parts while the edit refers to them, so an edit has to be removed before its
 * parts are freed. The history test needs no window: it works in a folder of its own and checks
 * the stored form, the order and the limit.
 */
#include "UAddressEdit.h"

#include "ControlTestSupport.h"
#include "UAddressHistory.h"
#include "UtilFile.h"

#include <unistd.h>

#include <string>
#include <vector>

namespace {

using ui_test::ControlTest;

constexpr uint32_t red = 0xFFE60012u;

// A part: a plain shape of the size, red.
UShape* part(int width, int height)
{
    auto* shape = new UShape;
    shape->setWidth(width);
    // Zero leaves the height unset; the layout cases then expect the part to fill rows 1 to 29 of
    // a 30 px edit.
    if (height > 0)
        shape->setHeight(height);
    shape->setFill(static_cast<int32_t>(red));
    return shape;
}

class UAddressEditTest : public ControlTest {
protected:
    void TearDown() override
    {
        // The edit must go before the parts it points to; the base class finds the root already
        // empty when it clears it again.
        root->removeAllChildren(true);
        parts.clear();
        ControlTest::TearDown();
    }
    // An address edit over the bounds with the bar's left margin.
    UAddressEdit* addEdit(const URect& bounds, int marginLeft = 9, int marginRight = 0)
    {
        auto* edit = new UAddressEdit(UString(), "UAddressEdit");
        edit->setMarginLeft(marginLeft);
        edit->setMarginRight(marginRight);
        edit->setBounds(bounds);
        root->addChild(edit);
        return edit;
    }
    UShape* own(UShape* shape)
    {
        // The test keeps ownership, so the caller passes the same raw pointer to the edit and may
        // go on using it until the parts are cleared.
        parts.emplace_back(shape);
        return shape;
    }

    std::vector<uptr<UShape>> parts;
};

struct LayoutCase {
    const char* name;
    URect bounds;
    int marginRight;
    std::vector<std::pair<int, int>> left;     // width, height (0: none; -1 hidden)
    std::vector<std::pair<int, int>> right;
    std::vector<URect> placed;                 // left parts, then right parts
    // In the root's coordinates, whereas the parts are relative to the edit: with the edit at x 50
    // the part still starts at 9, but the text area starts at 50 + 33 = 83.
    URect textArea;
};

// Without parts the text starts at 18; a 14 px part moves that to 33, its width plus one pixel.
// Parts sit within rows 1 to 29, so a 16 px part gets 1 + (28 - 16) / 2 = 7 as its top and a 50 px
// part is cut to 28.
TEST_F(UAddressEditTest, PartsAndTheTextAreaAreLaidOutFromBothEnds)
{
    const LayoutCase cases[] = {
        {"one left part", URect(0, 0, 200, 30), 0, {{14, 0}}, {}, {URect(9, 1, 23, 29)}, URect(33, 0, 210, 30)},
        {"a part taller than the edit", URect(0, 0, 200, 30), 0, {{14, 50}}, {}, {URect(9, 1, 23, 29)},
         URect(33, 0, 210, 30)},
        {"a shorter part is centred", URect(0, 0, 200, 30), 0, {{14, 16}}, {}, {URect(9, 7, 23, 23)},
         URect(33, 0, 210, 30)},
        {"a hidden part moves nothing", URect(0, 0, 200, 30), 0, {{30, -1}, {14, 0}}, {},
         {URect(), URect(9, 1, 23, 29)}, URect(33, 0, 210, 30)},
        {"a right part", URect(0, 0, 200, 30), 0, {{14, 0}}, {{20, 20}}, {URect(9, 1, 23, 29), URect(179, 5, 199, 25)},
         URect(33, 0, 190, 30)},
        {"two right parts keep their order", URect(0, 0, 200, 30), 0, {}, {{20, 0}, {10, 0}},
         {URect(168, 1, 188, 29), URect(189, 1, 199, 29)}, URect(18, 0, 179, 30)},
        {"no parts, a right margin", URect(0, 0, 200, 30), 10, {}, {}, {}, URect(18, 0, 199, 30)},
        {"an edit further right", URect(50, 10, 250, 40), 0, {{14, 0}}, {}, {URect(9, 1, 23, 29)},
         URect(83, 10, 260, 40)},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        root->removeAllChildren(true);
        parts.clear();
        UAddressEdit* edit = addEdit(c.bounds, 9, c.marginRight);
        std::vector<UShape*> placed;
        for (const auto& [width, height] : c.left) {
            // The marker -1 becomes 0 here, so a hidden part has no height of its own and is told
            // apart by the flag alone.
            UShape* shape = own(part(width, std::max(height, 0)));
            shape->setHidden(height < 0);
            edit->addLeftPart(shape);
            placed.push_back(shape);
        }
        for (const auto& [width, height] : c.right) {
            UShape* shape = own(part(width, height));
            edit->addRightPart(shape);
            placed.push_back(shape);
        }
        // Expected rectangles are matched by index, so a hidden part still needs its entry, an
        // empty rectangle.
        for (size_t i = 0; i < placed.size(); ++i)
            EXPECT_EQ(placed[i]->getLayoutRect(), c.placed[i]) << i;
        EXPECT_EQ(edit->getTextArea(), c.textArea);
    }
}

// A part counted twice would push the text start by another 15 px, from 33 to 48.
TEST_F(UAddressEditTest, APartAddedTwiceIsKeptOnce)
{
    UAddressEdit* edit = addEdit(URect(0, 0, 200, 30));
    UShape* zoom = own(part(14, 0));
    edit->addLeftPart(zoom);
    edit->addLeftPart(zoom);
    EXPECT_EQ(edit->getTextArea(), URect(33, 0, 210, 30));
}

// For a 200 by 30 edit the client rectangle runs from 4,4 to 196,26 with both corners counted as
// hits, so x 3 and y 28 fall outside it.
TEST_F(UAddressEditTest, HitsReachThePartsInsideAndTheEditElsewhere)
{
    UAddressEdit* edit = addEdit(URect(0, 0, 200, 30));
    UShape* zoom = own(part(14, 0));
    edit->addLeftPart(zoom);
    struct Case {
        UPoint point;
        UShape* expected;
    };
    const Case cases[] = {
        {{15, 15}, zoom},
        {{100, 15}, edit},
        {{4, 4}, edit},         // the edge of the client rectangle is inside
        {{196, 26}, edit},
        {{3, 15}, nullptr},     // in the 4 px band around the client rectangle
        {{100, 28}, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(edit->hitTest(c.point), c.expected) << c.point.x << "," << c.point.y;
    // In this mode the full bounds count, so the corner that lies in the 4 px band now hits the
    // edit.
    edit->setPointerEvents(UShape::PointerBounds);
    EXPECT_EQ(edit->hitTest(UPoint {0, 0}), edit);
    // A click on the part goes to the part.
    int clicks = 0;
    zoom->addEventHandler("click", [&clicks](UShape*, void*) {
        ++clicks;
        return 1;
    });
    click(15, 15);
    EXPECT_EQ(clicks, 1);
}

TEST_F(UAddressEditTest, PaintsItsTextInTheTextAreaAndItsParts)
{
    UAddressEdit* edit = addEdit(URect(0, 0, 300, 30));
    edit->addLeftPart(own(part(14, 0)));
    edit->setText("WWWWWWWW");
    UMemDC& buffer = paint();
    EXPECT_EQ(buffer.getPixel(15, 15), red);
    // The text starts in the text area, after the part and the margins.
    int firstDark = -1;
    for (int x = 0; x < 300 && firstDark < 0; ++x) {
        for (int y = 5; y < 25; ++y) {
            // The test looks at the blue byte alone. The red part has 0x12 there and would pass as
            // dark, which is why columns up to 24 are left out.
            if ((buffer.getPixel(x, y) & 0xFF) < 0x40 && x > 24) {
                firstDark = x;
                break;
            }
        }
    }
    // This also fails when no dark pixel was found, because the result is then still -1.
    EXPECT_GE(firstDark, 33);
    EXPECT_LT(firstDark, 45);
    // The theme's disabled look belongs to "UEdit$UAddressEdit".
    EXPECT_EQ(edit->getClass()->getName(), UString("UEdit"));
    edit->setDisabled(true);
    // Painting again ends the life of the earlier buffer, so the reference taken above must not be
    // read after this.
    EXPECT_EQ(paint().getPixel(250, 15), 0xFFF7F9FBu);
}

struct KeptCase {
    const char* address;
    const char* kept;
};

TEST(UAddressHistoryTest, KeepsAddressesNewestFirstWithoutQueries)
{
    const KeptCase cases[] = {
        {"https://portal.example/app?ticket=SECRET", "https://portal.example/app"},
        {"  https://docs.example/page#part  ", "https://docs.example/page"},
        {"intranet.local", "intranet.local"},
        {"?only=query", ""},
    };
    for (const KeptCase& c : cases)
        EXPECT_EQ(UAddressHistory::keptForm(c.address), UString(c.kept)) << c.address;

    const char* sandbox = std::getenv("ORVEX_TEST_SANDBOX");
    // The process id keeps test processes running at the same time out of each other's folder.
    const UString folder = UString(sandbox ? sandbox : "/tmp") + "/address-" + std::to_string(getpid());
    Util::removeDirectory(folder);
    UAddressHistory history(folder);
    EXPECT_TRUE(history.load().empty());
    EXPECT_FALSE(history.add("   "));
    EXPECT_TRUE(history.add("https://a.example/?x=1"));
    EXPECT_TRUE(history.add("https://b.example/"));
    // The first address was stored without its query, so this is the same entry again: it moves to
    // the front instead of appearing twice.
    EXPECT_TRUE(history.add("https://a.example/"));
    EXPECT_EQ(history.load(), (std::vector<UString> {"https://a.example/", "https://b.example/"}));
    // Indexes run up to limit + 4. With a limit of 200 the newest is 204 and the oldest one kept
    // is 204 - 199 = 5; the two earlier addresses drop out as well.
    for (int i = 0; i < UAddressHistory::limit + 5; ++i)
        history.add(UString("https://site") + std::to_string(i) + ".example/");
    const std::vector<UString> all = history.load();
    // Stops the test on a wrong size, since front and back must not be called on an empty list.
    ASSERT_EQ(static_cast<int>(all.size()), UAddressHistory::limit);
    EXPECT_EQ(all.front(), UString("https://site204.example/"));
    EXPECT_EQ(all.back(), UString("https://site5.example/"));
    Util::removeDirectory(folder);
}

} // namespace
