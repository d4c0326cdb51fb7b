#include "UText.h"

#include "AppContext.h"
#include "ULocalization.h"
#include "UResourceStore.h"

#include "UFontAliases.h"
#include "UITestSupport.h"
#include "UGroup.h"
#include "UNativeEdit.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <functional>
#include <string>

using ui_test::Canvas;
using ui_test::FakeWnd;

namespace {

constexpr uint32_t white = 0xFFFFFFFFu;
constexpr uint32_t black = 0xFF000000u;
constexpr uint32_t grey = 0xFF808080u;

// The text of the theme's default face, measured with the face the shipped
// aliases give it.
class UTextTest : public testing::Test {
protected:
    void SetUp() override { ui_test::useShippedTheme(); }
};

// An editable text, as the edit control of the controls is.
class EditableText : public UText {
public:
    explicit EditableText(const UString& text)
        : UText(text)
    {
        m_editable = true;
    }
};

// Pixels of two canvases of the same size compared; the number that differ.
int differingPixels(const Canvas& a, const Canvas& b, int width, int height)
{
    int differ = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            differ += a.at(x, y) != b.at(x, y) ? 1 : 0;
    }
    return differ;
}

int inkedPixels(const Canvas& canvas, int width, int height)
{
    int inked = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            inked += canvas.at(x, y) != white ? 1 : 0;
    }
    return inked;
}

TEST_F(UTextTest, WindowsFacesFallBackToTheShippedCjkFace)
{
    ASSERT_TRUE(UFontAliases::install());
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* asked = pango_font_description_from_string("Microsoft YaHei 10");
    PangoFont* font = pango_font_map_load_font(map, context, asked);
    ASSERT_NE(font, nullptr);
    PangoFontDescription* got = pango_font_describe(font);
    EXPECT_STREQ(pango_font_description_get_family(got), "Noto Sans CJK SC");
    pango_font_description_free(got);
    pango_font_description_free(asked);
    g_object_unref(font);
    g_object_unref(context);
}

// Latin text is measured with its own glyphs; a text with any ideograph or
// line break is measured as if each narrow character were an ideograph.
TEST_F(UTextTest, MeasuresLatinByItsGlyphsAndMixedTextAsIdeographs)
{
    const auto measure = [](const char* text) { return UText(text).measureText(2048); };
    const USize latin = measure("Hello");
    const USize ideographs = measure("\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87"
                                     "\xe4\xb8\xad\xe6\x96\x87");    // 8 ideographs
    const USize mixed = measure("Hello \xe4\xb8\xad\xe6\x96\x87");    // 5 letters, a space, 2 ideographs
    const USize twoLines = measure("a\nb");
    const USize oneIdeograph = measure("\xe4\xb8\xad");

    // The pinned face: 10 points at 96 dots per inch, ideographs one em wide.
    EXPECT_EQ(latin, (USize {34, 21}));
    EXPECT_EQ(ideographs, (USize {105, 21}));
    EXPECT_EQ(mixed, ideographs);
    EXPECT_LT(latin.width, measure("\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad").width);
    // The line feed stays: two lines of one ideograph.
    EXPECT_EQ(twoLines.width, oneIdeograph.width);
    EXPECT_EQ(twoLines.height, 2 * oneIdeograph.height - 1);
}

TEST_F(UTextTest, NaturalSizeWrapsWithinTheMaximumWidthAndIsAtLeast30High)
{
    UText label("Hello");
    EXPECT_EQ(label.getNaturalSize(), (USize {34, 30}));

    UText paragraph("one two three four five six seven eight nine ten");
    paragraph.setAutoWrap(true);
    const USize wide = paragraph.getNaturalSize();
    paragraph.setMaxWidth(80);
    const USize narrow = paragraph.getNaturalSize();
    EXPECT_LE(narrow.width, 81);
    EXPECT_GT(narrow.height, 3 * wide.height);

    // Without wrapping the line is trimmed to the width.
    UText line("one two three four five six seven eight nine ten");
    line.setMaxWidth(80);
    EXPECT_EQ(line.getNaturalSize().width, 81);
}

