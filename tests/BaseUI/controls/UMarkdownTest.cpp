// The markdown view: the tokenizer as one table, then a rendered page: its
// shapes, what it paints, and a link clicked through to the host's controller.
#include "UITestSupport.h"

#include "MarkdownLines.h"
#include "UController.h"
#include "UControllerView.h"
#include "UImage.h"
#include "UMarkdown.h"
#include "UText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ui_test::FakeWnd;

struct TokenCase {
    const char* name;
    const char* source;
    std::vector<std::string> tokens;
};

std::vector<std::string> tokensOf(const char* source)
{
    std::vector<UString> tokens;
    UMarkdown::tokenize(source, tokens);
    std::vector<std::string> out;
    for (const UString& token : tokens)
        out.push_back(token.str());
    return out;
}

TEST(UMarkdownTokens, SourceBecomesTokensOfItsConstructs)
{
    const TokenCase cases[] = {
        // Headings: "#" signs at a line's start, one to six, then a blank or a tab.
        {"heading", "# Title", {",#1 Title"}},
        {"heading level and tab", "###\tThird", {",#3 Third"}},
        {"heading ends its line", "## Sub\nbody text", {",#2 Sub", ".  body text"}},
        {"a blank line after a heading", "# H\n\nbody", {",#1 H", ".  body"}},
        {"two blank lines after a heading", "# H\n\n\nbody", {",#1 H", ".  ", ".  body"}},
        {"no blank after the signs", "#Title", {",  #Title"}},
        {"seven signs", "####### x", {",  ####### x"}},
        {"signs after text", "a # b", {",  a # b"}},
        {"heading after a plain newline", "intro\n# Head", {",  intro", ",#1 Head"}},
        // Bold and italic runs.
        {"bold after text", "word **bold**", {",  word ", ",* bold"}},
        {"bold runs back to back join", "**a****b**", {",* ab"}},
        {"a blank keeps bold runs apart", "**a** **b**", {",* a", ",   ", ",* b"}},
        {"bold inner text trimmed", "** x **", {",* x"}},
        {"italic runs", "_it_ and _more_", {",_ it", ",   and ", ",_ more"}},
        {"italic runs back to back join", "_a__b_", {",_ ab"}},
        {"a marker between runs keeps them apart", "**a**#**b**", {",* a", ",  #", ",* b"}},
        // Pictures and links.
        {"picture with a title", "![logo](logo.png \"The logo\")", {",! logo.png"}},
        {"picture address trimmed", "![]( https://x.org/a.png )", {",! https://x.org/a.png"}},
        {"link between words", "see [site](https://x.org) now", {",  see ", ",[ site]https://x.org", ",   now"}},
        {"link label and address untrimmed", "[ a ]( b )", {",[  a ] b "}},
        {"empty parentheses make no picture", "![x]()", {",  !", ",[ x]"}},
        {"a newline in a label makes no link", "[a\nb](x)", {",  [a\nb](x)"}},
        // Line breaks.
        {"one newline stays in the text", "a\nb", {",  a\nb"}},
        {"two newlines start a line", "a\n\nb", {",  a", ".  b"}},
        {"three newlines add an empty line", "a\n\n\nb", {",  a", ".  ", ".  b"}},
        {"a paragraph ends on its line", "x **b** end,\n\nnext", {",  x ", ",* b", ",   end,", ".  next"}},
        {"a run ends a paragraph", "**b**\n\nnext", {",* b", ".  next"}},
        {"two blanks before a newline", "a  \nb", {",  a", ".  b"}},
        {"a tab before a newline", "a\t\nb", {",  a", ".  b"}},
        {"carriage returns", "a\r\n\r\nb", {",  a", ".  b"}},
        {"a run starts its line", "a\n\n**b**", {",  a", ".* b"}},
        {"a blank that begins a line is no empty line", "a\n\n **b**", {",  a", ".* b"}},
        {"blank lines of two blanks each", "### P  \r\n  \r\nInfo    \r\n  \r\n- **Item**    \r\nText",
         {",#3 P", ".  ", ".  Info", ".  ", ".  - ", ",* Item", ".  Text"}},
        {"a line of a full stop is text", "a\n\n.\n\nb", {",  a", ".  .", ".  b"}},
        {"blanks end where the text ends", "a **b** c  ", {",  a ", ",* b", ",   c"}},
        // Escapes: a backslash is text and escapes nothing; tags stay for the renderer.
        {"backslash escapes nothing", "\\**b**", {",  \\", ",* b"}},
        {"backslash n is text", "a\\nb", {",  a\\nb"}},
        {"centre tags", "<center>hi</center>", {",  <center>hi</center>"}},
        // Unclosed markers stay in the text.
        {"unclosed bold", "**open", {",  **open"}},
        {"unclosed italic", "an _open", {",  an _open"}},
        {"single star", "*one*", {",  *one*"}},
        {"unclosed link", "[label](open", {",  [label](open"}},
        {"unclosed picture", "![a](b", {",  ![a](b"}},
        {"bracket at the end", "text [", {",  text ["}},
        {"trailing underscore", "end_", {",  end_"}},
        // Text of several bytes per character.
        {"Chinese", "# 标题\n正文 **粗体**", {",#1 标题", ".  正文 ", ",* 粗体"}},
        {"empty", "", {}},
        {"blanks only", "  \t ", {}},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tokensOf(c.source), c.tokens);
    }
}

