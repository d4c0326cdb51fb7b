/*
 * Checks how descriptor XML becomes an App or a subclass named by the caller, and how saving turns
 * it back into XML. The load tests feed fixture files or inline text to an app and read the
 * values, resources and start profiles it ends up with. The save tests inspect the written nodes,
 * or send an app through a file into a second object and compare both as text. Saving does not
 * keep everything: one profile is written, without its condition, so the comparison covers just
 * what survives.
 */
#include "App.h"

#include "AppTestSupport.h"
#include "ExeApp.h"
#include "UXmlDocument.h"

#include <cstdlib>
#include <string>

using app_test::appFromFixture;
using app_test::appFromText;
using app_test::CatalogueTest;
using app_test::fixturePath;

namespace {

// Adds the round trip and the text form that the save tests share.
class AppDescriptor : public CatalogueTest {
protected:
    // Saves the app into a new descriptor file and reads it back into a new object of
    // the same class.
    static uptr<App> roundTrip(App& app, const std::string& fileName)
    {
        uptr<UXmlDocument> document = UXmlDocument::create();
        EXPECT_TRUE(app.save(document->getRoot(true, UString("app"))));
        // The variable must be set, since std::string cannot be built from a null pointer. Trips
        // that use the same file name overwrite each other's file.
        const std::string path = std::string(std::getenv("ORVEX_TEST_SANDBOX")) + "/" + fileName;
        EXPECT_TRUE(document->save(UString(path)));

        uptr<UXmlDocument> again = UXmlDocument::create();
        EXPECT_TRUE(again->load(UString(path)));
        // The class comes from the source app, not from the file, so an ExeApp returns as an
        // ExeApp with the defaults of that class.
        uptr<UObject> object = UClass::createObject(app.getClass()->getName());
        uptr<App> copy(dynamic_cast<App*>(object.release()));
        EXPECT_TRUE(copy->load(again->getRoot()));
        return copy;
    }

    // Every property a descriptor carries through save and load, in one text.
    static std::string descriptorProperties(App& app)
    {
        // One named line per value, so a failed comparison shows which property differs. Appid and
        // the start mode are missing here because the saving test below expects the writer to omit
        // both.
        std::string text;
        auto add = [&text](const char* name, const UString& value) { text += std::string(name) + "=" + value.str() + "\n"; };
        auto flag = [&add](const char* name, bool value) { add(name, UString(value ? "true" : "false")); };
        add("Id", app.getId());
        add("ServerId", app.getServerId());
        add("NameHans", app.getNameHans());
        add("NameEng", app.getNameEng());
        add("NameHant", app.getNameHant());
        add("DescriptionHans", app.getDescriptionHans());
        add("DescriptionEng", app.getDescriptionEng());
        add("DescriptionHant", app.getDescriptionHant());
        add("Version", app.getVersion());
        add("Codebase", app.getCodebase());
        add("ProductVersion", app.getProductVersion());
        add("Category", app.getCategory());
        add("OpenMode", app.getOpenMode());
        add("Icon", app.getIcon());
        add("OriginAddress", app.getOriginAddress());
        add("Address", app.getAddress());
        add("Enterprise", app.getEnterprise());
        add("Project", app.getProject());
        add("ProjectVersion", app.getProjectVersion());
        add("Discriminator", app.getDiscriminator());
        add("SignField", app.getSignField());
        flag("Byversion", app.getByversion());
        flag("Autogen", app.getAutogen());
        flag("Internal", app.getInternal());
        flag("Kvorand", app.getKvorand());
        flag("Sso", app.getSso());
        flag("Ipv6", app.getIpv6());
        flag("AutoUpdate", app.getAutoUpdate());
        flag("AutoClean", app.getAutoClean());
        for (const uptr<ResourceEntry>& r : app.getResources())
            text += "resource " + r->kind.str() + " " + r->href.str() + " " + r->file.str() + " " + r->version.str()
                    + " " + r->digest.str() + " " + r->getTarget().args.str() + " " + r->getTarget().family.str() + " "
                    + r->getTarget().os.str() + " " + r->getTarget().osVersion.str() + " "
                    + r->getTarget().arch.str() + (r->sharable ? " sharable" : "")
                    + (r->optional ? " optional" : "") + "\n";
        // getProfile gives one profile, getProfiles the whole list. java.esc loads two profiles
        // but saves one, so a text of the full list would differ after the first trip. "[-]" means
        // no arguments object, "[]" one with an empty command line.
        if (ProfileInfo* profile = app.getProfile())
            for (const uptr<ExecuteInfo>& e : profile->executes)
                text += "execute " + e->kind.str() + " " + e->main.str() + " " + std::to_string(e->warmable) + " ["
                        + (e->args ? e->args->commandLine.str() : std::string("-")) + "]\n";
        return text;
    }
};

} // namespace