// A line that does not fit ends with an ellipsis after its last whole word
// (right-aligned with "end"); an editable text is cut, not trimmed.
TEST_F(UTextTest, OverflowingLineEndsWithAnEllipsisAfterAWholeWord)
{
    const URect bounds(0, 0, 120, 30);
    const char* const text = "alpha beta gamma delta";
    struct Case {
        bool editable;
        const char* shown;
        bool ellipsis;
    };
    const Case cases[] = {
        {false, "alpha beta\xe2\x80\xa6", false},
        {true, text, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Canvas painted(140, 40);
        uptr<UText> shape = c.editable ? uptr<UText>(new EditableText(text)) : std::make_unique<UText>(text);
        shape->setBounds(bounds);
        shape->setTextAnchor("end");
        shape->setFontFamily("DejaVu Sans");
        shape->paint(painted.painter);

        Canvas expected(140, 40);
        UTextFormat format;
        format.alignment = UTextFormat::Far;
        format.lineAlignment = UTextFormat::Center;
        format.wrap = false;
        format.ellipsis = c.ellipsis;
        expected.painter.drawText(c.shown, UFont("DejaVu Sans", 10), black, URectF::fromRect(bounds), format);
        EXPECT_EQ(differingPixels(painted, expected, 140, 40), 0);
        EXPECT_GT(inkedPixels(painted, 140, 40), 50);
        // Nothing is drawn outside the rectangle.
        for (int y = 0; y < 40; ++y)
            EXPECT_EQ(painted.at(125, y), white);
    }
}

// Chinese text has a break between any two ideographs: the ellipsis follows
// the last one that fits.
TEST_F(UTextTest, ChineseLineIsTrimmedAfterTheLastIdeographThatFits)
{
    const char* const text = "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87";
    const URect bounds(0, 0, 60, 30);
    Canvas painted(80, 40);
    UText shape(text);
    shape.setBounds(bounds);
    shape.paint(painted.painter);

    Canvas expected(80, 40);
    UTextFormat format;
    format.lineAlignment = UTextFormat::Center;
    format.wrap = false;
    // Four ideographs (54 pixels) would leave no room for the ellipsis.
    expected.painter.drawText("\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe2\x80\xa6", UFont("Microsoft YaHei", 10),
                              black, URectF::fromRect(bounds), format);
    EXPECT_EQ(differingPixels(painted, expected, 80, 40), 0);
}

TEST_F(UTextTest, PasswordModeDrawsOneStarPerCharacter)
{
    const URect bounds(0, 0, 150, 30);
    Canvas painted(160, 40);
    UText shape("h\xc3\xa9llo");    // five characters, one of two bytes
    shape.setBounds(bounds);
    shape.setPasswordMode(true);
    shape.paint(painted.painter);

    Canvas expected(160, 40);
    UTextFormat format;
    format.lineAlignment = UTextFormat::Center;
    format.wrap = false;
    expected.painter.drawText("*****", UFont("Microsoft YaHei", 10), black, URectF::fromRect(bounds), format);
    EXPECT_EQ(differingPixels(painted, expected, 160, 40), 0);
    EXPECT_GT(inkedPixels(painted, 160, 40), 10);
}

// A full block centred in the shape shows the text colour: black, grey when
// disabled, or the colour set.
TEST_F(UTextTest, DrawsInItsColourGreyWhenDisabledCentredByTheAnchors)
{
    struct Case {
        int32_t color;
        bool disabled;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, false, black},
        {0, true, grey},
        {int32_t(0xFF0000FFu), false, 0xFF0000FFu},
    };
    for (const Case& c : cases) {
        Canvas canvas(200, 100);
        UText shape("\xe2\x96\x88");    // U+2588 full block
        shape.setBounds(URect(0, 0, 200, 100));
        shape.setFontFamily("DejaVu Sans");
        shape.setFontSize(30);
        shape.setTextAnchor("middle");
        shape.setTextColor(c.color);
        shape.setDisabled(c.disabled);
        shape.paint(canvas.painter);
        EXPECT_EQ(canvas.at(100, 50), c.expected);
        EXPECT_EQ(canvas.at(10, 50), white);
        EXPECT_EQ(canvas.at(190, 50), white);
    }
}

