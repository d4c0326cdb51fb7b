/*
 * Drives UXmlDocument and its UXmlNode tree through building, parsing, path lookup, changing,
 * saving and loading. A document starts without a root; getRoot with its create flag, or a
 * successful parse or load, supplies one, and work on elements goes through the nodes reached from
 * it. Many tests write a file into the sandbox, read it into a second document and compare the
 * two, so that nothing kept in the first document can hide a loss. The describe helpers turn a
 * tree into one line of text for those comparisons, and refused input is checked for leaving no
 * root behind.
 */
#include "UXmlDocument.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

using test_files::readBytes;
using test_files::sandboxFile;

namespace {

// Joins the names of the direct children, each followed by a comma, in document order. The empty
// path asks for the direct children; an element without any gives a null list and so an empty
// text.
std::string childNames(UXmlNode* node)
{
    std::string names;
    if (auto children = node->getChildren(UString()))
        for (UXmlNode* child : *children)
            names += std::string(child->getName().c_str()) + ",";
    return names;
}

} // namespace

TEST(UXmlDocumentRoot, NewRootWithoutNameIsSavedWithMarkDeclarationAndRootElement)
{
    // Asking for the root without the create flag makes nothing and gives null. With the flag and
    // an empty name the element is called "ROOT", and later calls give that same node.
    auto document = UXmlDocument::create();
    EXPECT_EQ(document->getRoot(false), nullptr);
    UXmlNode* root = document->getRoot(true, UString());
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->getName().c_str(), "ROOT");
    EXPECT_EQ(document->getRoot(false), root);

    const std::string path = sandboxFile("root.xml");
    ASSERT_TRUE(document->save(UString(path)));
    const std::string content = readBytes(path);
    // Searching backwards from position 0 can match at the start and nowhere else, so the result 0
    // means that the file begins with the byte-order mark and the declaration.
    EXPECT_EQ(content.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << content;
    EXPECT_NE(content.find("<ROOT/>"), std::string::npos) << content;
}

TEST(UXmlDocumentFiles, LoadReadsBackWhatSaveWroteAndFailuresAnswerFalse)
{
    auto document = UXmlDocument::create();
    EXPECT_FALSE(document->save(UString(sandboxFile("never.xml")))); // no document yet
    UXmlNode* root = document->getRoot(true, UString("apps"));
    // addChild gives the new node, which lets the attribute be set in the same statement.
    root->addChild(UString("app"))->setAttribute(UString("name"), UValue("Mail & Calendar"));
    const std::string path = sandboxFile("apps.xml");
    ASSERT_TRUE(document->save(UString(path)));
    // The ampersand travels as its entity.
    EXPECT_NE(readBytes(path).find("Mail &amp; Calendar"), std::string::npos);

    auto again = UXmlDocument::create();
    ASSERT_TRUE(again->load(UString(path)));
    EXPECT_STREQ(again->getRoot()->getChild(UString("app"))->getAttribute(UString("name")).toString().c_str(),
                 "Mail & Calendar");
    // Written back, the byte-order mark stays.
    const std::string copy = sandboxFile("apps-copy.xml");
    ASSERT_TRUE(again->save(UString(copy)));
    EXPECT_EQ(readBytes(copy).rfind("\xEF\xBB\xBF", 0), 0u);

    // A failed load also drops the document loaded before, so getRoot gives null afterwards and
    // not the old tree.
    EXPECT_FALSE(again->load(UString(sandboxFile("missing.xml"))));
    EXPECT_EQ(again->getRoot(), nullptr);
    EXPECT_FALSE(again->save(UString("/nonexistent-folder/x.xml")));
}

TEST(UXmlDocumentText, ToStringIsWhatSaveWritesWithoutAFile)
{
    auto document = UXmlDocument::create();
    // A document without a root prints as the empty text.
    EXPECT_EQ(document->toString(), UString());
    ASSERT_TRUE(document->parse(UString(R"(<form url="a"><f id="n"/></form>)")));
    document->getRoot()->getChild(UString("f"))->setAttribute(UString("value"), UValue("Bob & <Co>"));
    const std::string path = sandboxFile("form.xml");
    ASSERT_TRUE(document->save(UString(path)));
    // Both ways of writing must agree byte for byte, so a text from toString can stand in for a
    // saved file, as the parse below shows.
    EXPECT_EQ(document->toString().str(), readBytes(path));
    auto again = UXmlDocument::create();
    ASSERT_TRUE(again->parse(document->toString()));
    EXPECT_EQ(again->getRoot()->getChild(UString("f"))->getAttribute(UString("value")).toString(), UString("Bob & <Co>"));
}

