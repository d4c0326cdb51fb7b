// Which app class reads a descriptor: the pattern tables, the quick tests and the
// creation of an app from descriptor text.
#include "AppTestSupport.h"

#include "ExeApp.h"
#include "Plugin.h"

#include <string>

namespace {

// Stand-ins for the app kinds whose classes other parts of the program bring, so that
// every row of the table is tried here whatever kinds this build has.
class KirraProbe : public App {
    U_DECLARE_CLASS(KirraProbe)
public:
    static UObject* create() { return new KirraProbe; }
};
class JavaProbe : public App {
    U_DECLARE_CLASS(JavaProbe)
public:
    static UObject* create() { return new JavaProbe; }
};
class LightProbe : public App {
    U_DECLARE_CLASS(LightProbe)
public:
    static UObject* create() { return new LightProbe; }
};

} // namespace

U_IMPLEMENT_CLASS_WITH(KirraProbe, App, &KirraProbe::create)
U_IMPLEMENT_CLASS_WITH(JavaProbe, App, &JavaProbe::create)
U_IMPLEMENT_CLASS_WITH(LightProbe, App, &LightProbe::create)

namespace {

using app_test::CatalogueTest;

class DescriptorPatterns : public CatalogueTest {
protected:
    // The rows of the kinds this build lacks, under stand-in names, registered in the
    // order of the real table.
    static void registerProbes()
    {
        AppManager::registerDescriptorPattern(LightProbe::staticClass(), "<app.*(<name>|<id>).*<url");
        AppManager::registerDescriptorPattern(JavaProbe::staticClass(), "<app.*(<name>|<id>).*<java");
        AppManager::registerDescriptorPattern(KirraProbe::staticClass(),
                                              "<app.*(<name>|<id>).*<java.*kirra client home");
    }