// Help articles and messages come from the service: a megabyte of one marker, with or
// without the character that would close it, is read in one pass (a scan that
// searched again at every marker would take minutes here).
TEST(UMarkdownTokens, AMegabyteOfOneMarkerIsOneText)
{
    const size_t size = 1 << 20;
    const struct {
        char marker;
        const char* after;
    } cases[] = {
        {'*', ""}, {'*', "x*"}, {'_', ""}, {'_', "x"}, {'[', ""}, {'[', "]"}, {'[', "](x"}, {'[', "\n](x)"},
        {'!', ""}, {'#', ""}, {'(', ""}, {']', "("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.marker) + " then \"" + c.after + "\"");
        const std::string text = std::string(size, c.marker) + c.after;
        EXPECT_EQ(tokensOf(text.c_str()), std::vector<std::string> {",  " + text});
    }
    // Pictures written over and over are each read once.
    std::string pictures;
    while (pictures.size() < size)
        pictures += "![a](https://x.test/a.png)";
    std::vector<UString> tokens;
    UMarkdown::tokenize(UString(pictures), tokens);
    EXPECT_EQ(tokens.size(), pictures.size() / 26);
}

TEST(UMarkdownTokens, PicturesLoadFromTheWebOrTheThemeOnly)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a.png", true}, {"HTTP://example.com/a.png", true}, {"logo.png", true},
        {"icons/logo.png", true},            {"/etc/passwd", false},             {"../../secret.png", false},
        {"icons/../../x.png", false},        {"file:///etc/passwd", false},      {"C:\\x.png", false},
        {"ftp://example.com/a.png", false},  {"~/a.png", false},                 {"", false},
        // Bytes that a malformed sequence would hide from a search by characters.
        {"\xFD:**", false},                 {"\xC3\\x.png", false},               {"\xE4/..", false},
    };
    for (const auto& [source, allowed] : cases) {
        SCOPED_TRACE(source);
        EXPECT_EQ(UMarkdown::isPictureAllowed(source), allowed);
    }
}

// A controller that writes down its notices.
class NoticeController : public UController {
public:
    int onNotify(const UString& name, const UValue& value) override
    {
        notices.push_back(name.str() + ":" + value.toString().str());
        return 1;
    }
    std::vector<std::string> notices;
};

class UMarkdownTest : public testing::Test {
protected:
    void SetUp() override
    {
        ui_test::useShippedTheme();
        root = wnd.getRootGroup();
        root->setBounds(URect(0, 0, 400, 300));
    }

    // A markdown view of the width in the window, the source rendered and
    // laid out.
    UMarkdown* shown(const std::string& source, int width)
    {
        auto* view = new UMarkdown;
        view->setBounds(URect(0, 0, width, 300));
        root->addChild(view);
        view->setText(UString(source));
        root->relayout();
        return view;
    }