TEST(UXmlDocumentParse, EmptyOrBrokenTextAnswersFalseAndLeavesNoRoot)
{
    auto document = UXmlDocument::create();
    // One document object takes all the texts in turn: a refused parse leaves it without a root
    // but still able to parse the next text.
    EXPECT_FALSE(document->parse(UString()));
    EXPECT_EQ(document->getRoot(), nullptr);
    EXPECT_FALSE(document->parse(UString("<a><b></a>")));
    EXPECT_EQ(document->getRoot(), nullptr);
    EXPECT_TRUE(document->parse(UString("<a>x &amp; y</a>")));
    EXPECT_STREQ(document->getRoot()->getText().toString().c_str(), "x & y");
}

TEST(UXmlNodeAddChild, PathMovesExistingStepToTheEndAndAlwaysMakesTheLastStep)
{
    auto document = UXmlDocument::create();
    ASSERT_TRUE(document->parse(UString("<r><x/><a/><y/></r>")));
    UXmlNode* root = document->getRoot();
    // The existing "a" stands between x and y; using it as a step moves it behind y, which gives
    // "x,y,a,". The last step "b" is made anew by each call, so two calls leave one "a" holding
    // two "b" elements.
    UXmlNode* first = root->addChild(UString("a/b"));
    EXPECT_EQ(childNames(root), "x,y,a,");
    UXmlNode* second = root->addChild(UString("a/b"));
    EXPECT_NE(first, second);
    auto bs = root->getChildren(UString("a/b"));
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->size(), 2u);
    EXPECT_EQ(childNames(root), "x,y,a,");
}

TEST(UXmlNodeGetChildren, PathsSelectLevelsAndUnmatchedStepsGiveNull)
{
    auto document = UXmlDocument::create();
    ASSERT_TRUE(document->parse(UString(
        "<r><a><p><c i='1'/></p><q><c i='2'/><d/></q></a><b/><a><c i='3'/></a></r>")));
    UXmlNode* root = document->getRoot();
    struct Case {
        const char* path;
        size_t count; // 0: null list
    } const cases[] = {
        {"", 3}, {"a", 2}, {"a/", 3}, {"a/*", 3}, {"a/*/c", 2}, {"a/c", 1}, {"*/*/d", 1},
        {"nothing", 0}, {"a/nothing/c", 0}, {"A", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto list = root->getChildren(UString(c.path));
        // Callers have to test the list for null before using it, because a path without a match
        // does not give an empty list.
        if (c.count == 0) {
            EXPECT_EQ(list, nullptr);
        } else {
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->size(), c.count);
        }
    }
    // Matches from different parents come in document order, the one below p before the one below
    // q.
    auto deep = root->getChildren(UString("a/*/c"));
    EXPECT_STREQ((*deep)[0]->getAttribute(UString("i")).toString().c_str(), "1");
    EXPECT_STREQ((*deep)[1]->getAttribute(UString("i")).toString().c_str(), "2");
}