// What a text paints is kept between paints; any change of a property shows
// at the next one.
TEST_F(UTextTest, RepaintShowsTheChangedTextColourAndBounds)
{
    UText shape("\xe2\x96\x88");
    shape.setBounds(URect(0, 0, 100, 60));
    shape.setFontFamily("DejaVu Sans");
    shape.setFontSize(20);
    shape.setTextAnchor("middle");
    Canvas first(200, 100);
    shape.paint(first.painter);
    EXPECT_EQ(first.at(50, 30), black);

    shape.setTextColor(int32_t(0xFF00FF00u));
    shape.setBounds(URect(100, 0, 200, 60));
    Canvas second(200, 100);
    shape.paint(second.painter);
    EXPECT_EQ(second.at(50, 30), white);
    EXPECT_EQ(second.at(150, 30), 0xFF00FF00u);

    shape.setText("");
    Canvas third(200, 100);
    shape.paint(third.painter);
    EXPECT_EQ(inkedPixels(third, 200, 100), 0);
}

// A text keeps its layout between paints; a change of the text, the font or
// the width paints as a new shape with those properties paints.
TEST_F(UTextTest, KeptLayoutIsMadeAgainWhenTheTextFontOrWidthChanges)
{
    struct Case {
        const char* name;
        std::function<void(UText&)> change;
    };
    const Case cases[] = {
        {"text", [](UText& t) { t.setText("alpha beta gamma"); }},
        {"font size", [](UText& t) { t.setFontSize(16); }},
        {"bold", [](UText& t) { t.setFontBold(true); }},
        {"font", [](UText& t) { t.applyFont(UValue(UString(R"({"Family": "DejaVu Sans", "Size": 12})"))); }},
        {"narrower", [](UText& t) { t.setBounds(URect(0, 0, 50, 30)); }},
        {"wider and centred", [](UText& t) { t.setBounds(URect(0, 0, 180, 30)); t.setTextAnchor("middle"); }},
    };
    const auto setUp = [](UText& t) {
        t.setBounds(URect(0, 0, 150, 30));
        t.setFontFamily("DejaVu Sans");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UText shape("alpha beta");
        setUp(shape);
        Canvas first(200, 40);
        shape.paint(first.painter);
        c.change(shape);
        Canvas again(200, 40);
        shape.paint(again.painter);

        UText fresh("alpha beta");
        setUp(fresh);
        c.change(fresh);
        Canvas expected(200, 40);
        fresh.paint(expected.painter);
        EXPECT_EQ(differingPixels(again, expected, 200, 40), 0);
        EXPECT_GT(differingPixels(first, expected, 200, 40), 0);
    }
}

// A text measures its translation; a change of language is measured again
// though nothing of the text itself changed.
TEST_F(UTextTest, MeasuredSizeFollowsAChangeOfLanguage)
{
    AppContext* context = AppContext::getInstance();
    const bool hadLocalization = context->getLocalization() != nullptr;
    context->setResourceStore(UResourceStore::createFromResource(UResourceStore::MainArchiveId));
    context->setLocalization(std::make_unique<ULocalization>(context->getResourceStore(), UString("English")));
    UText text(UString("CancelWarm"), UString());
    const int32_t english = text.measureText(2048).width;
    context->getLocalization()->setLanguage(UString("zh-Hans"));
    const int32_t chinese = text.measureText(2048).width;
    context->getLocalization()->setLanguage(UString("English"));
    EXPECT_NE(chinese, english);
    EXPECT_EQ(text.measureText(2048).width, english);
    if (!hadLocalization)
        context->setLocalization(nullptr);
}