    std::vector<UShape*> shapesOf(UGroup* view)
    {
        std::vector<UShape*> out;
        for (int i = 0; i < view->getChildCount(); ++i)
            out.push_back(view->getChild(i));
        return out;
    }

    FakeWnd wnd;
    UGroup* root = nullptr;
};

TEST_F(UMarkdownTest, RendersTheTokensAsShapesOfTheFlow)
{
    auto* view = new UMarkdown;
    view->setBounds(URect(0, 0, 400, 300));
    view->setText("# Title\nPlain **bold** _it_ [link](https://x.org)\n\n![p](icon_green.png)![q](/etc/passwd)"
                  "\n\n<center>mid</center>");
    // Nothing is built before the view is in a tree.
    EXPECT_EQ(view->getChildCount(), 0);
    root->addChild(view);
    root->relayout();

    // Each blank between the runs is a text of its own; the picture of a
    // local path is left out.
    std::vector<UShape*> shapes = shapesOf(view);
    ASSERT_EQ(shapes.size(), 9u);
    auto* title = dynamic_cast<UText*>(shapes[0]);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getText(), "Title");
    EXPECT_EQ(title->getFontSize(), 18);
    EXPECT_TRUE(title->getFontBold());
    EXPECT_TRUE(title->getAutoWrap());
    auto* plain = dynamic_cast<UText*>(shapes[1]);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getText(), "Plain ");
    EXPECT_EQ(plain->getFontSize(), 12);
    auto* bold = dynamic_cast<UText*>(shapes[2]);
    ASSERT_NE(bold, nullptr);
    EXPECT_TRUE(bold->getFontBold());
    EXPECT_EQ(dynamic_cast<UText*>(shapes[3])->getText(), " ");
    auto* italic = dynamic_cast<UText*>(shapes[4]);
    ASSERT_NE(italic, nullptr);
    EXPECT_TRUE(italic->getFontItalic());
    auto* link = dynamic_cast<UText*>(shapes[6]);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->getLinkTo(), "https://x.org");
    EXPECT_EQ(link->getStyleName(), "link");
    // The theme colours the link.
    EXPECT_EQ(static_cast<uint32_t>(link->getTextColor()), 0xFF3489FFu);
    auto* picture = dynamic_cast<UImage*>(shapes[7]);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->getSrc(), "icon_green.png");
    auto* centred = dynamic_cast<UText*>(shapes[8]);
    ASSERT_NE(centred, nullptr);
    EXPECT_EQ(centred->getText(), "mid ");

    // The heading has a line of its own; the runs follow on the next line,
    // each where the one before it ends.
    for (size_t i = 2; i <= 6; ++i) {
        EXPECT_EQ(shapes[i]->getRect().top, shapes[1]->getRect().top) << i;
        EXPECT_EQ(shapes[i]->getRect().left, shapes[i - 1]->getRect().right) << i;
    }
    EXPECT_GE(shapes[1]->getRect().top, shapes[0]->getRect().bottom);
    EXPECT_EQ(shapes[1]->getRect().left, 0);
    EXPECT_GE(shapes[7]->getRect().top, shapes[6]->getRect().bottom);
    EXPECT_GE(shapes[8]->getRect().top, shapes[7]->getRect().bottom);

    // A new text replaces the shapes; the same text again keeps them.
    view->setText("only");
    ASSERT_EQ(view->getChildCount(), 1);
    UShape* only = view->getChild(0);
    EXPECT_EQ(dynamic_cast<UText*>(only)->getText(), "only");
    view->setText("only");
    EXPECT_EQ(view->getChild(0), only);
}

namespace {

std::vector<std::string> linesOf(UGroup* view)
{
    return ui_test::markdownLines(view).lines;
}

} // namespace

