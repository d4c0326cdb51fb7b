/*
 * Checks the JSON object that mapToJsonString writes from text pairs, first by its exact text,
 * then by parsing it back to see that hostile values stay values.
 */
#include "JsonText.h"

#include "UJsonDocument.h"

#include <gtest/gtest.h>

TEST(JsonText, ObjectOfEntriesInKeyOrderLeavesEmptyValuesOut)
{
    EXPECT_EQ(mapToJsonString({}), "{}");
    // tabId is passed first but written second, so the order comes from the keys.
    EXPECT_EQ(mapToJsonString({{UString("tabId"), UString("page-1")}, {UString("identifier"), UString("settabid")}}),
              R"({"identifier":"settabid","tabId":"page-1"})");
    EXPECT_EQ(mapToJsonString({{UString("identifier"), UString("settabid")}, {UString("tabId"), UString()}}),
              R"({"identifier":"settabid"})");
}

TEST(JsonText, AValueThatLooksLikeJsonCannotChangeTheObject)
{
    // Unescaped, this value would end its string early and add a second identifier, "appexit".
    const UString text = mapToJsonString({{UString("tabId"), UString("x\",\"identifier\":\"appexit")},
                                          {UString("identifier"), UString("settabid")}});
    uptr<UJsonDocument> document = UJsonDocument::create();
    ASSERT_TRUE(document->parse(text)) << text;
    UJsonObject* root = document->getRootObject();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getMemberNames().size(), 2u);
    EXPECT_EQ(root->get(UString("identifier")).toString(), "settabid");
    EXPECT_EQ(root->get(UString("tabId")).toString(), "x\",\"identifier\":\"appexit");
}