TEST_F(AppDescriptor, JavaFixtureReadsEveryPart)
{
    uptr<App> app = appFromFixture("java.esc");
    EXPECT_EQ(app->getId(), "ledger");
    EXPECT_EQ(app->getServerId(), "4711");
    EXPECT_EQ(app->getAppid(), "com.example.ledger");
    EXPECT_EQ(app->getNameHans(), "总账");
    EXPECT_EQ(app->getNameEng(), "Ledger");
    EXPECT_EQ(app->getNameHant(), "總賬");
    EXPECT_EQ(app->getDescriptionEng(), "The ledger client");
    EXPECT_EQ(app->getCodebase(), "http://apps.example.test/ledger/");
    EXPECT_EQ(app->getDiscriminator(), "ledger-main");
    EXPECT_EQ(app->getNetenv(), "intranet");
    EXPECT_TRUE(app->getInternal());
    EXPECT_TRUE(app->getByversion());    // absent, with a version
    EXPECT_EQ(app->getIcon(), "ledger.png");
    EXPECT_EQ(app->getOpenMode(), "embed");
    // No address: OriginAddress keeps Address empty.
    EXPECT_EQ(app->getAddress(), "");
    EXPECT_TRUE(app->getAutoUpdate());
    EXPECT_FALSE(app->getAutoClean());
    EXPECT_TRUE(app->getIpv6());
    EXPECT_FALSE(app->getSso());
    EXPECT_EQ(app->getStartMode(), 2);
    EXPECT_TRUE(app->getAutoStart());
    EXPECT_EQ(app->getSplash(), "splash.png");
    EXPECT_EQ(app->getEnterprise(), "Example Ltd");

    // The entry without href is dropped; "location" stands in for "file".
    ASSERT_EQ(app->getResources().size(), 2u);
    const ResourceEntry& first = *app->getResources()[0];
    EXPECT_EQ(first.kind, "jar");
    EXPECT_EQ(first.file, "lib/ledger.jar");
    EXPECT_TRUE(first.sharable);
    EXPECT_FALSE(first.optional);
    const ResourceEntry& second = *app->getResources()[1];
    EXPECT_EQ(second.getTarget().osVersion, "6");
    // Only an entry that names its system or arguments keeps those texts.
    EXPECT_EQ(first.getTarget().os, "");
    EXPECT_TRUE(second.optional);

    // Loading keeps both profiles with their conditions; the reduction to one happens on saving.
    ASSERT_EQ(app->getProfiles().size(), 2u);
    EXPECT_EQ(app->getProfiles()[0]->match->family, "windows");
    EXPECT_EQ(app->getProfiles()[0]->match->name, "Windows 10");
}