TEST(UXmlNodeGetChild, SameElementGivesSameNodeAndCreateMakesMissingOnes)
{
    auto document = UXmlDocument::create();
    ASSERT_TRUE(document->parse(UString("<r><a><b/></a></r>")));
    UXmlNode* root = document->getRoot();
    // These checks compare pointers: an element has one node, whichever path leads to it, so
    // callers may compare nodes by address.
    EXPECT_EQ(root->getChild(UString("a")), root->getChild(UString("a")));
    EXPECT_EQ(root->getChild(UString("a/b")), root->getChild(UString("a"))->getChild(UString("b")));
    EXPECT_EQ(root->getChild(UString("z")), nullptr);
    EXPECT_EQ(root->getChild(UString("a/z")), nullptr);
    // With the create flag the existing "a" is used and just the missing "z" is made; the same
    // path without the flag gave null above.
    UXmlNode* made = root->getChild(UString("a/z"), true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(root->getChild(UString("a/z")), made);
    EXPECT_EQ(made->getDocument(), document.get());
}

TEST(UXmlNodeText, ChildTextAnswersDefaultForMissingChildAndNullForEmptyOne)
{
    auto document = UXmlDocument::create();
    ASSERT_TRUE(document->parse(UString("<r><empty/><full>v</full></r>")));
    UXmlNode* root = document->getRoot();
    EXPECT_STREQ(root->getChildText(UString("missing"), UValue("dflt")).toString().c_str(), "dflt");
    EXPECT_EQ(root->getChild(UString("missing")), nullptr); // nothing was made
    // The default stands in for a missing element, not for an empty one. An element that is there
    // without text gives a Null value.
    EXPECT_EQ(root->getChildText(UString("empty"), UValue("dflt")).kind(), UValue::Null);
    EXPECT_STREQ(root->getChildText(UString("full")).toString().c_str(), "v");

    // Setting a text makes the missing steps of its path, here both "new" and "leaf", whereas
    // reading one makes nothing.
    root->setChildText(UString("new/leaf"), UValue(42));
    EXPECT_STREQ(root->getChildText(UString("new/leaf")).toString().c_str(), "42");
    root->getChild(UString("full"))->setText(UValue("w"));
    EXPECT_STREQ(root->getChildText(UString("full")).toString().c_str(), "w");
}

TEST(UXmlNodeAttributes, EmptyTextOrNullRemovesAndOtherValuesWriteTheirText)
{
    auto document = UXmlDocument::create();
    UXmlNode* root = document->getRoot(true, UString("r"));
    struct Case {
        UValue value;
        const char* text; // null: removed
    } const cases[] = {
        {UValue(true), "true"}, {UValue(7), "7"}, {UValue(2.5), "2.5"}, {UValue("x"), "x"},
        {UValue(""), nullptr}, {UValue(), nullptr},
    };
    for (const Case& c : cases) {
        // A first value is written each time, so that the second call has something to overwrite
        // or to remove. Otherwise a removal that did nothing would pass unnoticed.
        root->setAttribute(UString("k"), UValue("before"));
        root->setAttribute(UString("k"), c.value);
        if (c.text) {
            EXPECT_STREQ(root->getAttribute(UString("k")).toString().c_str(), c.text);
        } else {
            EXPECT_FALSE(root->hasAttribute(UString("k")));
            EXPECT_STREQ(root->getAttribute(UString("k"), UValue("d")).toString().c_str(), "d");
        }
    }
}

TEST(UXmlNodeRemove, RemovedSubtreeIsGoneAndItsNameCanBeMadeAgain)
{
    auto document = UXmlDocument::create();
    ASSERT_TRUE(document->parse(UString("<r><a><b/></a><c/></r>")));
    UXmlNode* root = document->getRoot();
    // Fetching "b" hands out a node below "a" before "a" is removed. The later lookup of "a/b"
    // must not find that earlier node again.
    root->getChild(UString("a/b"));
    root->getChild(UString("a"))->remove();
    EXPECT_EQ(childNames(root), "c,");
    EXPECT_EQ(root->getChild(UString("a/b")), nullptr);
    // A new element in place of the removed one gets a fresh node.
    UXmlNode* a = root->addChild(UString("a"));
    EXPECT_EQ(root->getChild(UString("a")), a);
}

namespace {

// The document as the nodes show it: names, texts (or "-" for none), the attribute "k"
// and the children, depth first.
std::string describe(UXmlNode* node)
{
    // For example, <a k="1">x<b/></a> becomes a[x]{k=1}(b[-]()). The brackets around the children
    // keep the nesting visible, so two trees with the same names at different depths give
    // different texts.
    std::string out = std::string(node->getName().c_str()) + "[" + node->getText(UValue("-")).toString().str() + "]";
    if (node->hasAttribute(UString("k")))
        out += "{k=" + node->getAttribute(UString("k")).toString().str() + "}";
    out += "(";
    if (auto children = node->getChildren(UString()))
        for (UXmlNode* child : *children)
            out += describe(child);
    return out + ")";
}

// A document without a root gets a text of its own, so a comparison also works after a failed
// load.
std::string describe(UXmlDocument& document)
{
    UXmlNode* root = document.getRoot();
    return root ? describe(root) : std::string("no root");
}

} // namespace

TEST(UXmlDocumentParse, TextsThatAreNoWellFormedDocumentAreRefused)
{
    const std::string refused[] = {
        "</b>", "<a/></b>", "<a/></b><c/>", "<a/><b/>", "hello", "<a>", "<?xml version=\"1.0\"?>",
        "<!-- only a comment -->", " \n ",
        // Text outside the root element.
        "<?xml version=\"1.0\"?>X<r/>", "<r/>X", "X<r/>", "<r/>\n&amp;\n",
    };
    // Each text is tried as a string and as a file, since both ways in must refuse the same things
    // and leave no root.
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        auto document = UXmlDocument::create();
        EXPECT_FALSE(document->parse(UString(text)));
        EXPECT_EQ(document->getRoot(), nullptr);
        const std::string path = sandboxFile("refused.xml");
        test_files::writeBytes(path, text);
        EXPECT_FALSE(document->load(UString(path)));
        EXPECT_EQ(document->getRoot(), nullptr);
    }
    // A file with a NUL byte (a text cannot hold one).
    const std::string path = sandboxFile("nul.xml");
    // The count of 9 covers four bytes, the NUL and four more. Without it the string would end at
    // the NUL and the file would hold a plain "<a/>".
    test_files::writeBytes(path, std::string("<a/>\0<b/>", 9));
    auto document = UXmlDocument::create();
    EXPECT_FALSE(document->load(UString(path)));
    EXPECT_EQ(document->getRoot(), nullptr);

    // White space, comments and a declaration may stand around the root element; other text, a
    // second element or a stray closing tag may not.
    const char* accepted[] = {"<a/>", " <a/> \n", "<?xml version=\"1.0\"?>\n<!--c-->\n<a>x</a>\n<!--d-->\n"};
    for (const char* text : accepted) {
        SCOPED_TRACE(text);
        auto document = UXmlDocument::create();
        EXPECT_TRUE(document->parse(UString(text)));
        EXPECT_NE(document->getRoot(), nullptr);
    }
}

