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
    auto document = UXmlDocument::create();
    EXPECT_EQ(document->getRoot(false), nullptr);
    UXmlNode* root = document->getRoot(true, UString());
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->getName().c_str(), "ROOT");
    EXPECT_EQ(document->getRoot(false), root);

    const std::string path = sandboxFile("root.xml");
    ASSERT_TRUE(document->save(UString(path)));
    const std::string content = readBytes(path);
    EXPECT_EQ(content.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << content;
    EXPECT_NE(content.find("<ROOT/>"), std::string::npos) << content;
}

TEST(UXmlDocumentFiles, LoadReadsBackWhatSaveWroteAndFailuresAnswerFalse)
{
    auto document = UXmlDocument::create();
    EXPECT_FALSE(document->save(UString(sandboxFile("never.xml")))); // no document yet
    UXmlNode* root = document->getRoot(true, UString("apps"));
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

    EXPECT_FALSE(again->load(UString(sandboxFile("missing.xml"))));
    EXPECT_EQ(again->getRoot(), nullptr);
    EXPECT_FALSE(again->save(UString("/nonexistent-folder/x.xml")));
}

TEST(UXmlDocumentParse, EmptyOrBrokenTextAnswersFalseAndLeavesNoRoot)
{
    auto document = UXmlDocument::create();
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
        if (c.count == 0) {
            EXPECT_EQ(list, nullptr);
        } else {
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->size(), c.count);
        }
    }
    auto deep = root->getChildren(UString("a/*/c"));
    EXPECT_STREQ((*deep)[0]->getAttribute(UString("i")).toString().c_str(), "1");
    EXPECT_STREQ((*deep)[1]->getAttribute(UString("i")).toString().c_str(), "2");
}

TEST(UXmlNodeGetChild, SameElementGivesSameNodeAndCreateMakesMissingOnes)
{
    auto document = UXmlDocument::create();
    ASSERT_TRUE(document->parse(UString("<r><a><b/></a></r>")));
    UXmlNode* root = document->getRoot();
    EXPECT_EQ(root->getChild(UString("a")), root->getChild(UString("a")));
    EXPECT_EQ(root->getChild(UString("a/b")), root->getChild(UString("a"))->getChild(UString("b")));
    EXPECT_EQ(root->getChild(UString("z")), nullptr);
    EXPECT_EQ(root->getChild(UString("a/z")), nullptr);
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
    EXPECT_EQ(root->getChildText(UString("empty"), UValue("dflt")).kind(), UValue::Null);
    EXPECT_STREQ(root->getChildText(UString("full")).toString().c_str(), "v");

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
    root->getChild(UString("a/b"));
    root->getChild(UString("a"))->remove();
    EXPECT_EQ(childNames(root), "c,");
    EXPECT_EQ(root->getChild(UString("a/b")), nullptr);
    // A new element in place of the removed one gets a fresh node.
    UXmlNode* a = root->addChild(UString("a"));
    EXPECT_EQ(root->getChild(UString("a")), a);
}