// A paragraph is one flow of text whatever its spans: every line but the last
// is filled, the next one starts at the left edge, and the blanks around a
// span are kept. Nothing shows a line the source does not have.
TEST_F(UMarkdownTest, TextsFlowAsTheirParagraphWithTheirBlanks)
{
    const std::string filler = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron";
    const struct {
        const char* name;
        std::string source;
        std::vector<std::string> lines;  // empty: checked below only
    } cases[] = {
        {"a span between words", "The **ERP** servers restart", {"The ERP servers restart"}},
        {"spans of each kind", "a _b_ **c** [d](https://x.org) e", {"a b c d e"}},
        {"spans back to back", "x**y**z", {"xyz"}},
        {"an empty line", "a\n\n\nb", {"a", "", "b"}},
        {"blank lines of two blanks", "# H  \r\n  \r\ntext  \r\n  \r\n- **Item**    \r\nmore",
         {"H", "", "text", "", "- Item", "more"}},
        {"a message's head line", "## Title  \n![](inbox/head.png) Sender     12:00  \n\nBody text",
         {"Title", "Sender     12:00", "", "Body text"}},
        {"a help article's head line", "## Q  \n![](icon_ask.png) Company     Desk  \n\nWhy?  \n\nBecause.",
         {"Q", "[picture] Company     Desk", "", "Why?", "", "Because."}},
        {"a soft line break is a blank", "one\ntwo", {"one two"}},
        {"a long paragraph after a span", "Some **bold** " + filler + " " + filler, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UMarkdown* view = shown(c.source, 300);
        const std::vector<std::string> lines = linesOf(view);
        if (!c.lines.empty()) {
            EXPECT_EQ(lines, c.lines);
        }
        for (const std::string& line : lines)
            EXPECT_NE(line, ".");
        // Shapes stay inside the view and never overlap.
        for (int i = 0; i < view->getChildCount(); ++i) {
            const URect r = view->getChild(i)->getRect();
            EXPECT_GE(r.left, 0);
            EXPECT_LE(r.right, 300);
            for (int j = i + 1; j < view->getChildCount(); ++j)
                EXPECT_TRUE(r.intersected(view->getChild(j)->getRect()).isEmpty()) << i << " and " << j;
        }
        root->removeChild(view);
        delete view;
    }

    // The paragraph after the span fills the bold's line, wraps at the full
    // width and says all it said.
    UMarkdown* view = shown("Some **bold** " + filler + " " + filler, 300);
    const std::vector<std::string> lines = linesOf(view);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Some bold alpha", 0), 0u) << lines[0];
    std::string joined;
    for (const std::string& line : lines)
        joined += (joined.empty() ? "" : " ") + line;
    EXPECT_EQ(joined, "Some bold " + filler + " " + filler);
    int32_t widest = 0;
    for (int i = 0; i < view->getChildCount(); ++i) {
        const URect r = view->getChild(i)->getRect();
        if (r.left == 0 && r.top > view->getChild(0)->getRect().top)
            widest = std::max(widest, r.width());
    }
    EXPECT_GT(widest, 250);

    // Narrower, the view lays its lines out again for the new width.
    view->setBounds(URect(0, 0, 150, 300));
    EXPECT_GT(linesOf(view).size(), lines.size());
    for (int i = 0; i < view->getChildCount(); ++i)
        EXPECT_LE(view->getChild(i)->getRect().right, 150);
}

// Painted, a span keeps a blank's gap on each side, and an empty line shows
// nothing at all.
TEST_F(UMarkdownTest, PaintsTheBlanksAroundASpanAndNothingOnAnEmptyLine)
{
    UMarkdown* view = shown("The **ERP** servers\n\n\nnext", 400);
    UMemDC* picture = root->paintToBuffer(nullptr);
    ASSERT_NE(picture, nullptr);
    const auto inked = [&](int x, int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            if ((picture->getPixel(x, y) & 0xFFu) < 0x80u)
                return true;
        return false;
    };
    ASSERT_EQ(view->getChildCount(), 5);
    // The first and last inked columns of each shape of the first line:
    // "The", "ERP" and "servers".
    std::vector<std::pair<int, int>> words;
    for (int i = 0; i < 3; ++i) {
        const URect r = view->getChild(i)->getRect();
        int first = -1, last = -1;
        for (int x = r.left; x < r.right; ++x) {
            if (inked(x, r.top, r.bottom)) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        ASSERT_GE(first, 0) << i;
        words.push_back({first, last});
    }
    EXPECT_GE(words[1].first - words[0].second, 3);
    EXPECT_GE(words[2].first - words[1].second, 3);

    // The empty line: a line of its own between the two, without ink.
    UShape* empty = view->getChild(3);
    EXPECT_EQ(dynamic_cast<UText*>(empty), nullptr);
    const URect gap = empty->getRect();
    EXPECT_GT(gap.height(), 10);
    for (int x = 0; x < 400; ++x)
        EXPECT_FALSE(inked(x, gap.top, gap.bottom)) << x;
}

TEST_F(UMarkdownTest, PaintsTheHeadingLargerThanTheTextAndTheLinkBlue)
{
    UMarkdown* view = shown("# Heading\n\nsmall\n\n[link link link](https://x.org)", 400);
    UMemDC* picture = root->paintToBuffer(nullptr);
    ASSERT_NE(picture, nullptr);

    // The height of the inked rows of a shape's rectangle, and whether a pixel
    // of the colour family is there.
    const auto inkHeight = [&](UShape* shape) {
        const URect r = shape->getRect();
        int first = -1, last = -1;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                if ((picture->getPixel(x, y) & 0xFFu) < 0x80u) {
                    if (first < 0)
                        first = y;
                    last = y;
                    break;
                }
            }
        }
        return first < 0 ? 0 : last - first + 1;
    };
    ASSERT_EQ(view->getChildCount(), 3);
    const int heading = inkHeight(view->getChild(0));
    const int small = inkHeight(view->getChild(1));
    EXPECT_GT(small, 0);
    EXPECT_GT(heading, small);

    const URect link = view->getChild(2)->getRect();
    bool blue = false;
    for (int y = link.top; y < link.bottom && !blue; ++y) {
        for (int x = link.left; x < link.right && !blue; ++x) {
            const uint32_t p = picture->getPixel(x, y);
            blue = (p & 0xFFu) > 0xC0u && ((p >> 16) & 0xFFu) < 0x80u;
        }
    }
    EXPECT_TRUE(blue);
}

