#include "UStyleObject.h"

#include "UITestSupport.h"
#include "UJsonDocument.h"
#include "UThemeTable.h"
#include "UtilText.h"

namespace {

class UStyleObjectTest : public testing::Test {
protected:
    void SetUp() override { ui_test::useShippedTheme(); }

    // The "Fill" an object answers, as the colour parser reads it.
    static int fillOf(UStyleObject& object) { return Util::parseColor(object.getAttribute("Fill").toString()); }
};

// Lookups by class, "$" style name and state, against the shipped table. The
// object's own "Fill" is blue, so "own" means the theme had nothing.
struct LookupCase {
    const char* styleClass;
    const char* styleName;
    int state;
    const char* expectedFill;
};

const LookupCase lookupCases[] = {
    {"UButton", "", 0, "white"},
    {"UButton", "", 1, "##ffe60012"},
    {"UButton", "", 2, "##ffe60012"},
    {"UButton", "", 3, "#FFFF5630"},
    // No "UButton_disable": disable falls back to the plain entry only.
    {"UButton", "", 4, "white"},
    {"UButton", "minor", 0, "#FFECEFF1"},
    {"UButton", "minor", 1, "##ffbdbdbd"},
    // No press or active entry for "minor": both fall back to its hover entry.
    {"UButton", "minor", 2, "##ffbdbdbd"},
    {"UButton", "minor", 3, "##ffbdbdbd"},
    {"UButton", "minor", 4, "#FFDFE1E6"},
    // A state outside 0..4 skips to the highest valid state that has an entry.
    {"UButton", "", 7, "#FFFF5630"},
    // Keys compare without regard to case, as the JSON reader compares them.
    {"ubutton", "MINOR", 4, "#FFDFE1E6"},
    // Styling off reads only the object's own properties.
    {"UButton", "", -1, "own"},
    {"UNoSuchClass", "", 1, "own"},
    {"UButton", "nosuchstyle", 0, "own"},
};

TEST_F(UStyleObjectTest, LookupByClassStyleNameAndStateWithFallBacks)
{
    for (const LookupCase& c : lookupCases) {
        UStyleObject object(UString(), c.styleClass);
        object.setAttribute("Fill", UValue("blue"));
        if (*c.styleName)
            object.setStyleName(c.styleName);
        object.setStyleState(c.state);
        const std::string expected = std::string(c.expectedFill) == "own" ? "blue" : c.expectedFill;
        EXPECT_EQ(fillOf(object), Util::parseColor(expected.c_str()))
            << c.styleClass << "$" << c.styleName << " state " << c.state;
    }
}

TEST_F(UStyleObjectTest, WithoutStyleNameStylingStaysOffUntilSwitchedOn)
{
    UStyleObject object(UString(), "UButton");
    object.setAttribute("Fill", UValue("blue"));
    EXPECT_EQ(object.getStyleState(), UStyleObject::StyleOff);
    EXPECT_EQ(fillOf(object), Util::parseColor("blue"));
    object.setStyleEnabled(true);
    EXPECT_EQ(fillOf(object), Util::parseColor("white"));
    object.setStyleEnabled(false);
    EXPECT_EQ(fillOf(object), Util::parseColor("blue"));
}

TEST_F(UStyleObjectTest, ConstructorStyleNameSwitchesStylingOn)
{
    UStyleObject object("minor", "UButton");
    EXPECT_EQ(object.getStyleState(), UStyleObject::StateNormal);
    EXPECT_EQ(fillOf(object), Util::parseColor("#FFECEFF1"));
}

TEST_F(UStyleObjectTest, ThemeValueMissingFallsToOwnPropertyThenDefault)
{
    UStyleObject object("minor", "UButton");
    // The "minor_disable" entry has no "CornerRadius"; the plain one has.
    object.setStyleState(UStyleObject::StateDisable);
    EXPECT_EQ(object.getAttribute("CornerRadius", UValue(99)).toInt(), 99);
    object.setAttribute("CornerRadius", UValue(7));
    EXPECT_EQ(object.getAttribute("CornerRadius").toInt(), 7);
    object.setStyleState(UStyleObject::StateNormal);
    EXPECT_EQ(object.getAttribute("CornerRadius").toInt(), 3);
}

// A styled object reads many names nobody set (on every shape a view builds):
// a read answers the default and leaves the table as it was.
TEST_F(UStyleObjectTest, ReadingANameTheObjectDoesNotHoldAddsNoEntry)
{
    for (const char* styleName : {"", "minor"}) {
        UStyleObject object(styleName, "UButton");
        object.setAttribute("Fill", UValue("blue"));
        EXPECT_EQ(object.getAttribute("NoSuchName", UValue(5)).toInt(), 5) << styleName;
        object.getAttribute("Fill");
        const std::vector<UString> names = object.getAttributeNames();
        ASSERT_EQ(names.size(), 1u) << styleName;
        EXPECT_EQ(names[0], UString("Fill")) << styleName;
    }
}

TEST_F(UStyleObjectTest, StyleClassChangeWaitsForTheNextStyleNameChange)
{
    UStyleObject object("minor", "UButton");
    EXPECT_EQ(fillOf(object), Util::parseColor("#FFECEFF1"));
    object.setStyleClass("UView");
    EXPECT_EQ(object.getStyleClass(), UString("UView"));
    EXPECT_EQ(fillOf(object), Util::parseColor("#FFECEFF1"));
    object.setStyleName("toolbarbutton");
    EXPECT_EQ(object.getAttribute("Fill").toString(), UString("none"));
}

TEST_F(UStyleObjectTest, StyleClassDefaultsToTheClassRecordName)
{
    UStyleObject object;
    EXPECT_EQ(object.getStyleClass(), UString("UStyleObject"));
}

TEST_F(UStyleObjectTest, SetActiveOnlyActsOnAChange)
{
    UStyleObject object("minor", "UButton");
    object.setActive(true);
    EXPECT_TRUE(object.isActive());
    object.setStyleState(UStyleObject::StateHover);
    object.setActive(true);    // already active: the state stays
    EXPECT_EQ(object.getStyleState(), UStyleObject::StateHover);
    object.setActive(false);
    EXPECT_FALSE(object.isActive());
    EXPECT_EQ(object.getStyleState(), UStyleObject::StateNormal);
}

TEST_F(UStyleObjectTest, FontObjectOfTheThemeReachesTheObjectAsAnItem)
{
    UStyleObject window(UString(), "UWnd");
    window.setStyleEnabled(true);
    EXPECT_EQ(window.getAttribute("CaptionHeight").toInt(), 41);
    const UValue font = window.getAttribute("CaptionFont");
    ASSERT_EQ(font.kind(), UValue::Pointer);
    auto* item = static_cast<UJsonObject*>(static_cast<UJsonItem*>(font.toPointer()));
    EXPECT_EQ(item->get("Size").toInt(), 11);
    EXPECT_TRUE(item->get("Bold").toBool());
}

TEST(UThemeTable, MembersThatAreNotObjectsAreNoEntriesAndFirstCaseVariantWins)
{
    uptr<UJsonDocument> document = UJsonDocument::create();
    ASSERT_TRUE(document->parse(
        R"({"A": {"Fill": "red", "fill": "blue", "Gone": null}, "B": 5, "a": {"Fill": "green"}, "C": [1]})"));
    UThemeTable table(*document->getRootObject());
    EXPECT_EQ(table.size(), 1);
    const UThemeEntry* entry = table.findEntry("a");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->find("FILL"), nullptr);
    EXPECT_EQ(entry->find("FILL")->toString(), UString("red"));
    EXPECT_EQ(entry->find("Gone"), nullptr);
    EXPECT_EQ(table.findEntry("B"), nullptr);
    EXPECT_EQ(table.findEntry("C"), nullptr);
}