TEST_F(UTextTest, FontIsRebuiltWhenAFontPropertyOrTheStyleStateChanges)
{
    UText shape("x");
    ASSERT_NE(shape.getFont(), nullptr);
    EXPECT_EQ(shape.getFont()->getFamily(), "Microsoft YaHei");
    EXPECT_EQ(shape.getFont()->getSize(), 10);

    shape.setFontSize(14);
    shape.setFontBold(true);
    EXPECT_EQ(shape.getFont()->getSize(), 14);
    EXPECT_TRUE(shape.getFont()->isBold());

    // "Font" alone waits for the next drop of the cached font.
    shape.setAttribute("Font", UValue("{\"Family\": \"DejaVu Sans\", \"Size\": 20, \"Color\": \"#102030\"}"));
    EXPECT_EQ(shape.getFont()->getSize(), 14);
    shape.setStyleState(UStyleObject::StateHover);
    EXPECT_EQ(shape.getFont()->getSize(), 20);
    EXPECT_EQ(shape.getFont()->getFamily(), "DejaVu Sans");
    EXPECT_FALSE(shape.getFont()->isBold());
    EXPECT_EQ(uint32_t(shape.getTextColor()), 0xFF102030u);
}

TEST_F(UTextTest, FontDescriptionTakesNoDefaults)
{
    struct Case {
        const char* description;
        bool valid;
        const char* family;
    };
    const Case cases[] = {
        {"{\"Family\": \"DejaVu Sans\"}", false, "DejaVu Sans"},    // no size: no usable font
        {"{\"Size\": 12}", true, ""},                                // the generic sans-serif face
        {"not json", true, "Microsoft YaHei"},                       // no description at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        UText shape("Hello");
        shape.setAttribute("Font", UValue(c.description));
        ASSERT_NE(shape.getFont(), nullptr);
        EXPECT_EQ(shape.getFont()->isValid(), c.valid);
        EXPECT_EQ(shape.getFont()->getFamily(), c.family);
        Canvas canvas(100, 40);
        shape.setBounds(URect(0, 0, 100, 40));
        shape.paint(canvas.painter);
        EXPECT_EQ(inkedPixels(canvas, 100, 40) > 0, c.valid);
    }
}

TEST_F(UTextTest, ApplyFontSetsTheSeparatePropertiesAndTheThemeFontApplies)
{
    UText shape("x");
    EXPECT_EQ(shape.applyFont(UValue("{\"Family\": \"DejaVu Sans\", \"Size\": 9, \"Bold\": true, "
                                     "\"Italic\": true, \"Color\": \"red\"}")),
              &shape);
    EXPECT_EQ(shape.getFontFamily(), "DejaVu Sans");
    EXPECT_EQ(shape.getFontSize(), 9);
    EXPECT_TRUE(shape.getFontBold());
    EXPECT_TRUE(shape.getFontItalic());
    EXPECT_EQ(uint32_t(shape.getTextColor()), 0xFFFF0000u);
    shape.applyFont(UValue(int32_t(5)));
    EXPECT_EQ(shape.getFontSize(), 9);

    // The theme's "UText$header" holds its font as an object.
    UText header("Title", "header");
    ASSERT_NE(header.getFont(), nullptr);
    EXPECT_EQ(header.getFont()->getSize(), 14);
    EXPECT_TRUE(header.getFont()->isBold());
    EXPECT_EQ(uint32_t(header.getTextColor()), 0xFF333333u);
}