TEST_F(UMarkdownTest, ALinkOpensItsAddressAndTellsTheHostController)
{
    // A browser opener of the test's own, first on the path.
    const std::filesystem::path folder = std::filesystem::path(std::getenv("ORVEX_TEST_SANDBOX")) / "markdown-opener";
    std::filesystem::create_directories(folder);
    const std::filesystem::path log = folder / "opened.txt";
    {
        std::ofstream script(folder / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << log.string() << ".tmp'\nmv '" << log.string()
               << ".tmp' '" << log.string() << "'\n";
    }
    std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
    const std::string path = folder.string() + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);

    auto* host = new UControllerView;
    host->setBounds(URect(0, 0, 400, 300));
    auto* controller = new NoticeController;
    host->setController(controller, true);
    root->addChild(host);
    auto* view = new UMarkdown(host, UString());
    view->setBounds(URect(0, 0, 400, 300));
    host->addChild(view);
    view->setText("Go [there](https://example.com/page) now");
    root->relayout();
    ASSERT_EQ(view->getChildCount(), 3);
    const URect link = view->getChild(1)->toWindowRect(view->getChild(1)->getRect());
    const int x = (link.left + link.right) / 2;
    const int y = (link.top + link.bottom) / 2;
    wnd.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, makePointParam(x, y));
    wnd.sendMessage(WM_LBUTTONUP, 0, makePointParam(x, y));

    EXPECT_EQ(controller->notices, (std::vector<std::string> {"openUrl:https://example.com/page"}));
    ASSERT_TRUE(ui_test::pumpUntil([&] { return std::filesystem::exists(log); }));
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "https://example.com/page\n");

    // A view without a host only opens the address.
    auto* loose = new UMarkdown;
    loose->setBounds(URect(0, 0, 400, 300));
    root->addChild(loose);
    loose->setText("[x](https://example.com/other)");
    EXPECT_EQ(loose->getChild(0)->fireEvent("click", nullptr), 1);
    EXPECT_EQ(controller->notices.size(), 1u);
}

} // namespace