// The five state entries of a key, found once and answered again for the key
// in any letter case; a state without an entry is null.
TEST(UThemeTable, StateEntriesOfAKeyAreItsSuffixedEntries)
{
    uptr<UJsonDocument> document = UJsonDocument::create();
    ASSERT_TRUE(document->parse(R"({"K$s": {"Fill": "red"}, "K$s_press": {"Fill": "blue"},
                                    "K$s_disable": {"Fill": "grey"}, "K": {"Fill": "green"}})"));
    UThemeTable table(*document->getRootObject());
    const UThemeTable::StateEntries entries = table.findStateEntries("K$s");
    const UThemeTable::StateEntries expected = {table.findEntry("K$s"), nullptr, table.findEntry("K$s_press"), nullptr,
                                                table.findEntry("K$s_disable")};
    EXPECT_EQ(entries, expected);
    EXPECT_NE(entries[0], nullptr);
    EXPECT_EQ(table.findStateEntries("k$S"), expected);
    const UThemeTable::StateEntries plain = table.findStateEntries("K");
    EXPECT_EQ(plain[0], table.findEntry("K"));
    EXPECT_EQ(plain[2], nullptr);
    EXPECT_EQ(table.findStateEntries("none"), UThemeTable::StateEntries {});
}

TEST(UThemeTable, ShippedTableHasItsEntries)
{
    ui_test::useShippedTheme();
    const UThemeTable* table = BaseUI::getInstance()->getThemeTable();
    EXPECT_EQ(table->size(), 158);
    const UThemeEntry* bar = table->findEntry("UProgressBar$bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->find("RX")->toInt(), 4);
    // A disabled app icon (an import row that cannot be ticked) is dimmed.
    const UThemeEntry* disabledIcon = table->findEntry("UImage$app_disable");
    ASSERT_NE(disabledIcon, nullptr);
    EXPECT_NE(table->findEntry("UImage$closebox_press"), nullptr);
    // The detail tab's header button sets only its text colour over the header's fill.
    EXPECT_NE(table->findEntry("UButton$detailaction"), nullptr);
    EXPECT_NE(table->findEntry("UEdit$UAddressEdit_disable"), nullptr);
    EXPECT_NE(table->findEntry("UImage$tab_reload_disable"), nullptr);
}

} // namespace