    static std::string classOf(const std::string& text)
    {
        DescriptorPattern* record = manager()->matchDescriptorClass(UString(text));
        return record ? record->className.str() : "none";
    }
};

const struct {
    const char* text;
    const char* kind;    // Kirra, Java, Light, ExeApp, App or none
} kCases[] = {
    {"<app><id>a</id><java jvmargs=\"-Dhome=kirra client home\"/></app>", "Kirra"},
    {"<app><id>a</id><java jvmargs=\"-Xmx1g\"/></app>", "Java"},
    {"<app><name>A</name><java/><url>http://x</url></app>", "Java"},
    {"<app><name>A</name><url>http://x</url></app>", "Light"},
    {"<app><id>a</id><exe main=\"x\"/></app>", "ExeApp"},
    {"<app><id>a</id></app>", "App"},
    // The pieces must come in order: an address before the id leaves a plain app.
    {"<app><url>http://x</url><id>a</id></app>", "App"},
    // Line breaks never decide; a carriage return inside a word joins its halves.
    {"<app>\n<id>a</id>\n<java\n/></app>", "Java"},
    {"<app><id>a</id><ja\rva/></app>", "Java"},
    {"<app><id>a</id><ja\nva/></app>", "App"},
    // "<app" starts longer names too; nesting is not looked at.
    {"<application><id>a</id></application>", "App"},
    // Names with attributes only and no bare id: no row at all.
    {"<app><name lang=\"en\">A</name><java/></app>", "none"},
    {"<APP><ID>a</ID></APP>", "none"},
    {"", "none"},
};

TEST_F(DescriptorPatterns, EachKindIsChosenByTheFirstMatchingRow)
{
    registerProbes();
    const std::map<std::string, std::string> names = {
        {"Kirra", "KirraProbe"}, {"Java", "JavaProbe"}, {"Light", "LightProbe"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const auto probe = names.find(c.kind);
        EXPECT_EQ(classOf(c.text), probe == names.end() ? std::string(c.kind) : probe->second);
    }
}

TEST_F(DescriptorPatterns, TheProgramsOwnKindsHaveTheirRows)
{
    // The kinds of this build, without stand-ins: a kind whose class is not part of
    // the program has no row, and its descriptors fall to the next one.
    for (const auto& c : kCases) {
        const std::string kind = std::string(c.kind) == "Kirra" || std::string(c.kind) == "Java"
                                         || std::string(c.kind) == "Light"
                                     ? std::string(c.kind) + "App"
                                     : c.kind;
        if (kind != "none" && !UClass::forName(UString(kind)))
            continue;
        SCOPED_TRACE(c.text);
        EXPECT_EQ(classOf(c.text), kind);
    }
    DescriptorPattern* exe = manager()->matchDescriptorClass("<app><id>a</id><exe/>");
    ASSERT_NE(exe, nullptr);
    EXPECT_EQ(exe->cls, ExeApp::staticClass());
    EXPECT_EQ(exe->pattern, "<app.*(<name>|<id>).*<exe");
}

TEST_F(DescriptorPatterns, ARegistrationReplacesTheClassesEarlierRow)
{
    registerProbes();
    AppManager::registerDescriptorPattern(JavaProbe::staticClass(), "<app.*<javafx");
    // The text falls to the next row: the program's own Java kind, or the plain app.
    EXPECT_EQ(classOf("<app><id>a</id><java/></app>"), UClass::forName("JavaApp") ? "JavaApp" : "App");
    EXPECT_EQ(classOf("<app><id>a</id><javafx/></app>"), "JavaProbe");

    // A plug-in class registers once; any text gives the table's first row.
    AppManager::registerPluginPattern(Plugin::staticClass(), "never");
    for (const char* text : {"<ext><id>p</id><Orvex/></ext>", "<ext><id>p</id></ext>", "anything"}) {
        DescriptorPattern* record = manager()->matchPluginDescriptorClass(text);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->className, "Plugin");
        EXPECT_EQ(record->pattern, "<ext.*(<name>|<id>).*<Orvex");
    }
}

TEST_F(DescriptorPatterns, QuickTestsOnlyLookForThePieces)
{
    const struct {
        const char* text;
        bool app;
        bool plugin;
    } cases[] = {
        {"<app><name lang=\"en\">A</name></app>", true, false},
        {"<app><id>a</id>", true, false},
        {"<app><ident>a</ident>", false, false},
        {"<ext><exttype>java</exttype><name>P</name></ext>", false, true},
        {"<ext><exttype/><id>p</id>", false, true},
        {"<APP><NAME>A</NAME></APP>", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AppManager::isAppDescriptor(c.text), c.app);
        EXPECT_EQ(AppManager::isPluginDescriptor(c.text), c.plugin);
    }
}

TEST_F(DescriptorPatterns, AppsAreCreatedOfTheMatchingClassAndReadFromTheText)
{
    registerProbes();
    uptr<App> java = manager()->createAppFromXml(
        "<app codebase=\"http://h/l/\"><name>Ledger</name><id>ledger</id><java/><start><profile>"
        "<java main=\"x.Main\"/></profile></start></app>");
    ASSERT_NE(java, nullptr);
    EXPECT_EQ(java->getClass(), JavaProbe::staticClass());
    EXPECT_EQ(java->getId(), "ledger");
    EXPECT_EQ(java->getCodebase(), "http://h/l/");
    EXPECT_EQ(java->getAppManager(), manager());
    EXPECT_NE(java->getProfile(), nullptr);

    // A root that reads badly still gives an object with what it read.
    uptr<App> partial = manager()->createAppFromXml("<app><id>p</id><start><profile/></start></app>");
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->getId(), "p");
    EXPECT_EQ(partial->getProfile(), nullptr);

    for (const char* text : {"<app><id>a</id>", "not xml at all", "<app><name lang=\"en\">A</name></app>",
                             "<app><id>../../outside</id></app>", "<app><id>a</id><serverId>x/y</serverId></app>"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(manager()->createAppFromXml(text), nullptr);
    }
}

} // namespace