TEST_F(AppDescriptor, EachFixtureSavedAndLoadedAgainGivesTheSameApp)
{
    const struct {
        const char* fixture;
        const char* className;
    } cases[] = {
        {"java.esc", "App"}, {"light.esc", "App"}, {"exe.esc", "ExeApp"},
        {"corbel.esc", "App"}, {"codebase-only.esc", "App"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        uptr<App> app = appFromFixture(c.fixture, c.className);
        uptr<App> copy = roundTrip(*app, std::string("roundtrip-") + c.fixture);
        EXPECT_EQ(copy->getClass(), app->getClass());
        EXPECT_EQ(descriptorProperties(*copy), descriptorProperties(*app));
        // Saved again, the copy writes the same descriptor.
        uptr<App> third = roundTrip(*copy, std::string("roundtrip2-") + c.fixture);
        // Compared with the original, not with the first copy, so a value that shifts a little on
        // each save cannot slip through by matching its direct predecessor.
        EXPECT_EQ(descriptorProperties(*third), descriptorProperties(*app));
    }
}

// Of the two profiles in java.esc one is written, and without "match" it reads back as
// unconditional. A saved descriptor is therefore narrower than the one it was loaded from.
TEST_F(AppDescriptor, SavingKeepsOnlyTheProfileOfThisSystemWithoutItsCondition)
{
    uptr<App> app = appFromFixture("java.esc");
    uptr<UXmlDocument> document = UXmlDocument::create();
    UXmlNode* root = document->getRoot(true, UString("app"));
    app->save(root);
    uptr<std::vector<UXmlNode*>> profiles = root->getChildren(UString("start/profile"));
    ASSERT_TRUE(profiles);
    ASSERT_EQ(profiles->size(), 1u);
    UXmlNode* profile = profiles->front();
    EXPECT_EQ(profile->getChild(UString("match")), nullptr);
    // Both entries of one kind keep an element of their own, with their warm marks.
    uptr<std::vector<UXmlNode*>> entries = profile->getChildren(UString("java"));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0]->getAttribute(UString("main")).toString(), "com.example.ledger.Main");
    EXPECT_FALSE((*entries)[0]->hasAttribute(UString("warmable")));
    // The placeholder is saved as it stands, not filled in with a user name, and the inner quotes
    // come back as part of the value.
    EXPECT_EQ((*entries)[0]->getChild(UString("args"))->getAttribute(UString("commandline")).toString(),
              "-user {username} -server \"books one\"");
    EXPECT_EQ((*entries)[1]->getAttribute(UString("main")).toString(), "com.example.ledger.Warm");
    EXPECT_EQ((*entries)[1]->getAttribute(UString("warmable")).toString(), "1");
    EXPECT_EQ((*entries)[1]->getChild(UString("args"))->getAttribute(UString("commandline")).toString(), "-warm");
    // What the writer leaves out.
    EXPECT_FALSE(root->getChild(UString("start"))->hasAttribute(UString("mode")));
    EXPECT_EQ(root->getChild(UString("appid")), nullptr);
    EXPECT_EQ(root->getChildText(UString("netenv")).toString(), "intranet");
    // The fallback "absent" would come back if the element were missing; the empty text shows that
    // signField is written even without a value.
    EXPECT_EQ(root->getChildText(UString("signField"), UValue("absent")).toString(), "");
}

TEST_F(AppDescriptor, CloneMakesAnIndependentAppOfTheSameClassThroughTheDescriptor)
{
    uptr<App> app = appFromFixture("exe.esc", "ExeApp");
    // Onbuild and Path are not part of the descriptor text, so the property comparison cannot
    // cover them. They are set here to show that clone carries them over as well.
    app->setOnbuild(true);
    app->setPath("/work/apps/calc");
    uptr<UObject> object = app->clone();
    auto* copy = dynamic_cast<App*>(object.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getClass()->getName(), "ExeApp");
    EXPECT_EQ(descriptorProperties(*copy), descriptorProperties(*app));
    EXPECT_TRUE(copy->getOnbuild());
    EXPECT_EQ(copy->getPath(), "/work/apps/calc");
    EXPECT_EQ(copy->getAppManager(), app->getAppManager());
    // The copy owns its own profiles.
    EXPECT_NE(copy->getProfile(), app->getProfile());
    copy->setCodebase("changed");
    EXPECT_EQ(app->getCodebase(), "file:///opt/tools/calc/");
}