// The reason of a refusal is there for the log; a success leaves none.
TEST(UXmlDocumentParse, ARefusalSaysWhy)
{
    // The text is a std::string and not a character pointer because one case carries a NUL byte.
    // The reason is searched for inside the error text, which may say more than these words.
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"", "the text is empty"},
        {std::string("<a/>\0", 5), "the text holds a NUL byte"},
        {"<a><b></a>", "XML_ERROR_MISMATCHED_ELEMENT"},
        {"<a/></b>", "a closing tag stands without its element"},
        {"<?xml version=\"1.0\"?>X<r/>", "text stands outside the root element"},
        {"<!-- c -->", "there is no root element"},
        {"<a/><b/>", "there is more than one root element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = sandboxFile("why.xml");
        test_files::writeBytes(path, c.text);
        auto document = UXmlDocument::create();
        EXPECT_FALSE(document->load(UString(path)));
        EXPECT_NE(document->getErrorText().str().find(c.reason), std::string::npos) << document->getErrorText().str();
    }
    // The same object fails first and then succeeds, which shows that a successful parse clears
    // the earlier reason.
    auto document = UXmlDocument::create();
    EXPECT_FALSE(document->load(UString(sandboxFile("no-such.xml"))));
    EXPECT_EQ(document->getErrorText(), "the file is missing");
    EXPECT_TRUE(document->parse(UString("<a/>")));
    EXPECT_EQ(document->getErrorText(), "");
}

TEST(UXmlDocumentFiles, LoadSaveLoadGivesTheSameDocument)
{
    // These texts hold what a round trip easily loses: indentation, white space given as
    // references, CDATA sections, mixed text and elements, and comments outside the root. An XML
    // reader turns a raw carriage return into a line feed, so one that came from &#13; has to be
    // written as a reference again.
    const char* documents[] = {
        "<r>\n  <a>x</a>\n  <b k=\"v\"/>\n</r>\n",
        "<?xml version=\"1.0\"?>\n<r><a/>t<b><c/>u</b></r>",
        "<r>&#10;<a/></r>",
        "<r><a>&#32;&#9;</a><b>&#10;x</b></r>",
        "<r k=\"a&#13;b\">x&#13;&#10;y</r>",
        "<r><![CDATA[ ]]><a/><![CDATA[<&>]]></r>",
        "<r k=\"&quot;&apos;&lt;&amp;\">a &amp; b &lt;c&gt; \"q\"</r>",
        "\xEF\xBB\xBF<r>\n\t<!-- note -->\n\t<a k=\"1\">\n\t\t<b/>\n\t</a>\n</r>\n",
        "<?xml version=\"1.0\"?>\n\n<!--c-->\n\n<r/>\n\n<!--d-->\n",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        const std::string first = sandboxFile("round-0.xml"), second = sandboxFile("round-1.xml"),
                          third = sandboxFile("round-2.xml");
        test_files::writeBytes(first, text);
        auto document = UXmlDocument::create();
        ASSERT_TRUE(document->load(UString(first)));
        // The description is taken before saving, so it shows what was loaded and cannot be
        // influenced by the writing.
        const std::string loaded = describe(*document);
        ASSERT_TRUE(document->save(UString(second)));
        auto again = UXmlDocument::create();
        ASSERT_TRUE(again->load(UString(second)));
        EXPECT_EQ(describe(*again), loaded);
        // And the file does not change from one round to the next.
        ASSERT_TRUE(again->save(UString(third)));
        // The second and third files are compared, not the first, because saving may write the
        // same content in another form than the input had. From the first save on the bytes must
        // stay the same.
        EXPECT_EQ(readBytes(third), readBytes(second));
    }
}

