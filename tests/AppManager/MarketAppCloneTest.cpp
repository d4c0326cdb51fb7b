// A market offer's copy: everything a market record gives it survives, its
// descriptor's part through App::clone and the rest beside it, and the copy
// stands on its own once the original goes.
#include "MarketApp.h"

#include "AppManager.h"
#include "UJsonDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds the offer through the catalogue's own factory instead of setters, so it carries what a
// real record leads to. The JSON document is destroyed on return, so the app has to hold its own
// values by then. A failed parse only marks the test as failed and the factory is still called;
// the caller's null check stops the test if no app comes back.
uptr<MarketApp> fromRecord(const std::string& record)
{
    uptr<UJsonDocument> document = UJsonDocument::create();
    EXPECT_TRUE(document->parse(UString(record)));
    return AppManager::createMarketApp(document->getRootObject());
}

} // namespace

TEST(MarketAppClone, TheCopyKeepsTheOfferItsPicturesAndItsDescriptorAddress)
{
    uptr<MarketApp> original = fromRecord(
        R"({"id":"mk-1","appid":"svc-1","name":"Ledger","type":"LIGHT","isMarketApp":true,)"
        R"("appURL":"https://market.example.test/ledger","appesc":"https://market.example.test/ledger/app.esc",)"
        R"("slogan":"Books in order","detail":"All of it","vendor":"Quarrin","canTry":true,"canDirectTry":true,)"
        R"("recommend":1,"recommendCode":"QX-1","caseScreenshotList":["https://a.test/1.png","https://a.test/2.png"],)"
        R"("productImgList":["https://a.test/p.png"]})");
    ASSERT_NE(original, nullptr);
    // The copy comes back as a base-class pointer. "object" owns it and "copy" is a borrowed view
    // of the same object, so "object" has to outlive every use of "copy" below.
    uptr<UObject> object = original->clone();
    auto* copy = dynamic_cast<MarketApp*>(object.get());
    ASSERT_NE(copy, nullptr) << "a market app's copy is a market app";
    ASSERT_NE(copy, original.get());

    const struct {
        const char* property;
        std::string (*read)(MarketApp&);
    } texts[] = {
        {"Id", [](MarketApp& a) { return a.getId().str(); }},
        {"Appid", [](MarketApp& a) { return a.getAppid().str(); }},
        {"Codebase", [](MarketApp& a) { return a.getCodebase().str(); }},
        {"Category", [](MarketApp& a) { return a.getCategory().str(); }},
        {"AppURL", [](MarketApp& a) { return a.getAppURL().str(); }},
        {"AppEsc", [](MarketApp& a) { return a.getAppEsc().str(); }},
        {"Slogan", [](MarketApp& a) { return a.getSlogan().str(); }},
        {"Detail", [](MarketApp& a) { return a.getDetail().str(); }},
        {"Vendor", [](MarketApp& a) { return a.getVendor().str(); }},
        {"RecommendCode", [](MarketApp& a) { return a.getRecommendCode().str(); }},
        {"Name", [](MarketApp& a) { return a.getLocalizedName().str(); }},
        {"flags", [](MarketApp& a) {
             // Folds three flags and a number into one text so that they fit the table: this
             // record gives "market try direct 1", and a flag lost in the copy drops its word.
             return std::string(a.getMarketApp() ? "market " : "") + (a.getCanTry() ? "try " : "") +
                    (a.getCanDirectTry() ? "direct " : "") + std::to_string(a.getRecommend());
         }},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.property);
        // Two empty texts would compare equal, so the original must first prove that it has a
        // value. Codebase and Category are not keys of the record, so building the app has to
        // supply them.
        EXPECT_FALSE(t.read(*original).empty());
        EXPECT_EQ(t.read(*copy), t.read(*original));
    }
    EXPECT_EQ(copy->caseScreenshots, original->caseScreenshots);
    EXPECT_EQ(copy->productImages, original->productImages);

    // The copy is its own: the original may go.
    const std::vector<UString> shots = original->caseScreenshots;
    // The list was saved just above because the original can't be read after this. A copy that
    // still pointed into the original's data would show it in the two checks that follow.
    original.reset();
    EXPECT_EQ(copy->caseScreenshots, shots);
    EXPECT_EQ(copy->getSlogan(), UString("Books in order"));
}