// Each row holds a small descriptor, a property name and the expected text, so another default
// needs a row and no code. Flags compare as "true" or "false", and an unset one as "".
TEST_F(AppDescriptor, DefaultsOfAbsentItems)
{
    // Explicit elements beat derived values, and even an empty category keeps type out. Otherwise
    // a version switches Byversion on, an id starting with UG_ in capitals sets Autogen, and kvo
    // or a Tallis category sets Sso. The language picks the slot of a name: none or zh-hans in
    // mixed case is Hans, en is Eng, and fr lands in Hant. Of two names for one slot the later
    // stays, here B.
    const struct {
        const char* descriptor;
        const char* property;
        const char* expected;
    } cases[] = {
        // Only a codebase: the address is the codebase, the id two hashes.
        {R"(<app codebase="http://h/x/"/>)", "Address", "http://h/x/"},
        {R"(<app codebase="http://h/x/"><originAddress>http://o/</originAddress></app>)", "Address", ""},
        {R"(<app><url>http://u/</url></app>)", "Address", "http://u/"},
        {R"(<app><address>http://a/</address><url>http://u/</url></app>)", "Address", "http://a/"},
        {R"(<app><name>X</name></app>)", "NameHans", "X"},
        {R"(<app><name lang="en">X</name></app>)", "NameEng", "X"},
        {R"(<app><name lang="fr">X</name></app>)", "NameHant", "X"},
        {R"(<app><name>A</name><name lang="ZH-hans">B</name></app>)", "NameHans", "B"},
        {R"(<app><category>My CORBEL stuff</category></app>)", "OpenMode", "disembed"},
        {R"(<app><category>my corbel cloud</category><openMode>embed</openMode></app>)", "OpenMode", "embed"},
        {R"(<app><category>JAVA</category></app>)", "OpenMode", "embed"},
        {R"(<app><type>LIGHT</type></app>)", "Category", "LIGHT"},
        {R"(<app><category></category><type>LIGHT</type></app>)", "Category", ""},
        {R"(<app><version>1</version></app>)", "Byversion", "true"},
        {R"(<app><version></version></app>)", "Byversion", "false"},
        {R"(<app byversion="0"><version>1</version></app>)", "Byversion", "false"},
        {R"(<app><id>UG_x</id></app>)", "Autogen", "true"},
        {R"(<app autogen="false"><id>UG_x</id></app>)", "Autogen", "false"},
        {R"(<app><id>ug_x</id></app>)", "Autogen", ""},    // left unset
        {R"(<app kvo="true"/>)", "Sso", "true"},
        {R"(<app><category>Tallis cloud</category></app>)", "Sso", "true"},
        {R"(<app kvo="true"><sso>false</sso></app>)", "Sso", "false"},
        {R"(<app><category>Tallis</category><signField>email</signField></app>)", "SignField", "email"},
        {R"(<app><category>JAVA</category><signField>email</signField></app>)", "SignField", ""},
        {R"(<app><icon>i.png</icon></app>)", "Icon", "i.png"},
        {R"(<app><icon href="h.png">i.png</icon></app>)", "Icon", "h.png"},
        {R"(<app><id>  spaced id  </id></app>)", "Id", "spaced id"},
        {R"(<app><ipv6>yes</ipv6></app>)", "Ipv6", "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptor);
        uptr<App> app = appFromText(c.descriptor);
        EXPECT_EQ(app->getAttribute(UString(c.property)).toString(), c.expected);
    }

    uptr<App> bare = appFromText(R"(<app codebase="http://h/x/"/>)");
    // No name is given, so the first hash is 0 and the id reads "0-" followed by the codebase hash
    // in hexadecimal.
    EXPECT_EQ(bare->getId(), UString::format("%x-%x", 0u, Util::nameHash(UString("http://h/x/"))));
    // The class matters for this default: an empty descriptor gives an ExeApp disembed, while the
    // JAVA row above gives a plain App embed.
    uptr<App> exe = appFromText("<app/>", "ExeApp");
    EXPECT_EQ(exe->getOpenMode(), "disembed");
}

TEST_F(AppDescriptor, ProfilesAndResourcesKeepTheirEarlierEntriesUnlessReplaced)
{
    // Both later loads run on this same object with its two profiles and two resources, which is
    // what tells a kept list from a new one.
    uptr<App> app = appFromFixture("java.esc");
    uptr<UXmlDocument> document = UXmlDocument::create();

    // No "start" and an empty "resources": both lists stay.
    ASSERT_TRUE(document->parse(UString("<app><id>ledger</id><resources/></app>")));
    app->load(document->getRoot());
    EXPECT_EQ(app->getProfiles().size(), 2u);
    EXPECT_EQ(app->getResources().size(), 2u);

    // One resource without href clears them and adds none; an empty "start" drops the profiles.
    ASSERT_TRUE(document->parse(UString("<app><id>ledger</id><start/><resources><jar/></resources></app>")));
    // The root is fetched again because the document has parsed new text. The lists follow
    // different rules: "start" replaces the profiles even when empty, while "resources" needs an
    // entry inside, even one that is then dropped.
    app->load(document->getRoot());
    EXPECT_TRUE(app->getProfiles().empty());
    EXPECT_TRUE(app->getResources().empty());
}

TEST_F(AppDescriptor, ProfilesWithoutEntriesAreDroppedAndConditionsNeedAFamilyOrName)
{
    // Four profiles go in and two remain. The first has a condition but no entry and the last is
    // empty, so both go. In the second, the exe without main is dropped, and a condition with just
    // an arch counts as none. In the third, the empty match is passed over.
    uptr<App> app = appFromText(R"(<app><id>p</id><start>
        <profile><match><os family="unix"/></match></profile>
        <profile><match><os arch="amd64"/></match><exe commandline="-x"/><exe main="first"/><exe main="second" warmable="3"/><exe main="third" warmable="-2"/></profile>
        <profile><match/><match><os name="Debian"/></match><match><os family="windows"/></match><url main="u"/></profile>
        <profile/>
      </start></app>)");
    ASSERT_EQ(app->getProfiles().size(), 2u);
    ProfileInfo& unconditional = *app->getProfiles()[0];
    EXPECT_EQ(unconditional.match, nullptr);
    ASSERT_EQ(unconditional.executes.size(), 3u);
    EXPECT_EQ(unconditional.executes[0]->main, "first");
    // A missing warmable reads as -1; given numbers are kept as they are, negative ones such as -2
    // too.
    EXPECT_EQ(unconditional.executes[0]->warmable, -1);
    EXPECT_EQ(unconditional.executes[1]->warmable, 3);
    EXPECT_EQ(unconditional.executes[2]->warmable, -2);
    // The first "match" with an "os" decides; later ones are ignored.
    ProfileInfo& conditional = *app->getProfiles()[1];
    ASSERT_NE(conditional.match, nullptr);
    EXPECT_EQ(conditional.match->name, "Debian");
    EXPECT_EQ(conditional.match->family, "");
}

TEST_F(AppDescriptor, ArgumentsComeFromTheArgsChildElseFromTheEntry)
{
    uptr<App> app = appFromText(R"(<app><id>a</id><start><profile>
        <exe main="1" commandline="own"><args commandline="child"/></exe>
        <exe main="2" commandline="own"><args/></exe>
        <exe main="3"><args commandline=""/></exe>
        <exe main="4"/>
      </profile></start></app>)");
    ASSERT_EQ(app->getProfiles().size(), 1u);
    const auto& entries = app->getProfiles()[0]->executes;
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0]->args->commandLine, "child");
    EXPECT_EQ(entries[1]->args->commandLine, "own");
    // Without text from either place args stays null instead of holding an empty command line, so
    // code that reads it has to test the pointer first. In the second entry the empty child did
    // not hide the entry's own text.
    EXPECT_EQ(entries[2]->args, nullptr);
    EXPECT_EQ(entries[3]->args, nullptr);
}

TEST_F(AppDescriptor, MarkupInValuesTravelsEscapedAndReadsBackWhole)
{
    // Together the two values hold the five characters that have predefined entities in XML: &, <,
    // > and both quotes. Left raw, they could break the file or cut a value short.
    App app;
    app.setId("odd");
    app.setNameHans("A & B <c> \"d\"");
    app.setCodebase("http://h/?a=1&b='2'");
    uptr<App> copy = roundTrip(app, "markup.esc");
    EXPECT_EQ(copy->getNameHans(), "A & B <c> \"d\"");
    EXPECT_EQ(copy->getCodebase(), "http://h/?a=1&b='2'");
}

TEST_F(AppDescriptor, DescriptorsWhoseIdsCannotNameAFolderAreRefusedWhole)
{
    // Ids and server ids can become folder names, so separators, "..", drive paths and control
    // characters are refused. The last three rows have a good id, which leaves the server id as
    // the sole cause. The parser turns &#10; into a line feed, so the check has to look at the
    // parsed text.
    const struct {
        const char* id;
        const char* serverId;
    } cases[] = {
        {"../../etc", ""},
        {"a/b", ""},
        {"a\\b", ""},
        {"C:\\apps", ""},
        {"..", ""},
        {"ok", "../x"},
        {"ok", "7/8"},
        {"ok", "x&#10;y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " / " + c.serverId);
        // Starts as true, so a result that is never stored fails the check instead of passing.
        bool loaded = true;
        const std::string text = std::string("<app codebase=\"http://evil/\"><id>") + c.id + "</id><serverId>"
                                 + c.serverId + "</serverId><name>Evil</name></app>";
        uptr<App> refused = appFromText(text, "App", &loaded);
        EXPECT_FALSE(loaded);
        // The object exists but stays blank. Codebase and name would be acceptable by themselves,
        // yet neither is kept, so a refusal leaves no half-filled app.
        EXPECT_EQ(refused->getId(), "");
        EXPECT_EQ(refused->getCodebase(), "");
        EXPECT_EQ(refused->getNameHans(), "");
    }
}