TEST(UXmlDocumentFiles, TextsAndAttributesSetThroughNodesLoadBackUnchanged)
{
    // Written raw, several of these would come back changed: an XML reader turns line breaks and
    // tabs in attributes into spaces, and "a\rb" into a line feed in text.
    const char* values[] = {" ", "\n", "\t x \r\n", "a\rb", "  lead and trail  ", "<&>\"'"};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        auto document = UXmlDocument::create();
        UXmlNode* root = document->getRoot(true, UString("r"));
        root->addChild(UString("t"))->setText(UValue(value));
        // This text is followed by a child element, so white space has to survive in mixed content
        // as well as in an element that holds text alone.
        root->addChild(UString("m"))->setText(UValue(value))->addChild(UString("c"));
        root->setAttribute(UString("k"), UValue(value));
        const std::string expected = describe(*document);
        const std::string path = sandboxFile("set.xml");
        ASSERT_TRUE(document->save(UString(path)));
        auto again = UXmlDocument::create();
        ASSERT_TRUE(again->load(UString(path)));
        EXPECT_EQ(describe(*again), expected);
    }
    // Setting an empty text still leaves the element in the file. After loading, the element is
    // found, so the default "missing" is not used and the value prints as empty.
    auto document = UXmlDocument::create();
    document->getRoot(true, UString("r"))->addChild(UString("empty"))->setText(UValue(""));
    const std::string path = sandboxFile("empty-text.xml");
    ASSERT_TRUE(document->save(UString(path)));
    auto again = UXmlDocument::create();
    ASSERT_TRUE(again->load(UString(path)));
    EXPECT_EQ(again->getRoot()->getChildText(UString("empty"), UValue("missing")).toString(), "");
}

TEST(UXmlNodeNames, NamesThatCannotBeReadBackAreRefused)
{
    // Besides names that break XML syntax, "*" is refused because paths use it as a wildcard. The
    // empty name, put behind "a/", also checks a path whose last step is empty.
    const std::string refused[] = {"", "*", "a b", "1a", "-a", "<x", "a>", "a\"b", "a=b", "a\x01"};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        auto document = UXmlDocument::create();
        UXmlNode* root = document->getRoot(true, UString("r"));
        const std::string before = describe(*document);
        EXPECT_EQ(root->addChild(UString(name)), nullptr);
        // No "a" exists below the root, so a call that made the first step before checking the
        // last would leave an "a" behind. The comparison with the earlier description would show
        // it.
        EXPECT_EQ(root->addChild(UString("a/" + name)), nullptr);
        EXPECT_EQ(root->getChild(UString("a/" + name), true), nullptr);
        root->setChildText(UString(name), UValue("x"));
        root->setAttribute(UString(name), UValue("v"));
        EXPECT_FALSE(root->hasAttribute(UString(name)));
        // Nothing was made on the way, not even the first step.
        EXPECT_EQ(describe(*document), before);
        auto other = UXmlDocument::create();
        // For a root the empty name means the default name, as in the first test; the other
        // refused names give no root at all.
        if (name.empty())
            EXPECT_STREQ(other->getRoot(true, UString(name))->getName().c_str(), "ROOT");
        else
            EXPECT_EQ(other->getRoot(true, UString(name)), nullptr);
    }
    // Digits, dots and hyphens are allowed after the first character, as are a prefix with a colon
    // and letters beyond ASCII. Elements and attributes follow the same rule, so each name is used
    // for both.
    const char* accepted[] = {"a", "_x", "ns:item", "caf\xC3\xA9", "a-b.c1"};
    auto document = UXmlDocument::create();
    UXmlNode* root = document->getRoot(true, UString("r"));
    for (const char* name : accepted) {
        SCOPED_TRACE(name);
        ASSERT_NE(root->addChild(UString(name)), nullptr);
        root->setAttribute(UString(name), UValue("v"));
        EXPECT_TRUE(root->hasAttribute(UString(name)));
    }
    // The document with every accepted name loads back.
    const std::string path = sandboxFile("names.xml");
    ASSERT_TRUE(document->save(UString(path)));
    auto again = UXmlDocument::create();
    ASSERT_TRUE(again->load(UString(path)));
    EXPECT_EQ(describe(*again), describe(*document));
}