TEST_F(UTextTest, ConstructionAndValues)
{
    UText empty;
    EXPECT_EQ(empty.getText(), "");
    EXPECT_EQ(empty.getLineAnchor(), "middle");
    EXPECT_FALSE(empty.isEditable());
    uptr<UObject> byName = UClass::createObject("UText");
    ASSERT_NE(byName, nullptr);
    EXPECT_TRUE(byName->isKindOf(UShape::staticClass()));
    UText text("a");
    text.setValue("b");
    EXPECT_EQ(text.getValue(), "b");
}

// A native read-only field over the text while it is selected, placed by the
// window's platform half (a fixed container of a test window here).
class UTextEditTest : public UTextTest {
protected:
    void SetUp() override
    {
        UTextTest::SetUp();
        if (!gdk_display_get_default())
            GTEST_SKIP() << "no display";
        s_overlay = gtk_overlay_new();
        gtk_container_add(GTK_CONTAINER(s_overlay), gtk_drawing_area_new());
        m_toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(m_toplevel), 300, 200);
        gtk_container_add(GTK_CONTAINER(m_toplevel), s_overlay);
        gtk_widget_show_all(m_toplevel);
        UNativeEdit::setPlaceWidget([](UWnd*, void* widget, const URect& rect) {
            ++s_placed;
            return UNativeEdit::placeInOverlay(s_overlay, widget, rect);
        });
    }
    void TearDown() override
    {
        UNativeEdit::setPlaceWidget(nullptr);
        if (m_toplevel)
            gtk_widget_destroy(m_toplevel);
    }

    static inline GtkWidget* s_overlay = nullptr;
    static inline int s_placed = 0;
    GtkWidget* m_toplevel = nullptr;
};

TEST_F(UTextEditTest, BeginEditOpensOneFieldWithTheTextAndEndEditClosesIt)
{
    FakeWnd wnd;
    UGroup* root = wnd.getRootGroup();
    root->setBounds(URect(0, 0, 300, 200));
    auto* text = new UText("line one\nline two");
    text->setBounds(URect(20, 30, 220, 90));
    root->addChild(text);

    const int placed = s_placed;
    EXPECT_TRUE(text->beginEdit(URect()));
    const UWndHandle edit = text->getEditWindow();
    ASSERT_NE(edit, 0u);
    EXPECT_TRUE(text->isEditing());
    EXPECT_EQ(UNativeEdit::getText(edit), "line one\nline two");
    EXPECT_TRUE(text->beginEdit(URect()));
    EXPECT_EQ(text->getEditWindow(), edit);
    EXPECT_EQ(s_placed, placed + 1);
    // It lies over the text's rectangle once laid out.
    auto* field = reinterpret_cast<GtkWidget*>(edit);
    GtkWidget* toplevel = m_toplevel;
    EXPECT_TRUE(ui_test::pumpUntil([field, toplevel] {
        int x = -1;
        int y = -1;
        gtk_widget_translate_coordinates(field, toplevel, 0, 0, &x, &y);
        return x == 20 && y == 30 && gtk_widget_get_allocated_width(field) == 200
               && gtk_widget_get_allocated_height(field) == 60;
    }));

    // While the field shows the text, the shape paints none.
    Canvas canvas(300, 200);
    text->paint(canvas.painter);
    EXPECT_EQ(inkedPixels(canvas, 300, 200), 0);

    EXPECT_TRUE(text->endEdit(false));
    EXPECT_EQ(text->getEditWindow(), 0u);
    EXPECT_TRUE(text->endEdit(false));

    // Focus leaving closes it too.
    text->beginEdit(URect());
    EXPECT_NE(text->getEditWindow(), 0u);
    EXPECT_TRUE(text->onFocusLost(nullptr));
    EXPECT_EQ(text->getEditWindow(), 0u);
}

TEST_F(UTextTest, WithoutAWindowBeginEditOpensNothingAndStillAnswersTrue)
{
    UText text("x");
    EXPECT_TRUE(text.beginEdit(URect()));
    EXPECT_EQ(text.getEditWindow(), 0u);
    EXPECT_TRUE(text.endEdit(false));
}

} // namespace
